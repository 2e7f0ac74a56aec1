// The research notebook's memo: every note of the matter, numbered, with its source, under the matter's name.
export const MANUAL_NOTE = "Manual Note";

export interface MemoNote {
  content: string;
  source?: string | null;
}

export function buildResearchMemo(notes: readonly MemoNote[], matterName?: string | null): string {
  const blocks = notes.map((note, i) => `${i + 1}. [${note.source || MANUAL_NOTE}]\n${note.content}`);
  return `RESEARCH MEMO\nMATTER: ${matterName || "LEGAL CASE"}\n\n${blocks.join("\n\n")}`;
}
