// The workspace profiles: every folder opened as a workspace, kept as one JSON array in the web view's storage.
import { normalizePath } from "../desktop-bridge";

export const PROFILES_KEY = "ombra_workspace_profiles_v1";
export const ACTIVE_PATH_KEY = "ombra_active_workspace_path_v1";

export interface WorkspaceProfile {
  id: string;
  name: string;
  path: string;
  shared: boolean;
  createdAt: string;
  lastOpenedAt: string;
}

export interface ProfileInput {
  id?: string;
  name?: string;
  path: string;
  shared?: boolean;
  createdAt?: string;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readWorkspaceProfiles(): WorkspaceProfile[] {
  try {
    const parsed: unknown = JSON.parse(storage()?.getItem(PROFILES_KEY) ?? "null");
    return Array.isArray(parsed) ? (parsed as WorkspaceProfile[]) : [];
  } catch {
    return [];
  }
}

function base64OfUtf8(text: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** "ws_" and the first 18 letters or digits of the base64 of the path (a time stamp when there are none). */
export function workspaceProfileId(path: string): string {
  const tail = base64OfUtf8(path).replace(/[^A-Za-z0-9]/g, "").slice(0, 18);
  return `ws_${tail || Date.now()}`;
}

export function lastSegment(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? "";
}

export function upsertWorkspaceProfile(input: ProfileInput): { profile: WorkspaceProfile; profiles: WorkspaceProfile[] } {
  const profiles = readWorkspaceProfiles();
  const path = normalizePath(input.path);
  const now = new Date().toISOString();
  const record: WorkspaceProfile = {
    id: input.id || workspaceProfileId(path),
    name: input.name || lastSegment(path) || "Workspace",
    path,
    shared: Boolean(input.shared),
    createdAt: input.createdAt || now,
    lastOpenedAt: now,
  };
  const index = profiles.findIndex((p) => p && typeof p.path === "string" && normalizePath(p.path) === path);
  let profile = record;
  if (index >= 0) {
    profile = { ...profiles[index], ...record, id: profiles[index].id || record.id };
    profiles[index] = profile;
  } else {
    profiles.push(record);
  }
  try {
    storage()?.setItem(PROFILES_KEY, JSON.stringify(profiles));
  } catch {
    // The list still answers; the next start reads the older one.
  }
  return { profile, profiles };
}

export function readActivePath(): string | null {
  try {
    return storage()?.getItem(ACTIVE_PATH_KEY) ?? null;
  } catch {
    return null;
  }
}

export function writeActivePath(path: string | null) {
  try {
    if (path === null) storage()?.removeItem(ACTIVE_PATH_KEY);
    else storage()?.setItem(ACTIVE_PATH_KEY, path);
  } catch {
    // A page without storage opens the default folder at each start.
  }
}
