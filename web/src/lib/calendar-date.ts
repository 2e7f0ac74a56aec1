// Calendar dates as the matter panels write them, "YYYY-MM-DD": read as a local calendar date (never through
// `new Date(text)`, which reads the text as UTC midnight and so shows the day before west of UTC), counted in
// whole days through Date.UTC of both dates, and written in the en-IN convention. Any other text is no valid
// date; each caller decides where such a text goes.

export interface CalendarDate {
  year: number;
  month: number; // 1..12
  day: number; // 1..31
}

const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAY_MS = 86_400_000;

/** Days in a month (month 1..12) of the proleptic Gregorian calendar. */
export function daysInMonth(year: number, month: number): number {
  return new Date(utcMs({ year, month: month + 1, day: 0 })).getUTCDate();
}

function utcMs({ year, month, day }: CalendarDate): number {
  const moment = new Date(0);
  moment.setUTCFullYear(year, month - 1, day);
  return moment.getTime();
}

/** The date that a "YYYY-MM-DD" text names, or null for any other text or a day the month does not have. */
export function parseCalendarDate(text: unknown): CalendarDate | null {
  if (typeof text !== "string") return null;
  const match = DATE_TEXT.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

/** Today's date on the machine's clock and time zone. */
export function localToday(now: Date): CalendarDate {
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() };
}

/** Whole calendar days from `from` to `to`: 1 when `to` is the next day, negative when it is earlier. */
export function daysBetween(from: CalendarDate, to: CalendarDate): number {
  return Math.round((utcMs(to) - utcMs(from)) / DAY_MS);
}

const two = (n: number) => String(n).padStart(2, "0");

export function calendarDateText({ year, month, day }: CalendarDate): string {
  return `${String(year).padStart(4, "0")}-${two(month)}-${two(day)}`;
}

// The month names come from the en-IN data of the engine; the order and the blanks are fixed here, since
// engines differ in the pattern they join the parts with (WebKitGTK's writes "05-Mar-2024").
const SHORT_MONTH = new Intl.DateTimeFormat("en-IN", { month: "short", timeZone: "UTC" });
const LONG_MONTH = new Intl.DateTimeFormat("en-IN", { month: "long", timeZone: "UTC" });
const monthName = (format: Intl.DateTimeFormat, ms: number) => format.formatToParts(ms).find((p) => p.type === "month")?.value ?? "";

/** "05 Mar 2024". */
export function formatCalendarDate(date: CalendarDate): string {
  return `${two(date.day)} ${monthName(SHORT_MONTH, utcMs(date))} ${String(date.year).padStart(4, "0")}`;
}

/** "05/03/2024". */
export function slashCalendarDate({ year, month, day }: CalendarDate): string {
  return `${two(day)}/${two(month)}/${String(year).padStart(4, "0")}`;
}

/** "March 2025" for month index 2. */
export function formatMonthYear(year: number, monthIndex: number): string {
  return `${monthName(LONG_MONTH, utcMs({ year, month: monthIndex + 1, day: 1 }))} ${year}`;
}

/** The two-digit day and the short month name in capitals: ["05", "MAR"]. */
export function dateBoxParts(date: CalendarDate): [string, string] {
  return [two(date.day), monthName(SHORT_MONTH, utcMs(date)).toUpperCase()];
}

/** The formatted date of a text, or `fallback` when the text is no valid date. */
export function formatDateText(text: unknown, fallback: string): string {
  const date = parseCalendarDate(text);
  return date ? formatCalendarDate(date) : fallback;
}

/** Days from today's local date to the date of a text, or null when the text is no valid date. */
export function daysFromToday(text: unknown, now: Date): number | null {
  const date = parseCalendarDate(text);
  return date ? daysBetween(localToday(now), date) : null;
}
