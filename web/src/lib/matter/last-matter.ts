// The matter last worked in, per workspace, kept in the window's local storage so that the next start opens it
// again. Only an id is kept; a stored id that names no matter of the workspace is passed over.
const PREFIX = "tessaron.lastMatter.";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function rememberLastMatter(workspaceId: string, matterId: string): void {
  if (!workspaceId || !matterId) return;
  try {
    storage()?.setItem(PREFIX + workspaceId, matterId);
  } catch {
    // Without the storage the next start opens the workspace's first matter.
  }
}

/** The remembered matter of the workspace when it is one of `matterIds`, else null. */
export function lastMatterOf(workspaceId: string, matterIds: readonly string[]): string | null {
  if (!workspaceId) return null;
  let stored: string | null = null;
  try {
    stored = storage()?.getItem(PREFIX + workspaceId) ?? null;
  } catch {
    return null;
  }
  return stored && matterIds.includes(stored) ? stored : null;
}
