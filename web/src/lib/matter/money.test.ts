import { describe, expect, it } from "vitest";
import { formatPaise, formatRupees, productPaise, rupeesOf, sumPaise, toPaise, withTaxPaise } from "./money";

describe("money in paise", () => {
  it.each([
    ["1.5 × 2,000", 1.5, 2000, 300_000],
    ["3 × 0.1", 3, 0.1, 30],
    ["typed texts", "1.5", "2000", 300_000],
    ["0.333 × 1 rounds down", 0.333, 1, 33],
    ["0.335 × 1 rounds half up", 0.335, 1, 34],
    ["1.005 × 1 is the decimal, not the binary fraction", "1.005", "1", 101],
    ["an exponent", "1e3", "0.25", 25_000],
    ["a text that is no number", "abc", 1, 0],
  ])("%s", (_name, quantity, rate, paise) => {
    expect(productPaise(quantity, rate)).toBe(paise);
  });

  it("3 × 0.1 is 0.3 rupees, not 0.30000000000000004", () => {
    expect(rupeesOf(productPaise(3, 0.1))).toBe(0.3);
  });

  it.each([
    ["18 %", "18", 413_000],
    ["empty: no tax", "", 350_000],
    ["not a number: no tax", "x", 350_000],
    ["a fraction", "12.5", 393_750],
  ])("3,000 + 500 with GST %s", (_name, percent, paise) => {
    expect(withTaxPaise(sumPaise([3000, 500]), percent)).toBe(paise);
  });

  it("rounds a sum of stored amounts once per amount, a missing amount counting as 0", () => {
    expect(sumPaise([0.1, 0.2, undefined, null, "junk"])).toBe(30);
    expect(rupeesOf(sumPaise([0.1, 0.2]))).toBe(0.3);
    expect(toPaise(12.345)).toBe(1235);
    expect(toPaise(Number.NaN)).toBe(0);
  });

  it.each([
    [123_456_789, "₹12,34,567.89"],
    [300_000, "₹3,000.00"],
    [0, "₹0.00"],
  ])("shows %i paise as %s", (paise, text) => {
    expect(formatPaise(paise)).toBe(text);
  });

  it("shows a stored amount that is no number as zero", () => {
    expect(formatRupees("n/a")).toBe("₹0.00");
    expect(formatRupees(4130)).toBe("₹4,130.00");
  });
});
