// The pane's dates and times in the reader's own form.
// One formatter each: making one is far dearer than formatting, and every render of the pane formats dates.
const SHORT_DATE = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
const TIME = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });
const formatted = (format: Intl.DateTimeFormat, iso: string) => {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? "" : format.format(date);
};
export const shortDate = (iso: string) => formatted(SHORT_DATE, iso);
export const timeOf = (iso: string) => formatted(TIME, iso);
