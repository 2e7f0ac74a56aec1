// What the controlled drafting dialog shows of a verified proposal, in words: its outstanding issues by the
// clause they name, its redlines by the characters they change, its provenance as fields with the documents'
// names and pages, and a runtime approval by its step. The proposal names clauses, passages and steps by ids,
// which no screen shows.
import { isReasonCode, reasonText } from "../../../lib/reason-texts";
import { stepWords } from "../../../lib/runtime/run-state-texts";
import { characterRange, placesOf } from "../../../lib/runtime/span-places";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const list = (value: unknown): Json[] => (Array.isArray(value) ? (value as Json[]) : []);

/** The clause of the proposal with the id, with its section's heading and its number within the section. */
function clauseOf(result: Json, clauseId: string): { heading: string; number: number; text: string } | null {
  for (const section of list(result.sections)) {
    const clauses = list(section.clauses);
    const at = clauses.findIndex((clause) => clause.clauseId === clauseId);
    if (at >= 0) return { heading: typeof section.heading === "string" ? section.heading : "", number: at + 1, text: String(clauses[at].text ?? "") };
  }
  return null;
}

const capital = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/**
 * An outstanding issue as a sentence: "unresolved:<clause id>" names the clause and what it says; a reason code
 * reads as its text; an issue of another kind about a clause names that clause; words stand as they are.
 */
export function issueText(issue: unknown, result: Json): string {
  const text = String(issue ?? "").trim();
  if (isReasonCode(text)) return reasonText(text);
  const placed = /^([a-z][a-z0-9_]*):(\S+)$/.exec(text);
  if (!placed) return text;
  const [, kind, subject] = placed;
  const clause = clauseOf(result, subject);
  const about = clause ? `clause ${clause.number}${clause.heading ? ` of "${clause.heading}"` : ""}` : "a clause of the proposal";
  if (kind === "unresolved") return `${capital(about)} is not supported by the record yet${clause?.text ? `: "${clause.text}"` : "."}`;
  return `${capital(stepWords(kind))}: ${about}.`;
}

const OPERATIONS: Readonly<Record<string, string>> = { replace: "Replace", insert: "Insert", delete: "Delete" };

/** A redline as a sentence: "Replace characters 1-7 with "Ground": Singular." */
export function redlineText(redline: Json): string {
  const operation = OPERATIONS[String(redline.operation)] ?? "Change";
  const range = characterRange(redline.startOffset, redline.endOffset);
  const proposed = typeof redline.proposedText === "string" ? redline.proposedText : "";
  let change: string;
  if (operation === "Insert") change = `Insert "${proposed}"${typeof redline.startOffset === "number" ? ` after character ${redline.startOffset}` : ""}`;
  else if (operation === "Delete") change = `Delete ${range || "text"}`;
  else change = `${operation} ${range || "text"}${proposed ? ` with "${proposed}"` : ""}`;
  const rationale = typeof redline.rationale === "string" && redline.rationale.trim() ? `: ${redline.rationale.trim()}` : "";
  return `${change}${rationale}`;
}

/** The places the clause's sources stand for, joined; "none" for none. */
export const sourcesText = (provenance: Json | undefined, places: ReadonlyMap<string, string>): string =>
  placesOf(provenance?.sourceSpanIds, places).join("; ") || "none";

/** The provenance as readable fields: its sources, its quoted evidence, the prior results and the matter revision. */
export function provenanceFields(provenance: Json | undefined, places: ReadonlyMap<string, string>): Array<[string, string]> {
  if (!provenance) return [["Sources", "none"]];
  const fields: Array<[string, string]> = [["Sources", sourcesText(provenance, places)]];
  for (const slice of list(provenance.evidenceSlices)) {
    const [place] = placesOf([slice.anchorId], places);
    const range = characterRange(slice.relativeStart, slice.relativeEnd);
    fields.push(["Evidence", `"${String(slice.exactQuote ?? "")}" (${range ? `${place}, ${range}` : place})`]);
  }
  const priors = list(provenance.priorResultIds).length;
  fields.push(["Prior results", priors === 0 ? "None" : `${priors} reviewed result${priors === 1 ? "" : "s"}`]);
  if (typeof provenance.matterRevision === "number") fields.push(["Matter revision", String(provenance.matterRevision)]);
  return fields;
}

/** A runtime approval request by its step and the run revision it is bound to: "Draft model call · run revision 3". */
export const approvalStepText = (item: Json): string =>
  `${capital(stepWords(String(item.stepId ?? "")) || "A step of the run")} · run revision ${String(item.runRevision ?? "")}`;
