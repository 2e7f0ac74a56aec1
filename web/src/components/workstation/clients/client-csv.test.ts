import { describe, expect, it } from "vitest";
import { clientsFromRows, CSV_TOO_MANY_ROWS, guessMapping, initials, mailHref, parseCsv, readClientCsv, telHref } from "./client-csv";

describe("the client CSV reader", () => {
  it.each([
    ["plain cells", "a,b\nc,d", [["a", "b"], ["c", "d"]]],
    ["a quoted cell keeps commas and line breaks", 'name,address\n"Rao, Asha","1 Main St\nDelhi"', [["name", "address"], ["Rao, Asha", "1 Main St\nDelhi"]]],
    ["doubled quotes inside quotes are one quote", '"say ""hi""",x', [['say "hi"', "x"]]],
    ["a quote mid-cell starts a quoted stretch", 'ab"c,d"e,f', [["abc,de", "f"]]],
    ["CRLF is one break, a lone CR breaks too", "a,b\r\nc,d\re,f", [["a", "b"], ["c", "d"], ["e", "f"]]],
    ["blank rows vanish, the last row needs no break", "a\n\n , \nb\n", [["a"], ["b"]]],
    ["cells are trimmed", "  a  ,\t b ", [["a", "b"]]],
  ])("%s", (_name, text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });

  it("drops a byte-order mark and splits the header row from the data rows", () => {
    expect(readClientCsv("\uFEFFName,Email\nAsha,a@x.in\n")).toEqual({ ok: true, headers: ["Name", "Email"], rows: [["Asha", "a@x.in"]] });
    expect(readClientCsv("Name\n")).toEqual({ ok: true, headers: ["Name"], rows: [] });
  });

  it("refuses more than 5,000 data rows, and takes exactly 5,000", () => {
    const rows = (n: number) => `Name\n${Array.from({ length: n }, (_, i) => `Client ${i}`).join("\n")}`;
    expect(readClientCsv(rows(5000))).toMatchObject({ ok: true });
    expect(readClientCsv(rows(5001))).toEqual({ ok: false, message: CSV_TOO_MANY_ROWS });
  });

  it.each([
    ["Full Name, Email ID, Mobile, Firm, City", ["Full Name", "Email ID", "Mobile", "Firm", "City"], { name: 0, email: 1, phone: 2, company: -1, address: -1 }],
    ["Name, Company Name: the later column takes name", ["Name", "Company Name"], { name: 1, email: -1, phone: -1, company: -1, address: -1 }],
    ["all five", ["Client", "E-mail", "Contact", "Organization", "Location"], { name: 0, email: 1, phone: 2, company: 3, address: 4 }],
  ])("guesses the mapping of %s", (_name, headers, mapping) => {
    expect(guessMapping(headers)).toEqual(mapping);
  });

  it("builds one record per row with a name; ignored fields and missing cells are empty", () => {
    const mapping = { name: 0, email: 2, phone: -1, company: 1, address: 5 };
    expect(clientsFromRows([["Asha", "Rao & Co"], ["", "x", "y"], ["Ravi", "", "r@x.in"]], mapping)).toEqual([
      { name: "Asha", email: "", phone: "", company: "Rao & Co", address: "" },
      { name: "Ravi", email: "r@x.in", phone: "", company: "", address: "" },
    ]);
  });
});

describe("initials and contact links", () => {
  it.each([
    ["Asha  Rao", "AR"],
    ["asha rao kumar", "AR"],
    ["", ""],
  ])("initials of %j are %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it.each([
    ["asha@example.in", "mailto:asha@example.in"],
    ["asha@example.in?cc=x@y.z", null],
    ["a&b@x.in", null],
    ["javascript:alert(1)", null],
    ["asha @x.in", null],
  ])("mail link of %j", (email, href) => {
    expect(mailHref(email)).toBe(href);
  });

  it.each([
    ["+91 98100-12345", "tel:+9198100-12345"],
    ["98100 12345 ext 2", null],
    ["tel:1", null],
    ["+-", null],
  ])("telephone link of %j", (phone, href) => {
    expect(telHref(phone)).toBe(href);
  });
});
