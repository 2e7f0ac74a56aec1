// Checks of a draft on the device: the quality audit (pattern checks in a fixed order), the audit of its statutory
// references against the matter's citations, the readiness of the matter and the draft for its document type, and
// the word diff between a saved version and the working copy. Pure functions over the HTML and the records.
import { catalogueEntry, fieldLabel, fieldPresent } from "./catalogue";

export type Severity = "error" | "warning";

export interface DraftWarning {
  code: string;
  severity: Severity;
  message: string;
}

/** The members of a matter citation that the audit reads; any other member is ignored. */
export interface CitationLike {
  section?: string | null;
  act?: string | null;
  status?: string | null;
  verificationStatus?: string | null;
  verified?: boolean | null;
  equivalent?: string | null;
  documentId?: string | null;
  sourceReference?: string | null;
  url?: string | null;
  sourceUrl?: string | null;
  title?: string | null;
  caseName?: string | null;
}

export type CitationStatus = "unverified" | "transition-warning" | "source-backed" | "mapped";

export interface CitationAuditEntry {
  raw: string;
  section: string;
  act: string;
  status: CitationStatus;
  message: string;
  matched?: CitationLike;
}

export interface QualityReport {
  registryVersion: string | null;
  ready: boolean;
  warnings: DraftWarning[];
  blockingWarnings: DraftWarning[];
  placeholders: string[];
  citationAudit: CitationAuditEntry[];
  sectionCoverage: { section: string; found: boolean }[];
  completeness: number;
}

export interface AuditOptions {
  offenceDate?: string | null;
  dateLedger?: { type?: string; value?: string; raw?: string }[];
  grounded?: boolean;
  /** Annexure labels attached to the draft; the annexure checks run only when a manifest is given. */
  annexureManifest?: string[];
  subtype?: string;
  citations?: CitationLike[];
}

/** Every tag a space, runs of white space one space, trimmed. */
export function checkText(html: string): string {
  return html.replace(/<[^>]*>/g, " ").replace(/\s+/g, " ").trim();
}

const diffText = (html: string) => checkText(html.replace(/&nbsp;/g, " "));

const BNSS_WHITELIST = new Set(["35", "173", "480", "482", "483", "484", "528", "530"]);
const ARREST_PRECEDENT = "Arnesh Kumar";
const ELECTRONIC_PRECEDENT = "Arjun Panditrao Khotkar";

const has = (text: string, pattern: RegExp) => pattern.test(text);
const distinct = (values: string[]) => [...new Set(values)];

function placeholdersOf(text: string): string[] {
  return distinct(text.match(/\[(?:MISSING|INSERT|TBD|●)[^\]]*\]|_{3,}/gi) ?? []);
}

function normaliseDate(raw: string): string | null {
  const found = /^(\d{1,2})[./-](\d{1,2})[./-]((?:19|20)\d{2})$/.exec(raw.trim());
  if (!found) return null;
  return `${found[3]}-${found[2].padStart(2, "0")}-${found[1].padStart(2, "0")}`;
}

function isAnticipatory(text: string, type: string, options: AuditOptions): boolean {
  if (type !== "bail_application") return false;
  return options.subtype === "anticipatory_bail" || /\b(?:anticipatory bail|pre[- ]?arrest bail)\b/i.test(text);
}

/** Each occurrence of "Section 66D" must have its answer on the ingredients within 900 characters around it. */
function section66dUnanswered(text: string): boolean {
  const answer = /ingredients?|not made out|not attracted|absence of personation|no personation/i;
  for (const found of text.matchAll(/\bsection\s+66d\b/gi)) {
    const at = found.index ?? 0;
    if (!answer.test(text.slice(Math.max(0, at - 900), at + found[0].length + 900))) return true;
  }
  return false;
}

type Check = (text: string) => DraftWarning | null;
const when = (raised: boolean, code: string, severity: Severity, message: string) => (raised ? { code, severity, message } : null);

function anticipatoryChecks(options: AuditOptions): Check[] {
  return [
    (t) => when(has(t, /\bapplication under section\s+91\s+(?:of the\s+)?bnss\b[^.]{0,180}?\b(?:produce|production|summon|document|record|cloudtrail)/i),
      "WRONG_BNSS_PRODUCTION_SECTION", "error", "The draft uses Section 91 BNSS for document production. Verify Section 94 BNSS and the precise relief sought."),
    (t) => when(has(t, /\barnesh kumar\b/i) && has(t, /\b(?:imprisonment for life|extend to ten years|up to ten years|10 years)\b/i),
      "ARNESH_KUMAR_PUNISHMENT_MISMATCH", "error",
      `The draft invokes ${ARREST_PRECEDENT} while identifying a count punishable above seven years. Limit and explain its application count by count.`),
    (t) => when(has(t, /\b(?:passwords?|access credentials?)\b/i) && has(t, /\b(?:provide|hand over|surrender|undertake)\b/i),
      "OVERBROAD_CREDENTIAL_UNDERTAKING", "error", "The draft offers passwords or unrestricted access credentials. Replace this with lawful, scoped access to relevant evidence."),
    (t) => when(section66dUnanswered(t), "SECTION_66D_INGREDIENTS_MISSING", "error", "Section 66D is cited without a focused response to cheating by personation through a computer resource."),
    (t) => when(has(t, /\bcloudtrail\b/i) && has(t, /\b(?:conclusively|conclusive proof|will prove beyond doubt)\b/i),
      "OVERSTATED_DIGITAL_EVIDENCE", "error", "The draft overstates what CloudTrail evidence can prove. Separate system activity from fund use, contractual performance, and attribution."),
    (t) => when(has(t, /\bno coercive steps\b/i), "OVERBROAD_INTERIM_RELIEF", "warning",
      "Consider seeking focused interim protection from arrest rather than an undefined prohibition on all coercive steps."),
    (t) => when(has(t, /\bevery monday and thursday\b/i), "DISPROPORTIONATE_REPORTING_OFFER", "warning",
      "Twice-weekly police reporting appears volunteered rather than justified. Confirm client instructions and proportionality."),
    (t) => when(has(t, /\bnot contact\b[^.]{0,180}?\bany employees?\b/i), "OVERBROAD_CONTACT_BAN", "warning",
      "The proposed no-contact condition extends to all employees. Limit it to identified witnesses where necessary."),
    (t) => when(has(t, /\b(?:purely|entirely) civil\b/i), "CIVIL_DISPUTE_OVERSTATEMENT", "warning",
      "A contractual setting does not by itself negate criminal ingredients. Tie the submission to inception, entrustment, inducement, attribution, and source-backed performance."),
    (t) => when(options.subtype === "anticipatory_bail" && has(t, /\b(?:default bail|period of incarceration|half the maximum sentence)\b/i),
      "REGULAR_BAIL_CONCEPT_IN_ANTICIPATORY_BAIL", "error", "The anticipatory-bail draft imports custody or default-bail concepts that do not belong in this pre-arrest application."),
    (t) => when(!has(t, /\b(?:apprehension|apprehensive|reason to believe|notice under section 35)\b/i),
      "APPREHENSION_NOT_PLEADED", "error", "A concrete, source-backed apprehension of arrest was not detected."),
    (t) => when(!has(t, /\b(?:no other|not filed any other|no such application)\b[^.]{0,180}?\b(?:similar|bail application|anticipatory bail|pending)\b/i),
      "MISSING_NON_FILING_DECLARATION", "warning",
      "Court Registry practice requires an explicit declaration that no other or similar anticipatory bail application has been filed before this Court or the High Court."),
    (t) => when(!has(t, /\bFIR (?:No\b|Number\b)/i) || (!has(t, /\bPolice Station\b/i) && !has(t, /\bP\.S\./i)),
      "MISSING_FIR_METADATA_HEADER", "warning", "The pleading header should explicitly state the FIR Number, Police Station, and Sections."),
    (t) => when(!has(t, /\b(?:interim|ad-interim|pending final disposal|pending disposal)\b|\brestrain\b.{0,60}?\barrest\b/i),
      "MISSING_INTERIM_PRAYER", "warning", "Urgent anticipatory bail applications should include a prayer for ad-interim protection pending final disposal."),
    (t) => when(has(t, /\b(?:cloudtrail|server logs?|electronic records?|digital forensic)/i) &&
        !has(t, new RegExp(`\\b(?:section 63|section 65b|certificate under|${ELECTRONIC_PRECEDENT})\\b`, "i")),
      "BSA_SECTION_63_CHALLENGE_RECOMMENDED", "warning",
      `Prosecution electronic logs should be challenged for want of mandatory certificate under Section 63 BSA, 2023 (${ELECTRONIC_PRECEDENT} v. Kailash Kushanrao Gorantyal)`),
  ];
}

// A statutory reference: the section mark, the number and an optional act name, ending at punctuation, the end of
// the text or before one of the words that follow a reference.
const REFERENCE =
  /\b(section|sec\.?|s\.)\s*(\d+[a-z]*(?:\([^)]*\))?)(?:\s+(?:of\s+)?(?:the\s+)?([a-z .&-]{2,46}?))?(?=[,.;:)\]]|$|\s+(?:and|read|of|under|for|with|is|was|has|shall|the|a)\b)/gi;

export const sectionKey = (section: string) =>
  section.trim().replace(/^(?:s\.|sec\.|section|sec)/i, "").replace(/\s+/g, "").toUpperCase();
export const actKey = (act: string) => act.replace(/[^a-z]/gi, "").toUpperCase();

export function extractReferences(html: string): { raw: string; section: string; act: string }[] {
  return referencesOfText(diffText(html));
}

function referencesOfText(text: string): { raw: string; section: string; act: string }[] {
  const seen = new Set<string>();
  const found: { raw: string; section: string; act: string }[] = [];
  for (const match of text.matchAll(REFERENCE)) {
    const section = match[2];
    const act = (match[3] ?? "").trim();
    const key = `${sectionKey(section)}|${actKey(act)}`;
    if (seen.has(key)) continue;
    seen.add(key);
    found.push({ raw: match[0].trim(), section, act });
  }
  return found;
}

const nonBlank = (value: unknown) => typeof value === "string" && value.trim() !== "";

export function auditCitations(html: string, citations: CitationLike[] = []): CitationAuditEntry[] {
  return auditReferences(referencesOfText(diffText(html)), citations);
}

function auditReferences(references: { raw: string; section: string; act: string }[], citations: CitationLike[]): CitationAuditEntry[] {
  return references.map((reference) => {
    const section = sectionKey(reference.section);
    const act = actKey(reference.act);
    const matched = citations.find((citation) => {
      if (sectionKey(citation.section ?? "") !== section) return false;
      const other = actKey(citation.act ?? "");
      return !other || !act || other === act || other.includes(act) || act.includes(other);
    });
    const base = { raw: reference.raw, section: reference.section, act: reference.act };
    if (!matched) return { ...base, status: "unverified", message: "Not found in matter citations." };
    if (matched.status === "repealed" && !nonBlank(matched.equivalent)) {
      return { ...base, status: "transition-warning", message: "Old-code provision needs an active-code transition mapping.", matched };
    }
    const sourced = [matched.documentId, matched.sourceReference, matched.url, matched.sourceUrl].some(nonBlank);
    const verified = matched.status === "verified" || matched.verificationStatus === "verified" || matched.verified === true;
    if (sourced && verified) {
      return { ...base, status: "source-backed", message: "Matched to a verified matter citation and source reference.", matched };
    }
    const message = sourced
      ? "A source reference is attached, but the legal proposition is not verified."
      : "Matched in the matter, but no verified source is attached.";
    return { ...base, status: "mapped", message, matched };
  });
}

/** The quality audit of a draft for its document type: the warnings in check order and the section coverage. */
export function auditDraftQuality(html: string, type: string, options: AuditOptions = {}): QualityReport {
  const text = checkText(html);
  const definition = catalogueEntry(type);
  const placeholders = placeholdersOf(text);
  // The references are read from the same text, with non-breaking spaces as spaces (one pass over a long draft).
  const referenceText = text.includes("&nbsp;") ? checkText(text.replace(/&nbsp;/g, " ")) : text;
  const citationAudit = auditReferences(referencesOfText(referenceText), options.citations ?? []);
  const warnings: DraftWarning[] = [];
  const add = (code: string, severity: Severity, message: string) => warnings.push({ code, severity, message });

  if (!text) add("EMPTY_DRAFT", "error", "Draft is empty.");
  if (placeholders.length) add("UNRESOLVED_PLACEHOLDERS", "error", `${placeholders.length} unresolved placeholder(s) remain.`);
  if (has(text, /\bstate and federal courts\b|\battorneys['’] fees\b|\$\d|\bpunitive damages\b/i)) {
    add("NON_INDIAN_DEFAULT", "error", "Draft contains US-specific court, currency or remedy terminology.");
  }
  if (has(text, /\b(?:next steps for you|would you like me to|counsel's note for the client|as an ai language model)\b/i)) {
    add("AI_CONVERSATIONAL_RESIDUE", "error",
      "Conversational AI residue detected in draft text. Strip out advisory and follow-up prompts before court filing.");
  }
  if (has(text, /\b(?:(?:as per|see|refer(?:ring)?(?: to)?) )?document \d+ (?:(?:provided|uploaded|available|attached) )?in the matter(?: file)?\b/i)) {
    add("INTERNAL_CONTEXT_LABEL", "error",
      'Internal context label ("Document N") leaked into draft text. Replace with formal Annexure references.');
  }
  const bnss = distinct(
    [...text.matchAll(/\bsection\s+(\d+)(?:\s*\(\d+\))?\s+(?:of\s+the\s+)?(?:bnss|bharatiya nagarik suraksha sanhita)\b/gi)]
      .map((m) => m[1])
      .filter((n) => !BNSS_WHITELIST.has(n)),
  );
  if (bnss.length) {
    add("UNVERIFIED_BNSS_SECTION", "warning", `BNSS section(s) ${bnss.join(", ")} cited but not in vetted whitelist. Verify accuracy with counsel before filing.`);
  }
  const incidentDated = (options.dateLedger ?? []).some((entry) => entry.type === "incident-date");
  if (type === "bail_application" && !nonBlank(options.offenceDate) && !incidentDated) {
    add("CRIMINAL_TRANSITION_UNRESOLVED", "error", "The relevant criminal-law date is not source-grounded; CrPC/BNSS applicability must be resolved.");
  }
  const anticipatory = isAnticipatory(text, type, options);
  if (anticipatory && !has(text, /\b(?:synopsis|list of dates|chronology)\b/i)) {
    add("LIST_OF_DATES_RECOMMENDED", "warning", "A Synopsis and List of Dates is standard practice for District and High Court registry filings.");
  }
  if (definition?.verification && !has(text, /\bverification\b/i)) add("MISSING_VERIFICATION", "error", "Verification section was not detected.");
  if (has(text, /\btrue and correct to my personal knowledge and belief,?\s+based on (?:the )?records\b[^.]{0,120}?\blegal advice\b/i)) {
    add("MIXED_VERIFICATION_SOURCES", "error",
      "Verification combines personal knowledge, records, and legal advice. Allocate paragraph ranges by source of knowledge.");
  }
  if ((type === "plaint" || type === "writ_petition") && !has(text, /\bjurisdiction\b/i)) {
    add("MISSING_JURISDICTION", "error", "Jurisdiction pleading was not detected.");
  }
  if ((type === "plaint" || type === "consumer_complaint") && !has(text, /\blimitation\b/i)) {
    add("MISSING_LIMITATION", "warning", "Limitation pleading was not detected.");
  }
  if (options.grounded) {
    const ledger = new Set((options.dateLedger ?? []).map((entry) => normaliseDate(entry.value ?? "") ?? normaliseDate(entry.raw ?? "")));
    const dated = /(?:\bplace:.*?\bdate:|\bverified at\b|\bdated this\b)[^0-9]{0,80}?(\d{1,2}[./-]\d{1,2}[./-](?:19|20)\d{2})\b/gi;
    for (const date of distinct([...text.matchAll(dated)].map((m) => m[1]))) {
      if (!ledger.has(normaliseDate(date))) add("UNSOURCED_FILING_DATE", "error", `Filing or verification date ${date} is not present in the source date ledger.`);
    }
  }
  if (options.annexureManifest) {
    const cited = distinct([...text.matchAll(/\bannexure\s+([a-z]+-?\d*)\b/gi)].map((m) => m[1].toUpperCase()));
    if (cited.length && options.annexureManifest.length === 0) {
      add("UNVERIFIED_ANNEXURES", "error", "The draft cites annexures, but no attached-source annexure manifest is available.");
    } else if (cited.length) {
      const labels = new Set(options.annexureManifest.flatMap((label) => {
        const upper = label.trim().toUpperCase();
        return [upper, upper.replace(/^ANNEXURE\s+/, "")];
      }));
      const missing = cited.filter((label) => !labels.has(label));
      if (missing.length) add("MISSING_ANNEXURES", "error", `Referenced annexure(s) are not attached: ${missing.join(", ")}.`);
    }
  }
  if (has(text, /\baadha?ar\b\s*(?:no\.?|number)?\s*[:#-]?\s*\d{4}[ -]?\d{4}[ -]?\d{4}\b/i)) {
    add("UNMASKED_AADHAAR", "error", "A full Aadhaar number is exposed. Use a masked identifier and a confidential annexure where required.");
  }
  if (has(text, /\b[A-Z]{5}\d{4}[A-Z]\b/)) add("UNMASKED_PAN", "error", "A full PAN is exposed in the draft.");
  if (has(text, /\b(?:aws|cloud) account id\s*[:#-]?\s*\d{10,12}\b/i)) {
    add("CLOUD_ACCOUNT_IDENTIFIER", "error", "A cloud account identifier is exposed. Mask it unless disclosure is necessary and authorised.");
  }
  if (anticipatory) {
    for (const check of anticipatoryChecks(options)) {
      const warning = check(text);
      if (warning) warnings.push(warning);
    }
  }
  const unverified = citationAudit.filter((entry) => entry.status === "unverified" || entry.status === "transition-warning").length;
  if (unverified) add("UNVERIFIED_CITATIONS", "error", `${unverified} statutory citation(s) are not verified against the matter citation set.`);
  const mapped = citationAudit.filter((entry) => entry.status === "mapped").length;
  if (mapped) add("UNSOURCED_CITATIONS", "warning", `${mapped} citation(s) match the matter but do not have a source document or URL.`);

  const lower = text.toLowerCase();
  const sectionCoverage = (definition?.sections ?? []).map((section) => {
    const wanted = section.toLowerCase();
    const found = lower.includes(wanted) || wanted.split(/\s+/).some((word) => word.length > 7 && lower.includes(word));
    return { section, found };
  });
  const completeness = sectionCoverage.length
    ? Math.round((sectionCoverage.filter((s) => s.found).length * 100) / sectionCoverage.length)
    : 100;
  const blockingWarnings = warnings.filter((warning) => warning.severity === "error");
  return {
    registryVersion: definition?.version ?? null,
    ready: blockingWarnings.length === 0,
    warnings,
    blockingWarnings,
    placeholders,
    citationAudit,
    sectionCoverage,
    completeness,
  };
}

export interface Readiness {
  definition: ReturnType<typeof catalogueEntry>;
  fields: { field: string; present: boolean }[];
  sections: { section: string; present: boolean }[];
  completeness: number;
  ready: boolean;
}

export function draftReadiness(html: string, type: string, matter: Record<string, unknown> | null | undefined): Readiness {
  const definition = catalogueEntry(type);
  if (!definition) return { definition: null, fields: [], sections: [], completeness: 0, ready: false };
  const lower = checkText(html).toLowerCase();
  const fields = definition.materialFields.map((field) => ({ field, present: fieldPresent(matter, field) }));
  const sections = definition.sections.map((section) => {
    const wanted = section.toLowerCase();
    const present = lower.includes(wanted) || wanted.split(/\W+/).some((word) => word.length > 6 && lower.includes(word));
    return { section, present };
  });
  const items = fields.length + sections.length;
  const present = fields.filter((f) => f.present).length + sections.filter((s) => s.present).length;
  return {
    definition,
    fields,
    sections,
    completeness: items ? Math.round((present * 100) / items) : 100,
    ready: fields.every((f) => f.present),
  };
}

export const DIFF_WORD_LIMIT = 1200;
export interface DiffPart {
  type: "equal" | "added" | "removed";
  text: string;
}

/** The words of the saved version `a` against the working copy `b`, over a longest common subsequence. */
export function wordDiff(a: string, b: string): DiffPart[] {
  const split = (html: string) => {
    const text = diffText(html);
    return text ? text.split(/\s+/).slice(0, DIFF_WORD_LIMIT) : [];
  };
  const left = split(a);
  const right = split(b);
  const width = right.length + 1;
  const table = new Uint16Array((left.length + 1) * width);
  for (let i = left.length - 1; i >= 0; i -= 1) {
    for (let j = right.length - 1; j >= 0; j -= 1) {
      table[i * width + j] =
        left[i] === right[j] ? table[(i + 1) * width + j + 1] + 1 : Math.max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  const parts: DiffPart[] = [];
  const push = (type: DiffPart["type"], word: string) => {
    const last = parts[parts.length - 1];
    if (last?.type === type) last.text += ` ${word}`;
    else parts.push({ type, text: word });
  };
  let i = 0;
  let j = 0;
  while (i < left.length || j < right.length) {
    if (i < left.length && j < right.length && left[i] === right[j]) {
      push("equal", left[i]);
      i += 1;
      j += 1;
    } else if (j < right.length && (i >= left.length || table[i * width + j + 1] >= table[(i + 1) * width + j])) {
      push("added", right[j]);
      j += 1;
    } else {
      push("removed", left[i]);
      i += 1;
    }
  }
  return parts;
}

/** The members of a matter the checks read; the workspace lacks the offence date, which then reads as absent. */
export type MatterLike = Record<string, unknown> | null | undefined;

const offenceDateOf = (matter: MatterLike) => (typeof matter?.offenceDate === "string" ? matter.offenceDate : null);

/** The editor's "Local checks": the quality audit with the matter's offence date, its citations and no annexures. */
export function runLocalDraftChecks(html: string, type: string, matter: MatterLike, citations: CitationLike[]): QualityReport {
  return auditDraftQuality(html, type, { offenceDate: offenceDateOf(matter), citations, annexureManifest: [] });
}

export interface ReviewFinding {
  code: string;
  severity: "blocking" | "warning" | "info";
  message: string;
}

/** The findings submitted with a review: the saved version's audit, then each material field the matter lacks. */
export function reviewFindings(versionHtml: string, type: string, matter: MatterLike, citations: CitationLike[]): ReviewFinding[] {
  const audit = auditDraftQuality(versionHtml, type, { offenceDate: offenceDateOf(matter), citations });
  const findings: ReviewFinding[] = audit.warnings.map(({ code, severity, message }) => ({
    code,
    severity: severity === "error" ? "blocking" : severity === "warning" ? "warning" : "info",
    message,
  }));
  for (const field of catalogueEntry(type)?.materialFields ?? []) {
    if (!fieldPresent(matter, field)) {
      findings.push({ code: `MISSING_${field.toUpperCase()}`, severity: "warning", message: `${fieldLabel(field)} is not present.` });
    }
  }
  return findings;
}

export interface ReviewComputation {
  citationAudit: CitationAuditEntry[];
  differences: DiffPart[];
  findings: ReviewFinding[];
  qualityAudit: QualityReport;
  readiness: Readiness;
}

/** What the review panel shows for the working copy against the selected saved version (none: an empty base). */
export function computeReview(
  citations: CitationLike[],
  workingHtml: string,
  type: string,
  matter: MatterLike,
  version: { content: string } | null,
): ReviewComputation {
  const qualityAudit = auditDraftQuality(workingHtml, type, { offenceDate: offenceDateOf(matter), citations });
  return {
    citationAudit: qualityAudit.citationAudit,
    differences: version ? wordDiff(version.content, workingHtml) : [],
    findings: version ? reviewFindings(version.content, type, matter, citations) : [],
    qualityAudit,
    readiness: draftReadiness(workingHtml, type, matter),
  };
}
