// @vitest-environment node
// parseAndValidate of a signed 10 MiB delivery against JSON.parse of its text plus SHA-256 of its bytes, and
// checkMatterIntelligenceTask of a task of 1,024 spans against canonicalDigest of the same task, in the same run:
// both checks decode or digest their input a small, near constant number of times, so each ratio stays low.
import { bench, describe } from "vitest";
import {
  boundMatterDelivery,
  boundMatterTask,
  MATTER_CHECK_TIME,
  matterItem,
  matterSpan,
  testSigningKey,
} from "../../../test-support/matter-intelligence";
import { bytesDigest, canonicalDigest } from "../canonical";
import { ReceiptVerifier } from "../receipts";
import { checkMatterIntelligenceTask, parseAndValidate } from "./checks";

const OPTIONS = { time: 2_000, warmupTime: 500 };
const key = testSigningKey("ed25519");
const verifier = new ReceiptVerifier([key]);
const task = boundMatterTask();
const delivery = boundMatterDelivery(task, key, (d) => {
  const summaries = d.componentArtifacts.find((a: { componentType: string }) => a.componentType === "summaries");
  summaries.items = Array.from({ length: 105 }, () => matterItem("summaries", "x".repeat(100_000)));
  summaries.itemCount = summaries.items.length;
});
const bytes = new TextEncoder().encode(JSON.stringify(delivery));
const decoder = new TextDecoder();
const large = boundMatterTask((t) => (t.selectedDocumentSpans = Array.from({ length: 1_024 }, (_, i) => matterSpan(i))));
checkMatterIntelligenceTask(large, MATTER_CHECK_TIME); // the benchmark checks a valid task

describe(`a signed delivery of ${(bytes.length / 1_048_576).toFixed(1)} MiB`, () => {
  bench("JSON.parse and SHA-256 of the bytes (baseline)", () => void (JSON.parse(decoder.decode(bytes)), bytesDigest(bytes)), OPTIONS);
  bench("parseAndValidate", async () => void (await parseAndValidate(bytes, task, verifier)), OPTIONS);
});

describe("a task of 1,024 spans", () => {
  bench("canonicalDigest of the task (baseline)", () => void canonicalDigest(large), OPTIONS);
  bench("checkMatterIntelligenceTask", () => checkMatterIntelligenceTask(large, MATTER_CHECK_TIME), OPTIONS);
});
