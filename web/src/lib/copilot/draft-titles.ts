// The forum and the title of a generated document.
import { asText, collapseSpace, leadingCodeUnits } from "./text-scan";

const FORUM =
  /\b(?:(?:IN[ \t]+THE[ \t]+HIGH[ \t]+COURT[ \t]+OF|IN[ \t]+THE[ \t]+COURT[ \t]+OF|BEFORE[ \t]+THE[ \t]+COURT[ \t]+OF|BEFORE[ \t]+THE[ \t]+HON['’]BLE|IN[ \t]+THE[ \t]+PRINCIPAL[ \t]+DISTRICT|BEFORE[ \t]+THE[ \t]+SESSIONS[ \t]+JUDGE|BEFORE[ \t]+THE[ \t]+CHIEF[ \t]+METROPOLITAN[ \t]+MAGISTRATE|BEFORE[ \t]+THE[ \t]+INVESTIGATING[ \t]+OFFICER|TO,\s+THE[ \t]+INVESTIGATING[ \t]+OFFICER)\b[^,\n]*|IN[ \t]+THE[ \t]+SUPREME[ \t]+COURT[ \t]+OF[ \t]+INDIA\b)/i;

/** The line that names the court or authority the document is addressed to, or the empty text. */
export function extractCourtForum(text: unknown): string {
  const match = FORUM.exec(asText(text));
  return match ? collapseSpace(match[0].replace(/^#+/, "").replace(/[*_`#]/g, "")) : "";
}

const TITLE_CUT = /\b(?:IN[ \t]+THE[ \t]+MATTER[ \t]+OF|VERSUS|V\/S|DATED|FILED[ \t]+BY)\b/i;
const TITLE_TAIL = " \t\n\r:-–—";
const ACRONYMS = /\b(?:bnss|bns|bsa|ipc|fir|nct)\b/gi;
const SMALL_WORDS = /\b(?:of|for|under|and|in|the)\b/gi;

function titleCase(text: string): string {
  return text
    .toLowerCase()
    .replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase())
    .replace(ACRONYMS, (word) => word.toUpperCase())
    .replace(/\bcrpc\b/gi, "CrPC")
    .replace(SMALL_WORDS, (word) => word.toLowerCase())
    .replace(/^./, (first) => first.toUpperCase());
}

/** A title line without markup, cause-title tails and shouting. */
export function normalizeDraftTitle(line: unknown): string {
  let title = asText(line).replace(/^#+\s*/, "").replace(/[*_`#]/g, "").trim().replace(/^Draft\b:?\s*/i, "");
  const cut = TITLE_CUT.exec(title);
  if (cut) title = title.slice(0, cut.index);
  let end = title.length;
  while (end > 0 && TITLE_TAIL.includes(title[end - 1])) end -= 1;
  title = leadingCodeUnits(title.slice(0, end).trim(), 80).trim();
  const letters = title.replace(/[^\p{L}]/gu, "");
  if (title.length > 8 && letters !== "" && letters === letters.toUpperCase() && letters !== letters.toLowerCase()) {
    title = titleCase(title);
  }
  return title;
}

const TITLED_PHRASE =
  /\b(?:APPLICATION|PETITION|MEMORANDUM|WRITTEN[ \t]+SUBMISSIONS?|REPLY|REPRESENTATION|LEGAL[ \t]+NOTICE)[ \t]+(?:FOR|UNDER|ON[ \t]+BEHALF[ \t]+OF|BEFORE|TO|IN)[ \t]+[^\n]{4,90}/i;
const TITLE_LINE =
  /^(?:#+[ \t]*|\*\*)?((?:APPLICATION[ \t]+FOR|APPLICATION[ \t]+UNDER|PETITION[ \t]+UNDER|PETITION[ \t]+FOR|REPLY[ \t]+TO|WRITTEN[ \t]+SUBMISSIONS?|LEGAL[ \t]+NOTICE|MEMORANDUM[ \t]+OF)[^*#\n]*)/im;
const SUBJECT_LINE = /SUBJECT:[ \t]*([^\n]*)/i;
const HEADING_LINE = /^(?:#+[ \t]*(?:Draft:[ \t]*)?|\*\*Draft:\*\*[ \t]*)([^\n]+)/im;
const ADDRESS_START = /^(?:IN THE|BEFORE THE|TO,)/i;

/** The document's title, from its title line, its subject or its heading; else a title naming the forum. */
export function deriveDraftTitle(text: unknown): string {
  const body = asText(text);
  if (!body.trim()) return "Generated Legal Draft";
  const rules: Array<() => string | undefined> = [
    () => TITLED_PHRASE.exec(body)?.[0],
    () => TITLE_LINE.exec(body)?.[1],
    () => SUBJECT_LINE.exec(body)?.[1],
    () => {
      const heading = HEADING_LINE.exec(body)?.[1]?.replace(/Draft:/gi, "").replace(/[*_`#]/g, "").trim() ?? "";
      return heading.length > 3 && !ADDRESS_START.test(heading) ? heading : undefined;
    },
  ];
  for (const rule of rules) {
    const candidate = rule();
    const title = candidate === undefined ? "" : normalizeDraftTitle(candidate);
    if (title.length > 5) return title;
  }
  const forum = extractCourtForum(body);
  return forum ? `Legal Draft (${leadingCodeUnits(forum, 40)})` : "Generated Legal Draft";
}
