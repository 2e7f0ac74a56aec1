// The texts the copilot words itself: the matter sheet and instruction of a draft request, the recommendation
// message of a document plan, and the clean-up of a reply before it is shown.
import type { DraftRecommendation } from "./types";

/** The index just after the ">" that closes the tag opened at `start`, or -1 when none follows. */
function tagEnd(text: string, start: number): number {
  const close = text.indexOf(">", start);
  return close < 0 ? -1 : close + 1;
}

const hasDetails = (details: string | undefined): details is string => typeof details === "string" && details.trim() !== "";

/** The `draftingMatterSheet` of a draft request. */
export function buildDraftingMatterSheet(option: Pick<DraftRecommendation, "title" | "documentType">, details?: string): Record<string, string> {
  const title = String(option.title ?? "").toLowerCase();
  const sheet: Record<string, string> = title.includes("anticipatory bail")
    ? { documentType: "bail_application", documentSubtype: "anticipatory_bail" }
    : title.includes("regular bail")
      ? { documentType: "bail_application", documentSubtype: "regular_bail" }
      : { documentType: option.documentType };
  if (hasDetails(details)) sheet.userSuppliedDetails = details;
  return sheet;
}

/** The instruction that a draft request sends in place of the user's words. */
export function buildDraftInstruction(option: Pick<DraftRecommendation, "title">, details?: string): string {
  const title = String(option.title ?? "");
  const lower = title.toLowerCase();
  const suffix = lower.includes("anticipatory bail")
    ? " under Section 482 BNSS"
    : lower.includes("regular bail")
      ? " under the verified applicable BNSS bail provision"
      : "";
  return (
    `Draft a complete ${title}${suffix} from the matter files and verified Pinecone authorities.` +
    (hasDetails(details) ? ` User-supplied missing details: ${details}` : "") +
    " Do not invent missing facts or cite any authority that was not retrieved."
  );
}

/** The message that presents a document plan's ranked options. */
export function formatDraftRecommendations(options: readonly DraftRecommendation[]): string {
  const entries = options.map((option, index) => {
    const rank = Number.isFinite(option.rank) ? option.rank : index + 1;
    const reason = String(option.reason ?? "").trim();
    const missing = Array.isArray(option.missingInformation) ? option.missingInformation.filter((item) => String(item).trim()) : [];
    return (
      `${rank}. **${option.title}**${reason ? ` — ${reason}` : ""}` + (missing.length ? `\n   Missing: ${missing.join("; ")}` : "")
    );
  });
  return `Based on the matter files, I recommend:\n\n${entries.join("\n\n")}\n\nTell me which one to draft, for example “draft the first one”.`;
}

/** The plan's own summary, for a plan without options. */
export function planSummaryText(plan: unknown): string {
  const body = (plan as { summary?: { body?: unknown } } | null)?.summary?.body;
  return typeof body === "string" && body.trim() ? body : "I reviewed the matter files but could not identify a supported draft yet.";
}

/** Every "<ombra-chip ...>inner</ombra-chip>" becomes its inner text (the shortest match). */
function unwrapChips(text: string): string {
  const opening = /<ombra-chip\b/gi;
  const closing = /<\/ombra-chip\s*>/gi;
  let out = "";
  let from = 0;
  for (let match = opening.exec(text); match; match = opening.exec(text)) {
    const innerStart = tagEnd(text, match.index);
    if (innerStart < 0) break;
    closing.lastIndex = innerStart;
    const close = closing.exec(text);
    if (!close) break;
    out += text.slice(from, match.index) + text.slice(innerStart, close.index);
    from = closing.lastIndex;
    opening.lastIndex = from;
  }
  return from === 0 ? text : out + text.slice(from);
}

/** Removes every opening or closing tag whose name begins with "ombra-". */
export function removeOmbraTags(text: string): string {
  const tag = /<\/?ombra-/gi;
  let out = "";
  let from = 0;
  for (let match = tag.exec(text); match; match = tag.exec(text)) {
    const end = tagEnd(text, match.index);
    if (end < 0) break;
    out += text.slice(from, match.index);
    from = end;
    tag.lastIndex = end;
  }
  return from === 0 ? text : out + text.slice(from);
}

// The line rules below run as whole-text searches, so lines that no rule concerns cost no script work.
// A list number alone on its line, followed by line breaks and a line that begins with text, joins that line.
const LONE_NUMBER = /(^|\n)(\d+)\.[ \t]*\n+(?=[\p{L}\p{N}_*#[])/gu;
// A list marker alone on its line, followed by another such line or by an empty line, goes with its line break.
const LONE_MARKER = /\n[ \t]*(?:\d+\.|[-*])[ \t]*(?=\n[ \t]*(?:(?:\d+\.|[-*])[ \t]*)?(?:\n|$))/g;
// A heading followed directly by another heading, or by nothing but white space, goes with its line break. The
// heading's text is taken whole by a look-ahead capture, so a failed test never walks back through it.
const EMPTY_HEADING = /\n#{1,6}[ \t]+(?=(\S[^\n]*))\1(?=\n#{1,6}[ \t]+\S|\s*$)/g;

/** A copilot reply made fit to show: chips unwrapped, internal tags gone, stray list markers and headings dropped. */
export function cleanCopilotReply(text: string): string {
  const reply = String(text ?? "");
  // Chips and internal tags all begin with "<"; most replies hold none.
  let clean = reply.includes("<") ? removeOmbraTags(unwrapChips(reply)) : reply;
  // Every line rule matches at a line break (the empty heading at "\n#", the long run at four breaks): a scan for
  // those finds their absence far sooner than the rules' own searches through the whole text.
  if (clean.includes("\n")) {
    clean = clean.replace(LONE_NUMBER, "$1$2. ").replace(LONE_MARKER, "");
    if (clean.includes("\n#")) clean = clean.replace(EMPTY_HEADING, "");
    if (clean.includes("\n\n\n\n")) clean = clean.replace(/\n\n\n\n+/g, "\n\n\n");
  }
  return clean.trim();
}
