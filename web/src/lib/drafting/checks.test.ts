import { describe, expect, it } from "vitest";
import { documentTypeOptions, outlineHtml } from "./catalogue";
import { auditCitations, auditDraftQuality, draftReadiness, reviewFindings, runLocalDraftChecks, wordDiff, type CitationLike } from "./checks";

const codes = (html: string, type = "general", options = {}) => auditDraftQuality(html, type, options).warnings.map((w) => w.code);

// A text that satisfies every anticipatory bail check, so that each case below raises only what it adds.
const BAIL_BASE =
  "<p>Anticipatory bail. FIR No. 12/2026, Police Station Saket. Synopsis. Verification. The applicant has reason to believe he may be arrested. " +
  "No other similar application is pending. Interim protection is sought.</p>";
const bail = (extra: string) => codes(`${BAIL_BASE}<p>${extra}</p>`, "bail_application", { offenceDate: "2026-01-02" });

// [code, type, raising text, near-miss text]
const GENERAL: Array<[string, string, string, string]> = [
  ["UNRESOLVED_PLACEHOLDERS", "general", "<p>On [INSERT date] at ___</p>", "<p>On [date] at __</p>"],
  ["NON_INDIAN_DEFAULT", "general", "<p>Costs and attorneys’ fees of $5000.</p>", "<p>Costs and fees of $ five.</p>"],
  ["AI_CONVERSATIONAL_RESIDUE", "general", "<p>Would you like me to add more?</p>", "<p>Would you like more?</p>"],
  ["INTERNAL_CONTEXT_LABEL", "general", "<p>As per Document 3 uploaded in the matter file.</p>", "<p>As per Annexure 3 in the matter.</p>"],
  ["UNVERIFIED_BNSS_SECTION", "general", "<p>Section 41 of the BNSS applies.</p>", "<p>Section 482 BNSS applies.</p>"],
  ["MISSING_VERIFICATION", "plaint", "<p>Jurisdiction and limitation pleaded.</p>", "<p>Verification, jurisdiction and limitation.</p>"],
  ["MIXED_VERIFICATION_SOURCES", "general",
    "<p>Verified as true and correct to my personal knowledge and belief, based on the records and on legal advice received.</p>",
    "<p>Verified as true and correct to my personal knowledge and belief, based on the records. I also took legal advice.</p>"],
  ["MISSING_JURISDICTION", "writ_petition", "<p>Verification.</p>", "<p>Verification. Jurisdiction.</p>"],
  ["MISSING_LIMITATION", "consumer_complaint", "<p>Verification.</p>", "<p>Verification. Limitation.</p>"],
  ["UNMASKED_AADHAAR", "general", "<p>Aadhaar No.: 1234 5678 9012</p>", "<p>Aadhaar No.: XXXX XXXX 9012</p>"],
  ["UNMASKED_PAN", "general", "<p>PAN ABCDE1234F</p>", "<p>PAN abcde1234f</p>"],
  ["CLOUD_ACCOUNT_IDENTIFIER", "general", "<p>AWS Account ID: 123456789012</p>", "<p>AWS Account ID: 123456789</p>"],
  ["UNVERIFIED_CITATIONS", "general", "<p>Under Section 420 IPC.</p>", "<p>Under the penal code.</p>"],
];

const ANTICIPATORY: Array<[string, string, string]> = [
  ["WRONG_BNSS_PRODUCTION_SECTION", "An application under Section 91 BNSS to summon the records", "An application under Section 94 BNSS to summon the records"],
  ["ARNESH_KUMAR_PUNISHMENT_MISMATCH", "Arnesh Kumar applies; the offence may extend to ten years", "Arnesh Kumar applies; the offence may extend to five years"],
  ["OVERBROAD_CREDENTIAL_UNDERTAKING", "He will hand over his passwords", "He will hand over relevant records"],
  ["SECTION_66D_INGREDIENTS_MISSING", "Section 66D is invoked", "Section 66D is invoked but its ingredients are not made out"],
  ["OVERSTATED_DIGITAL_EVIDENCE", "CloudTrail logs conclusively show it", "CloudTrail logs show activity. Section 63 certificate absent"],
  ["OVERBROAD_INTERIM_RELIEF", "Direct no coercive steps be taken", "Direct no arrest be made"],
  ["DISPROPORTIONATE_REPORTING_OFFER", "He will report every Monday and Thursday", "He will report when called"],
  ["OVERBROAD_CONTACT_BAN", "He will not contact any employees of the complainant", "He will not contact the witnesses. Any employees may be met"],
  ["CIVIL_DISPUTE_OVERSTATEMENT", "The dispute is purely civil", "The dispute is civil in part"],
  ["BSA_SECTION_63_CHALLENGE_RECOMMENDED", "The server logs are relied on", "The server logs lack a certificate under Section 63 BSA"],
];

describe("quality audit", () => {
  it("gives an empty general draft only the empty warning", () => {
    expect(auditDraftQuality("", "general")).toMatchObject({ ready: false, completeness: 100, registryVersion: null,
      warnings: [{ code: "EMPTY_DRAFT", severity: "error", message: "Draft is empty." }] });
  });

  it.each(GENERAL)("%s: raised by its text, not by the near miss", (code, type, raising, miss) => {
    expect(codes(raising, type)).toContain(code);
    expect(codes(miss, type)).not.toContain(code);
  });

  it.each(ANTICIPATORY)("%s: raised in an anticipatory bail draft, not by the near miss", (code, raising, miss) => {
    expect(bail(raising)).toContain(code);
    expect(bail(miss)).not.toContain(code);
  });

  it("raises the gaps of a bare anticipatory bail draft in order, and none of them outside a bail application", () => {
    const bare = "<p>Anticipatory bail sought.</p>";
    expect(codes(bare, "bail_application")).toEqual([
      "CRIMINAL_TRANSITION_UNRESOLVED", "LIST_OF_DATES_RECOMMENDED", "MISSING_VERIFICATION", "APPREHENSION_NOT_PLEADED",
      "MISSING_NON_FILING_DECLARATION", "MISSING_FIR_METADATA_HEADER", "MISSING_INTERIM_PRAYER",
    ]);
    expect(codes(bare, "affidavit")).toEqual(["MISSING_VERIFICATION"]);
    expect(bail("")).toEqual([]);
  });

  it("imports no custody concepts into an anticipatory bail application of that subtype", () => {
    const options = { offenceDate: "2026-01-02", subtype: "anticipatory_bail" };
    expect(codes(`${BAIL_BASE}<p>Half the maximum sentence.</p>`, "bail_application", options)).toContain("REGULAR_BAIL_CONCEPT_IN_ANTICIPATORY_BAIL");
    expect(codes(`${BAIL_BASE}<p>Half the maximum sentence.</p>`, "bail_application", { offenceDate: "2026-01-02" })).not.toContain(
      "REGULAR_BAIL_CONCEPT_IN_ANTICIPATORY_BAIL",
    );
  });

  it("counts distinct placeholders and lists the BNSS sections outside the whitelist once", () => {
    const report = auditDraftQuality("<p>[INSERT date] and [INSERT date] and ____. Section 41 BNSS, Section 41 BNSS, Section 35(3) BNSS.</p>", "general");
    expect(report.placeholders).toEqual(["[INSERT date]", "____"]);
    expect(report.warnings.find((w) => w.code === "UNRESOLVED_PLACEHOLDERS")?.message).toBe("2 unresolved placeholder(s) remain.");
    expect(report.warnings.find((w) => w.code === "UNVERIFIED_BNSS_SECTION")?.message).toMatch(/^BNSS section\(s\) 41 cited/);
  });

  it("asks a plaint for verification and jurisdiction, never a commercial agreement for verification", () => {
    expect(codes("<p>Facts. Limitation.</p>", "plaint")).toEqual(expect.arrayContaining(["MISSING_VERIFICATION", "MISSING_JURISDICTION"]));
    expect(codes("<p>Parties and recitals.</p>", "commercial_agreement")).toEqual([]);
  });

  it("raises unverified annexures in the local check, which has an empty manifest, and names the missing ones", () => {
    expect(runLocalDraftChecks("<p>See Annexure A-1.</p>", "general", null, []).warnings.map((w) => w.code)).toEqual(["UNVERIFIED_ANNEXURES"]);
    expect(codes("<p>See Annexure A-1 and Annexure B.</p>", "general", { annexureManifest: ["Annexure A-1"] })).toEqual(["MISSING_ANNEXURES"]);
    expect(codes("<p>See Annexure A-1.</p>", "general")).toEqual([]);
  });

  it("measures section coverage by the section or one of its long words", () => {
    const report = auditDraftQuality("<h2>Issues</h2><p>Submissions by the respondent on the authorities.</p>", "written_submissions");
    expect(report.sectionCoverage.filter((s) => s.found).map((s) => s.section)).toEqual(["Issues", "Submissions issue-wise", "Authorities"]);
    expect(report.completeness).toBe(60);
  });
});

describe("citation audit", () => {
  const cite = (fields: CitationLike): CitationLike => ({ section: "420", act: "IPC", ...fields });
  const CASES: Array<[string, CitationLike[], string, string]> = [
    ["nothing in the matter", [], "unverified", "Not found in matter citations."],
    ["a repealed provision without equivalent", [cite({ status: "repealed" })], "transition-warning", "Old-code provision needs an active-code transition mapping."],
    ["a verified citation with a document", [cite({ status: "verified", documentId: "d1" })], "source-backed", "Matched to a verified matter citation and source reference."],
    ["an unverified citation with a source", [cite({ status: "mapped", sourceReference: "AIR 1990" })], "mapped", "A source reference is attached, but the legal proposition is not verified."],
    ["a citation with neither", [cite({ section: "Section 420", act: "Indian Penal Code IPC" })], "mapped", "Matched in the matter, but no verified source is attached."],
  ];
  it.each(CASES)("%s", (_, citations, status, message) => {
    expect(auditCitations("<p>Charged under s. 420 IPC and s. 420 IPC.</p>", citations)).toEqual([
      expect.objectContaining({ section: "420", act: "IPC", status, message }),
    ]);
  });

  it("finds the references of a text by their marks and endings", () => {
    const found = auditCitations("<p>Section 438 of the CrPC, read with Sec. 35(3) BNSS and S. 66D IT Act; section 5, as amended.</p>").map((r) => [r.section, r.act]);
    expect(found).toEqual([["438", "CrPC"], ["35(3)", "BNSS"], ["66D", "IT Act"], ["5", ""]]);
  });

  it("warns of citations that match without a source", () => {
    const report = auditDraftQuality("<p>Under Section 420 IPC.</p>", "general", { citations: [{ section: "420", act: "IPC" }] });
    expect(report.warnings.map((w) => w.code)).toEqual(["UNSOURCED_CITATIONS"]);
  });
});

describe("readiness and review findings", () => {
  it("counts present fields and sections; a type without entry is not ready", () => {
    const readiness = draftReadiness("<p>Cause title and verification.</p>", "affidavit", { court: "Saket", client: " ", matterBrief: ["x"] });
    expect(readiness.fields).toEqual([
      { field: "forum", present: true }, { field: "representedParty", present: false }, { field: "materialFacts", present: true },
    ]);
    expect(readiness.sections.filter((s) => s.present).map((s) => s.section)).toEqual(["Cause title", "Verification"]);
    expect(readiness).toMatchObject({ completeness: 44, ready: false });
    expect(draftReadiness("<p>x</p>", "general", {})).toEqual({ definition: null, fields: [], sections: [], completeness: 0, ready: false });
  });

  it("maps the saved version's warnings and adds one finding per missing material field", () => {
    expect(reviewFindings("<p>Verification. [TBD]</p>", "rejoinder", { court: "Saket" }, [])).toEqual([
      { code: "UNRESOLVED_PLACEHOLDERS", severity: "blocking", message: "1 unresolved placeholder(s) remain." },
      { code: "MISSING_REPRESENTEDPARTY", severity: "warning", message: "Represented party is not present." },
      { code: "MISSING_MATERIALFACTS", severity: "warning", message: "Material facts is not present." },
    ]);
  });
});

describe("catalogue", () => {
  it("offers its thirteen types in order and writes a numbered outline", () => {
    expect(documentTypeOptions().map((o) => o.value)).toHaveLength(13);
    expect(documentTypeOptions()[0]).toEqual({ value: "legal_notice", label: "Legal notice" });
    expect(outlineHtml("rejoinder")).toBe(
      "<h2>1. Preliminary submissions</h2><p><br></p><h2>2. Reply to preliminary objections</h2><p><br></p>" +
        "<h2>3. Paragraph-wise rejoinder</h2><p><br></p><h2>4. Prayer</h2><p><br></p><h2>5. Verification</h2><p><br></p>",
    );
    expect(outlineHtml("general")).toBe("");
    expect(outlineHtml("constructor")).toBe("");
  });
});

describe("word diff", () => {
  it("merges runs of each kind and compares only the first 1,200 words", () => {
    expect(wordDiff("<p>the tenant was served</p>", "<p>the tenant was never served today</p>")).toEqual([
      { type: "equal", text: "the tenant was" }, { type: "added", text: "never" }, { type: "equal", text: "served" }, { type: "added", text: "today" },
    ]);
    expect(wordDiff("<p>a b c</p>", "<p>a c</p>")).toEqual([{ type: "equal", text: "a" }, { type: "removed", text: "b" }, { type: "equal", text: "c" }]);
    const words = Array.from({ length: 1200 }, (_, i) => `w${i}`).join(" ");
    expect(wordDiff(`${words} old`, `${words} new`)).toEqual([{ type: "equal", text: words }]);
  });
});
