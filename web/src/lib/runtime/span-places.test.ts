import { describe, expect, it } from "vitest";
import { anchorPlaces, characterRange, documentNames, omissionText, pagePlace, placesOf, spanPlace, UNKNOWN_PASSAGE, UNNAMED_DOCUMENT } from "./span-places";

const names = documentNames([
  { id: "document:1", name: "Lease deed.pdf", currentVersionId: "document-version:aa" },
  { id: "document:2", name: "Notice.docx", documentVersionId: "document-version:bb" },
  { id: "document:3", name: "", currentVersionId: "document-version:cc" },
]);
const span = (members: Record<string, unknown>) => ({ anchorId: "extraction-generation:65:0", documentId: "document:1", documentVersionId: "document-version:aa", pageStart: 2, paragraphStart: 3, ...members });

describe("the places of cited passages", () => {
  it.each([
    [2, 3, "page 2, paragraph 3"],
    [2, 0, "page 2"],
    [4, null, "page 4"],
    [null, 5, "paragraph 5"],
    [0, 0, ""],
    ["2", 1.5, ""],
  ])("page %s and paragraph %s read as %j", (page, paragraph, text) => {
    expect(pagePlace(page, paragraph)).toBe(text);
  });

  it.each([
    ["by its version", span({}), "Lease deed.pdf, page 2, paragraph 3"],
    ["by its document when the version is an older one", span({ documentVersionId: "document-version:old", paragraphStart: 0 }), "Lease deed.pdf, page 2"],
    ["of another version id field", span({ documentId: "document:9", documentVersionId: "document-version:bb", pageStart: 1, paragraphStart: 1 }), "Notice.docx, page 1, paragraph 1"],
    ["of a document without a name", span({ documentId: "document:3", documentVersionId: "document-version:cc" }), `${UNNAMED_DOCUMENT}, page 2, paragraph 3`],
    ["of no known document and no page", span({ documentId: "document:9", documentVersionId: "x", pageStart: 0, paragraphStart: 0 }), UNNAMED_DOCUMENT],
  ])("a span %s", (_case, subject, text) => {
    expect(spanPlace(subject, names)).toBe(text);
  });

  it("names each anchor by its span, once each, and an anchor of no span as a passage elsewhere", () => {
    const places = anchorPlaces([span({}), span({ anchorId: "extraction-generation:65:1", pageStart: 3, paragraphStart: 1 }), null, { anchorId: 7 }], names);
    expect(placesOf(["extraction-generation:65:1", "extraction-generation:65:0", "extraction-generation:65:1", "anchor-0"], places)).toEqual([
      "Lease deed.pdf, page 3, paragraph 1",
      "Lease deed.pdf, page 2, paragraph 3",
      UNKNOWN_PASSAGE,
    ]);
    expect(placesOf(undefined, places)).toEqual([]);
  });

  it.each([
    [0, 5, "characters 1-5"],
    [4, 5, "character 5"],
    [5, 5, ""],
    ["0", 5, ""],
  ])("offsets %s-%s cover %j", (start, end, text) => {
    expect(characterRange(start, end)).toBe(text);
  });

  it.each([
    ["needs_ocr", "Notice.docx: its pages are pictures without a text layer, so it has no text to send"],
    ["unsupported", "Notice.docx: the workstation cannot read the text of this kind of file"],
    ["extraction_incomplete", "Notice.docx: no extracted text on the selected pages, or its text extraction has not finished"],
    ["something_new", "Notice.docx: none of its text could be used"],
  ])("an omission for %s", (reason, text) => {
    expect(omissionText({ documentId: "document:2", documentVersionId: "document-version:bb", reason }, names)).toBe(text);
  });
});
