// Where a cited passage stands, in the words a lawyer uses: the document's name, its page and its paragraph.
// Runs name their sources by anchor ids ("<extraction generation>:<ordinal>") and document version ids, which
// no screen shows; the spans a run was authorised on carry the document and the page and paragraph of each
// anchor, and the matter's files the names.

type Json = Record<string, unknown>;

export interface NamedDocument {
  id?: string | null;
  name?: string | null;
  currentVersionId?: string | null;
  documentVersionId?: string | null;
}

/** The names of the matter's documents, each under its document id and its version ids. */
export function documentNames(files: readonly NamedDocument[]): Map<string, string> {
  const names = new Map<string, string>();
  for (const file of files) {
    if (!file.name) continue;
    for (const key of [file.currentVersionId, file.documentVersionId, file.id]) if (key) names.set(key, file.name);
  }
  return names;
}

const positive = (value: unknown): number | null => (typeof value === "number" && Number.isInteger(value) && value > 0 ? value : null);

/** "page 2, paragraph 3", "page 2", or "" when neither is known. */
export function pagePlace(page: unknown, paragraph: unknown): string {
  const p = positive(page);
  const q = positive(paragraph);
  return [p !== null ? `page ${p}` : "", q !== null ? `paragraph ${q}` : ""].filter(Boolean).join(", ");
}

export const UNNAMED_DOCUMENT = "A document of the matter";
export const UNKNOWN_PASSAGE = "A passage of the matter's documents";

const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** The document's name for a span or omission: by its version, else its document, else the unnamed one. */
export function documentNameOf(subject: Json, names: ReadonlyMap<string, string>): string {
  return names.get(text(subject.documentVersionId)) ?? names.get(text(subject.documentId)) ?? UNNAMED_DOCUMENT;
}

/** One span as the person reads it: "Lease deed.pdf, page 2, paragraph 3". */
export function spanPlace(span: Json, names: ReadonlyMap<string, string>): string {
  const place = pagePlace(span.pageStart, span.paragraphStart);
  return place ? `${documentNameOf(span, names)}, ${place}` : documentNameOf(span, names);
}

/** The place of each anchor of the spans, by anchor id. */
export function anchorPlaces(spans: readonly unknown[], names: ReadonlyMap<string, string>): Map<string, string> {
  const places = new Map<string, string>();
  for (const span of spans) {
    if (span && typeof span === "object" && typeof (span as Json).anchorId === "string") places.set((span as Json).anchorId as string, spanPlace(span as Json, names));
  }
  return places;
}

/** The places of the anchors, each once, in their order; an anchor of no known span reads as a passage elsewhere. */
export function placesOf(anchorIds: unknown, places: ReadonlyMap<string, string>): string[] {
  if (!Array.isArray(anchorIds)) return [];
  return [...new Set(anchorIds.map((id) => places.get(text(id)) ?? UNKNOWN_PASSAGE))];
}

/** The characters a slice of a passage covers: "characters 1-5" for offsets 0 to 5. */
export function characterRange(start: unknown, end: unknown): string {
  if (typeof start !== "number" || typeof end !== "number" || end <= start) return "";
  return end - start === 1 ? `character ${start + 1}` : `characters ${start + 1}-${end}`;
}

const OMISSION_TEXTS: Readonly<Record<string, string>> = {
  needs_ocr: "its pages are pictures without a text layer, so it has no text to send",
  unsupported: "the workstation cannot read the text of this kind of file",
  extraction_incomplete: "no extracted text on the selected pages, or its text extraction has not finished",
};

/** Why a requested document gives no passage: "Notice.pdf: no extracted text on the selected pages, ...". */
export function omissionText(omission: Json, names: ReadonlyMap<string, string>): string {
  const reason = OMISSION_TEXTS[text(omission.reason)] ?? "none of its text could be used";
  return `${documentNameOf(omission, names)}: ${reason}`;
}
