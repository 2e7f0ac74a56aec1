import { describe, expect, it } from "vitest";
import { looksLikeDraft, splitGeneratedDraft } from "./draft-extraction";
import { separateTrailingNotes } from "./draft-notes";
import { PLEADING } from "../../test-support/copilot-pleading";

describe("looksLikeDraft", () => {
  it.each([
    ["a pleading that begins with its court header", PLEADING, true],
    ["a heading-marked court header with a marker", "## IN THE HIGH COURT OF DELHI\nPetitioner v. State", true],
    ["a short legal notice with a subject line", "LEGAL NOTICE\nSUBJECT: Recovery of dues", true],
    ["a long text under a draft heading", `# Draft reply\n${"word ".repeat(100)}`, true],
    ["a bail application line with a prayer", "Some words\n**BAIL APPLICATION**\nPRAYER: release", true],
    ["a chat answer", `Based on the matter files, IN THE COURT OF the magistrate...\n${PLEADING}`, false],
    ["a conversational opening", `Certainly.\n${PLEADING}`, false],
    ["a short opening without pleading markers", "INDEX\nPage one", false],
    ["a reply-to line alone", `REPLY TO THE NOTICE\n${"word ".repeat(100)}`, false],
    ["plain text", "The bail hearing is on Monday.", false],
    ["no text", "", false],
  ])("%s", (_name, text, expected) => {
    expect(looksLikeDraft(text)).toBe(expected);
  });

  it("takes anything but text as no draft", () => {
    expect(looksLikeDraft(42 as unknown as string)).toBe(false);
  });
});

describe("splitGeneratedDraft", () => {
  it("keeps an answer that opens with its court header whole, with an empty preamble", () => {
    const parts = splitGeneratedDraft(PLEADING);
    expect(parts.preamble).toBe("");
    expect(parts.draftContent.startsWith("IN THE COURT OF SESSIONS JUDGE")).toBe(true);
    expect(parts.draftContent).toContain("PRAYER");
    expect(parts.trailingNotes).toBe("");
  });

  it("takes the explanation before the court header as the preamble", () => {
    const intro = "The matter supports an anticipatory bail application.\n\nI have drafted it below on the facts in the FIR.";
    const parts = splitGeneratedDraft(`${intro}\n\n${PLEADING}`);
    expect(parts.preamble).toBe(intro);
    expect(parts.draftContent.startsWith("IN THE COURT OF SESSIONS JUDGE")).toBe(true);
  });

  it("leaves a chat answer whole as the preamble", () => {
    const answer = "Based on the matter files, the strongest route is bail.\nWe should first obtain the FIR.";
    expect(splitGeneratedDraft(answer)).toEqual({ preamble: answer, draftContent: "", trailingNotes: "" });
  });

  it.each([
    ["a closing question", "\n\nShall I finalize this for filing?", "Shall I finalize this for filing?"],
    ["a next-steps heading", "\n\n---\n\n### 💡 Next Steps for counsel\n1. Verify the annexures.", "### 💡 Next Steps for counsel\n1. Verify the annexures."],
    ["a counsel's note", "\n\n**Counsel’s Note on Strategy:** keep the FIR copy ready.", "**Counsel’s Note on Strategy:** keep the FIR copy ready."],
  ])("cuts the document before %s, which becomes the trailing notes", (_name, tail, notes) => {
    const parts = splitGeneratedDraft(PLEADING + tail);
    expect(parts.draftContent.endsWith("may grant anticipatory bail.")).toBe(true);
    expect(parts.trailingNotes).toBe(notes);
  });
});

describe("separateTrailingNotes", () => {
  it("does not split at a notes opening within the first 50 characters", () => {
    const text = "Short intro\nWould you like me to go on?\nThe rest of the document.";
    expect(separateTrailingNotes(text)).toEqual({ cleanDraft: text, trailingNotes: "" });
  });

  it("drops a closing self-certification that no notes rule took", () => {
    const text = "Intro\nLet me know if\nmore\n\nGENERATED FOR IMMEDIATE COURT FILING\nby the copilot";
    expect(separateTrailingNotes(text)).toEqual({ cleanDraft: "Intro\nLet me know if\nmore", trailingNotes: "" });
  });

  it("drops the signature block of the copilot", () => {
    const text = `${PLEADING}\n\nOMBRA COPILOT\n\nElite Senior Legal Counsel`;
    const { cleanDraft, trailingNotes } = separateTrailingNotes(text);
    expect(cleanDraft).toBe(PLEADING);
    expect(trailingNotes).toBe("OMBRA COPILOT\n\nElite Senior Legal Counsel");
  });

  it("leaves a separator line, not the emphasis of a first note", () => {
    const { trailingNotes } = separateTrailingNotes(`${PLEADING}\n***\n**Next Steps**: file it`);
    expect(trailingNotes).toBe("**Next Steps**: file it");
  });

  it("keeps a document without notes whole", () => {
    expect(separateTrailingNotes(PLEADING)).toEqual({ cleanDraft: PLEADING, trailingNotes: "" });
  });
});
