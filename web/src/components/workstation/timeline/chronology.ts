// The chronology view's pure parts: the entries in display order and the court synopsis. An entry whose date
// is empty or no "YYYY-MM-DD" date sorts as 1 January 1970, shows "Date not set" and is printed unchanged.
import { daysBetween, formatCalendarDate, parseCalendarDate, slashCalendarDate } from "../../../lib/calendar-date";
import type { ChronologyEntry } from "../../../lib/matter";

export type PreparedEntry = ChronologyEntry & { originalIndex: number; anomaly: boolean; formattedDate: string };

const ANOMALY_WORDS = ["contradiction", "anomaly", "discrepancy", "clash"];
const EPOCH = { year: 1970, month: 1, day: 1 };
export const DATE_NOT_SET = "Date not set";

export function prepareChronology(list: readonly (ChronologyEntry | null | undefined)[]): PreparedEntry[] {
  const prepared: (PreparedEntry & { key: number })[] = [];
  list.forEach((entry, originalIndex) => {
    if (!entry) return;
    const date = parseCalendarDate(entry.date);
    const event = (entry.event ?? "").toLowerCase();
    prepared.push({
      ...entry,
      originalIndex,
      anomaly: ANOMALY_WORDS.some((word) => event.includes(word)),
      formattedDate: date ? formatCalendarDate(date) : DATE_NOT_SET,
      key: date ? daysBetween(EPOCH, date) : 0,
    });
  });
  prepared.sort((a, b) => a.key - b.key || a.originalIndex - b.originalIndex);
  return prepared.map(({ key: _key, ...entry }) => entry);
}

/** The plain-text "list of dates" of the entries in display order, or null when there are none. */
export function buildCourtSynopsis(list: readonly (ChronologyEntry | null | undefined)[], matterName: string | undefined): string | null {
  const entries = prepareChronology(list);
  if (entries.length === 0) return null;
  const lines = ["LIST OF DATES & EVENTS", `MATTER: ${matterName || "LEGAL CASE"}`, "=".repeat(50), ""];
  for (const entry of entries) {
    const date = parseCalendarDate(entry.date);
    lines.push(`DATE: ${date ? slashCalendarDate(date) : entry.date ?? ""}`, `EVENT: ${entry.event ?? ""}`, `SOURCE: ${entry.source ?? ""}`, "-".repeat(50));
  }
  return `${lines.join("\n")}\n`;
}
