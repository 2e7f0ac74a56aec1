// The progress events of a run: which events of a page are new, the newest kept in memory, and the summary of
// tokens, cost, sources and time folded over them.
import { canonicalJson } from "./canonical";
import type { ProgressEvent } from "./messages";

export const KEPT_PROGRESS_EVENTS = 128;

export interface ProgressSummary {
  tokens?: { input: number; output: number; total: number };
  cost?: { micros: number; currency: string };
  sourceCount?: number;
  elapsedMs?: number;
}

const eventKey = (event: ProgressEvent) => `${typeof event.runId === "string" ? event.runId : ""}:${event.sequence}`;

/**
 * The events of a page that are new to the run, in ascending sequence. Every event's cursor must be its sequence;
 * an event seen before, in the page or among the kept ones, must have the same canonical text.
 */
export function newProgressEvents(kept: readonly ProgressEvent[], cursor: string | null, events: readonly ProgressEvent[]): ProgressEvent[] {
  const texts = new Map<string, string>();
  for (const event of kept) texts.set(eventKey(event), canonicalJson(event));
  const keptKeys = new Set(texts.keys());
  const fresh = new Map<number, ProgressEvent>();
  const after = cursor === null ? 0 : Number(cursor);
  for (const event of events) {
    const { sequence } = event;
    if (!Number.isSafeInteger(sequence) || sequence < 1 || Number(event.cursor) !== sequence) {
      throw new Error("progress_event_order_invalid");
    }
    const key = eventKey(event);
    const text = canonicalJson(event);
    const prior = texts.get(key);
    if (prior !== undefined && prior !== text) throw new Error("progress_event_conflict");
    texts.set(key, text);
    if (sequence > after && !keptKeys.has(key) && !fresh.has(sequence)) fresh.set(sequence, event);
  }
  return [...fresh.values()].sort((a, b) => a.sequence - b.sequence);
}

/** The kept events and the new ones, one per run and sequence (a new one replacing an old one), the newest 128. */
export function mergeProgressEvents(kept: readonly ProgressEvent[], fresh: readonly ProgressEvent[]): ProgressEvent[] {
  const merged = new Map<string, ProgressEvent>();
  for (const event of kept) merged.set(eventKey(event), event);
  for (const event of fresh) merged.set(eventKey(event), event);
  return [...merged.values()].sort((a, b) => a.sequence - b.sequence).slice(-KEPT_PROGRESS_EVENTS);
}

/** The summary after the new events, in order; members never seen stay absent. */
export function foldProgressSummary(summary: ProgressSummary | undefined, events: readonly ProgressEvent[]): ProgressSummary {
  const next: ProgressSummary = { ...summary };
  for (const event of events) {
    if (event.tokenUsage && (next.tokens === undefined || event.tokenUsage.total >= next.tokens.total)) next.tokens = event.tokenUsage;
    if (event.cost && (next.cost === undefined || (event.cost.currency === next.cost.currency && event.cost.micros >= next.cost.micros))) {
      next.cost = event.cost;
    }
    if (typeof event.sourceCount === "number") next.sourceCount = Math.max(next.sourceCount ?? event.sourceCount, event.sourceCount);
    if (typeof event.elapsedMs === "number") next.elapsedMs = Math.max(next.elapsedMs ?? event.elapsedMs, event.elapsedMs);
  }
  return next;
}
