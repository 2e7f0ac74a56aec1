// The notes, offers and self-certifications that a model writes after a document, told apart from the document.
import { anyPhrase, asText, isLetterOrDigit } from "./text-scan";

// A notes opening at a line start, after nothing but decoration (separators, heading and emphasis marks, symbols).
const NOTES_OPENING_LINE = new RegExp(
  "(?<=\\n)[^\\p{L}\\p{N}\\n]*" +
    `(?:NOTE:\\s*(?:This[ \\t]+pleading|The[ \\t]+above|All[ \\t]+facts|This[ \\t]+draft|Please[ \\t]+note|Important)|` +
    `${anyPhrase([
      "THIS PLEADING IS READY FOR IMMEDIATE FILING", "END OF PLEADING", "Generated in strict compliance",
      "GENERATED FOR IMMEDIATE COURT FILING", "OMBRA COPILOT", "Elite Senior Legal Counsel", "Next Step", "Next Steps",
      "Why this works", "Important Note", "Important Notes", "Actionable Advice", "Action Item", "Action Items",
      "Immediate Action", "Would you like", "Do you want me to", "Let me know if", "Please let me know",
      "Filing instructions", "Please note",
    ])}|` +
    `To[ \\t]+file:\\s*Replace|Counsel(?:['’]?s)?[ \\t]+Notes?|(?:Strategic|Strategy|Tactical|Counsel['’]?s|Action|Filing)[ \\t]+Notes?|` +
    `Shall[ \\t]+I[ \\t]+(?:finalize|prepare|draft|proceed|file|execute|review|help)|Should[ \\t]+I[ \\t]+(?:finalize|prepare|draft|proceed|file))\\b`,
  "giu",
);
// A closing tail right after a line break.
const CLOSING_TAIL = new RegExp(
  `(?<=\\n)(?:NOTE:\\s*This[ \\t]+pleading|${anyPhrase([
    "THIS PLEADING IS READY FOR IMMEDIATE FILING", "END OF PLEADING", "Generated in strict compliance",
    "GENERATED FOR IMMEDIATE COURT FILING",
  ])}|OMBRA[ \\t]+COPILOT[ \\t]*[\\r\\n]+[ \\t]*Elite[ \\t]+Senior[ \\t]+Legal[ \\t]+Counsel|` +
    `(?:#{1,2}|\\*\\*|[^\\p{L}\\p{N}\\s])?[ \\t]*(?:Counsel['’]?s[ \\t]+Notes?|Why[ \\t]+this[ \\t]+works|Shall[ \\t]+I[ \\t]+(?:finalize|prepare|draft|proceed|file)))\\b`,
  "giu",
);
const SEPARATOR_LINE = /^(?:-{3,}|\*{3,}|\*)[ \t]*(?:\n|$)/;

function withoutLeadingSeparators(notes: string): string {
  let rest = notes;
  for (let line = SEPARATOR_LINE.exec(rest); line; line = SEPARATOR_LINE.exec(rest)) rest = rest.slice(line[0].length).trimStart();
  return rest.trim();
}

/**
 * The first line break followed, past any decoration and blank lines, by a notes opening; -1 when there is none.
 * The opening's line is found by one search; the break is the first of the line breaks in the decoration before it.
 */
function firstNotesBreak(text: string): number {
  NOTES_OPENING_LINE.lastIndex = 0;
  const line = NOTES_OPENING_LINE.exec(text);
  if (!line) return -1;
  let start = line.index - 1;
  while (start > 0 && !isLetterOrDigit(text, start - 1)) start -= 1;
  return text.indexOf("\n", start);
}

/** The start of the run of line breaks that the first closing tail follows; -1 when there is none. */
function firstClosingTail(text: string): number {
  CLOSING_TAIL.lastIndex = 0;
  const tail = CLOSING_TAIL.exec(text);
  if (!tail) return -1;
  let start = tail.index - 1;
  while (start > 0 && text[start - 1] === "\n") start -= 1;
  return start;
}

/** The document and the notes, offers and self-certifications written after it. */
export function separateTrailingNotes(text: unknown): { cleanDraft: string; trailingNotes: string } {
  const body = asText(text);
  const notesAt = firstNotesBreak(body);
  if (notesAt > 50) {
    return { cleanDraft: body.slice(0, notesAt).trim(), trailingNotes: withoutLeadingSeparators(body.slice(notesAt).trim()) };
  }
  const tailAt = firstClosingTail(body);
  if (tailAt >= 0) return { cleanDraft: body.slice(0, tailAt).trim(), trailingNotes: "" };
  return { cleanDraft: body.trim(), trailingNotes: "" };
}

