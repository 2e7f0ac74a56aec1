// The billing panel's pure parts: the entry form's check, the draft invoice's sums in paise, and the CSV export
// with its file name. A cell that a spreadsheet would run as a formula is written with a leading "'".
import { sumPaise, withTaxPaise, type BillingEntry } from "../../../lib/matter";

export const ENTRY_FORM_INVALID = "Enter a description, positive quantity and valid rate";

/** The form's quantity and rate as numbers, or null when the entry is not valid. */
export function readEntryForm(form: { description: string; quantity: string; rate: string }): { quantity: number; rate: number } | null {
  const quantity = Number(form.quantity);
  const rate = form.rate.trim() === "" ? 0 : Number(form.rate);
  if (!form.description.trim() || !(quantity > 0) || !(rate >= 0) || !Number.isFinite(quantity) || !Number.isFinite(rate)) return null;
  return { quantity, rate };
}

/** The GST text as the rate to apply: itself when it reads as a number of at least 0, else "0". */
export function gstRateText(text: string): string {
  const value = Number(text);
  return text.trim() !== "" && Number.isFinite(value) && value >= 0 ? text.trim() : "0";
}

export const uninvoiced = (entries: BillingEntry[]) => entries.filter((entry) => entry.status === "Unbilled");

/** The draft invoice of these entries: the rate, the subtotal and the total with the tax, in paise. */
export function draftTotals(entries: BillingEntry[], gstText: string) {
  const rate = gstRateText(gstText);
  const subtotalPaise = sumPaise(entries.map((entry) => entry.totalAmount));
  return { rate: Number(rate), subtotalPaise, totalPaise: withTaxPaise(subtotalPaise, rate) };
}

const FORMULA_START = /^[=+\-@\t\r]/;

function csvCell(value: unknown): string {
  const text = value === undefined || value === null ? "" : String(value);
  const safe = FORMULA_START.test(text) ? `'${text}` : text;
  return `"${safe.replace(/"/g, '""')}"`;
}

const HEADER = ["Date", "Description", "Type", "Quantity", "Rate", "Amount", "Status"];

/** The entries as CSV text: a header row, one quoted row per entry, CR LF between rows, no final break. */
export function billingCsv(entries: BillingEntry[]): string {
  const rows = [HEADER, ...entries.map((e) => [e.entryDate, e.description, e.entryType, e.quantity, e.rate, e.totalAmount, e.status])];
  return rows.map((row) => row.map(csvCell).join(",")).join("\r\n");
}

/** "<matter name>-billing.csv" with every run of other characters than A-Z, a-z, 0-9, ".", "_", "-" as one "-". */
export function billingFileName(matterName: string | undefined): string {
  return `${matterName || "matter"}-billing.csv`.replace(/[^A-Za-z0-9._-]+/g, "-");
}

/** Offers the text as a download under the name. */
export function downloadText(text: string, fileName: string, type: string) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
