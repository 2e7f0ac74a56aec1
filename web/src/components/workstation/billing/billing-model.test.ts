import { describe, expect, it } from "vitest";
import type { BillingEntry } from "../../../lib/matter";
import { billingCsv, billingFileName, draftTotals, gstRateText, readEntryForm } from "./billing-model";

const entry = (id: string, totalAmount: number, status = "Unbilled", extra: Partial<BillingEntry> = {}): BillingEntry => ({
  id, matterId: "m-1", description: "Drafting", entryType: "Time", quantity: 1, rate: totalAmount, totalAmount, entryDate: "2024-05-01", status, ...extra,
});

describe("billing model", () => {
  it.each([
    ["1.5 × 2,000", { description: "Conference", quantity: "1.5", rate: "2000" }, { quantity: 1.5, rate: 2000 }],
    ["an empty rate reads as 0", { description: "Filing", quantity: "1", rate: "" }, { quantity: 1, rate: 0 }],
    ["quantity 0", { description: "x", quantity: "0", rate: "1" }, null],
    ["an empty quantity", { description: "x", quantity: "", rate: "1" }, null],
    ["a description of blanks", { description: "   ", quantity: "1", rate: "1" }, null],
    ["a rate that is no number", { description: "x", quantity: "1", rate: "abc" }, null],
    ["a negative rate", { description: "x", quantity: "1", rate: "-1" }, null],
  ])("reads the entry form: %s", (_name, form, read) => {
    expect(readEntryForm(form)).toEqual(read);
  });

  it.each([
    ["18", "18"],
    ["", "0"],
    ["abc", "0"],
    ["-5", "0"],
    [" 12.5 ", "12.5"],
  ])("takes the GST text %j as the rate %j", (text, rate) => {
    expect(gstRateText(text)).toBe(rate);
  });

  it.each([
    ["18", 18, 413_000],
    ["", 0, 350_000],
    ["-18", 0, 350_000],
  ])("3,000 + 500 at GST %j: rate %i and total %i paise", (gst, rate, total) => {
    expect(draftTotals([entry("a", 3000), entry("b", 500)], gst)).toEqual({ rate, subtotalPaise: 350_000, totalPaise: total });
  });

  it("exports quoted cells joined by CR LF with no final break; a formula cell gets a leading quote", () => {
    const text = billingCsv([
      entry("a", 0.3, "Unbilled", { description: 'Brief "urgent"', quantity: 3, rate: 0.1 }),
      entry("b", 5, "Billed", { description: "=HYPERLINK(\"x\")", entryType: "Expense" }),
      entry("c", 1, "Paid", { description: "+91 call", entryDate: "@date" }),
    ]);
    expect(text.split("\r\n")).toEqual([
      '"Date","Description","Type","Quantity","Rate","Amount","Status"',
      '"2024-05-01","Brief ""urgent""","Time","3","0.1","0.3","Unbilled"',
      '"2024-05-01","\'=HYPERLINK(""x"")","Expense","1","5","5","Billed"',
      '"\'@date","\'+91 call","Time","1","1","1","Paid"',
    ]);
    expect(text.endsWith("\n")).toBe(false);
    expect(billingCsv([entry("d", 1, "Unbilled", { description: "-x", entryType: "\tTab" })]).split("\r\n")[1]).toBe('"2024-05-01","\'-x","\'\tTab","1","1","1","Unbilled"');
  });

  it.each([
    ["Recovery Suit #12/2024", "Recovery-Suit-12-2024-billing.csv"],
    ["", "matter-billing.csv"],
    [undefined, "matter-billing.csv"],
    ["Rao v. State (2024)", "Rao-v.-State-2024--billing.csv"],
  ])("names the file of %j %j", (name, file) => {
    expect(billingFileName(name)).toBe(file);
  });
});
