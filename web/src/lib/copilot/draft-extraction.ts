// Telling a generated document from a chat answer, and cutting an answer into its preamble, the document and the
// notes that follow it.
import { cleanDocument } from "./draft-cleanup";
import { separateTrailingNotes } from "./draft-notes";
import { anyPhrase, asText, matchesAt, stickyPhrases } from "./text-scan";

export interface GeneratedDraftParts {
  preamble: string;
  draftContent: string;
  trailingNotes: string;
}

// An opening at a line start, after optional "#", "**" or "__" markers: one search finds the first such line.
const atLineStart = (openings: string) => new RegExp(`(?<![^\\n])[ \\t#*_]*(?:${openings})`, "giu");
const INVESTIGATING_OFFICER = "TO,\\s+THE[ \\t]+INVESTIGATING[ \\t]+OFFICER\\b";
const DOCUMENT_OPENINGS = atLineStart(
  `${anyPhrase([
    "SYNOPSIS", "LIST OF DATES", "INDEX", "IN THE HIGH COURT", "IN THE COURT OF", "IN THE PRINCIPAL DISTRICT",
    "IN THE SUPREME COURT", "BEFORE THE COURT", "BEFORE THE HON'BLE", "BEFORE THE SESSIONS", "BEFORE THE MAGISTRATE",
    "BEFORE THE INVESTIGATING", "APPLICATION FOR", "APPLICATION UNDER", "PETITION UNDER", "PETITION FOR", "REPLY TO",
    "WRITTEN SUBMISSION", "WRITTEN SUBMISSIONS", "MEMORANDUM OF", "LEGAL NOTICE", "REPRESENTATION UNDER",
  ])}\\b|${INVESTIGATING_OFFICER}|DRAFT:(?=[\\p{L}\\p{N}])`,
);
// The openings that mark a document when no line split it off: "DRAFT" alone, any representation, a bail application.
const DRAFT_OPENINGS = atLineStart(
  `${anyPhrase([
    "SYNOPSIS", "LIST OF DATES", "INDEX", "IN THE HIGH COURT", "IN THE COURT OF", "IN THE PRINCIPAL DISTRICT",
    "IN THE SUPREME COURT", "BEFORE THE COURT", "BEFORE THE HON'BLE", "BEFORE THE SESSIONS", "BEFORE THE MAGISTRATE",
    "BEFORE THE INVESTIGATING", "APPLICATION FOR", "APPLICATION UNDER", "PETITION UNDER", "PETITION FOR",
    "WRITTEN SUBMISSIONS", "MEMORANDUM OF", "LEGAL NOTICE", "REPRESENTATION", "DRAFT", "BAIL APPLICATION",
  ])}\\b|${INVESTIGATING_OFFICER}`,
);
const CHAT_OPENINGS = stickyPhrases([
  "Based on the matter", "Here are the recommended", "I recommend", "To answer your query", "Regarding your question",
  "In response to your query", "Here is an overview", "The following legal documents", "In this matter, we need",
]);
const CONVERSATIONAL_OPENINGS = stickyPhrases([
  "Given the urgency", "Here is what", "Here is the recommended", "Here is a list", "Here is an analysis",
  "Based on the matter", "Certainly", "Sure", "I recommend", "To address your query",
]);
const PLEADING_MARKERS =
  /\b(?:(?:VERSUS|V\/S|PETITIONER|APPLICANT|RESPONDENT|PRAYER|MOST[ \t]+RESPECTFULLY[ \t]+PRAYED|RELIEF[ \t]+CLAIMED|VERIFICATION|ADVOCATE[ \t]+FOR|RESPECTED[ \t]+SIR|INVESTIGATING[ \t]+OFFICER)\b|V\.|SUBJECT:)/i;
const HEADED_DRAFT = /^#+[ \t]*Draft/i;

/** The start of the first line that begins with one of the openings; -1 when none does. */
function firstOpeningLine(text: string, openings: RegExp): number {
  openings.lastIndex = 0;
  return openings.exec(text)?.index ?? -1;
}

/** Whether the text reads as a court document rather than a chat answer. */
export function looksLikeDraft(text: unknown): boolean {
  const body = asText(text).trim();
  if (!body || matchesAt(CHAT_OPENINGS, body, 0)) return false;
  const opens = HEADED_DRAFT.test(body) || firstOpeningLine(body, DRAFT_OPENINGS) >= 0;
  return opens && (body.length > 400 || PLEADING_MARKERS.test(body)) && !matchesAt(CONVERSATIONAL_OPENINGS, body, 0);
}

/** An answer cut into the talk before the document, the cleaned document, and the notes after it. */
export function splitGeneratedDraft(answer: unknown): GeneratedDraftParts {
  const text = asText(answer).trim();
  if (!text) return { preamble: "", draftContent: "", trailingNotes: "" };
  const opening = firstOpeningLine(text, DOCUMENT_OPENINGS);
  let preamble = "";
  let body = text;
  if (opening > 0) {
    preamble = text.slice(0, opening).trim();
    body = text.slice(opening).trim();
  } else if (!looksLikeDraft(text)) {
    return { preamble: text, draftContent: "", trailingNotes: "" };
  }
  const { cleanDraft, trailingNotes } = separateTrailingNotes(body);
  return { preamble, draftContent: cleanDocument(cleanDraft), trailingNotes };
}
