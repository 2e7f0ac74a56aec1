import { describe, expect, it } from "vitest";
import { documentQuery } from "./phrase";

describe("the document search's reading of a query", () => {
  it.each<[string, string, { query: string; exact: boolean }]>([
    ["words", "  magic rules ", { query: "magic rules", exact: false }],
    ["a quoted phrase", '"magic rules"', { query: "magic rules", exact: true }],
    ["a curly-quoted phrase with a symbol", "\u201c§ 14\u201d", { query: "§ 14", exact: true }],
    ["blanks inside the quotes", '"  § 14 "', { query: "§ 14", exact: true }],
    ["empty quotes", '""', { query: '""', exact: false }],
    ["a quote at one end only", '"magic rules', { query: '"magic rules', exact: false }],
    ["two quoted phrases", '"magic" "rules"', { query: '"magic" "rules"', exact: false }],
  ])("%s", (_name, text, expected) => {
    expect(documentQuery(text)).toEqual(expected);
  });
});
