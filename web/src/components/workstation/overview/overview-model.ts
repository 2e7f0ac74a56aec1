// The overview dashboard's pure parts: hearing readiness, the document badge, size and name, and the dates.
import { dateBoxParts, daysFromToday, formatCalendarDate, parseCalendarDate } from "../../../lib/calendar-date";

type Item = Record<string, unknown>;

const text = (value: unknown) => (typeof value === "string" ? value : "");
/** Halves upward. */
export const roundHalfUp = (value: number) => Math.floor(value + 0.5);

export interface ReadinessInput {
  readiness?: unknown;
  files?: readonly Item[];
  chronology?: readonly Item[];
  citations?: readonly Item[];
  draftVersions?: readonly unknown[];
  workflowTasks?: readonly Item[];
  deadlines?: readonly unknown[];
}

export const isIndexed = (file: Item) =>
  file.extractionState === "completed" ||
  file.extractionState === "indexed" ||
  Boolean(file.documentVersionId ?? file.currentVersionId) ||
  file.status === "indexed";
export const isExtracting = (file: Item) => file.extractionState === "pending" || file.extractionState === "running";
export const isActiveCitation = (citation: Item) => citation.status !== "repealed" && citation.status !== "overruled";

export function hearingReadiness(matter: ReadinessInput): number {
  if (typeof matter.readiness === "number" && Number.isFinite(matter.readiness)) return matter.readiness;
  const files = matter.files ?? [];
  const chronology = matter.chronology ?? [];
  const citations = matter.citations ?? [];
  const tasks = matter.workflowTasks ?? [];
  let sum = 0;
  if (files.length) sum += Math.min(25, roundHalfUp((25 * files.filter(isIndexed).length) / files.length));
  if (chronology.length) sum += Math.min(25, roundHalfUp((25 * chronology.filter((e) => !e.hasAnomaly).length) / chronology.length));
  if (citations.length) sum += Math.min(20, roundHalfUp((20 * citations.filter(isActiveCitation).length) / citations.length));
  if ((matter.draftVersions ?? []).length > 0) sum += 15;
  if (tasks.length) sum += roundHalfUp((15 * tasks.filter((t) => t.status === "completed").length) / tasks.length);
  else if ((matter.deadlines ?? []).length) sum += 10;
  return Math.min(100, Math.max(0, sum));
}

/** "PDF", "DOCX", "TXT", the upper-cased extension, or "FILE"; "DOC" without a name. */
export function documentBadge(file: Item): string {
  const name = text(file.name) || text(file.path);
  if (!name) return "DOC";
  const dot = name.lastIndexOf(".");
  const extension = (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
  if (extension === "pdf") return "PDF";
  if (extension === "docx" || extension === "doc") return "DOCX";
  if (extension === "txt" || extension === "md") return "TXT";
  return extension ? extension.toUpperCase() : "FILE";
}

/** "0.5 KB", "2.0 KB", "1.0 MB"; nothing for an empty, zero or non-numeric size. */
export function documentSize(size: unknown): string {
  const bytes = typeof size === "number" ? size : typeof size === "string" && size.trim() ? Number(size) : NaN;
  if (!Number.isFinite(bytes) || bytes === 0) return "";
  const kilobytes = bytes / 1024;
  return kilobytes < 1024 ? `${kilobytes.toFixed(1)} KB` : `${(kilobytes / 1024).toFixed(1)} MB`;
}

export function shownName(file: Item): string {
  const name = text(file.name);
  if (name) return name;
  const segments = text(file.path).split(/[/\\]/);
  return segments[segments.length - 1] || "Case Document";
}

/** "05 Mar 2024"; "—" when empty; an unreadable text unchanged. */
export function longDate(value: unknown): string {
  const raw = text(value);
  if (!raw) return "—";
  const date = parseCalendarDate(raw.slice(0, 10));
  return date && (raw.length === 10 || /^\d{4}-\d{2}-\d{2}[ T]/.test(raw)) ? formatCalendarDate(date) : raw;
}

export function dateBox(value: unknown): [string, string] {
  const date = parseCalendarDate(value);
  return date ? dateBoxParts(date) : ["—", "—"];
}

export type PillTone = "urgent" | "upcoming" | "future";

export function deadlinePill(value: unknown, now: Date): { label: string; tone: PillTone } | null {
  const days = daysFromToday(value, now);
  if (days === null) return null;
  if (days < 0) return { label: "Overdue", tone: "urgent" };
  if (days === 0) return { label: "Today", tone: "urgent" };
  if (days === 1) return { label: "Tomorrow", tone: "upcoming" };
  if (days <= 7) return { label: `In ${days} days`, tone: "upcoming" };
  return { label: longDate(value), tone: "future" };
}

/** The deadlines with a valid date, earliest first (equal dates in list order). */
export function datedDeadlines<T extends Item>(deadlines: readonly T[]): T[] {
  return deadlines
    .map((deadline, index) => ({ deadline, index, date: text(deadline.date) }))
    .filter((d) => parseCalendarDate(d.date) !== null)
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.index - b.index))
    .map((d) => d.deadline);
}

/** Tasks grouped by phase, groups in the order of each phase's first task. */
export function groupByPhase<T extends { phase: string }>(tasks: readonly T[]): [string, T[]][] {
  const groups = new Map<string, T[]>();
  for (const task of tasks) groups.set(task.phase, [...(groups.get(task.phase) ?? []), task]);
  return [...groups.entries()];
}
