// What a user message asks of the copilot: a draft (and of which kind), one of the recommended documents, a question
// about those recommendations, or an explicit override of a risk warning. Matching ignores case; every pattern
// here is a list of literal words tried from word starts, so a test is linear in the message.
import type { DraftRecommendation } from "./types";

const words = (alternatives: string): RegExp => new RegExp(`\\b(?:${alternatives})\\b`, "i");

const QUESTION_WORDS = words(
  "what|which|why|how|where|when|who|can\\s+you\\s+(?:tell|explain|analyze|review|summarize)|do\\s+we\\s+need|are\\s+needed|" +
    "should\\s+we|recommended|how\\s+much|tell\\s+me|explain|overview|summary|analysis|opinion|advice|status",
);
const BEGINS_AS_DRAFT_ORDER = /^(?:please\s+)?(?:draft|prepare\s+a\s+draft|draw\s+up|create\s+a\s+draft|write\s+a\s+draft|generate\s+a\s+draft)\b/i;
const BEGINS_AS_DRAFT_REQUEST =
  /^(?:(?:please|can\s+you)\s+)?(?:draft|draw\s+up|prepare\s+a\s+draft\s+of|create\s+a\s+draft\s+of|generate\s+a\s+draft\s+of|write\s+a\s+draft\s+of)\b/i;
const DRAFT_VERBS = words("draft|prepare|draw\\s+up|write");
const DOCUMENT_WORDS = words(
  "application|petition|notice|affidavit|plaint|written\\s+submissions?|motion|contract|agreement|appeal|bail|reply|response|memorandum",
);
const ADVICE_WORDS = words("how\\s+to|why|what|explain|tell\\s+me|advice|opinion|review|analyze|where\\s+do\\s+i\\s+stand|how\\s+much|would\\s+you\\s+charge");

/** Whether the message asks for a document to be drafted. */
export function isDraftRequest(message: string): boolean {
  const text = String(message ?? "").trim();
  if (QUESTION_WORDS.test(text) && !BEGINS_AS_DRAFT_ORDER.test(text)) return false;
  if (BEGINS_AS_DRAFT_REQUEST.test(text)) return true;
  return DRAFT_VERBS.test(text) && DOCUMENT_WORDS.test(text) && !ADVICE_WORDS.test(text);
}

const OPTION_QUESTION_WORDS = words("why|which\\s+one|explain|compare|recommend|option|rank|suggest|first\\s+one|second\\s+one|third\\s+one|alternative");
const OPTION_QUESTION_EXCLUSIONS = words("rate|grade|review\\s+this|what['’]?s\\s+wrong|help\\s+me\\s+with\\s+that|case");

/** Whether the message is a short question about the recommended documents. */
export function isOptionQuestion(message: string): boolean {
  const text = String(message ?? "").trim();
  return text.length < 120 && OPTION_QUESTION_WORDS.test(text) && !OPTION_QUESTION_EXCLUSIONS.test(text);
}

const ASKS_ABOUT = /^(?:why|how|what|which|explain|compare|tell\s+me|elaborate)\b/;
const ACTION_WORDS = words("draft|write|prepare|create|proceed|start");
const NUMBERED = /(?:\b(?:option|choice|number|item|recommendation)|#)\s*#?([1-9]\d*)/;
const BARE_NUMBER = /^(?:let['’]?s\s+(?:go\s+with|do|take|pick)\s+(?:the\s+)?)?#?([1-9]\d*)\s*(?:please|st|nd|rd|th)?$/;
const ORDINAL = /\b(first|1st|second|2nd|third|3rd|fourth|4th|fifth|5th)\b/;
const ORDINAL_POSITION: Record<string, number> = { first: 1, "1st": 1, second: 2, "2nd": 2, third: 3, "3rd": 3, fourth: 4, "4th": 4, fifth: 5, "5th": 5 };
const SPELLED = /\b(?:option|choice|number|item)\s+(one|two|three|four|five)\b/;
const SPELLED_POSITION: Record<string, number> = { one: 1, two: 2, three: 3, four: 4, five: 5 };
const CHOOSING_WORDS = words("draft|prepare|generate|write|file|proceed|go\\s+with");

/** The recommended document the message refers to, if any. */
export function matchDraftOption<T extends DraftRecommendation>(message: string, options: readonly T[]): T | null {
  if (!options?.length) return null;
  const text = String(message ?? "").trim().toLowerCase();
  if ((ASKS_ABOUT.test(text) || text.endsWith("?")) && !ACTION_WORDS.test(text)) return null;
  const at = (position: number | undefined): T | null =>
    position !== undefined && position >= 1 && position <= options.length ? options[position - 1] : null;

  const byPosition =
    at(Number(NUMBERED.exec(text)?.[1])) ??
    at(Number(BARE_NUMBER.exec(text)?.[1])) ??
    at(ORDINAL_POSITION[ORDINAL.exec(text)?.[1] ?? ""]) ??
    at(SPELLED_POSITION[SPELLED.exec(text)?.[1] ?? ""]);
  if (byPosition) return byPosition;

  const named = options.find((option) => {
    const title = String(option.title ?? "").trim().toLowerCase();
    const kind = String(option.documentType ?? "").replace(/_/g, " ").trim().toLowerCase();
    return (title !== "" && text.includes(title)) || (kind !== "" && text.includes(kind));
  });
  if (named) return named;

  if (!CHOOSING_WORDS.test(text)) return null;
  return (
    options.find((option) =>
      String(option.title ?? "")
        .toLowerCase()
        .split(/[^\p{L}\p{N}]+/u)
        .some((word) => word.length > 3 && text.includes(word)),
    ) ?? null
  );
}

const OVERRIDE = /\b(?:proceed|draft|generate)\b[\s\S]{0,80}?\bdespite\s+(?:the\s+)?risk\b/i;

/** Whether the message explicitly asks to draft the option despite its risk warning. */
export function isRiskOverride(message: string, option: Pick<DraftRecommendation, "title">): boolean {
  const text = String(message ?? "");
  const title = String(option?.title ?? "").trim().toLowerCase();
  return OVERRIDE.test(text) && title !== "" && text.toLowerCase().includes(title);
}

const DIRECT_ROWS: ReadonlyArray<readonly [phrase: string, title: string, documentType: string]> = [
  ["anticipatory bail application", "Anticipatory Bail Application", "bail_application"],
  ["regular bail application", "Regular Bail Application", "bail_application"],
  ["legal notice", "Legal Notice", "legal_notice"],
  ["affidavit", "Affidavit", "affidavit"],
  ["plaint", "Plaint", "plaint"],
  ["written submission", "Written Submissions", "written_submissions"],
  ["appeal", "Appeal", "appeal"],
  ["petition", "Petition", "writ_petition"],
  ["contract", "Contract", "commercial_agreement"],
  ["agreement", "Agreement", "commercial_agreement"],
  ["motion", "Motion", "interim_application"],
  ["application", "Application", "interim_application"],
];

/** The document a direct request names, as a ready recommendation. */
export function directDraftOption(message: string): DraftRecommendation | null {
  const text = String(message ?? "").toLowerCase();
  const row = DIRECT_ROWS.find(([phrase]) => text.includes(phrase));
  if (!row) return null;
  return Object.freeze({
    id: "direct-request",
    rank: 1,
    title: row[1],
    documentType: row[2],
    readiness: "ready",
    reason: "",
    missingInformation: Object.freeze([]),
  });
}
