// @vitest-environment node
import { describe, expect, it } from "vitest";
import { canonicalDigest, digestWithout } from "./canonical";
import vectorsText from "../../../../testdata/context-assembly-vectors.json?raw";

interface ContextVector {
  name: string;
  manifest: {
    manifestDigest: string;
    payloadDigest: string;
    items: { itemId: string; digest: string }[];
  } & Record<string, unknown>;
  payload: { items: { itemId: string; content: string }[] };
}
// The host assembles the same requests and compares its answers with these (host/tests/context_assembler/).
const vectors = JSON.parse(vectorsText) as { cases: ContextVector[] };

describe("the host's context manifests and payloads", () => {
  it.each(vectors.cases)("recompute to the digests the host wrote: $name", ({ manifest, payload }) => {
    expect(digestWithout(manifest, ["manifestDigest"])).toBe(manifest.manifestDigest);
    expect(canonicalDigest(payload)).toBe(manifest.payloadDigest);
    payload.items.forEach((item, i) => {
      expect(item.itemId).toBe(manifest.items[i].itemId);
      expect(canonicalDigest(item.content)).toBe(manifest.items[i].digest);
    });
  });
});
