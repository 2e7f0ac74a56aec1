// The fixed catalogue of Indian legal document types the drafting workspace knows: each type's expected sections,
// the matter details it needs and whether it must carry a verification. Nothing here calls a model or the network.
export const CATALOGUE_VERSION = "2026.2";

export interface CatalogueEntry {
  version: string;
  label: string;
  sections: string[];
  materialFields: string[];
  verification: boolean;
}

const entry = (label: string, sections: string[], materialFields: string[], verification = true): CatalogueEntry => ({
  version: CATALOGUE_VERSION,
  label,
  sections,
  materialFields,
  verification,
});

export const LegalOutlineCatalog: Readonly<Record<string, CatalogueEntry>> = {
  legal_notice: entry(
    "Legal notice",
    ["Advocate heading and delivery mode", "Date and addressee", "Subject", "Authority and client identification", "Chronological facts", "Legal breaches", "Demand and compliance period", "Consequences and reservation of rights", "Signature and copy"],
    ["representedParty", "opposingParties", "materialFacts", "causeOfAction", "relief"],
  ),
  bail_application: entry(
    "Bail / anticipatory bail application",
    ["Court heading and case particulars", "Memo of parties", "Provision invoked", "Status of FIR, arrest and custody", "Brief facts", "Grounds for bail", "Parity, recovery and investigation status", "Risk safeguards", "Interim prayer where maintainable", "Final prayer", "Verification and supporting affidavit"],
    ["forum", "representedParty", "firNumber", "policeStation", "offences", "offenceDate", "relief"],
  ),
  plaint: entry(
    "Plaint",
    ["Court heading and suit particulars", "Memo of parties", "Material facts in numbered paragraphs", "Cause of action", "Territorial and pecuniary jurisdiction", "Limitation", "Valuation and court fee", "Reliefs", "Verification", "List of documents"],
    ["forum", "representedParty", "opposingParties", "causeOfAction", "jurisdictionBasis", "limitation", "relief"],
  ),
  written_statement: entry(
    "Written statement",
    ["Court heading and case particulars", "Preliminary objections", "Preliminary submissions", "Paragraph-wise specific admissions and denials", "Additional pleas", "Set-off or counterclaim if instructed", "Prayer", "Verification", "List of documents"],
    ["forum", "representedParty", "opposingParties", "materialFacts"],
  ),
  writ_petition: entry(
    "Writ petition",
    ["Court heading and writ jurisdiction", "Synopsis and list of dates", "Memo of parties", "Facts", "Maintainability and locus", "Grounds", "Delay, laches and alternative remedy", "Interim relief", "Final prayer", "Verification and affidavit", "Annexure schedule"],
    ["forum", "representedParty", "opposingParties", "materialFacts", "applicableLaw", "relief"],
  ),
  section_138_notice: entry(
    "Section 138 NI Act demand notice",
    ["Advocate heading and addressee", "Transaction and legally enforceable liability", "Cheque particulars", "Presentation and dishonour memo", "Statutory demand", "Dispatch and service details", "Consequences and reservation of rights", "Signature"],
    ["representedParty", "opposingParties", "chequeDetails", "dishonourMemoDate", "relief"],
  ),
  section_138_complaint: entry(
    "Section 138 NI Act complaint",
    ["Court heading and complaint particulars", "Memo of parties", "Legally enforceable debt or liability", "Cheque particulars", "Presentation and dishonour", "Demand notice, dispatch and service", "Failure to pay and cause of action", "Jurisdiction and limitation", "List of witnesses and documents", "Prayer for process and relief", "Verification and affidavit"],
    ["forum", "representedParty", "opposingParties", "chequeDetails", "dishonourMemoDate", "noticeDispatchDate", "noticeReceiptDate", "causeOfAction", "jurisdictionBasis", "limitation", "relief"],
  ),
  interim_application: entry(
    "Interim application",
    ["Court heading and main-case particulars", "Application and provision invoked", "Material facts", "Urgency", "Prima facie case", "Balance of convenience and irreparable injury where applicable", "Interim prayer", "Supporting affidavit"],
    ["forum", "caseNumber", "applicableLaw", "interimRelief"],
  ),
  consumer_complaint: entry(
    "Consumer complaint / reply",
    ["Commission heading", "Parties", "Facts", "Consumer relationship", "Deficiency/unfair trade practice", "Jurisdiction", "Limitation", "Relief", "Verification"],
    ["forum", "causeOfAction", "jurisdictionBasis", "limitation", "relief"],
  ),
  affidavit: entry(
    "Affidavit",
    ["Cause title", "Deponent identity and authority", "Numbered affirmations", "Source-of-knowledge classification", "Verification", "Place, date and attestation"],
    ["forum", "representedParty", "materialFacts"],
  ),
  rejoinder: entry(
    "Rejoinder",
    ["Preliminary submissions", "Reply to preliminary objections", "Paragraph-wise rejoinder", "Prayer", "Verification"],
    ["forum", "representedParty", "materialFacts"],
  ),
  written_submissions: entry(
    "Written submissions",
    ["Issues", "Brief facts", "Submissions issue-wise", "Authorities", "Relief"],
    ["forum", "materialFacts", "applicableLaw", "relief"],
  ),
  commercial_agreement: entry(
    "Basic commercial agreement",
    ["Parties and recitals", "Definitions", "Scope", "Commercial terms and tax", "Representations", "Risk allocation", "IP and confidentiality", "Term and termination", "Dispute resolution", "Stamp/registration", "Notices", "Execution"],
    ["representedParty", "materialFacts", "relief"],
    false,
  ),
};

export const catalogueEntry = (key: string): CatalogueEntry | null =>
  Object.prototype.hasOwnProperty.call(LegalOutlineCatalog, key) ? LegalOutlineCatalog[key] : null;

/** The types offered for selection, in catalogue order. */
export const documentTypeOptions = (): { value: string; label: string }[] =>
  Object.entries(LegalOutlineCatalog).map(([value, { label }]) => ({ value, label }));

const escapeHtml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** The type's outline as headings numbered from 1, each followed by an empty paragraph; "" without an entry. */
export function outlineHtml(key: string): string {
  const found = catalogueEntry(key);
  if (!found) return "";
  return found.sections.map((section, index) => `<h2>${index + 1}. ${escapeHtml(section)}</h2><p><br></p>`).join("");
}

/** The matter record's members that count for each material field. */
const FIELD_ALIASES: Record<string, string[]> = {
  forum: ["court", "forum"],
  representedParty: ["client", "petitioner", "representedParty"],
  opposingParties: ["opposingParty", "respondent", "opposingParties"],
  materialFacts: ["matterBrief", "description", "materialFacts"],
  applicableLaw: ["applicableLaw", "offences"],
  relief: ["relief", "interimRelief"],
  firNumber: ["firNumber", "caseNumber"],
};

export const FIELD_LABELS: Record<string, string> = {
  forum: "Court / forum",
  representedParty: "Represented party",
  opposingParties: "Opposing party",
  materialFacts: "Material facts",
  causeOfAction: "Cause of action",
  jurisdictionBasis: "Jurisdiction basis",
  limitation: "Limitation facts",
  relief: "Final relief",
  applicableLaw: "Applicable law",
  firNumber: "FIR / case number",
  policeStation: "Police station",
  offences: "Offences",
  offenceDate: "Offence date",
  interimRelief: "Interim relief",
};

export const fieldLabel = (field: string) => FIELD_LABELS[field] ?? field;

/** A material field is present when one of its members is a non-empty list or a value with non-blank text. */
export function fieldPresent(matter: Record<string, unknown> | null | undefined, field: string): boolean {
  if (!matter) return false;
  return (FIELD_ALIASES[field] ?? [field]).some((member) => {
    const value = matter[member];
    if (Array.isArray(value)) return value.length > 0;
    return value !== null && value !== undefined && String(value).trim() !== "";
  });
}
