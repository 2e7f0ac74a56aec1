// @vitest-environment node
import { describe, expect, it } from "vitest";
import { bytesDigest, canonicalDigest, digestWithout } from "./canonical";
import vectorsText from "../../../../testdata/context-assembly-vectors.json?raw";

interface ContextVector {
  name: string;
  manifest: {
    manifestDigest: string;
    payloadDigest: string;
    items: { itemId: string; digest: string }[];
  } & Record<string, unknown>;
  payload: { items: { itemId: string; content: string }[] };
  request: { documents?: { anchorIds?: string[] }[] };
}
// The host assembles the same requests and compares its answers with these (host/tests/context_assembler/).
const vectors = JSON.parse(vectorsText) as { cases: ContextVector[] };

describe("the host's context manifests and payloads", () => {
  // An exact span's item is named by the byte digest of its text, every other item by its content's canonical digest.
  it.each(vectors.cases)("recompute to the digests the host wrote: $name", ({ manifest, payload, request }) => {
    const anchors = new Set((request.documents ?? []).flatMap((d) => d.anchorIds ?? []));
    expect(digestWithout(manifest, ["manifestDigest"])).toBe(manifest.manifestDigest);
    expect(canonicalDigest(payload)).toBe(manifest.payloadDigest);
    payload.items.forEach((item, i) => {
      expect(item.itemId).toBe(manifest.items[i].itemId);
      const digest = anchors.has(item.itemId) ? bytesDigest(new TextEncoder().encode(item.content)) : canonicalDigest(item.content);
      expect(digest).toBe(manifest.items[i].digest);
    });
  });
});
