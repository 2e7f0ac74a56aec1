// The matter integrity score: a quick local health check of one matter snapshot, a score from 0 to 100 and the
// findings behind it. A pure function: it reads only its argument and writes nothing.
import { daysBetween, parseCalendarDate, type CalendarDate } from "../calendar-date";

export type FindingStatus = "warning" | "info" | "success";

export interface Finding {
  status: FindingStatus;
  message: string;
}

export interface MatterHealth {
  score: number;
  audit: Finding[];
}

export interface IntegritySnapshot {
  [member: string]: unknown;
  name?: unknown;
  files?: unknown;
  chronology?: unknown;
  citations?: unknown;
  workflowTasks?: unknown;
  graph?: unknown;
}

type Item = Record<string, unknown>;

const listOf = (value: unknown): Item[] =>
  Array.isArray(value) ? value.filter((v): v is Item => typeof v === "object" && v !== null) : [];
const text = (value: unknown): string => (typeof value === "string" ? value : "");

const OLD_CODES = new Set(["IPC", "CRPC", "IEA", "INDIAN PENAL CODE", "CODE OF CRIMINAL PROCEDURE", "INDIAN EVIDENCE ACT"]);
const ELECTRONIC_WORDS = ["whatsapp", "chat", "email", "cctv", "recording", "screenshot", "electronic", "audio", "video", "call log"];
const GOVERNMENT_WORDS = ["union of india", "state of", "uoi", "government", "govt"];
const RANK: Record<FindingStatus, number> = { warning: 0, info: 1, success: 2 };
const LIMITATION_DAYS = 3 * 365.25;
const NOTICE_DAYS = 30;

const containsAny = (haystack: string, needles: readonly string[]) => needles.some((needle) => haystack.includes(needle));

/** The first 40 characters (code points) of a text. */
function head40(value: string): string {
  let out = "";
  let count = 0;
  for (const ch of value) {
    if (count === 40) break;
    out += ch;
    count += 1;
  }
  return out;
}

interface DatedEvent {
  text: string;
  date: CalendarDate;
}

/** The chronology entries whose date reads as a date, in list order, with their lower-cased event text. */
function datedEvents(chronology: Item[]): { lower: string; event: DatedEvent }[] {
  const out: { lower: string; event: DatedEvent }[] = [];
  for (const entry of chronology) {
    const date = parseCalendarDate(entry.date);
    if (date) out.push({ lower: text(entry.event).toLowerCase(), event: { text: entry.date as string, date } });
  }
  return out;
}

/** Whether `second` lies strictly before `first`. */
const earlier = (first: DatedEvent, second: DatedEvent) => daysBetween(first.date, second.date) < 0;

export function verifyMatterIntegrity(matter: IntegritySnapshot | null | undefined): MatterHealth {
  if (!matter || typeof matter !== "object") {
    return { score: 0, audit: [{ status: "warning", message: "No matter context loaded." }] };
  }
  const audit: Finding[] = [];
  const add = (status: FindingStatus, message: string) => audit.push({ status, message });
  const files = listOf(matter.files);
  const chronology = listOf(matter.chronology);
  const citations = listOf(matter.citations);
  const tasks = listOf(matter.workflowTasks);

  // 1. Citations that still name the old criminal codes.
  let citationScore = 0.5;
  if (citations.length === 0) {
    add("info", "No statutory citations referenced yet. Add applicable codes to the matter.");
  } else {
    let flagged = 0;
    for (const citation of citations) {
      const act = text(citation.act);
      if (!OLD_CODES.has(act.toUpperCase())) continue;
      if (citation.status !== "repealed" && text(citation.equivalent) !== "") continue;
      flagged += 1;
      add(
        "warning",
        `Repealed citation: ${text(citation.section)} of ${act} is active under old codes. Specify the BNS/BNSS transition equivalent.`,
      );
    }
    citationScore = 1 - flagged / citations.length;
    if (flagged === 0) add("success", "All referenced statutory codes have active transition acts mapped.");
  }

  // 2. Chronology entries grounded in a document or a reference.
  let groundingScore = 0;
  if (chronology.length === 0) {
    add("warning", "Timeline chronology is completely empty. Extract dates from documents to build the timeline.");
  } else {
    const documentKeys = new Set<string>();
    for (const file of files) {
      const id = text(file.id);
      const path = text(file.path);
      if (id) documentKeys.add(id);
      if (path) documentKeys.add(path);
    }
    let ungrounded = 0;
    for (const entry of chronology) {
      const documentId = text(entry.documentId);
      const grounded = (documentId !== "" && documentKeys.has(documentId)) || text(entry.sourceReference).trim() !== "";
      if (grounded) continue;
      ungrounded += 1;
      add("warning", `Ungrounded event: timeline entry "${head40(text(entry.event))}..." is missing a verified source document or reference.`);
    }
    groundingScore = 1 - ungrounded / chronology.length;
    if (ungrounded === 0) add("success", "Case chronology timeline is fully mapped with source references.");
  }

  const dated = datedEvents(chronology);

  // 3. Dates that contradict each other.
  let temporalScore = 1;
  if (chronology.length >= 2) {
    let fir: DatedEvent | null = null;
    let arrest: DatedEvent | null = null;
    let bail: DatedEvent | null = null;
    let chargeSheet: DatedEvent | null = null;
    for (const { lower, event } of dated) {
      if (lower.includes("fir") || lower.includes("first information report")) fir = event;
      if (containsAny(lower, ["arrest", "detained", "custody"])) arrest = event;
      if (containsAny(lower, ["bail application", "applied for bail", "filed bail"])) bail = event;
      if (containsAny(lower, ["charge sheet", "chargesheet", "police report"])) chargeSheet = event;
    }
    let checks = 0;
    let failures = 0;
    if (fir && arrest) {
      checks += 1;
      if (earlier(fir, arrest)) {
        failures += 1;
        add("warning", `Temporal contradiction: Arrest date (${arrest.text}) is recorded prior to the FIR registration date (${fir.text}).`);
      }
    }
    if (arrest && bail) {
      checks += 1;
      if (earlier(arrest, bail)) {
        failures += 1;
        add("warning", `Temporal contradiction: Bail application is listed on ${bail.text}, prior to the arrest date (${arrest.text}).`);
      }
    }
    if (fir && chargeSheet) {
      checks += 1;
      if (earlier(fir, chargeSheet)) {
        failures += 1;
        add(
          "warning",
          `Temporal contradiction: Police charge sheet is recorded on ${chargeSheet.text}, prior to the FIR registration date (${fir.text}).`,
        );
      }
    }
    if (checks > 0) temporalScore = 1 - failures / checks;
  }

  // 4. Contradiction links of a case graph.
  let contradictionScore = 1;
  const graph = matter.graph as { nodes?: unknown; edges?: unknown } | null | undefined;
  if (graph && typeof graph === "object" && Array.isArray(graph.edges)) {
    const labels = new Map<unknown, unknown>();
    for (const node of listOf(graph.nodes)) if (!labels.has(node.id)) labels.set(node.id, node.label);
    const nameOf = (ref: unknown) => (labels.has(ref) ? labels.get(ref) : ref);
    let count = 0;
    for (const edge of listOf(graph.edges)) {
      if ((edge.type ?? edge.relationship_type) !== "CONTRADICTS") continue;
      count += 1;
      const a = nameOf(edge.source ?? edge.source_node_id);
      const b = nameOf(edge.target ?? edge.target_node_id);
      add("warning", `Evidentiary Contradiction: "${String(a)}" contradicts "${String(b)}".`);
    }
    if (count > 0) contradictionScore = Math.max(0, 1 - 0.25 * count);
  }

  // 5. Electronic records and their admissibility certificate.
  let electronic = 0;
  let certificate = false;
  for (const file of files) {
    const name = text(file.name).toLowerCase();
    if (containsAny(name || text(file.path).toLowerCase(), ELECTRONIC_WORDS)) electronic += 1;
    if (containsAny(name, ["certificate", "65b", "65-b"]) || (name.includes("63") && (name.includes("bsa") || name.includes("adhiniyam")))) {
      certificate = true;
    }
  }
  if (electronic > 0) {
    if (certificate) add("success", "Section 63 BSA certificate for electronic records is verified in the workspace.");
    else {
      add(
        "warning",
        `BSA Section 63 Admissibility: Case contains ${electronic} electronic record(s) but no Section 63 admissibility certificate was found in the workspace.`,
      );
    }
  }

  // 6. Limitation and notice periods.
  const governmentParty = containsAny(text(matter.name).toLowerCase(), GOVERNMENT_WORDS);
  let cause: DatedEvent | null = null;
  let suit: DatedEvent | null = null;
  let dishonour: DatedEvent | null = null;
  let notice: DatedEvent | null = null;
  let section80 = false;
  for (const { lower, event } of dated) {
    if (lower.includes("cause of action")) cause = event;
    if (containsAny(lower, ["suit filed", "plaint filed", "complaint filed"])) suit = event;
    if (lower.includes("cheque bounce") || lower.includes("dishonor of cheque")) dishonour = event;
    if (lower.includes("demand notice") || lower.includes("legal notice under section 138")) notice = event;
    if (lower.includes("section 80 notice") || lower.includes("notice under section 80")) section80 = true;
  }
  if (cause && suit && daysBetween(cause.date, suit.date) > LIMITATION_DAYS) {
    add(
      "warning",
      `Limitation Warning: Suit filed on ${suit.text} is more than 3 years after Cause of Action (${cause.text}). Limitation period may have expired.`,
    );
  }
  if (governmentParty && !section80) {
    add("warning", "Procedural defect: Suit appears to be against a government entity, but no Section 80 CPC notice is recorded in the timeline.");
  }
  if (dishonour && notice && daysBetween(dishonour.date, notice.date) > NOTICE_DAYS) {
    add(
      "warning",
      `Procedural defect: Demand notice under Section 138 NI Act was sent on ${notice.text}, which is more than the statutory 30 days after cheque dishonor (${dishonour.text}).`,
    );
  }

  // 7. Checklist progress.
  if (tasks.length > 0) {
    const done = tasks.filter((task) => task.status === "completed" || task.status === "complete").length;
    if (done < tasks.length) add("info", `Case checklist progress: ${done}/${tasks.length} tasks completed.`);
    else add("success", "All phase checklist tasks completed successfully.");
  }

  // 8. The score, halves rounded upward; 9. warnings, then notes, then confirmations (Array.sort is stable).
  const s = 0.3 * citationScore + 0.3 * groundingScore + 0.2 * temporalScore + 0.2 * contradictionScore;
  const score = Math.min(100, Math.max(0, Math.floor(100 * s + 0.5)));
  audit.sort((x, y) => RANK[x.status] - RANK[y.status]);
  return { score, audit };
}

/** Whether two results differ in their score or in any finding's status or message. */
export function healthDiffers(a: MatterHealth | null, b: MatterHealth): boolean {
  if (!a || a.score !== b.score || a.audit.length !== b.audit.length) return true;
  return a.audit.some((finding, i) => finding.status !== b.audit[i].status || finding.message !== b.audit[i].message);
}
