// @vitest-environment node
import { describe, expect, it } from "vitest";
import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { bytesDigest, canonicalDigest, canonicalDigestInSlices, canonicalJson, digestWithout } from "./canonical";
import { DRAFTING_DIGEST_FORMS, draftingDigest } from "./digest-forms";
import { stripNullMembers } from "./null-members";
import vectorsText from "../../../../testdata/canonical-json-vectors.json?raw";

interface Vectors {
  cases: { name: string; input: string; canonical: string; digest: string }[];
  numbers: { bits: string; canonical: string | null }[];
}
// The host's own canonical writer reads the same file (host/tests/common/canonical_json_test.cpp).
const vectors = JSON.parse(vectorsText) as Vectors;

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function doubleOf(bits: string): number {
  const view = new DataView(new ArrayBuffer(8));
  view.setBigUint64(0, BigInt(`0x${bits}`));
  return view.getFloat64(0);
}

describe("canonicalJson", () => {
  it.each(vectors.cases)("gives the host's text and digest: $name", async ({ input, canonical, digest }) => {
    const value: unknown = JSON.parse(input);
    expect(canonicalJson(value)).toBe(canonical);
    expect(canonicalDigest(value)).toBe(digest);
    // In slices of no time at all, pausing after every piece, the digest is the same.
    expect(await canonicalDigestInSlices({ wrapped: [value, { value }] }, pause, 0)).toBe(canonicalDigest({ wrapped: [value, { value }] }));
    expect(bytesDigest(new TextEncoder().encode(canonical))).toBe(digest);
    // Nested 300 deep the value is written by the loop rather than the engine's writer: the same text.
    let deep: unknown = value;
    for (let i = 0; i < 300; i++) deep = [deep];
    expect(canonicalJson(deep)).toBe(`${"[".repeat(300)}${canonical}${"]".repeat(300)}`);
  });

  it("writes every number of the shared table as the host does, and refuses those without a text", () => {
    for (const { bits, canonical } of vectors.numbers) {
      const value = doubleOf(bits);
      if (canonical === null) expect(() => canonicalJson(value), bits).toThrow(TypeError);
      else expect(canonicalJson(value), bits).toBe(canonical);
    }
  });

  it("orders names by UTF-16 code units whatever the input order, index-like names included", () => {
    expect(canonicalJson({ b: 1, a: [true, null, -0] })).toBe('{"a":[true,null,0],"b":1}');
    expect(canonicalJson({ "é": 1, a: 2, Z: 3 })).toBe('{"Z":3,"a":2,"é":1}');
    expect(canonicalJson({ "\uFFFD": 1, "\u{10000}": 2 })).toBe('{"\u{10000}":2,"\uFFFD":1}');
    expect(canonicalJson({ b: 0, 10: 1, 9: 2, "\r": 3 })).toBe('{"\\r":3,"10":1,"9":2,"b":0}');
    expect(canonicalDigest({ x: { q: 1, p: [2] }, w: 0 })).toBe(canonicalDigest(JSON.parse('{"w":0,"x":{"p":[2],"q":1}}')));
  });

  it("keeps a member named __proto__ as a member", () => {
    expect(canonicalJson(JSON.parse('{"b":{"__proto__":[1]},"__proto__":null}'))).toBe('{"__proto__":null,"b":{"__proto__":[1]}}');
  });

  it("leaves an absent member out and writes an absent item null", () => {
    expect(canonicalJson({ a: undefined, b: [undefined, 1] })).toBe('{"b":[null,1]}');
    // A hole of a sparse array is an absent item as well.
    expect(canonicalJson([, 2])).toBe("[null,2]"); // eslint-disable-line no-sparse-arrays
  });

  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  let deep: unknown = [];
  for (let i = 0; i < 5000; i++) deep = [deep];
  it.each([
    ["NaN", NaN],
    ["an infinity in an array", [1, -Infinity]],
    ["a lone high surrogate in a string", { a: "x\uD800" }],
    ["a lone low surrogate in a name", { "\uDC00": 1 }],
    ["undefined", undefined],
    ["a function member", { f: () => 1 }],
    ["a symbol item", [Symbol("s")]],
    ["a BigInt", { n: 1n }],
    ["a value that holds itself", cyclic],
    ["arrays nested 5,000 deep", deep],
  ])("throws for %s, also in slices", async (_name, value) => {
    expect(() => canonicalJson(value)).toThrow(/canonical JSON/);
    await expect(canonicalDigestInSlices(value, pause, 0)).rejects.toThrow(/canonical JSON/);
  });

  it("refuses in slices exactly the nesting that the whole pass refuses", async () => {
    const nested = (levels: number) => {
      let value: unknown = [];
      for (let i = 1; i < levels; i++) value = [value];
      return value;
    };
    expect(await canonicalDigestInSlices({ a: nested(4095) }, pause, 0)).toBe(canonicalDigest({ a: nested(4095) }));
    expect(() => canonicalDigest({ a: nested(4096) })).toThrow(/nest more than/);
    await expect(canonicalDigestInSlices({ a: nested(4096) }, pause, 0)).rejects.toThrow(/nest more than/);
  });
});

describe("digests", () => {
  it("bytesDigest hashes the bytes themselves", () => {
    const bytes = new Uint8Array([0, 255, 1, 128]);
    expect(bytesDigest(bytes)).toBe(`sha256:${bytesToHex(sha256(bytes))}`);
    expect(bytesDigest(new Uint8Array())).toBe("sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  });

  it("digestWithout digests a shallow copy and leaves its object unchanged", () => {
    const receipt = { receiptDigest: "sha256:00", signature: "s", nested: { receiptDigest: "kept" }, id: "r1" };
    const before = structuredClone(receipt);
    expect(digestWithout(receipt, ["receiptDigest", "signature", "absent"])).toBe(
      canonicalDigest({ nested: { receiptDigest: "kept" }, id: "r1" }),
    );
    expect(receipt).toEqual(before);
  });

  it("gives each drafting form the digest of its object less the form's members", () => {
    const object = Object.fromEntries(
      [...new Set(Object.values(DRAFTING_DIGEST_FORMS).flat()), "kept"].map((name) => [name, `${name}-value`]),
    );
    for (const [form, removed] of Object.entries(DRAFTING_DIGEST_FORMS)) {
      const expected = Object.fromEntries(Object.entries(object).filter(([name]) => !(removed as readonly string[]).includes(name)));
      expect(draftingDigest(object, form as keyof typeof DRAFTING_DIGEST_FORMS), form).toBe(canonicalDigest(expected));
    }
    expect(draftingDigest(object)).toBe(canonicalDigest(object));
    expect(DRAFTING_DIGEST_FORMS.draftingResult).toEqual(["resultDigest", "componentReceipts", "subjectReceipt", "terminalReceipt"]);
  });
});

describe("stripNullMembers", () => {
  it("drops null members at every depth and keeps null items, and a __proto__ member stays a member", () => {
    const record = JSON.parse('{"a":null,"b":{"c":null,"d":[null,{"e":null,"f":1}]},"__proto__":{"x":null}}');
    const stripped = stripNullMembers(record) as Record<string, unknown>;
    expect(canonicalJson(stripped)).toBe('{"__proto__":{},"b":{"d":[null,{"f":1}]}}');
    expect(Object.getPrototypeOf(stripped)).toBe(Object.prototype);
    expect(record.a).toBeNull();
  });
});
