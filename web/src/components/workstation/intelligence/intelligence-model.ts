// What the matter-intelligence view shows of a run, worked out from plain values: the reason texts, the pages
// field, the controls of each run state, the run's accounting and the texts of the delivered items.

import { isReasonCode, REASON_TEXTS, reasonParts, reasonText } from "../../../lib/reason-texts";
import { RUN_STATE_TEXTS, runStateText, stepWords } from "../../../lib/runtime/run-state-texts";
import { characterRange, documentNameOf, placesOf } from "../../../lib/runtime/span-places";

type Json = Record<string, unknown>;

// The reasons this screen names itself; any other reason, or none, reads as the fallback.
const UNAVAILABLE_REASONS = [
  "desktop_runtime_unavailable",
  "workspace_unavailable",
  "cloud_runtime_unconfigured",
  "authenticated_credential_unavailable",
  "receipt_trust_unconfigured",
  "invalid_receipt_trust_configuration",
];
export const UNAVAILABLE_FALLBACK = "The secure Runtime composition is not available.";

/** The unavailable screen's text for the reason, and what to do next (empty when nothing is the user's to do). */
export function unavailableText(reason: string | null | undefined): { said: string; next: string } {
  if (!reason || !UNAVAILABLE_REASONS.includes(reason)) return { said: UNAVAILABLE_FALLBACK, next: reason ? reasonParts(reason).next : "" };
  return reasonParts(reason);
}

export const DIMENSIONS = [
  "entities",
  "facts",
  "claims",
  "timeline",
  "issues",
  "relationships",
  "document relationships",
  "conflicts",
  "gaps",
  "summaries",
  "health",
  "insights",
  "related documents",
  "semantic concepts",
] as const;

/** The failure as the alert shows it: a reason code in words, other texts without a leading "Error:" and with underscores as spaces. */
export function alertText(message: string): string {
  const text = message.replace(/^Error:\s*/, "");
  return isReasonCode(text) || Object.hasOwn(REASON_TEXTS, text) ? reasonText(text) : text.replace(/_/g, " ");
}

export const spaced = (text: string): string => text.replace(/_/g, " ");

/** The pages field: positive whole numbers in order, repeats kept; a blank field gives none. */
export function parsePages(text: string): number[] {
  if (!text.trim()) return [];
  return text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "")
    .map(Number)
    .filter((page) => Number.isInteger(page) && page > 0);
}

export type RunAction = "submit" | "resumeStaging" | "refresh" | "pause" | "resume" | "retry" | "reconcile" | "cancel" | "download" | "restart";

// Each state a run can be found in, also after a restart, has its way on: a run not yet admitted is submitted
// (an admission already sent is answered by the cloud with the run it admitted), an admitted one is staged again
// from the payload the outbox kept, a downloaded one is verified and saved (saving the same bundle again files
// nothing new) and then acknowledged.
const CONTROLS: Array<[RunAction, string, (state: string) => boolean]> = [
  ["submit", "Submit to Runtime", (s) => s === "local_created" || s === "admission_pending"],
  ["resumeStaging", "Resume staging", (s) => s === "admitted" || s === "staging"],
  ["refresh", "Refresh", (s) => ["submitted", "cloud_running", "awaiting_approval", "reconciliation_required"].includes(s)],
  ["pause", "Pause", (s) => s === "submitted" || s === "cloud_running"],
  ["resume", "Resume", (s) => s === "paused"],
  ["retry", "Retry", (s) => s === "reconciliation_required"],
  ["reconcile", "Reconcile", (s) => s === "reconciliation_required"],
  ["cancel", "Cancel", (s) => !["cancelled", "failed", "expired", "acknowledged"].includes(s)],
  ["download", "Verify and save bundle", (s) => s === "result_ready" || s === "downloaded"],
  ["restart", "Restart with new authorization", (s) => s === "failed" || s === "cancelled" || s === "expired"],
];

/** The run controls shown for a record state, in their order. */
export const controlsFor = (state: string): Array<{ action: RunAction; label: string }> =>
  CONTROLS.filter(([, , shown]) => shown(state)).map(([action, label]) => ({ action, label }));

const RUN_TITLES: Record<string, string> = {
  recovered: "Recovered interrupted run",
  authorized: "Ready to submit",
  result_ready: "Bundle ready for verification",
  reconciliation_required: "Recovery required",
};

export const runTitle = (stateOrPhase: string): string => RUN_TITLES[stateOrPhase] ?? runStateText(stateOrPhase);

// The view's own phases, for a run that has no record yet or no more.
const PHASE_TEXTS: Record<string, string> = {
  authorized: "Authorized; not submitted yet",
  recovered: "Recovered",
  pending_review: "Pending review",
  approved: "Approved",
  rejected: "Rejected",
};

/** The run's badge: the cloud's state when it is one the workstation knows, else the record's, else the phase. */
export function runBadge(record: Json | null | undefined, phase: string): string {
  const cloud = typeof record?.cloudState === "string" ? record.cloudState : "";
  if (cloud && Object.hasOwn(RUN_STATE_TEXTS, cloud)) return RUN_STATE_TEXTS[cloud];
  if (typeof record?.state === "string" && record.state) return runStateText(record.state);
  return PHASE_TEXTS[phase] ?? runStateText(phase);
}

const numberOr = (value: unknown, fallback = 0): number => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/** Micro-units once divided, with exactly four decimals and the currency ("USD" when none). */
export function runCost(events: readonly Json[]): string {
  const last = events[events.length - 1];
  const cost = (last?.cost ?? {}) as Json;
  const intelligence = (last?.matterIntelligence ?? {}) as Json;
  const micros = typeof cost.micros === "number" ? cost.micros : numberOr(intelligence.costMicros);
  const currency = typeof cost.currency === "string" && cost.currency ? cost.currency : "USD";
  return `${(micros / 1_000_000).toFixed(4)} ${currency}`;
}

/** The last event's token total, else the sum of its input and output tokens. */
export function runTokens(events: readonly Json[], locale?: string): string {
  const last = events[events.length - 1];
  const usage = (last?.tokenUsage ?? {}) as Json;
  const intelligence = (last?.matterIntelligence ?? {}) as Json;
  const total = typeof usage.total === "number" ? usage.total : numberOr(intelligence.inputTokens) + numberOr(intelligence.outputTokens);
  return total.toLocaleString(locale);
}

export function runStage(events: readonly Json[]): string {
  const last = events[events.length - 1];
  const intelligence = (last?.matterIntelligence ?? {}) as Json;
  const stage = [intelligence.stage, last?.stage].find((value) => typeof value === "string" && value);
  return stage ? stepWords(stage as string) : "queued";
}

export const budgetCost = (micros: unknown, currency: unknown, locale?: string): string =>
  (numberOr(micros) / 1_000_000).toLocaleString(locale, { style: "currency", currency: typeof currency === "string" && currency ? currency : "USD" });

export const KEPT_EVENTS = 8;

export interface EventRow {
  key: string;
  label: string;
  meta: string;
}

const localTime = (text: unknown): string | null => {
  if (typeof text !== "string") return null;
  const time = Date.parse(text);
  return Number.isNaN(time) ? null : new Date(time).toLocaleString();
};

/** The last eight events, each by its stage, type or state, with its time (or sequence) and hash count. */
export function eventRows(events: readonly Json[]): EventRow[] {
  return events.slice(-KEPT_EVENTS).map((event, index) => {
    const label = [event.stage, event.eventType, event.state].find((value) => typeof value === "string" && value) as string | undefined;
    const hashes = Array.isArray(event.hashes) ? event.hashes.length : 0;
    const when = localTime(event.timestamp) ?? `#${String(event.sequence ?? "")}`;
    return {
      key: `${String(event.eventId ?? event.sequence ?? "")}-${index}`,
      label: label ? stepWords(label) : "checkpoint",
      meta: `${when} · ${hashes} integrity hash${hashes === 1 ? "" : "es"}`,
    };
  });
}

const TITLE_MEMBERS = ["title", "label", "proposedLabel", "statement", "description", "summaryType", "status", "concept"];
const BODY_MEMBERS = ["text", "detail", "explanation", "reason", "expectedEvidenceType", "mergeRationale", "topic"];
const firstText = (item: Json, members: readonly string[]): string | undefined =>
  members.map((name) => item[name]).find((value): value is string => typeof value === "string" && value !== "");

export interface ItemCard {
  key: string;
  component: string;
  title: string;
  body?: string;
  confidence: string;
  band: string;
  quote?: string;
  item: Json;
}

export const percent = (score: unknown): string => `${Math.round(numberOr(score) * 100)}%`;

/** One card per delivered item, the transient concepts left out. */
export function itemCards(artifacts: readonly Json[]): ItemCard[] {
  const cards: ItemCard[] = [];
  for (const artifact of artifacts) {
    const type = String(artifact.componentType ?? "");
    if (type === "semantic_concepts" || !Array.isArray(artifact.items)) continue;
    artifact.items.forEach((raw, index) => {
      const item = (raw && typeof raw === "object" ? raw : {}) as Json;
      const confidence = (item.confidence ?? {}) as Json;
      const slices = Array.isArray(item.evidenceSlices) ? (item.evidenceSlices as Json[]) : [];
      cards.push({
        key: `${type}-${String(item.itemId ?? index)}-${index}`,
        component: spaced(type),
        title: firstText(item, TITLE_MEMBERS) ?? spaced(type),
        body: firstText(item, BODY_MEMBERS),
        confidence: percent(confidence.score),
        band: typeof confidence.band === "string" ? confidence.band : "",
        quote: typeof slices[0]?.exactQuote === "string" ? slices[0].exactQuote : undefined,
        item,
      });
    });
  }
  return cards;
}

export const itemCount = (artifacts: readonly Json[]): number =>
  artifacts.reduce((sum, artifact) => sum + (Array.isArray(artifact.items) ? artifact.items.length : 0), 0);

/** The run's transient index lasts until the descriptor's expiry; no descriptor counts as expired. */
export const indexExpired = (expiresAt: string | null, shownAt: number): boolean => {
  if (!expiresAt) return true;
  const time = Date.parse(expiresAt);
  return Number.isNaN(time) || time <= shownAt;
};

export const listText = (value: unknown): string => (Array.isArray(value) && value.length > 0 ? value.map(String).join(", ") : "None");

/** The places a list of anchors stands for, joined; "None" for none. */
export const placesText = (anchorIds: unknown, places: ReadonlyMap<string, string>): string => listText(placesOf(anchorIds, places));

/** How many reviewed prior results an item builds on, in words. */
export function priorsText(ids: unknown): string {
  const count = Array.isArray(ids) ? ids.length : 0;
  return count === 0 ? "None" : `${count} reviewed result${count === 1 ? "" : "s"}`;
}

/** The documents whose text extractions an item was derived from, by name; "None" for none. */
export function extractionsText(generationIds: unknown, spans: readonly Json[], names: ReadonlyMap<string, string>): string {
  if (!Array.isArray(generationIds) || generationIds.length === 0) return "None";
  const named = generationIds.map((id) => {
    const span = spans.find((s) => s.extractionGenerationId === id);
    return span ? `The text extracted from ${documentNameOf(span, names)}` : "A text extraction outside this run's selection";
  });
  return [...new Set(named)].join(", ");
}

/** Where a quoted slice stands: "Lease deed.pdf, page 2, characters 1-5". */
export function sliceCitation(slice: Json, places: ReadonlyMap<string, string>): string {
  const [place] = placesOf([slice.anchorId], places);
  const range = characterRange(slice.relativeStart ?? slice.start, slice.relativeEnd ?? slice.end);
  return range ? `${place}, ${range}` : place;
}

/** A concept search result as readable fields: its concept, then labels, confidence and the places it was found. */
export function searchResultFields(result: Json, places: ReadonlyMap<string, string>): { title: string; fields: Array<[string, string]>; quote?: string } {
  const title = firstText(result, TITLE_MEMBERS) ?? "Concept";
  const fields: Array<[string, string]> = [];
  const labels = Array.isArray(result.labels) ? result.labels.filter((label): label is string => typeof label === "string" && label !== "") : [];
  if (labels.length > 0) fields.push(["Labels", labels.join(", ")]);
  const body = firstText(result, BODY_MEMBERS);
  if (body) fields.push(["Detail", body]);
  const confidence = (result.confidence ?? {}) as Json;
  if (typeof confidence.score === "number") fields.push(["Confidence", `${percent(confidence.score)}${typeof confidence.band === "string" ? ` ${confidence.band}` : ""}`]);
  if (typeof result.score === "number") fields.push(["Match", percent(result.score)]);
  const provenance = (result.provenance ?? {}) as Json;
  const found = placesOf(provenance.sourceAnchorIds, places);
  if (found.length > 0) fields.push(["Found in", found.join(", ")]);
  const related = Array.isArray(result.relatedItemIds) ? result.relatedItemIds.length : 0;
  if (related > 0) fields.push(["Related", `${related} derived item${related === 1 ? "" : "s"}`]);
  const slices = Array.isArray(result.evidenceSlices) ? (result.evidenceSlices as Json[]) : Array.isArray(provenance.evidenceSlices) ? (provenance.evidenceSlices as Json[]) : [];
  const quote = typeof slices[0]?.exactQuote === "string" && slices[0].exactQuote !== "" ? slices[0].exactQuote : undefined;
  return { title, fields, quote };
}

export { localTime };

/** A failed step is shown in the alert and its toast; the handlers only keep it from going unhandled. */
export const quietly = (step: Promise<unknown>): void => void step.catch(() => undefined);
