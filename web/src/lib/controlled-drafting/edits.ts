// Accepting a proposed clause or redline into the working copy, only while the working copy is still exactly the
// proposal's base version: the same HTML once sanitised as the version's stored content, whose editable text is
// the one the proposal's offsets count in. The edit rebuilds the copy as plain paragraphs.
import { sanitizeDraftHtml } from "../drafting/sanitize";
import { bytesDigest } from "../runtime/canonical";
import { digestText, editableText, textDigest } from "./editable-text";

const encoder = new TextEncoder();

export interface EditContext {
  activeMatterId: string;
  baseMatterId: string;
  baseArtefactId: string;
  activeArtefactId: string;
  baseVersionId: string;
  activeVersionId: string;
  /** The base version's content hash as stored (bare hexadecimal or digest text). */
  baseContentHash: string;
  baseEditableTextDigest: string;
  /** The base version's stored content, as "artefactGet" answers it. */
  baseContent: string;
  workingHtml: string;
  offsetUnit: string;
}

export interface Redline {
  operation: "insert" | "replace" | "delete";
  baseDocumentVersionId: string;
  baseEditableTextDigest: string;
  offsetUnit: string;
  startOffset: number;
  endOffset: number;
  proposedText: string;
}

const fail = (code: string): never => {
  throw new Error(code);
};

/** The working copy holds the base version unchanged (sanitised alike), and the stored content is the base's. */
export function workingCopyUnmodified(workingHtml: string, baseContent: string, baseContentHash: string, editableDigest: string): boolean {
  return (
    bytesDigest(encoder.encode(baseContent)) === digestText(baseContentHash) &&
    textDigest(editableText(baseContent)) === editableDigest &&
    sanitizeDraftHtml(workingHtml) === sanitizeDraftHtml(baseContent)
  );
}

/** The checks every edit makes first; answers the base's editable text. */
function commonCheck(context: EditContext, confirmed: boolean): string {
  if (!confirmed) fail("controlled_drafting_edit_not_confirmed");
  if (context.activeMatterId !== context.baseMatterId) fail("controlled_drafting_matter_switched");
  if (context.activeArtefactId !== context.baseArtefactId || context.activeVersionId !== context.baseVersionId) fail("controlled_drafting_base_version_stale");
  if (
    context.offsetUnit !== "unicode_code_point" ||
    !workingCopyUnmodified(context.workingHtml, context.baseContent, context.baseContentHash, context.baseEditableTextDigest)
  ) {
    fail("controlled_drafting_working_copy_modified");
  }
  return editableText(context.baseContent);
}

const ESCAPES: Readonly<Record<string, string>> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Plain text as paragraphs: cut at every run of two or more line breaks, single breaks kept as "<br>". */
export function paragraphsHtml(text: string): string {
  return text
    .split(/\n{2,}/)
    .map((piece) => `<p>${piece.replace(/[&<>"']/g, (c) => ESCAPES[c]).replace(/\n/g, "<br>")}</p>`)
    .join("");
}

export function applyRedline(context: EditContext, redline: Redline, confirmed: boolean): string {
  const text = commonCheck(context, confirmed);
  if (redline.baseDocumentVersionId !== context.baseVersionId) fail("controlled_drafting_base_version_stale");
  if (redline.baseEditableTextDigest !== context.baseEditableTextDigest || redline.offsetUnit !== context.offsetUnit) {
    fail("controlled_drafting_editable_text_binding_invalid");
  }
  const points = Array.from(text);
  const { startOffset: start, endOffset: end } = redline;
  if (!Number.isInteger(start) || !Number.isInteger(end) || start < 0 || end < start || end > points.length) fail("controlled_drafting_redline_bounds");
  const proposed = redline.operation === "delete" ? "" : redline.proposedText;
  return paragraphsHtml(points.slice(0, start).join("") + proposed + points.slice(end).join(""));
}

export function insertClause(context: EditContext, clauseText: string, confirmed: boolean): string {
  const text = commonCheck(context, confirmed);
  return paragraphsHtml(text === "" ? clauseText : `${text}\n\n${clauseText}`);
}
