import { describe, expect, it } from "vitest";
import { snippetParts } from "./snippet";

const shown = (snippet: string, phrase: string | null) =>
  snippetParts(snippet, phrase)
    .map((p) => (p.marked ? `<${p.text}>` : p.text))
    .join("");


describe("a search hit's snippet", () => {
  it.each<[string, string, string | null, string]>([
    ["the index's markers, not brackets", "The Tenant Was [Never] [Served] [with] the notice.", null, "The Tenant Was <Never> <Served> <with> the notice."],
    ["Devanagari marked", "उच्च [न्यायालय] ने याचिका स्वीकार की।", null, "उच्च <न्यायालय> ने याचिका स्वीकार की।"],
    ["the index's own cut", "...the [Document] was filed...", null, "…the <Document> was filed…"],
    ["a bracket of the text around a match", "para [[14]] of the plaint", null, "para [<14>] of the plaint"],
    ["an exact phrase marked, at the passage's start", "Section 14 applies. Section 14 again.", "section 14", "<Section 14> applies. <Section 14> again."],
  ])("%s", (_what, snippet, asked, expected) => {
    expect(shown(snippet, asked)).toBe(expected);
  });

  it("drops the words an exact phrase's window cut at both ends", () => {
    // The window begins inside "Qualification", 60 characters before the phrase, and ends inside a "filler".
    const lead = "fication of the tenant was never served upon him at all, so ";
    const window = `${lead}interested parties${" filler".repeat(40)}`.slice(0, 240);
    expect(lead).toHaveLength(60);
    expect(window.endsWith("filler")).toBe(false);
    const text = shown(window, "interested parties");
    expect(text.startsWith("… of the tenant")).toBe(true);
    expect(text).toContain("<interested parties> filler");
    expect(text.endsWith(" filler …")).toBe(true);
  });

  it("cuts Devanagari at whole words, never inside a grapheme cluster", () => {
    const lead = "क".repeat(3) + " " + "न्यायालय ने याचिका पर विचार किया और इस सूचना के आधार पर आदेश दिया कि ";
    const window = (lead.slice(lead.length - 60) + "अनुबंध की शर्तें" + " इस सूचना के आधार पर".repeat(12)).slice(0, 240);
    const text = shown(window, "अनुबंध");
    expect(text).toContain("<अनुबंध>");
    expect(text.startsWith("… ")).toBe(true);
    const words = text.replace(/^… | …$/g, "").split(/\s+/);
    // Every word kept is a whole word of the passage.
    const whole = new Set((lead + "अनुबंध की शर्तें इस सूचना के आधार पर").replace(/[<>]/g, "").split(/\s+/));
    for (const word of words) expect(whole.has(word.replace(/[<>]/g, ""))).toBe(true);
  });
});
