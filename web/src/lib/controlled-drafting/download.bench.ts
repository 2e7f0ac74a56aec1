// @vitest-environment node
// The verification of a maximal controlled drafting download (1,000 sections, 10,485,760 bytes: strict UTF-8
// decoding, the schema, the result check and 1,002 signatures) against JSON.parse of the same bytes, in the same
// run; and the longest stretch the verification holds the thread without yielding, measured by a timer probe, for
// the first verification of the process and for the next.
import { bench, describe } from "vitest";
import { draftingKeys, draftingResult, draftingTask } from "../../test-support/controlled-drafting";
import { ReceiptVerifier } from "../runtime/receipts";
import { DRAFTING_SCHEMA, verifyResultBytes } from "./pipeline";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const OPTIONS = { time: 4_000, warmupTime: 500, iterations: 3 };
const TARGET = 10_485_760;
const key = draftingKeys().runtime;
const verifier = new ReceiptVerifier([{ issuer: key.issuer, signingKeyId: key.signingKeyId, issuerCapabilityDigest: key.issuerCapabilityDigest, signatureAlgorithm: key.signatureAlgorithm, publicJwk: key.publicJwk }]);
const task = draftingTask(key, (t) => Object.assign(t.policy, { maximumSections: 1_000, maximumClauses: 10_000, maximumCharacters: 10_000_000 }));

function maximal(textLength: number): Json {
  return draftingResult(task, key, (r) => {
    const clause = r.sections[0].clauses[1];
    r.sections = Array.from({ length: 1_000 }, (_, i) => ({
      sectionId: `section-${i}`,
      heading: `Section ${i}`,
      clauses: [{ ...structuredClone(clause), authorityIds: [], clauseId: `clause-${i}`, text: `Clause ${i} `.padEnd(textLength, "claim ") }],
    }));
    r.outstandingIssues = r.sections.map((s: Json) => `unresolved:${s.clauses[0].clauseId}`);
    r.assertions = [];
    r.redlineProposals = [];
    r.authorities = [];
    r.verificationStatus = "not_applicable";
  });
}
const encoder = new TextEncoder();
const probe = JSON.stringify(maximal(1_000)).length;
const perSection = Math.floor((TARGET - probe) / 1_000) + 1_000 - 64;
const text = JSON.stringify(maximal(perSection));
const bytes = encoder.encode(text.padEnd(TARGET, " "));
if (bytes.length !== TARGET) throw new Error(`the download is ${bytes.length} bytes`);
const decoder = new TextDecoder();

/** The longest gap between the ticks of a 1 ms timer while one verification runs. */
async function longestHold(): Promise<number> {
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 1);
  await verifyResultBytes(bytes, task, DRAFTING_SCHEMA, verifier);
  longest = Math.max(longest, performance.now() - last);
  clearInterval(timer);
  return longest;
}

describe(`a maximal download of ${bytes.length.toLocaleString("en")} bytes and 1,000 sections`, async () => {
  const cold = await longestHold();
  const warm = await longestHold();
  console.log(`longest hold of the thread during one verification: ${cold.toFixed(0)} ms the first time, ${warm.toFixed(0)} ms the second`);
  bench("JSON.parse of the bytes (baseline)", () => void JSON.parse(decoder.decode(bytes)), OPTIONS);
  bench("verifyResultBytes", async () => void (await verifyResultBytes(bytes, task, DRAFTING_SCHEMA, verifier)), OPTIONS);
});
