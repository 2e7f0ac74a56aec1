// The recovery checkpoint of the draft being edited, for the drafting view: one keeper per workspace, user and
// matter scope, opened after the view is drawn, fed every change, written when the page is hidden or closes, and
// written once more (with its own scope's text) when the scope changes or the view closes. The view draws again
// only when the checkpoint offered for restore changes; the footer's status follows the keeper on its own
// (CheckpointStatus), so that an autosave while the user types does not draw the whole view twice.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { isDesktop, loadDraftRecovery, removeDraftRecoveryCheckpoint, saveDraftRecovery } from "../../../lib/desktop-bridge";
import { createRecoveryKeeper, type KeeperState, type RecoveryKeeper } from "../../../lib/drafting/recovery-keeper";

const HOST = { save: saveDraftRecovery, load: loadDraftRecovery, remove: removeDraftRecoveryCheckpoint };
const IDLE: KeeperState = { candidate: null, armed: false, status: "idle", savedAt: null, loadError: null };

function browserStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function useRecoveryKeeper(
  scope: { workspacePath: string | null; userId: string | null; matterId: string | null },
  draft: { content: string; title: string },
  notify: (message: string) => void,
) {
  const [state, setState] = useState<KeeperState>(IDLE);
  const status = useRef<KeeperStatusStore | null>(null);
  status.current ??= statusStore();
  const keeper = useRef<RecoveryKeeper | null>(null);
  const latest = useRef(draft);
  latest.current = draft;
  const notifyRef = useRef(notify);
  notifyRef.current = notify;

  useEffect(() => {
    const made = createRecoveryKeeper({
      ...scope,
      host: isDesktop() ? HOST : null,
      storage: browserStorage(),
      notify: (message) => notifyRef.current(message),
      onState: (next) => {
        if (keeper.current !== made) return;
        status.current!.set(next);
        // The view reads the candidate alone; the rest of the state changes with every write.
        setState((current) => (current.candidate === next.candidate ? current : next));
      },
    });
    keeper.current = made;
    status.current!.set(made.state);
    setState(made.state);
    // The keeper opens on the working copy as the view drew it, so a change made before the open runs is one
    // it still has to write.
    const drawn = latest.current;
    const opening = setTimeout(() => void made.open(drawn), 0);
    const leave = () => void made.leave();
    const hidden = () => {
      if (document.visibilityState === "hidden") leave();
    };
    window.addEventListener("pagehide", leave);
    window.addEventListener("beforeunload", leave);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      clearTimeout(opening);
      window.removeEventListener("pagehide", leave);
      window.removeEventListener("beforeunload", leave);
      document.removeEventListener("visibilitychange", hidden);
      keeper.current = null;
      void made.dispose();
    };
  }, [scope.workspacePath, scope.userId, scope.matterId]);

  useEffect(() => {
    keeper.current?.change(draft.content, draft.title);
  }, [draft.content, draft.title]);

  return {
    /** The keeper's state when the candidate last changed: read it for the candidate; the status is `status`'s. */
    state,
    status: status.current,
    persist: (content: string, title: string) => keeper.current?.persist(content, title) ?? Promise.resolve(false),
    restore: () => keeper.current?.restore() ?? null,
    discard: () => keeper.current?.discard() ?? Promise.resolve(),
  };
}

/** The keeper's latest state, for the one part of the view that shows its status. */
export interface KeeperStatusStore {
  get(): KeeperState;
  set(state: KeeperState): void;
  subscribe(listener: () => void): () => void;
}

function statusStore(): KeeperStatusStore {
  let current = IDLE;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(state) {
      current = state;
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The footer's words for the keeper's state, drawn again on its own as the state changes. */
export function CheckpointStatus({ store }: { store: KeeperStatusStore }) {
  const state = useSyncExternalStore(store.subscribe, store.get);
  return <span>{checkpointStatusText(state)}</span>;
}

/** The time of a checkpoint as the footer says it, to the second, so it names the checkpoint on disk. */
export const checkpointTime = (at: Date) => at.toLocaleTimeString("en-IN", { hour: "2-digit", minute: "2-digit", second: "2-digit" });

/** The footer's words for the keeper's state. */
export function checkpointStatusText(state: KeeperState): string {
  if (state.loadError) return "Local checkpoint could not be read - retrying";
  if (state.status === "saving") return "Saving local checkpoint...";
  if (state.status === "error") return "Local checkpoint failed - save a version";
  if (state.status === "saved") {
    const at = state.savedAt ? new Date(state.savedAt.includes("T") ? state.savedAt : `${state.savedAt.replace(" ", "T")}Z`) : null;
    const time = at && !Number.isNaN(at.getTime()) ? checkpointTime(at) : "";
    return time ? `Local checkpoint saved at ${time}` : "Local checkpoint saved";
  }
  return "Local recovery ready";
}
