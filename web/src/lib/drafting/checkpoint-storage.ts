// The recovery checkpoint of a plain browser: one JSON record per scope in the page's local storage. A record that
// is expired, of another scope or malformed is deleted when read; unreadable JSON is left alone.
import { sanitizeDraftHtml } from "./sanitize";

export const CHECKPOINT_KEY_PREFIX = "tessaron_draft_recovery_";
export const CHECKPOINT_MAX_CHARACTERS = 1_500_000;
export const CHECKPOINT_MAX_AGE_MS = 720 * 60 * 60 * 1000;

export interface DraftCheckpoint {
  version: 2;
  scope: string;
  matterId: string;
  title: string;
  content: string;
  savedAt: string;
}

export type CheckpointWrite = { ok: true; checkpoint: DraftCheckpoint } | { ok: false; error: string };

export const checkpointKey = (scopeKey: string) => `${CHECKPOINT_KEY_PREFIX}${encodeURIComponent(scopeKey)}`;

export function readBrowserCheckpoint(storage: Storage | null, scopeKey: string, now: number): DraftCheckpoint | null {
  if (!storage) return null;
  const key = checkpointKey(scopeKey);
  const text = storage.getItem(key);
  if (text === null) return null;
  let record: Partial<DraftCheckpoint> | null;
  try {
    record = JSON.parse(text) as Partial<DraftCheckpoint> | null;
  } catch {
    return null;
  }
  const savedAt = typeof record?.savedAt === "string" ? Date.parse(record.savedAt) : Number.NaN;
  const valid =
    record !== null &&
    typeof record === "object" &&
    record.version === 2 &&
    record.scope === scopeKey &&
    typeof record.content === "string" &&
    typeof record.title === "string" &&
    Number.isFinite(savedAt) &&
    now - savedAt <= CHECKPOINT_MAX_AGE_MS;
  if (!valid) {
    storage.removeItem(key);
    return null;
  }
  return { ...(record as DraftCheckpoint), content: sanitizeDraftHtml((record as DraftCheckpoint).content) };
}

export function writeBrowserCheckpoint(
  storage: Storage | null,
  draft: { scope: string; matterId: string | null; title: string; content: string },
  now: number,
): CheckpointWrite {
  if (!storage) return { ok: false, error: "Local recovery storage is unavailable." };
  const checkpoint: DraftCheckpoint = {
    version: 2,
    scope: draft.scope,
    matterId: draft.matterId || "unassigned",
    title: draft.title || "Untitled Draft",
    content: sanitizeDraftHtml(draft.content),
    savedAt: new Date(now).toISOString(),
  };
  const text = JSON.stringify(checkpoint);
  if (text.length > CHECKPOINT_MAX_CHARACTERS) {
    return { ok: false, error: "Draft is too large for browser recovery storage. Save a named version instead." };
  }
  try {
    storage.setItem(checkpointKey(draft.scope), text);
  } catch {
    return { ok: false, error: "The local recovery checkpoint could not be written." };
  }
  return { ok: true, checkpoint };
}

export function removeBrowserCheckpoint(storage: Storage | null, scopeKey: string): void {
  storage?.removeItem(checkpointKey(scopeKey));
}
