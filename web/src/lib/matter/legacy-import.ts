// The legacy matter import: the earlier edition kept one matter per workspace in "matter.json". At start-up, while
// the workspace has no matters, the host reads that file and keeps a verified backup of it; this module maps its
// content into one "legacyMatterImport" command, and only after the command succeeds asks the host to remove the file.
//
// The mapping sends nothing that it would have to make up: a record whose required text the file lacks is left
// out and named in the notice (the backup keeps the whole file), and links to a left-out record become null.
import { textOf } from "../desktop-bridge";
import { isRevisionConflict, toRepositoryFailure } from "./repository";
import { sanitizeDraftHtml } from "../drafting/sanitize";
import type { LegacyImportPayload, LegacyMatterPort } from "./legacy-port";

/** A record the mapping did not send: its list in the payload, its position in the file's list (from 0), its id and
 * the member it lacked. */
export interface LeftOutRecord {
  list: string;
  index: number;
  id: string;
  field: string;
}

export interface LegacyImportMapping {
  payload: LegacyImportPayload;
  leftOut: LeftOutRecord[];
}

export const LEGACY_FILE_NAME = "matter.json";
export const LEGACY_BACKUP_FOLDER = ".tessaron/legacy-import";
export const NO_LEGACY_MATTER = "The file holds no matter";

const MATTER_STATUSES = ["Active", "Pending", "Disposed"];
const OUTCOMES = ["Won", "Lost", "Settled", "Withdrawn", "None"];
const CITATION_STATUSES = ["active", "transitional", "repealed", "unverified", "mapping-suggested", "verified", "rejected"];
const DEADLINE_TYPES = ["hearing", "limitation", "filing", "other"];
const TASK_STATUSES = ["pending", "in-progress", "completed"];
const PARTY_ROLES = ["Petitioner", "Respondent", "Accused", "Complainant", "Other"];
const ADMISSIBILITY = ["unmarked", "marked", "proved", "objected"];
const ENTRY_TYPES = ["Time", "Expense", "FlatFee"];
const BILLING_STATUSES = ["Unbilled", "Billed", "Paid"];
const INVOICE_STATUSES = ["Draft", "Sent", "Paid", "Overdue"];

const MIME_TYPES: Record<string, string> = {
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  doc: "application/msword",
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  rtf: "application/rtf",
  html: "text/html",
  htm: "text/html",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  tif: "image/tiff",
  tiff: "image/tiff",
};

type Source = Record<string, unknown>;

/** What a record lacks that the workstation requires. */
class Lacking {
  constructor(readonly field: string) {}
}
const lacks = (field: string) => new Lacking(field);

const isObject = (value: unknown): value is Source => typeof value === "object" && value !== null && !Array.isArray(value);

/** The first of the keys whose value is a text (a finite number counts as its decimal text). */
function textAt(source: Source, ...keys: string[]): string | undefined {
  for (const key of keys) {
    const value = source[key];
    if (typeof value === "string") return value;
    if (typeof value === "number" && Number.isFinite(value)) return String(value);
  }
  return undefined;
}

/** A text that holds something besides white space, else none: a required text the file leaves blank is missing. */
function requiredText(source: Source, ...keys: string[]): string | undefined {
  const value = textAt(source, ...keys);
  return value !== undefined && value.trim() ? value : undefined;
}

const oneOf = (value: string | undefined, allowed: string[], fallback: string) =>
  value !== undefined && allowed.includes(value) ? value : fallback;

function numberAt(source: Source, ...keys: string[]): number {
  for (const key of keys) {
    const value = source[key];
    if (typeof value === "number" && Number.isFinite(value)) return value;
    if (typeof value === "string" && value.trim() && Number.isFinite(Number(value))) return Number(value);
  }
  return 0;
}

const booleanAt = (source: Source, ...keys: string[]) => keys.some((key) => source[key] === true);

/** The elements of the first key that holds an array. */
function listAt(source: Source, ...keys: string[]): unknown[] {
  for (const key of keys) if (Array.isArray(source[key])) return source[key] as unknown[];
  return [];
}

const orNull = <T>(value: T | undefined): T | null => (value === undefined ? null : value);

function mimeTypeOf(name: string): string {
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  return MIME_TYPES[extension] ?? "application/octet-stream";
}

/**
 * Maps the parsed content of a legacy matter file into the payload of one "legacyMatterImport" command. Throws
 * NO_LEGACY_MATTER when the content is not an object. `newId` makes the ids of records that have none.
 */
export function buildLegacyImportPayload(
  content: unknown,
  newId: (prefix: string) => string = (prefix) => `${prefix}-${crypto.randomUUID()}`,
): LegacyImportMapping {
  if (!isObject(content)) throw new Error(NO_LEGACY_MATTER);
  const leftOut: LeftOutRecord[] = [];
  const idOf = (source: Source, prefix: string) => requiredText(source, "id") ?? newId(prefix);

  /** Maps each element of a list (one that is not an object counts as empty); a record that `map` answers with
   * `lacks(field)` is left out. */
  function mapList<T>(list: string, items: unknown[], prefix: string, map: (item: Source, id: string) => T | Lacking): T[] {
    const mapped: T[] = [];
    items.forEach((item, index) => {
      const source = isObject(item) ? item : {};
      const id = idOf(source, prefix);
      const result = map(source, id);
      if (result instanceof Lacking) leftOut.push({ list, index, id, field: result.field });
      else mapped.push(result);
    });
    return mapped;
  }

  const paths = new Set<string>();
  const documents = mapList("documents", listAt(content, "files", "documents"), "doc", (d, id) => {
    const name = textAt(d, "name");
    const path = requiredText(d, "path") ?? (name?.trim() ? name : undefined);
    if (path === undefined) return lacks("path");
    if (paths.has(path)) return lacks("path");
    paths.add(path);
    const documentName = name?.trim() ? name : "Untitled document";
    const size = d.size;
    return {
      id,
      path,
      name: documentName,
      sizeBytes: typeof size === "number" && Number.isSafeInteger(size) && size >= 0 ? size : 0,
      fingerprint: requiredText(d, "fingerprint") ?? `legacy:${path}`,
      mimeType: requiredText(d, "mimeType", "type") ?? mimeTypeOf(documentName),
      needsOcr: booleanAt(d, "needsOcr"),
      kind: requiredText(d, "kind") ?? "source",
      versionId: orNull(textAt(d, "versionId")),
      sourceId: orNull(textAt(d, "sourceId")),
      sourceSnapshotId: orNull(textAt(d, "sourceSnapshotId")),
      contentHash: orNull(textAt(d, "contentHash")),
      createdAt: orNull(textAt(d, "addedAt")),
    };
  });
  const documentIds = new Set(documents.map((d) => d.id));
  const snapshotIds = new Set(documents.map((d) => d.sourceSnapshotId).filter((s): s is string => s !== null));
  const importedDocument = (source: Source) => {
    const id = textAt(source, "documentId", "document_id");
    return id !== undefined && documentIds.has(id) ? id : null;
  };

  const chronology = mapList("chronology", listAt(content, "chronology", "timeline"), "chrono", (c, id) => {
    const date = requiredText(c, "date", "eventDate", "event_date");
    if (date === undefined) return lacks("date");
    const event = requiredText(c, "event", "eventDescription", "event_description");
    if (event === undefined) return lacks("event");
    return {
      id,
      documentId: importedDocument(c),
      date,
      event,
      sourceReference: requiredText(c, "sourceReference", "source_reference", "source") ?? LEGACY_FILE_NAME,
    };
  });

  const citations = mapList("citations", listAt(content, "citations"), "cite", (c, id) => {
    const section = requiredText(c, "section");
    if (section === undefined) return lacks("section");
    const act = requiredText(c, "act");
    if (act === undefined) return lacks("act");
    const snapshot = textAt(c, "sourceSnapshotId", "source_snapshot_id");
    return {
      id,
      documentId: importedDocument(c),
      sourceSnapshotId: snapshot !== undefined && snapshotIds.has(snapshot) ? snapshot : null,
      section,
      act,
      status: oneOf(textAt(c, "status"), CITATION_STATUSES, "active"),
      equivalent: textAt(c, "equivalent") ?? "",
      changeNote: textAt(c, "changeNote", "change_note") ?? "",
      sourceReference: textAt(c, "sourceReference", "source_reference", "source") ?? "",
    };
  });

  const deadlines = mapList("deadlines", listAt(content, "deadlines"), "deadline", (d, id) => {
    const label = requiredText(d, "label");
    if (label === undefined) return lacks("label");
    const date = requiredText(d, "date", "deadlineDate", "deadline_date");
    if (date === undefined) return lacks("date");
    return {
      id,
      label,
      date,
      deadlineType: oneOf(textAt(d, "deadlineType", "deadline_type", "type"), DEADLINE_TYPES, "other"),
      notified: booleanAt(d, "notified"),
    };
  });

  const researchNotes = mapList("researchNotes", listAt(content, "pinnedResearch", "researchNotes", "research_notes"), "note", (n, id) => {
    const text = requiredText(n, "content");
    if (text === undefined) return lacks("content");
    const citationsKey = ["citationsJson", "citations_json", "citations"].find((key) => n[key] !== undefined);
    const noteCitations = citationsKey !== undefined && Array.isArray(n[citationsKey]) ? n[citationsKey] : [];
    return {
      id,
      content: text,
      citations: noteCitations,
      source: requiredText(n, "source") ?? "Manual Note",
      createdAt: orNull(textAt(n, "createdAt", "created_at")),
    };
  });

  const tasks = mapList("tasks", listAt(content, "workflowTasks", "tasks"), "task", (t, id) => ({
    id,
    phase: requiredText(t, "phase") ?? "General",
    title: requiredText(t, "title") ?? "Untitled task",
    description: textAt(t, "description") ?? "",
    status: oneOf(textAt(t, "status"), TASK_STATUSES, "pending"),
    isActive: booleanAt(t, "isActive", "is_active", "active"),
  }));

  const draftHistory = mapList("draftHistory", listAt(content, "draftVersions", "draftHistory", "draft_versions"), "draft", (v, id) => ({
    id,
    title: requiredText(v, "title") ?? "Untitled Draft",
    content: sanitizeDraftHtml(textAt(v, "content") ?? ""),
    contentFormat: textAt(v, "contentFormat", "content_format") ?? "html",
    contentHash: orNull(textAt(v, "contentHash", "content_hash")),
    metadata: isObject(v.metadata) ? v.metadata : {},
    createdBy: orNull(textAt(v, "createdBy", "created_by")),
    savedAt: orNull(textAt(v, "savedAt", "saved_at")),
  }));

  const parties = mapList("parties", listAt(content, "parties"), "party", (p, id) => ({
    id,
    name: requiredText(p, "name") ?? "Unnamed party",
    role: oneOf(textAt(p, "role"), PARTY_ROLES, "Other"),
    contactInfo: textAt(p, "contactInfo", "contact_info") ?? "",
  }));

  const witnesses = mapList("witnesses", listAt(content, "witnesses"), "witness", (w, id) => {
    const score = w.credibilityScore ?? w.credibility_score;
    return {
      id,
      name: requiredText(w, "name") ?? "Unnamed witness",
      associatedPartyId: orNull(textAt(w, "associatedPartyId", "associated_party_id")),
      testimonySummary: textAt(w, "testimonySummary", "testimony_summary") ?? "",
      credibilityScore: Number.isInteger(score) ? (score as number) : null,
    };
  });

  const evidence = mapList("evidence", listAt(content, "evidence"), "evidence", (e, id) => {
    const documentId = textAt(e, "documentId", "document_id");
    if (documentId === undefined || !documentIds.has(documentId)) return lacks("documentId");
    const description = requiredText(e, "description");
    if (description === undefined) return lacks("description");
    return {
      id,
      documentId,
      exhibitNumber: textAt(e, "exhibitNumber", "exhibit_number") ?? "",
      description,
      admissibilityStatus: oneOf(textAt(e, "admissibilityStatus", "admissibility_status"), ADMISSIBILITY, "unmarked"),
    };
  });

  const billingEntries = mapList("billingEntries", listAt(content, "billingEntries", "billing_entries"), "billing", (b, id) => {
    const description = requiredText(b, "description");
    if (description === undefined) return lacks("description");
    const entryDate = requiredText(b, "entryDate", "entry_date");
    if (entryDate === undefined) return lacks("entryDate");
    return {
      id,
      description,
      entryType: oneOf(textAt(b, "entryType", "entry_type"), ENTRY_TYPES, "Time"),
      quantity: numberAt(b, "quantity"),
      rate: numberAt(b, "rate"),
      totalAmount: numberAt(b, "totalAmount", "total_amount"),
      entryDate,
      status: oneOf(textAt(b, "status"), BILLING_STATUSES, "Unbilled"),
      createdAt: orNull(textAt(b, "createdAt", "created_at")),
    };
  });

  const invoices = mapList("invoices", listAt(content, "invoices"), "invoice", (i, id) => {
    const invoiceNumber = requiredText(i, "invoiceNumber", "invoice_number");
    if (invoiceNumber === undefined) return lacks("invoiceNumber");
    const issueDate = requiredText(i, "issueDate", "issue_date");
    if (issueDate === undefined) return lacks("issueDate");
    const dueDate = requiredText(i, "dueDate", "due_date");
    if (dueDate === undefined) return lacks("dueDate");
    return {
      id,
      invoiceNumber,
      issueDate,
      dueDate,
      taxRate: numberAt(i, "taxRate", "tax_rate"),
      discount: numberAt(i, "discount"),
      totalBilled: numberAt(i, "totalBilled", "total_billed"),
      status: oneOf(textAt(i, "status"), INVOICE_STATUSES, "Draft"),
      createdAt: orNull(textAt(i, "createdAt", "created_at")),
    };
  });

  const briefSource = [content.matterBrief, content.matter_brief, content.brief].find(isObject);
  const matterBrief = briefSource
    ? {
        summary: textAt(briefSource, "summary") ?? "",
        currentStatus: textAt(briefSource, "currentStatus", "current_status") ?? "",
        activeRisks: listAt(briefSource, "activeRisks", "active_risks"),
        openQuestions: listAt(briefSource, "openQuestions", "open_questions"),
        researchSummary: textAt(briefSource, "researchSummary", "research_summary") ?? "",
        updatedAt: orNull(textAt(briefSource, "updatedAt", "updated_at")),
      }
    : null;

  const payload: LegacyImportPayload = {
    type: "legacyMatterImport",
    id: idOf(content, "matter"),
    name: requiredText(content, "name")?.trim() ?? "Untitled Matter",
    clientId: orNull(textAt(content, "clientId")),
    clientName: textAt(content, "clientName", "client") ?? "",
    court: textAt(content, "court") ?? "",
    caseNumber: textAt(content, "caseNumber") ?? "",
    category: requiredText(content, "category", "type") ?? "General",
    status: oneOf(textAt(content, "status"), MATTER_STATUSES, "Active"),
    outcome: oneOf(textAt(content, "outcome"), OUTCOMES, "None"),
    opposingCounsel: textAt(content, "opposingCounsel") ?? "",
    judgeNotes: textAt(content, "judgeNotes") ?? "",
    createdAt: orNull(textAt(content, "createdAt")),
    documents,
    chronology,
    citations,
    deadlines,
    researchNotes,
    tasks,
    draftArtefactId: orNull(textAt(content, "draftArtefactId")),
    draftHistory,
    parties,
    witnesses,
    evidence,
    billingEntries,
    invoices,
    matterBrief,
  };
  return { payload, leftOut };
}

/** The most left-out records a notice names one by one. */
const NAMED_LEFT_OUT = 5;

/** "chronology #2 (chrono-2) without date" for each left-out record, joined by "; ", the sixth on as "and n more". */
export function leftOutText(leftOut: LeftOutRecord[]): string {
  const named = leftOut.slice(0, NAMED_LEFT_OUT).map((r) => `${r.list} #${r.index + 1} (${r.id}) without ${r.field}`);
  const more = leftOut.length - named.length;
  return named.join("; ") + (more > 0 ? `; and ${more} more` : "");
}

export function legacyBackupPath(sourceHash: string): string {
  return `${LEGACY_BACKUP_FOLDER}/matter-${sourceHash}.json`;
}

/** The notice after an import: the matter, what was left out, and where the whole file is kept. */
export function legacyImportedText(name: string, leftOut: LeftOutRecord[], sourceHash: string): string {
  const kept = `The whole file is kept in ${legacyBackupPath(sourceHash)}.`;
  if (!leftOut.length) return `Imported "${name}" from ${LEGACY_FILE_NAME}. ${kept}`;
  const count = leftOut.length === 1 ? "1 record" : `${leftOut.length} records`;
  return `Imported "${name}" from ${LEGACY_FILE_NAME}. Left out ${count} the workstation cannot hold: ${leftOutText(leftOut)}. ${kept}`;
}

/** The notice of a refused import; the record a refusal names is given as "<list> #<position> (<id>)". */
export function legacyImportFailedText(message: string, record?: { list: string; index: number; id: string } | null): string {
  const where = record ? ` (${record.list} #${record.index + 1}, ${record.id})` : "";
  return `The matter in ${LEGACY_FILE_NAME} could not be imported: ${message}${where}. ${LEGACY_FILE_NAME} is kept and the import is tried again at the next start.`;
}

/** How long the import's notices stay: they name records and a file, which takes longer to read than a toast's 3 s. */
export const LEGACY_NOTICE_MS = 15_000;

export type LegacyNotify = (message: string, type: "success" | "error" | "info", durationMs: number) => void;

/** The banner while a workspace holds a matter.json that is not imported. */
export const LEGACY_PENDING_TEXT = `This case folder still holds ${LEGACY_FILE_NAME} from the earlier edition; its matter has not been imported.`;

/** How often an import that another window's write overtook is sent again. */
const LEGACY_IMPORT_ATTEMPTS = 3;

/** What became of a workspace's legacy matter file: its matter arrived (here or from another window), there is no
 * file, or the file is kept without its matter imported. */
export type LegacyImportOutcome = "imported" | "absent" | "kept";

// The import under way for each workspace folder: a second load of the same workspace meanwhile waits for it
// instead of reading the file again and sending a second command for the same matter.
const running = new Map<string, Promise<LegacyImportOutcome>>();

/**
 * Imports the workspace's legacy matter file, when it has one: prepare (the host keeps a verified backup), map, one
 * command, and only after its success the removal of the file. An import that another window's write overtook goes
 * again at the fresh revision while the file is still the one read. Every other failure is told and leaves the file
 * in place, so the import is tried again at the next start while the workspace has no matters, or when asked.
 */
export function importLegacyMatter(
  services: { workspacePath: string; legacy: LegacyMatterPort },
  notify: LegacyNotify,
): Promise<LegacyImportOutcome> {
  const held = running.get(services.workspacePath);
  if (held) return held;
  const run = importOnce(services.legacy, notify).finally(() => running.delete(services.workspacePath));
  running.set(services.workspacePath, run);
  return run;
}

/** Whether the workspace holds a legacy matter file that can be read (a workspace with matters is not imported into
 * at start-up, so this is how the window learns that one is waiting). */
export async function legacyMatterPending(legacy: LegacyMatterPort): Promise<boolean> {
  return legacy.prepare().then(
    (snapshot) => snapshot !== null,
    () => false,
  );
}

async function importOnce(legacy: LegacyMatterPort, notify: LegacyNotify): Promise<LegacyImportOutcome> {
  let snapshot;
  try {
    snapshot = await legacy.prepare();
  } catch (failure) {
    notify(legacyImportFailedText(textOf(failure)), "error", LEGACY_NOTICE_MS);
    return "kept";
  }
  if (!snapshot) return "absent";
  let mapping: LegacyImportMapping;
  try {
    mapping = buildLegacyImportPayload(snapshot.jsonData);
  } catch (failure) {
    notify(legacyImportFailedText(textOf(failure)), "error", LEGACY_NOTICE_MS);
    return "kept";
  }
  notify(`Importing the matter from ${LEGACY_FILE_NAME}…`, "info", LEGACY_NOTICE_MS);
  for (let attempt = 1; ; attempt++) {
    try {
      await legacy.importMatter(mapping.payload);
      break;
    } catch (rejection) {
      const failure = toRepositoryFailure(rejection);
      if (isRevisionConflict(failure) && attempt < LEGACY_IMPORT_ATTEMPTS) {
        // The services took the fresh revision; the file decides whether to go again.
        const again = await legacy.prepare().catch(() => undefined);
        if (again === null) return "imported"; // another window imported it and removed the file
        if (again?.sourceHash === snapshot.sourceHash) continue;
      }
      notify(legacyImportFailedText(failure.message, failure.record), "error", LEGACY_NOTICE_MS);
      return "kept";
    }
  }
  const name = mapping.payload.name;
  try {
    await legacy.finalize(snapshot.sourceHash);
  } catch (failure) {
    notify(`Imported "${name}", but ${LEGACY_FILE_NAME} could not be removed: ${textOf(failure)}`, "error", LEGACY_NOTICE_MS);
    return "imported";
  }
  notify(legacyImportedText(name, mapping.leftOut, snapshot.sourceHash), mapping.leftOut.length ? "info" : "success", LEGACY_NOTICE_MS);
  return "imported";
}
