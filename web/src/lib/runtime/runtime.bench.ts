// The runtime client's ground against baselines measured in the same run (the summary's "times faster" figure is
// the ratio): the canonical digest of a 10 MiB payload against SHA-256 of the same canonical text's UTF-8 bytes
// (the cost of writing the text is what the ratio shows), loading the generated validators against JSON.parse of
// the documents they come from, and checking a 1,024-item context manifest against JSON.parse of its text.
import { sha256 } from "@noble/hashes/sha2.js";
import { bench, describe } from "vitest";
import { loadRuntimeValidators } from "virtual:runtime-validators";
import { contextManifest } from "../../test-support/runtime-protocol";
import { canonicalDigest, canonicalJson } from "./canonical";
import { isContextMessage } from "./checks";
import { PROTOCOL_DOCUMENTS } from "./protocol/documents";

const OPTIONS = { time: 1_000, warmupTime: 200 };

// 1,024 items of about 10 KiB each, with escapes and characters beyond ASCII, as a supplied context payload.
const passage = 'The tenant\'s notice of 3 March "§ 21(2)" was served late — see the schedule.\n'.repeat(128).slice(0, 10_240);
const payload = { items: Array.from({ length: 1_024 }, (_, i) => ({ itemId: `item-${i}`, content: `${i} ${passage}` })) };
const payloadBytes = new TextEncoder().encode(canonicalJson(payload));

describe(`canonicalDigest of a ${(payloadBytes.length / 1_048_576).toFixed(1)} MiB payload`, () => {
  bench("SHA-256 of its UTF-8 canonical bytes (baseline)", () => void sha256(payloadBytes), OPTIONS);
  bench("canonicalDigest", () => void canonicalDigest(payload), OPTIONS);
});

const documentsText = JSON.stringify(PROTOCOL_DOCUMENTS.map((document) => document.schema));

describe("loading the generated validators", () => {
  bench("JSON.parse of the documents (baseline)", () => void JSON.parse(documentsText), OPTIONS);
  bench("loadRuntimeValidators", () => void loadRuntimeValidators(), OPTIONS);
});

const manifest = contextManifest(1_024);
const manifestText = JSON.stringify(manifest);
if (!isContextMessage("desktopContextManifest", manifest)) throw new Error("the benchmark's manifest must be valid");

describe("checking a 1,024-item context manifest", () => {
  bench("JSON.parse of its text (baseline)", () => void JSON.parse(manifestText), OPTIONS);
  bench('isContextMessage("desktopContextManifest")', () => void isContextMessage("desktopContextManifest", manifest), OPTIONS);
});
