import { describe, expect, it } from "vitest";
import { cleanDraftText, normalizeAdvocateDesignation, renumberFactParagraphs, stripInternalReferences, trimToCourtHeader } from "./draft-cleanup";

describe("trimToCourtHeader", () => {
  it.each([
    ["a draft label line goes", "NON-CONTROLLED DRAFT — for review\n\nIN THE COURT OF X\nBody", "IN THE COURT OF X\nBody"],
    ["a draft heading goes", "# DRAFT: bail\nIN THE COURT OF X\nBody", "IN THE COURT OF X\nBody"],
    [
      "a header printed twice within 600 characters is kept once",
      "IN THE HIGH COURT OF DELHI\nAT NEW DELHI\n\n## IN THE HIGH COURT OF DELHI\nW.P. (C) NO. 1 OF 2025",
      "## IN THE HIGH COURT OF DELHI\nW.P. (C) NO. 1 OF 2025",
    ],
    [
      "a second header far below is another part of the document",
      `IN THE COURT OF X\n${"text ".repeat(130)}\nBEFORE THE HON'BLE JUDGE`,
      `IN THE COURT OF X\n${"text ".repeat(130)}\nBEFORE THE HON'BLE JUDGE`,
    ],
    ["a short caption before the header goes", "Ravi v/s State, FIR No. 12\n\n**IN THE COURT OF** SESSIONS\nBody", "**IN THE COURT OF** SESSIONS\nBody"],
    ["a schedule before the header stays", "SYNOPSIS and the court dates\n\nIN THE COURT OF X\nBody", "SYNOPSIS and the court dates\n\nIN THE COURT OF X\nBody"],
    ["plain talk before the header stays", "Here it is.\n\nIN THE COURT OF X\nBody", "Here it is.\n\nIN THE COURT OF X\nBody"],
    ["a text without a header is only trimmed", "  Body only  ", "Body only"],
  ])("%s", (_name, input, expected) => {
    expect(trimToCourtHeader(input)).toBe(expected);
  });
});

describe("stripInternalReferences", () => {
  it.each([
    ["document references in parentheses and brackets go", "The FIR (Doc 3) and the notice [Document 2, p. 4] were served (File 9).", "The FIR and the notice were served."],
    ["annexure references stay", "The FIR (Annexure A-1) and (See Annexure A-2) stand.", "The FIR (Annexure A-1) and (See Annexure A-2) stand."],
    ["a see-reference to a document goes", "served (see Document 4) on him", "served on him"],
    ["internal labels go with their separators", "As the Client Intake Notes, records show, the KPMG Forensic Audit Extract; found", "As the records show, the found"],
    ["a schedule reference goes", "on 3 May (List of Dates, S.No. 4-6) the police", "on 3 May the police"],
    ["a schedule reference after a semicolon goes whole", "served on him; List of Dates, S.No. 7. Then", "served on him. Then"],
    ["decimal paragraph references go", "as stated in para 4.2-4.5, the", "as stated in the"],
    ["whole paragraph numbers stay", "as stated in para 4 above", "as stated in para 4 above"],
    ["a bare document number goes", "as Document 5, para 3 shows the debt", "as shows the debt"],
    ["a see-annexure kept once", "(See Annexure Annexure P-3)", "(See Annexure P-3)"],
    ["a see-reference to a section is not an annexure", "(See Section 35 BNSS)", "(See Section 35 BNSS)"],
    ["separators by parentheses and doubled ones go", "(; a,, b;; c ,)", "(a, b; c)"],
  ])("%s", (_name, input, expected) => {
    expect(stripInternalReferences(input)).toBe(expected);
  });
});

describe("renumberFactParagraphs", () => {
  it("numbers the paragraphs after SHOWETH and takes numbers off the section headings", () => {
    const input = "1. Preface stays\nMOST RESPECTFULLY SHOWETH:\n1. That A.\n1. That B.\n  1. That C.\n4. PRAYER\n1) keep\n7. (a) keep";
    expect(renumberFactParagraphs(input)).toBe("1. Preface stays\nMOST RESPECTFULLY SHOWETH:\n1. That A.\n2. That B.\n  3. That C.\nPRAYER\n1) keep\n7. (a) keep");
  });

  it("leaves a text without SHOWETH as it is", () => {
    expect(renumberFactParagraphs("1. A\n1. B")).toBe("1. A\n1. B");
  });

  it("does not rewrite paragraph range references", () => {
    const text = "SHOWETH\n1. As stated in para 1 to 3(A) and para 4 and 5.";
    expect(cleanDraftText(text)).toBe(text);
  });
});

describe("normalizeAdvocateDesignation", () => {
  it.each([
    ["IN THE COURT OF SESSIONS\nADVOCATE-ON-RECORD FOR APPLICANT", "IN THE COURT OF SESSIONS\nADVOCATE FOR APPLICANT"],
    ["IN THE SUPREME COURT OF INDIA\nADVOCATE-ON-RECORD", "IN THE SUPREME COURT OF INDIA\nADVOCATE-ON-RECORD"],
    ["Advocate-on-record stays in running text", "Advocate-on-record stays in running text"],
  ])("%j", (input, expected) => {
    expect(normalizeAdvocateDesignation(input)).toBe(expected);
  });
});

describe("cleanDraftText", () => {
  it("cleans a whole answer into its filing text", () => {
    const answer = [
      "NON-CONTROLLED DRAFT",
      "IN THE COURT OF SESSIONS JUDGE, SAKET",
      "Ravi Kumar ... APPLICANT",
      "MOST RESPECTFULLY SHOWETH:",
      "1. That the FIR (Doc 1) was registered.",
      "1. That the applicant cooperated (see Client Intake Notes).",
      "ADVOCATE-ON-RECORD",
      "",
      "Shall I finalize this?",
    ].join("\n");
    expect(cleanDraftText(answer)).toBe(
      [
        "IN THE COURT OF SESSIONS JUDGE, SAKET",
        "Ravi Kumar ... APPLICANT",
        "MOST RESPECTFULLY SHOWETH:",
        "1. That the FIR was registered.",
        "2. That the applicant cooperated.",
        "ADVOCATE",
      ].join("\n"),
    );
  });

  it.each([["", ""], ["   ", ""], [null, ""], [7, ""]])("gives the empty text for %j", (input, expected) => {
    expect(cleanDraftText(input)).toBe(expected);
  });
});
