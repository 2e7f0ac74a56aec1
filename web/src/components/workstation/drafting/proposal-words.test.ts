import { describe, expect, it } from "vitest";
import { approvalStepText, issueText, provenanceFields, redlineText, sourcesText } from "./proposal-words";

const result = {
  sections: [
    { sectionId: "section-1", heading: "Claim", clauses: [{ clauseId: "clause-1", text: "The lease binds both parties." }, { clauseId: "clause-2", text: "Rent is due monthly." }] },
    { sectionId: "section-2", heading: "", clauses: [{ clauseId: "clause-3", text: "" }] },
  ],
};
const places = new Map([
  ["extraction-generation:65:0", "Lease deed.pdf, page 1"],
  ["extraction-generation:65:1", "Lease deed.pdf, page 2, paragraph 3"],
]);

describe("a proposal in words", () => {
  it.each([
    ["unresolved:clause-2", 'Clause 2 of "Claim" is not supported by the record yet: "Rent is due monthly."'],
    ["unresolved:clause-3", "Clause 1 is not supported by the record yet."],
    ["unresolved:clause-9", "A clause of the proposal is not supported by the record yet."],
    ["missing_authority:clause-1", 'Missing authority: clause 1 of "Claim".'],
    ["drafting_regex_unsafe", "The policy's pattern was refused as unsafe. Your working copy is unchanged."],
    ["Confirm the date of service.", "Confirm the date of service."],
    ["  Check the rent.  ", "Check the rent."],
  ])("the issue %j reads %j", (issue, text) => {
    expect(issueText(issue, result)).toBe(text);
  });

  it.each([
    [{ operation: "replace", startOffset: 0, endOffset: 7, proposedText: "Ground", rationale: "Singular." }, 'Replace characters 1-7 with "Ground": Singular.'],
    [{ operation: "insert", startOffset: 12, endOffset: 12, proposedText: " also", rationale: "" }, 'Insert " also" after character 12'],
    [{ operation: "delete", startOffset: 4, endOffset: 5, rationale: " Repeated. " }, "Delete character 5: Repeated."],
    [{ operation: "rewrite", startOffset: 3, endOffset: 3 }, "Change text"],
  ])("the redline %j reads %j", (redline, text) => {
    expect(redlineText(redline)).toBe(text);
  });

  it.each([
    [{ sourceSpanIds: ["extraction-generation:65:1", "extraction-generation:65:0", "extraction-generation:65:1"] }, "Lease deed.pdf, page 2, paragraph 3; Lease deed.pdf, page 1"],
    [{ sourceSpanIds: ["unresolved:elsewhere"] }, "A passage of the matter's documents"],
    [{ sourceSpanIds: [] }, "none"],
    [undefined, "none"],
  ])("the sources %j read %j", (provenance, text) => {
    expect(sourcesText(provenance, places)).toBe(text);
  });

  it("gives the provenance as fields", () => {
    const provenance = {
      sourceSpanIds: ["extraction-generation:65:0"],
      priorResultIds: [],
      evidenceSlices: [{ anchorId: "extraction-generation:65:0", relativeStart: 0, relativeEnd: 5, exactQuote: "lease" }],
      templateVersionId: "template-version:1",
      baseDocumentVersionId: "document-version:075d",
      matterRevision: 4,
    };
    expect(provenanceFields(provenance, places)).toEqual([
      ["Sources", "Lease deed.pdf, page 1"],
      ["Evidence", '"lease" (Lease deed.pdf, page 1, characters 1-5)'],
      ["Prior results", "None"],
      ["Matter revision", "4"],
    ]);
    expect(provenanceFields(undefined, places)).toEqual([["Sources", "none"]]);
  });

  it.each([
    [{ stepId: "draft.model_call", runRevision: 3 }, "Draft model call · run revision 3"],
    [{ runRevision: 1 }, "A step of the run · run revision 1"],
  ])("the approval %j reads %j", (item, text) => {
    expect(approvalStepText(item)).toBe(text);
  });
});
