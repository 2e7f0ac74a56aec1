// The deadline tracker's pure helpers: days left, urgency, display order, the opening notices, the plain-text
// list and the calendar month. Each takes the current time as an argument. A date that is no "YYYY-MM-DD"
// calendar date has no count: such a deadline is listed last, labelled "—", raises no notice and is written
// "[DATE NOT SET]" in the copied list.
import {
  calendarDateText,
  daysFromToday,
  daysInMonth,
  formatDateText,
  formatMonthYear,
  localToday,
} from "../calendar-date";

export interface DeadlineLike {
  id?: string;
  label?: string;
  date?: string;
  type?: string;
  notified?: boolean;
}

export type Urgency = "overdue" | "critical" | "urgent" | "warning" | "ok" | "unscheduled";

export type PreparedDeadline<T extends DeadlineLike = DeadlineLike> = T & {
  originalIndex: number;
  daysRemaining: number | null;
  urgency: Urgency;
  daysLabel: string;
  formattedDate: string;
};

export interface DeadlineNotice {
  title: string;
  body: string;
}

export interface CalendarDay {
  day: number;
  date: string;
  labels: string[];
  isToday: boolean;
}

export interface CalendarMonth {
  year: number;
  monthIndex: number;
  label: string;
  firstDay: number;
  daysInMonth: number;
  today: string;
  deadlineDates: Map<string, string[]>;
  days: CalendarDay[];
}

export const NOTICE_TITLE = "Deadline Alert — Tessaron";
export const DATE_NOT_SET = "Date not set";
const RULE = "=".repeat(50);

/** Whole calendar days from today's local date to the deadline's date; null for a text that is no date. */
export function daysUntil(date: unknown, now: Date): number | null {
  return daysFromToday(date, now);
}

export function classifyUrgency(days: number | null): Urgency {
  if (days === null) return "unscheduled";
  if (days < 0) return "overdue";
  if (days <= 3) return "critical";
  if (days <= 7) return "urgent";
  if (days <= 21) return "warning";
  return "ok";
}

function daysLabel(days: number | null): string {
  if (days === null) return "—";
  if (days < 0) return `${-days}d ago`;
  return days === 0 ? "TODAY" : `${days}d`;
}

const present = <T,>(item: T | null | undefined): item is T => typeof item === "object" && item !== null;

/** The deadlines by days left, most overdue first, equal counts (and all undated ones, last) in list order. */
export function prepareDeadlines<T extends DeadlineLike>(list: readonly (T | null | undefined)[], now: Date): PreparedDeadline<T>[] {
  const prepared: PreparedDeadline<T>[] = [];
  list.forEach((deadline, originalIndex) => {
    if (!present(deadline)) return;
    const daysRemaining = daysUntil(deadline.date, now);
    prepared.push({
      ...deadline,
      originalIndex,
      daysRemaining,
      urgency: classifyUrgency(daysRemaining),
      daysLabel: daysLabel(daysRemaining),
      formattedDate: formatDateText(deadline.date, DATE_NOT_SET),
    });
  });
  const key = (d: PreparedDeadline<T>) => d.daysRemaining ?? Number.POSITIVE_INFINITY;
  return prepared.sort((a, b) => key(a) - key(b) || a.originalIndex - b.originalIndex);
}

/** One notice for each deadline due today or within three days, in list order. */
export function buildDeadlineNotices(list: readonly (DeadlineLike | null | undefined)[], matterName: string | undefined, now: Date): DeadlineNotice[] {
  const matter = matterName || "Matter";
  const notices: DeadlineNotice[] = [];
  for (const deadline of list) {
    if (!present(deadline)) continue;
    const days = daysUntil(deadline.date, now);
    if (days === null || days < 0 || days > 3) continue;
    const when = days === 0 ? "is TODAY" : `in ${days} day(s)`;
    notices.push({ title: NOTICE_TITLE, body: `${deadline.label ?? ""} ${when} (${matter})` });
  }
  return notices;
}

/** The plain-text list of all deadlines in display order, or null when there are none. */
export function buildDeadlineSynopsis(list: readonly (DeadlineLike | null | undefined)[], matterName: string | undefined, now: Date): string | null {
  const prepared = prepareDeadlines(list, now);
  if (prepared.length === 0) return null;
  const lines = ["IMPORTANT DATES & DEADLINES", `MATTER: ${matterName || "LEGAL CASE"}`, RULE, ""];
  for (const d of prepared) {
    const status =
      d.daysRemaining === null ? "DATE NOT SET" : d.daysRemaining < 0 ? "OVERDUE" : d.daysRemaining === 0 ? "TODAY" : `${d.daysRemaining} days left`;
    lines.push(`${d.formattedDate} — ${d.label ?? ""} [${status}]`);
  }
  return `${lines.join("\n")}\n`;
}

/** The month grid of `year`/`monthIndex` (0-11) with the labels of the deadlines on each day. */
export function buildCalendarMonth(
  month: { year: number; monthIndex: number },
  list: readonly (DeadlineLike | null | undefined)[],
  now: Date,
): CalendarMonth {
  const { year, monthIndex } = month;
  const deadlineDates = new Map<string, string[]>();
  for (const deadline of list) {
    if (!present(deadline) || typeof deadline.date !== "string") continue;
    const labels = deadlineDates.get(deadline.date) ?? [];
    labels.push(deadline.label ?? "");
    deadlineDates.set(deadline.date, labels);
  }
  const today = calendarDateText(localToday(now));
  const count = daysInMonth(year, monthIndex + 1);
  const first = new Date(0);
  first.setUTCFullYear(year, monthIndex, 1);
  const days: CalendarDay[] = [];
  for (let day = 1; day <= count; day += 1) {
    const date = calendarDateText({ year, month: monthIndex + 1, day });
    days.push({ day, date, labels: deadlineDates.get(date) ?? [], isToday: date === today });
  }
  return {
    year,
    monthIndex,
    label: formatMonthYear(year, monthIndex),
    firstDay: first.getUTCDay(),
    daysInMonth: count,
    today,
    deadlineDates,
    days,
  };
}

/** The month before or after, as the calendar's arrows move. */
export function shiftMonth(month: { year: number; monthIndex: number }, by: number): { year: number; monthIndex: number } {
  const index = month.year * 12 + month.monthIndex + by;
  return { year: Math.floor(index / 12), monthIndex: ((index % 12) + 12) % 12 };
}
