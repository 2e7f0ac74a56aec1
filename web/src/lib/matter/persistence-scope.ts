// The key of a persistence scope (a workspace, a user and a matter): each part trimmed, backslashes turned into
// slashes, trailing slashes removed and lower-cased; a missing part is "browser", "anonymous" or "unassigned".
export interface PersistenceScope {
  workspacePath?: string | null;
  userId?: string | null;
  matterId?: string | null;
}

function part(value: string | null | undefined, missing: string): string {
  const cleaned = (value ?? "").trim().replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
  return cleaned || missing;
}

export function buildPersistenceScopeKey(scope: PersistenceScope): string {
  return [part(scope.workspacePath, "browser"), part(scope.userId, "anonymous"), part(scope.matterId, "unassigned")].join("::");
}
