// The recovery checkpoint of the draft being edited, for the drafting view: one keeper per workspace, user and
// matter scope, opened after the view is drawn, fed every change, written when the page is hidden or closes, and
// written once more (with its own scope's text) when the scope changes or the view closes.
import { useEffect, useRef, useState } from "react";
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
        if (keeper.current === made) setState(next);
      },
    });
    keeper.current = made;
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
    state,
    persist: (content: string, title: string) => keeper.current?.persist(content, title) ?? Promise.resolve(false),
    restore: () => keeper.current?.restore() ?? null,
    discard: () => keeper.current?.discard() ?? Promise.resolve(),
  };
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
