// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { codePointLength, editableText, editableTextDigest } from "./editable-text";

const vectors = JSON.parse(readFileSync(new URL("../../../../testdata/editable-text-vectors.json", import.meta.url), "utf8")) as {
  cases: { name: string; html: string; text: string; digest: string }[];
};

describe("editable text", () => {
  it.each(vectors.cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(editableText(c.html)).toBe(c.text);
    expect(editableTextDigest(c.html)).toBe(c.digest);
  });

  it("counts an astral character as one code point", () => {
    expect(codePointLength(editableText("<p>\u{1F600}a&nbsp;</p>"))).toBe(3);
  });
});
