import { describe, expect, it } from "vitest";
import { draftSummaryMessage } from "./draft-summary";
import { deriveDraftTitle, extractCourtForum, normalizeDraftTitle } from "./draft-titles";

describe("extractCourtForum", () => {
  it.each([
    ["IN THE HIGH COURT OF DELHI AT NEW DELHI, ORIGINAL SIDE\nW.P.", "IN THE HIGH COURT OF DELHI AT NEW DELHI"],
    ["## **IN THE COURT OF** SESSIONS JUDGE, SAKET", "IN THE COURT OF SESSIONS JUDGE"],
    ["Filed BEFORE THE HON'BLE CHIEF JUDICIAL MAGISTRATE\nnext", "BEFORE THE HON'BLE CHIEF JUDICIAL MAGISTRATE"],
    ["To,\nThe Investigating Officer, PS Saket", "To, The Investigating Officer"],
    ["IN THE SUPREME COURT OF INDIA\nCRIMINAL APPELLATE JURISDICTION", "IN THE SUPREME COURT OF INDIA"],
    ["BEFORE THE SESSIONS JUDGE `SOUTH` DISTRICT", "BEFORE THE SESSIONS JUDGE SOUTH DISTRICT"],
    ["No forum here", ""],
  ])("%j → %j", (input, expected) => {
    expect(extractCourtForum(input)).toBe(expected);
  });
});

describe("normalizeDraftTitle", () => {
  it.each([
    ["APPLICATION UNDER SECTION 482 OF THE BNSS FOR GRANT OF ANTICIPATORY BAIL", "Application under Section 482 of the BNSS for Grant of Anticipatory Bail"],
    ["## Draft: **Bail Application** IN THE MATTER OF Ravi", "Bail Application"],
    ["PETITION UNDER SECTION 528 BNSS FOR QUASHING OF FIR VERSUS STATE", "Petition under Section 528 BNSS for Quashing of FIR"],
    ["REPLY TO NOTICE UNDER SECTION 35(3) CRPC DATED 1.1.2025 —", "Reply To Notice under Section 35(3) CrPC"],
    ["Application for consolidated hearing of the updated claims", "Application for consolidated hearing of the updated claims"],
    ["LEGAL NOTICE", "Legal Notice"],
    ["BAIL APP", "BAIL APP"],
    [`${"a".repeat(100)}:`, `${"a".repeat(80)}`],
  ])("%j → %j", (input, expected) => {
    expect(normalizeDraftTitle(input)).toBe(expected);
  });
});

describe("deriveDraftTitle", () => {
  it.each([
    ["a titled phrase", "IN THE COURT OF X\n\nAPPLICATION UNDER SECTION 483 BNSS FOR REGULAR BAIL\nbody", "Application under Section 483 BNSS for Regular Bail"],
    ["a title line", "IN THE COURT OF X\n## MEMORANDUM OF APPEAL **against the order**", "Memorandum of Appeal"],
    ["a subject line", "To,\nMr. Arun Mehta\nSUBJECT: Recovery of outstanding dues of Rs. 4,00,000", "Recovery of outstanding dues of Rs. 4,00,000"],
    ["a heading", "# Draft: Settlement Deed between the parties\nbody", "Settlement Deed between the parties"],
    ["a forum alone", "IN THE COURT OF CHIEF JUDICIAL MAGISTRATE AT TIS HAZARI COURTS, DELHI\nbody", "Legal Draft (IN THE COURT OF CHIEF JUDICIAL MAGISTRAT)"],
    ["nothing", "Just some words here.", "Generated Legal Draft"],
    ["no text", "", "Generated Legal Draft"],
  ])("%s", (_name, input, expected) => {
    expect(deriveDraftTitle(input)).toBe(expected);
  });
});

describe("draftSummaryMessage", () => {
  const base = { title: "Anticipatory Bail Application", courtForum: "IN THE COURT OF SESSIONS JUDGE", docType: "bail_application", draftContent: "…" };

  it("introduces a short preamble's draft and says court-ready only for a passed check", () => {
    expect(draftSummaryMessage({ ...base, preamble: "Here:", trailingNotes: "", qualityStatus: "PASSED" })).toBe(
      "I have prepared the formal **Anticipatory Bail Application** based on the matter case files and applicable legal standards.\n\n" +
        "### 📋 **Draft Summary & Strategic Overview**\n- **Document Title:** Anticipatory Bail Application\n" +
        "- **Forum / Court:** IN THE COURT OF SESSIONS JUDGE\n- **Document Type:** bail_application\n" +
        "- **Status:** Complete court-ready draft loaded into **DuzirUra**\n\n\n---\n" +
        "*The full court-ready pleading is now open in **DuzirUra** on the left for your review, clause adjustments, and export.*",
    );
  });

  it.each([
    ["UNCHECKED", [], "(quality: UNCHECKED, 0 findings)"],
    ["DRAFT_QUALITY_BLOCKED", [{ code: "x" }], "(quality: DRAFT_QUALITY_BLOCKED, 1 finding)"],
    [undefined, undefined, "(quality: UNCHECKED, 0 findings)"],
  ])("calls a %s draft one for review", (qualityStatus, qualityFindings, wording) => {
    const message = draftSummaryMessage({ ...base, preamble: "", qualityStatus, qualityFindings });
    expect(message).toContain(`- **Status:** Draft loaded into **DuzirUra** for review ${wording}`);
    expect(message).not.toMatch(/court-ready|Governing Law|Core Grounds/);
  });

  it("keeps a long preamble and lists the notes under next steps", () => {
    const message = draftSummaryMessage({
      ...base,
      courtForum: "",
      docType: "",
      preamble: "The facts support anticipatory bail; the draft follows.",
      trailingNotes: "## Filing\n1. Attach the FIR ****now****.",
      qualityStatus: "PASSED",
    });
    expect(message).toBe(
      "The facts support anticipatory bail; the draft follows.\n\n---\n\n### 📋 **Anticipatory Bail Application**\n" +
        "- **Status:** Complete court-ready draft loaded into **DuzirUra**\n\n\n" +
        "### 💡 **Next Steps & Tactical Action Items**\n**Filing**\n1. Attach the FIR **now**.\n\n" +
        "*The full court-ready pleading is now open in **DuzirUra** on the left for your review, clause adjustments, and export.*",
    );
  });
});
