// Cleaning a generated document into a filing-ready text: one court header, no internal document labels,
// continuous paragraph numbers and the advocate designation of the forum.
import { separateTrailingNotes } from "./draft-notes";
import { anyPhrase, asText, lineEnd, matchesAt, skipChars } from "./text-scan";

// A court header at a line start, after optional white space and "#" or "**" markers.
const COURT_HEADER_LINE = new RegExp(
  `(?<![^\\n])[ \\t#*]*${anyPhrase([
    "IN THE COURT OF", "IN THE HIGH COURT", "IN THE SUPREME COURT", "IN THE PRINCIPAL DISTRICT", "BEFORE THE COURT OF",
    "BEFORE THE HON'BLE", "BEFORE THE SESSIONS JUDGE", "BEFORE THE PRINCIPAL",
  ])}\\b`,
  "giu",
);
const DRAFT_LABEL_LINE = /^(?:NON-CONTROLLED DRAFT|#+[ \t]*DRAFT\b)/i;
const CAPTION_SIGNS = /\b(?:COURTS?\b|VERSUS\b|V\/S\b|PETITIONER\b|APPLICANT\b|FIR[ \t]+NO\.|SECTION[ \t]+\d)/i;
const SCHEDULE_SIGNS = /SYNOPSIS|LIST[ \t]+OF[ \t]+DATES/i;
const REPEATED_HEADER_REACH = 600;

/** Drops a draft label line, a court header printed twice, and a short caption-like lead-in before the header. */
export function trimToCourtHeader(text: string): string {
  let body = String(text ?? "").trim();
  if (DRAFT_LABEL_LINE.test(body)) body = body.slice(lineEnd(body, 0)).trim();
  COURT_HEADER_LINE.lastIndex = 0;
  const first = COURT_HEADER_LINE.exec(body);
  if (!first) return body;
  const firstEnd = COURT_HEADER_LINE.lastIndex;
  const second = COURT_HEADER_LINE.exec(body);
  if (second && second.index - firstEnd <= REPEATED_HEADER_REACH) return body.slice(second.index).trim();
  if (first.index > 0) {
    const prefix = body.slice(0, first.index).trim();
    if (prefix.length < 500 && CAPTION_SIGNS.test(prefix) && !SCHEDULE_SIGNS.test(prefix)) return body.slice(first.index).trim();
  }
  return body;
}

const INTERNAL_LABELS =
  /(?:\bSee\s+)?\b(?:Client Intake Notes|Cyber Forensics Report|KPMG Audit Extract|KPMG Forensic Audit Extract|Interim Protection Application|Matter Record|Matter File|Matter Documents?)\b/gi;
const DATES_SCHEDULE_REFERENCE = /(;[ \t]*)?\bList of Dates\s*,?\s*S\.\s?No\.?\s*\d+(?:\s*[-–]\s*\d+)?[ \t]*[,;]?[ \t]*/gi;
const DECIMAL_PARAGRAPH_REFERENCE = /\bparas?\s+\d+\.\d+(?:\s*[-–]\s*\d+\.\d+)?[ \t]*[,;]?[ \t]*/gi;
const REFERENCE_START = "(?:(?:as\\s+per|per|see|refer(?:ring(?:\\s+to)?)?)\\s+)?(?:Doc(?:ument)?|File)\\.?\\s*#?\\d";
/** The pattern, taking one space before it along when punctuation follows, so no " ." is left behind. */
const removable = (source: string) => new RegExp(`[ \\t]?(?:${source})(?=[.,;:!?])|(?:${source})`, "gi");
const PARENTHESISED_REFERENCE = removable(`\\(\\s*${REFERENCE_START}[^()\\n]*\\)`);
const BRACKETED_REFERENCE = removable(`\\[\\s*${REFERENCE_START}[^[\\]\\n]*\\]`);
const EMPTY_PARENTHESES = removable("\\( ?\\)");
const BARE_REFERENCE = /\bDoc(?:ument)?\.?\s*#?\d+(?:\s*,\s*para\s*\d+)?/gi;

/** Removes an internal label with the spaces and one "," or ";" on each side, leaving one space. */
function removeInternalLabels(text: string): string {
  let out = "";
  let from = 0;
  INTERNAL_LABELS.lastIndex = 0;
  for (let match = INTERNAL_LABELS.exec(text); match; match = INTERNAL_LABELS.exec(text)) {
    let start = match.index;
    const back = (chars: string) => {
      while (start > from && chars.includes(text[start - 1])) start -= 1;
    };
    back(" \t");
    if (start > from && ",;".includes(text[start - 1])) start -= 1;
    back(" \t");
    let end = skipChars(text, INTERNAL_LABELS.lastIndex, " \t");
    if (",;".includes(text[end] ?? "")) end = skipChars(text, end + 1, " \t");
    out += `${text.slice(from, start)} `;
    from = end;
    INTERNAL_LABELS.lastIndex = end;
  }
  return out + text.slice(from);
}

/** Takes internal labels, schedule and decimal paragraph cross-references and document numbers out of the text. */
export function stripInternalReferences(text: string): string {
  return removeInternalLabels(String(text ?? ""))
    .replace(DATES_SCHEDULE_REFERENCE, (_match, semicolon: string | undefined) => (semicolon ? "" : " "))
    .replace(DECIMAL_PARAGRAPH_REFERENCE, " ")
    .replace(PARENTHESISED_REFERENCE, "")
    .replace(BRACKETED_REFERENCE, "")
    .replace(BARE_REFERENCE, "")
    .replace(/[ \t]{2,}/g, " ")
    .replace(/,(?: ?,)+/g, ",")
    .replace(/;(?: ?;)+/g, ";")
    .replace(/\. ;/g, ". ")
    .replace(/\(See\s+Annexure(?:\s+Annexure\b)*/gi, "(See Annexure")
    .replace(/\( ?[;,] ?/g, "(")
    .replace(/ ?[;,] ?\)/g, ")")
    .replace(EMPTY_PARENTHESES, "")
    .replace(/[ \t]{2,}/g, " ");
}

const SHOWETH = /(?:MOST\s+RESPECTFULLY\s+|RESPECTFULLY\s+)?SHOWETH:?/i;
const NUMBERED_LINE = /^([ \t]*)\d+(\.[ \t]+)/gm;
const SECTION_HEADING =
  /(?:CHRONOLOGICAL[ \t]+FACTS|FORMAL[ \t]+LEGAL[ \t]+GROUNDS|PRAYER|PROPOSED[ \t]+CONDITIONS|MANDATORY[ \t]+DECLARATIONS?)\b/iy;
const PARAGRAPH_START = /[\p{Lu}\p{N}]/uy;

/** After "SHOWETH", numbers the paragraphs 1, 2, 3, ... and takes the numbers off the section headings. */
export function renumberFactParagraphs(text: string): string {
  const body = String(text ?? "");
  const showeth = SHOWETH.exec(body);
  if (!showeth) return body;
  const split = showeth.index + showeth[0].length;
  const rest = body.slice(split);
  let counter = 0;
  const renumbered = rest.replace(NUMBERED_LINE, (line: string, indent: string, dot: string, at: number) => {
    const after = at + line.length;
    if (matchesAt(SECTION_HEADING, rest, after)) return indent;
    if (matchesAt(PARAGRAPH_START, rest, after)) return `${indent}${(counter += 1)}${dot}`;
    return line;
  });
  return body.slice(0, split) + renumbered;
}

/** "ADVOCATE-ON-RECORD" is a Supreme Court designation; elsewhere counsel signs as "ADVOCATE". */
export function normalizeAdvocateDesignation(text: string): string {
  const body = String(text ?? "");
  if (!body.includes("ADVOCATE-ON-RECORD") || /IN THE SUPREME COURT OF INDIA/i.test(body)) return body;
  return body.replace(/\bADVOCATE-ON-RECORD\b/g, "ADVOCATE");
}

/** A document already separated from its notes, cleaned into a filing-ready text. */
export function cleanDocument(document: string): string {
  if (!document.trim()) return "";
  return normalizeAdvocateDesignation(renumberFactParagraphs(stripInternalReferences(trimToCourtHeader(document)))).trim();
}

/** The document part of a generated answer, cleaned into a filing-ready text. */
export function cleanDraftText(text: unknown): string {
  const body = asText(text);
  if (!body.trim()) return "";
  return cleanDocument(separateTrailingNotes(body).cleanDraft || body);
}
