// The document format of a draft and the header record of each format: their fields, labels and placeholders, the
// start values taken from the matter and the application settings, and the draft metadata they travel in.
export type DocumentFormat = "pleading" | "advisory" | "commentary" | "webinar";

export interface CourtHeader {
  courtName: string;
  caseNumber: string;
  petitioner: string;
  respondent: string;
  advocateName: string;
  advocateBar: string;
}
export interface AdvisoryHeader {
  subject: string;
  date: string;
  clients: string;
  preparedBy: string;
}
export interface CommentaryHeader {
  title: string;
  author: string;
  topic: string;
  date: string;
}
export interface WebinarHeader {
  title: string;
  host: string;
  audience: string;
  date: string;
}

export interface DocumentSettings {
  documentType: DocumentFormat;
  courtHeader: CourtHeader;
  advisoryHeader: AdvisoryHeader;
  commentaryHeader: CommentaryHeader;
  webinarHeader: WebinarHeader;
}

export type HeaderKey = "courtHeader" | "advisoryHeader" | "commentaryHeader" | "webinarHeader";

export interface FormatDescription {
  value: DocumentFormat;
  label: string;
  header: HeaderKey;
  fields: { name: string; label: string; placeholder: string }[];
}

export const DOCUMENT_FORMATS: FormatDescription[] = [
  {
    value: "pleading",
    label: "Court Pleading / Case Application",
    header: "courtHeader",
    fields: [
      { name: "courtName", label: "Court name", placeholder: "e.g. IN THE HIGH COURT OF DELHI" },
      { name: "caseNumber", label: "Case number", placeholder: "e.g. Crl. Misc. No. 1234/2024" },
      { name: "petitioner", label: "Petitioner or applicant", placeholder: "Full name" },
      { name: "respondent", label: "Respondent", placeholder: "e.g. State of Delhi through SHO" },
      { name: "advocateName", label: "Advocate name", placeholder: "Your name" },
      { name: "advocateBar", label: "Bar Council number", placeholder: "e.g. D/1234/2020" },
    ],
  },
  {
    value: "advisory",
    label: "Client Advisory Note / Newsletter",
    header: "advisoryHeader",
    fields: [
      { name: "subject", label: "Advisory subject", placeholder: "e.g. Compliance under BNS 2023" },
      { name: "date", label: "Date of advisory", placeholder: "e.g. 26 June 2026" },
      { name: "clients", label: "Target clients or industry", placeholder: "e.g. Corporate / IT Sector" },
      { name: "preparedBy", label: "Prepared by", placeholder: "Advocate / Law firm name" },
    ],
  },
  {
    value: "commentary",
    label: "Legal Commentary / Academic Article",
    header: "commentaryHeader",
    fields: [
      { name: "title", label: "Article title", placeholder: "e.g. The Shift from CrPC to BNSS" },
      { name: "author", label: "Author or contributor", placeholder: "Your name" },
      { name: "topic", label: "Commentary topic or subheading", placeholder: "e.g. Constitutional Law" },
      { name: "date", label: "Date", placeholder: "e.g. June 2026" },
    ],
  },
  {
    value: "webinar",
    label: "Webinar Outline / Presentation Agenda",
    header: "webinarHeader",
    fields: [
      { name: "title", label: "Webinar session title", placeholder: "e.g. Practical Guide to BNSS Procedure" },
      { name: "host", label: "Host or presenter", placeholder: "e.g. Adv. R. Mehra" },
      { name: "audience", label: "Target audience", placeholder: "e.g. Young Litigators / Corporate Counsels" },
      { name: "date", label: "Date and time", placeholder: "e.g. 28 June 2026, 4:00 PM IST" },
    ],
  },
];

export const formatDescription = (format: DocumentFormat) => DOCUMENT_FORMATS.find((f) => f.value === format) ?? DOCUMENT_FORMATS[0];

export const UNNAMED_COURT = `IN THE COURT OF ${"_".repeat(20)}`;

/** Today as two-digit day, full month name and year in Indian English ("05 March 2026"). */
export function todayText(now: Date = new Date()): string {
  return now.toLocaleDateString("en-IN", { day: "2-digit", month: "long", year: "numeric" });
}

/** What the start values and the refresh read of the matter (absent members read as absent). */
export interface SettingsSource {
  matter: { court?: string | null; caseNumber?: string | null; client?: string | null; opposingParty?: string | null } | null;
  lawyerName?: string | null;
  barEnrollment?: string | null;
}

const text = (value: string | null | undefined) => (typeof value === "string" ? value : "");

export function defaultDocumentSettings(source: SettingsSource, now: Date = new Date()): DocumentSettings {
  const today = todayText(now);
  const lawyer = text(source.lawyerName);
  return {
    documentType: "pleading",
    courtHeader: {
      courtName: text(source.matter?.court) || UNNAMED_COURT,
      caseNumber: text(source.matter?.caseNumber),
      petitioner: text(source.matter?.client),
      respondent: text(source.matter?.opposingParty),
      advocateName: lawyer,
      advocateBar: text(source.barEnrollment),
    },
    advisoryHeader: { subject: "", date: today, clients: "", preparedBy: lawyer },
    commentaryHeader: { title: "", author: lawyer, topic: "", date: today },
    webinarHeader: { title: "", host: lawyer, audience: "", date: today },
  };
}

/** The pleading fields and the three author fields refreshed: a present value replaces, an absent one keeps. */
export function refreshDocumentSettings(settings: DocumentSettings, source: SettingsSource): DocumentSettings {
  const pick = (value: string | null | undefined, kept: string) => (text(value).trim() ? text(value) : kept);
  const court = settings.courtHeader;
  const lawyer = source.lawyerName;
  return {
    ...settings,
    courtHeader: {
      courtName: pick(source.matter?.court, court.courtName),
      caseNumber: pick(source.matter?.caseNumber, court.caseNumber),
      petitioner: pick(source.matter?.client, court.petitioner),
      respondent: pick(source.matter?.opposingParty, court.respondent),
      advocateName: pick(lawyer, court.advocateName),
      advocateBar: pick(source.barEnrollment, court.advocateBar),
    },
    advisoryHeader: { ...settings.advisoryHeader, preparedBy: pick(lawyer, settings.advisoryHeader.preparedBy) },
    commentaryHeader: { ...settings.commentaryHeader, author: pick(lawyer, settings.commentaryHeader.author) },
    webinarHeader: { ...settings.webinarHeader, host: pick(lawyer, settings.webinarHeader.host) },
  };
}

/** Saved export settings of a draft's metadata laid over the defaults; members of the wrong kind are ignored. */
export function settingsFromMetadata(saved: unknown, defaults: DocumentSettings): DocumentSettings {
  if (!saved || typeof saved !== "object" || Array.isArray(saved)) return defaults;
  const record = saved as Record<string, unknown>;
  const merge = <T extends object>(base: T, value: unknown): T => {
    if (!value || typeof value !== "object" || Array.isArray(value)) return base;
    const out = { ...base } as Record<string, string>;
    for (const key of Object.keys(base)) {
      const member = (value as Record<string, unknown>)[key];
      if (typeof member === "string") out[key] = member;
    }
    return out as T;
  };
  const format = DOCUMENT_FORMATS.some((f) => f.value === record.documentType) ? (record.documentType as DocumentFormat) : defaults.documentType;
  return {
    documentType: format,
    courtHeader: merge(defaults.courtHeader, record.courtHeader),
    advisoryHeader: merge(defaults.advisoryHeader, record.advisoryHeader),
    commentaryHeader: merge(defaults.commentaryHeader, record.commentaryHeader),
    webinarHeader: merge(defaults.webinarHeader, record.webinarHeader),
  };
}
