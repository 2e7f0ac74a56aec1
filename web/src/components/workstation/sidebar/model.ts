// The sidebar's rules without React: the activity bar's navigation, the stored preferences, the recent matters,
// the matter type-ahead and the file tree with its keys.
import { storageScopeHash } from "../../../lib/shell";

export type SidebarTab = "explorer" | "search";

/** Views that the explorer and search tabs leave for "overview": they have no use for the side panel. */
const UTILITY_VIEWS = ["clients", "billing", "calendar", "graph", "hearing", "recents"];

export interface NavigationState {
  tab: SidebarTab;
  open: boolean;
  view: string;
}

/** Where pressing an activity item leads from the given state. */
export function navigate(state: NavigationState, target: string): NavigationState {
  if (target === "explorer" || target === "search") {
    const open = !(state.open && state.tab === target);
    return { tab: target, open, view: UTILITY_VIEWS.includes(state.view) ? "overview" : state.view };
  }
  return { tab: state.tab, open: false, view: target };
}

/** The state after "ombra-set-sidebar-tab" with the given detail. */
export function showTab(state: NavigationState, detail: unknown): NavigationState {
  const tab: SidebarTab = detail === "search" ? "search" : "explorer";
  return { tab, open: true, view: UTILITY_VIEWS.includes(state.view) ? "overview" : state.view };
}

// Preferences, per workspace and user.

export interface SidebarPreferences {
  compact: boolean;
  pinnedMatterIds: string[];
}

export const PREFERENCES_KEY = "tessaron.ui.sidebar.v1";
export const MAX_PINS = 12;
export const DEFAULT_PREFERENCES: SidebarPreferences = { compact: false, pinnedMatterIds: [] };

export const preferencesKey = (workspaceId: string, principalId: string) =>
  `${PREFERENCES_KEY}.${storageScopeHash(workspaceId, principalId)}`;

/** Texts of 1 to 160 characters, the first of each kept, at most 12. */
export function cleanPins(ids: unknown[]): string[] {
  const kept: string[] = [];
  for (const id of ids) {
    if (typeof id !== "string" || id.length < 1 || id.length > 160 || kept.includes(id)) continue;
    kept.push(id);
    if (kept.length === MAX_PINS) break;
  }
  return kept;
}

export function parsePreferences(text: string | null): SidebarPreferences {
  if (!text) return { ...DEFAULT_PREFERENCES };
  try {
    const value = JSON.parse(text) as { version?: unknown; compact?: unknown; pinnedMatterIds?: unknown };
    if (!value || value.version !== 1 || !Array.isArray(value.pinnedMatterIds)) return { ...DEFAULT_PREFERENCES };
    return { compact: value.compact === true, pinnedMatterIds: cleanPins(value.pinnedMatterIds) };
  } catch {
    return { ...DEFAULT_PREFERENCES };
  }
}

export const SidebarPreferencesStore = {
  read(workspaceId: string, principalId: string): SidebarPreferences {
    try {
      return parsePreferences(window.localStorage.getItem(preferencesKey(workspaceId, principalId)));
    } catch {
      return { ...DEFAULT_PREFERENCES };
    }
  },
  write(workspaceId: string, principalId: string, preferences: SidebarPreferences) {
    try {
      const record = { version: 1, compact: preferences.compact, pinnedMatterIds: preferences.pinnedMatterIds };
      window.localStorage.setItem(preferencesKey(workspaceId, principalId), JSON.stringify(record));
    } catch {
      // A full or refused storage keeps the preferences for this session only.
    }
  },
};

/** Unpins a pinned id; pins any other first, dropping those beyond twelve. */
export function togglePin(pins: string[], id: string): string[] {
  return pins.includes(id) ? pins.filter((pin) => pin !== id) : [id, ...pins].slice(0, MAX_PINS);
}

// Matter lists.

export interface MatterRow {
  id: string;
  name: string;
  updatedAt?: string | null;
}

export const MAX_ROWS = 20;
export const MAX_RECENT = 8;

const byUpdatedDescending = <T extends MatterRow>(a: T, b: T) => {
  const x = a.updatedAt ?? "";
  const y = b.updatedAt ?? "";
  return x < y ? 1 : x > y ? -1 : 0;
};

/** The latest-updated matters, the first of each name (lowercased, trimmed), at most eight. */
export function recentMatters<T extends MatterRow>(matters: T[]): T[] {
  const seen = new Set<string>();
  const recent: T[] = [];
  for (const matter of [...matters].sort(byUpdatedDescending)) {
    const key = (matter.name ?? "").trim().toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    recent.push(matter);
    if (recent.length === MAX_RECENT) break;
  }
  return recent;
}

export function latestMatters<T extends MatterRow>(matters: T[], count: number): T[] {
  return [...matters].sort(byUpdatedDescending).slice(0, count);
}

export const TYPE_AHEAD_MS = 700;

/** The type-ahead text after a key at `now`; the previous key came at `last`. */
export function typeAhead(text: string, last: number, key: string, now: number): string {
  return now - last > TYPE_AHEAD_MS ? key : text + key;
}

export const isTypeAheadKey = (event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }) =>
  event.key.length === 1 && event.key !== " " && !event.ctrlKey && !event.metaKey && !event.altKey;

// The file tree.

export interface TreeDocument {
  id: string;
  name: string;
  currentVersionId: string | null;
  [field: string]: unknown;
}

export interface TreeFolder {
  kind: "folder";
  id: string;
  path: string;
  name: string;
  children: TreeFile[];
}

export interface TreeFile {
  kind: "file";
  id: string;
  sourceId: string;
  name: string;
  documentVersionId: string | null;
  extension: string;
  size: 0;
  document: TreeDocument;
}

export type TreeNode = TreeFolder | TreeFile;

export interface TreeRow {
  node: TreeNode;
  level: number;
  parentId: string | null;
}

/** The text after the last "." of a name, lowercased; a name without "." gives the whole name. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
}

export function buildTree(workspacePath: string, documents: TreeDocument[]): TreeFolder {
  const path = workspacePath.replace(/\\/g, "/");
  return {
    kind: "folder",
    id: `folder:${workspacePath}`,
    path,
    name: "Documents",
    children: documents.map((document) => ({
      kind: "file",
      id: `file:${document.id}`,
      sourceId: document.id,
      name: document.name,
      documentVersionId: document.currentVersionId,
      extension: extensionOf(document.name),
      size: 0,
      document,
    })),
  };
}

/** Depth-first from the root at level 1, into expanded folders only. */
export function flattenTree(root: TreeFolder, expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const visit = (node: TreeNode, level: number, parentId: string | null) => {
    rows.push({ node, level, parentId });
    if (node.kind === "folder" && expanded.has(node.id)) for (const child of node.children) visit(child, level + 1, node.id);
  };
  visit(root, 1, null);
  return rows;
}

export type TreeAction =
  | { type: "focus"; index: number }
  | { type: "expand"; id: string }
  | { type: "collapse"; id: string }
  | { type: "activate"; index: number }
  | null;

/** What a key does on the row at `index`. */
export function treeKey(rows: TreeRow[], index: number, key: string, expanded: ReadonlySet<string>): TreeAction {
  const row = rows[index];
  if (!row) return null;
  const folderOpen = row.node.kind === "folder" && expanded.has(row.node.id);
  switch (key) {
    case "ArrowDown":
      return { type: "focus", index: Math.min(rows.length - 1, index + 1) };
    case "ArrowUp":
      return { type: "focus", index: Math.max(0, index - 1) };
    case "Home":
      return { type: "focus", index: 0 };
    case "End":
      return { type: "focus", index: rows.length - 1 };
    case "ArrowRight":
      if (row.node.kind !== "folder") return null;
      return folderOpen ? { type: "focus", index: Math.min(rows.length - 1, index + 1) } : { type: "expand", id: row.node.id };
    case "ArrowLeft": {
      if (folderOpen) return { type: "collapse", id: row.node.id };
      const parent = rows.findIndex((r) => r.node.id === row.parentId);
      return { type: "focus", index: parent >= 0 ? parent : 0 };
    }
    case "Enter":
    case " ":
      return { type: "activate", index };
    default:
      return null;
  }
}

/** "Page 3, para 7" or "Page 3". */
export function hitLocation(page: number | null | undefined, paragraph: number | null | undefined): string {
  return `Page ${page ?? ""}${paragraph !== null && paragraph !== undefined ? `, para ${paragraph}` : ""}`;
}

export interface ResultsState {
  hasWorkspace: boolean;
  query: string;
  searching: boolean;
  count: number;
  /** Whether the query asks for an exact phrase (text in double quotes). */
  exact?: boolean;
  /** The most hits the search asked for: reaching it means more may exist. */
  limit?: number;
}

export function resultsStatus(state: ResultsState): string {
  if (!state.hasWorkspace) return "Open a folder first to search files.";
  if (!state.query.trim()) return "Type above to search text.";
  if (state.searching) return "Searching workspace.";
  if (state.count > 0) return `${state.count} search result${state.count === 1 ? "" : "s"} available.`;
  return state.exact ? "No passage holds the exact phrase." : "No matches found.";
}

/** What the list says of itself above the hits: an exact phrase search, and a list cut at the limit. */
export function resultsNotes(state: ResultsState, phrase: string, ignored: readonly string[] = []): string[] {
  if (state.searching) return [];
  const notes: string[] = [];
  // The index searches words: a symbol typed among them is passed over, and the list says so.
  if (ignored.length && state.query.trim()) {
    const named = ignored.map((symbol) => `\u201c${symbol}\u201d`).join(", ");
    notes.push(`${named} ${ignored.length > 1 ? "are" : "is"} not searched among words; put the search in quotes (\u201c"${phrase}"\u201d) to find that exact phrase.`);
  }
  if (state.count === 0) return notes;
  if (state.exact) notes.push(`Exact phrase: \u201c${phrase}\u201d`);
  if (state.limit !== undefined && state.count >= state.limit) notes.push(`Showing the first ${state.limit} matches`);
  return notes;
}
