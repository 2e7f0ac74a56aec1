// The recovery checkpoint of one draft scope (workspace, user, matter) between saved versions. In the desktop host
// the checkpoint lives in the workspace database through the host's draft recovery commands, in a plain browser in
// local storage. A checkpoint that differs from the working copy is offered first; until the offer is answered (or
// when nothing was offered) no write happens, so no autosave overwrites what the user has not seen. A host load
// that fails leaves the keeper unarmed, reported and retried, for the same reason. Writes run one after another,
// so an older one never lands after a newer one; the keeper of a scope only ever writes that scope's own text.
import type { BridgeResult, DraftRecovery } from "../desktop-bridge";
import { buildPersistenceScopeKey } from "../matter/persistence-scope";
import { readBrowserCheckpoint, removeBrowserCheckpoint, writeBrowserCheckpoint } from "./checkpoint-storage";
import { sanitizeDraftHtml } from "./sanitize";

// A change is written once typing has paused this long, and at the latest this long after the first change that
// is not written yet, so a crash loses at most the last moments of a burst.
export const AUTOSAVE_DELAY_MS = 250;
export const AUTOSAVE_MAX_WAIT_MS = 2_000;
export const LOAD_RETRY_MS = 5_000;

export interface RecoveryHost {
  save(workspacePath: string, matterId: string, scopeKey: string, title: string, content: string): Promise<BridgeResult<{ savedAt: string }>>;
  load(workspacePath: string, matterId: string, scopeKey: string): Promise<BridgeResult<DraftRecovery | null>>;
  remove(workspacePath: string, matterId: string, scopeKey: string): Promise<BridgeResult>;
}

export type KeeperStatus = "idle" | "saving" | "saved" | "error";

export interface KeeperState {
  /** The checkpoint offered for restore. */
  candidate: { title: string; content: string; savedAt: string | null } | null;
  /** Autosave and the writes on leaving run only while armed. */
  armed: boolean;
  status: KeeperStatus;
  savedAt: string | null;
  /** Why the host's checkpoint could not be read; the keeper tries again. */
  loadError: string | null;
}

export interface KeeperOptions {
  workspacePath: string | null;
  userId: string | null;
  matterId: string | null;
  /** The host's commands in the desktop host; none in a plain browser. */
  host: RecoveryHost | null;
  storage: Storage | null;
  now?: () => number;
  notify?: (message: string) => void;
  onState?: (state: KeeperState) => void;
}

interface Draft {
  title: string;
  content: string;
}

export type RecoveryKeeper = ReturnType<typeof createRecoveryKeeper>;

export function createRecoveryKeeper(options: KeeperOptions) {
  const now = options.now ?? Date.now;
  const scopeKey = buildPersistenceScopeKey(options);
  const { host, storage } = options;
  const workspacePath = options.workspacePath ?? "";
  const matterId = options.matterId ?? "";
  let state: KeeperState = { candidate: null, armed: false, status: "idle", savedAt: null, loadError: null };
  let latest: Draft | null = null;
  let autosave: ReturnType<typeof setTimeout> | null = null;
  // When the oldest change not yet written was made, while one waits.
  let waitingSince: number | null = null;
  let retry: ReturnType<typeof setTimeout> | null = null;
  let writes: Promise<unknown> = Promise.resolve();
  let disposed = false;

  const set = (change: Partial<KeeperState>) => {
    state = { ...state, ...change };
    options.onState?.(state);
  };
  const stopAutosave = () => {
    if (autosave !== null) clearTimeout(autosave);
    autosave = null;
    waitingSince = null;
  };

  async function write(draft: Draft): Promise<boolean> {
    set({ status: "saving" });
    const content = sanitizeDraftHtml(draft.content);
    if (host) {
      const saved = await host.save(workspacePath, matterId, scopeKey, draft.title, content);
      set(saved.ok ? { status: "saved", savedAt: saved.data?.savedAt || new Date(now()).toISOString() } : { status: "error" });
      return saved.ok;
    }
    const written = writeBrowserCheckpoint(storage, { scope: scopeKey, matterId, title: draft.title, content }, now());
    set(written.ok ? { status: "saved", savedAt: written.checkpoint.savedAt } : { status: "error" });
    return written.ok;
  }

  /** Writes the checkpoint after the writes before it. */
  function persist(content: string, title: string): Promise<boolean> {
    latest = { content, title };
    const draft = { content, title };
    const next = writes.then(() => write(draft)).catch(() => {
      set({ status: "error" });
      return false;
    });
    writes = next;
    return next;
  }

  const mayWrite = () => state.armed && !state.candidate && !disposed;

  function scheduleAutosave() {
    const since = waitingSince ?? now();
    stopAutosave();
    if (!mayWrite()) return;
    waitingSince = since;
    const wait = Math.max(0, Math.min(AUTOSAVE_DELAY_MS, since + AUTOSAVE_MAX_WAIT_MS - now()));
    autosave = setTimeout(() => {
      autosave = null;
      waitingSince = null;
      if (mayWrite() && latest) void persist(latest.content, latest.title);
    }, wait);
  }

  function leave(): Promise<boolean> {
    stopAutosave();
    if (!mayWrite() || !latest) return Promise.resolve(false);
    return persist(latest.content, latest.title);
  }

  // The host's checkpoint, or a browser one moved to the host; a failed read is reported, never taken for none.
  async function loadHostCheckpoint(): Promise<{ found: DraftRecovery | null } | { error: string }> {
    const loaded = await host!.load(workspacePath, matterId, scopeKey);
    if (!loaded.ok) return { error: loaded.error };
    if (loaded.data) return { found: { ...loaded.data, content: sanitizeDraftHtml(loaded.data.content) } };
    const browser = readBrowserCheckpoint(storage, scopeKey, now());
    if (!browser) return { found: null };
    const moved = await host!.save(workspacePath, matterId, scopeKey, browser.title, browser.content);
    if (!moved.ok) return { found: browser };
    removeBrowserCheckpoint(storage, scopeKey);
    return { found: { title: browser.title, content: browser.content, savedAt: moved.data.savedAt } };
  }

  async function open(working: Draft): Promise<void> {
    latest = latest ?? working;
    if (retry !== null) clearTimeout(retry);
    retry = null;
    let found: DraftRecovery | null;
    if (host) {
      const loaded = await loadHostCheckpoint();
      if (disposed) return;
      if ("error" in loaded) {
        set({ armed: false, candidate: null, status: "error", loadError: loaded.error });
        retry = setTimeout(() => void open(working), LOAD_RETRY_MS);
        return;
      }
      found = loaded.found;
    } else {
      found = readBrowserCheckpoint(storage, scopeKey, now());
    }
    const current = latest ?? working;
    const differs = found !== null && (found.content !== current.content || found.title !== current.title);
    set({
      candidate: differs ? { title: found!.title, content: found!.content, savedAt: found!.savedAt ?? null } : null,
      armed: !differs,
      status: found ? "saved" : "idle",
      savedAt: found?.savedAt ?? null,
      loadError: null,
    });
    // Typing while the checkpoint was read is written as any change is.
    if (!differs && (current.content !== working.content || current.title !== working.title)) scheduleAutosave();
  }

  return {
    scopeKey,
    get state() {
      return state;
    },
    open,
    persist,
    /** A change of the working copy: written once changes pause (or have waited too long), while armed. */
    change(content: string, title: string) {
      latest = { content, title };
      scheduleAutosave();
    },
    /** The page is hidden or closing: the latest text of this scope is written now, while armed. */
    leave,
    /** "Restore checkpoint": the candidate becomes the working copy; the caller puts it into the editor. */
    restore(): Draft | null {
      const candidate = state.candidate;
      if (!candidate) return null;
      const restored = { title: candidate.title, content: sanitizeDraftHtml(candidate.content) };
      latest = restored;
      set({ candidate: null, armed: true, status: "saved", savedAt: candidate.savedAt });
      options.notify?.("Recovered local draft checkpoint");
      return restored;
    },
    /** "Keep current": the checkpoint is removed and the working copy stays. */
    async discard(): Promise<void> {
      set({ candidate: null, armed: true, status: "idle", savedAt: null });
      if (host) await host.remove(workspacePath, matterId, scopeKey);
      else removeBrowserCheckpoint(storage, scopeKey);
    },
    /** The view leaves the scope: one last write of its own text, then nothing more. */
    dispose(): Promise<boolean> {
      const last = leave();
      disposed = true;
      if (retry !== null) clearTimeout(retry);
      retry = null;
      return last;
    },
  };
}
