// The chat message that stands in the conversation for a generated document, which itself goes to the drafting
// workspace. It states only what the draft holds: "court-ready" is said of a draft whose quality check passed.

export interface DraftSummaryInput {
  title: string;
  courtForum?: string;
  docType?: string;
  preamble?: string;
  draftContent?: string;
  trailingNotes?: string;
  /** The quality check's verdict; "PASSED" only when a check passed, "UNCHECKED" when none ran. */
  qualityStatus?: string;
  qualityFindings?: readonly unknown[];
}

const HEADING_AT_LINE_START = /^#{1,6}[ \t]*(.*)$/gm;

/** Notes with their headings as bold lines, under the next-steps heading. */
function notesBlock(notes: string): string {
  if (!notes.trim()) return "";
  const bolded = notes
    .replace(HEADING_AT_LINE_START, (_line, text: string) => (text.trim() ? `**${text.trim()}**` : ""))
    .replace(/\*{2,}/g, "**");
  return `\n\n### 💡 **Next Steps & Tactical Action Items**\n${bolded}`;
}

export function draftSummaryMessage(input: DraftSummaryInput): string {
  const title = input.title;
  const status = input.qualityStatus || "UNCHECKED";
  const passed = status === "PASSED";
  const findings = input.qualityFindings?.length ?? 0;
  const forumLine = input.courtForum ? `- **Forum / Court:** ${input.courtForum}\n` : "";
  const typeLine = input.docType ? `- **Document Type:** ${input.docType}\n` : "";
  const statusLine = passed
    ? "- **Status:** Complete court-ready draft loaded into **DuzirUra**"
    : `- **Status:** Draft loaded into **DuzirUra** for review (quality: ${status}, ${findings} ${findings === 1 ? "finding" : "findings"})`;
  const closing = passed
    ? "*The full court-ready pleading is now open in **DuzirUra** on the left for your review, clause adjustments, and export.*"
    : "*The full draft is now open in **DuzirUra** on the left for your review, clause adjustments, and export.*";
  const notes = notesBlock(input.trailingNotes ?? "");
  const preamble = (input.preamble ?? "").trim();
  if (preamble.length > 25) {
    return `${preamble}\n\n---\n\n### 📋 **${title}**\n${forumLine}${typeLine}${statusLine}\n${notes}\n\n${closing}`;
  }
  return (
    `I have prepared the formal **${title}** based on the matter case files and applicable legal standards.\n\n` +
    `### 📋 **Draft Summary & Strategic Overview**\n- **Document Title:** ${title}\n${forumLine}${typeLine}${statusLine}\n${notes}\n\n---\n${closing}`
  );
}
