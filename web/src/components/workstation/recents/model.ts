// The recents list without React: its entries from the active matter's documents, their order, the name filter
// and the shown date.
import { lastPathSegment, parseTime } from "../preview";

export interface RecentDocument {
  name?: string | null;
  path?: string | null;
  currentVersionId?: string | null;
  documentVersionId?: string | null;
  size?: number | null;
  createdAt?: string | null;
  modified?: string | null;
  [field: string]: unknown;
}

export interface RecentEntry extends RecentDocument {
  name: string;
  documentVersionId: string | null;
  extension: string;
  size: number;
  modified: string | null;
}

const extensionOf = (name: string) => {
  const dot = name.lastIndexOf(".");
  return (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
};

const timeOf = (entry: RecentEntry) => {
  const time = parseTime(entry.modified);
  return Number.isNaN(time) ? 0 : time;
};

/** One entry per document with a name or a path, newest first; equal times keep the documents' order. */
export function recentEntries(documents: RecentDocument[]): RecentEntry[] {
  const entries = documents
    .filter((d) => d.name || d.path)
    .map((d) => {
      const name = d.name || lastPathSegment(d.path) || "Untitled Document";
      return {
        ...d,
        name,
        documentVersionId: d.currentVersionId ?? d.documentVersionId ?? null,
        extension: extensionOf(name),
        size: typeof d.size === "number" ? d.size : 0,
        modified: d.createdAt || d.modified || null,
      };
    });
  return entries.map((entry, index) => ({ entry, index, time: timeOf(entry) })).sort((a, b) => b.time - a.time || a.index - b.index).map((x) => x.entry);
}

/** All entries for a blank filter, else those whose lowercased name holds the filter lowercased as typed. */
export function filterEntries(entries: RecentEntry[], filter: string): RecentEntry[] {
  if (!filter.trim()) return entries;
  const wanted = filter.toLowerCase();
  return entries.filter((entry) => entry.name.toLowerCase().includes(wanted));
}

export function shownDate(modified: string | null): string {
  const time = parseTime(modified);
  if (Number.isNaN(time)) return "Unknown";
  return new Date(time).toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}
