// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createProtocolAjv } from "../../../../scripts/runtime-validators";
import {
  derivedProvenance,
  matterAuthorizationReceipt,
  matterIntelligenceDelivery,
  matterIntelligenceTask,
  matterItem,
  matterSpan,
} from "../../../test-support/matter-intelligence";
import { isMatterIntelligenceMessage } from "../checks";
import { MATTER_COMPONENTS, MATTER_INTELLIGENCE_DOCUMENT } from "./matter-intelligence-document.ts";
import { definitionAddress } from "./notation.ts";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const edit = (value: Json, change: (v: Json) => void): Json => {
  const copy = structuredClone(value);
  change(copy);
  return copy;
};
const fresh = createProtocolAjv();
const mention = matterItem("entities");
const proposal = {
  ...mention,
  entityType: "party",
  mentionIds: ["m-1", "m-2"],
  resolutionStatus: "merge_proposed",
  proposedLabel: "Acme",
  mergeRationale: "Same company number.",
  ambiguityReasons: [],
  proposalOnly: true,
  canonicalMutation: false,
  claimsCanonicalIdentity: false,
};
delete (proposal as Json).mentionText;
delete (proposal as Json).normalizedText;
const relationship = matterItem("relationships");
const delivery = matterIntelligenceDelivery();
const descriptor = matterItem("semantic_concepts").descriptor;

const cases: [string, string, unknown, boolean][] = [
  ["a span", "matterDocumentSpan", matterSpan(), true],
  ["a span counted in bytes with a UTF-16 encoding", "matterDocumentSpan", { ...matterSpan(), offsetEncoding: "utf-16le" }, true],
  ["a span on page 0", "matterDocumentSpan", { ...matterSpan(), pageStart: 0 }, false],
  ["a span with an upper-case content hash", "matterDocumentSpan", { ...matterSpan(), documentContentHash: `sha256:${"A".repeat(64)}` }, false],
  ["a span of a deleted document", "matterDocumentSpan", { ...matterSpan(), documentLifecycle: "deleted" }, false],
  ["a span ordinal above 1,000,000,000", "matterDocumentSpan", { ...matterSpan(), spanOrdinal: 1_000_000_001 }, false],
  ["an authorization receipt", "matterAuthorizationReceipt", matterAuthorizationReceipt(), true],
  ["a receipt permitting a dimension twice", "matterAuthorizationReceipt", edit(matterAuthorizationReceipt(), (r) => r.permittedDimensions.push("facts")), false],
  ["a receipt permitting an unknown dimension", "matterAuthorizationReceipt", { ...matterAuthorizationReceipt(), permittedDimensions: ["issue_clusters"] }, false],
  ["a receipt with a 39-character signature", "matterAuthorizationReceipt", { ...matterAuthorizationReceipt(), signature: "s".repeat(39) }, false],
  ["a receipt for another operation", "matterAuthorizationReceipt", { ...matterAuthorizationReceipt(), permittedOperation: "mutate" }, false],
  ["a task", "matterIntelligenceTask", matterIntelligenceTask(), true],
  ["a task that may mutate", "matterIntelligenceTask", { ...matterIntelligenceTask(), noMutation: false }, false],
  ["a task with an omission for OCR", "matterIntelligenceTask", edit(matterIntelligenceTask(), (t) => t.documentOmissions.push({ matterReference: "matter:1", documentId: "d", documentVersionId: "v", documentContentHash: `sha256:${"0".repeat(64)}`, versionLifecycle: "active", reason: "needs_ocr" })), true],
  ["a task with an index TTL of 59 seconds", "matterIntelligenceTask", edit(matterIntelligenceTask(), (t) => (t.analysisPolicy.transientIndexTtlSeconds = 59)), false],
  ["a task without spans", "matterIntelligenceTask", { ...matterIntelligenceTask(), selectedDocumentSpans: [] }, false],
  ["a slice of a 100,000-character quote", "matterEvidenceSlice", { ...derivedProvenance().evidenceSlices[0], exactQuote: "x".repeat(100_000) }, true],
  ["a slice of a 100,001-character quote", "matterEvidenceSlice", { ...derivedProvenance().evidenceSlices[0], exactQuote: "x".repeat(100_001) }, false],
  ["a slice ending at 0", "matterEvidenceSlice", { ...derivedProvenance().evidenceSlices[0], relativeEnd: 0 }, false],
  ["a slice starting before 0", "matterEvidenceSlice", { ...derivedProvenance().evidenceSlices[0], relativeStart: -1 }, false],
  ["a provenance of neither anchors nor prior results", "derivedMatterProvenance", { ...derivedProvenance(), sourceAnchorIds: [] }, false],
  ["a provenance of a prior result only", "derivedMatterProvenance", { ...derivedProvenance(), sourceAnchorIds: [], verifiedPriorResultIds: ["prior-1"] }, true],
  ["a mention of two mentions", "resolvedEntityProposal", proposal, true],
  ["a mention of one mention", "resolvedEntityProposal", { ...proposal, mentionIds: ["m-1"] }, false],
  ["an ambiguity without reasons", "resolvedEntityProposal", { ...proposal, resolutionStatus: "ambiguous" }, false],
  ["an ambiguity with a reason", "resolvedEntityProposal", { ...proposal, resolutionStatus: "ambiguous", ambiguityReasons: ["Two companies"] }, true],
  ["a proposal claiming canonical identity", "entityComponentItem", { ...proposal, claimsCanonicalIdentity: true }, false],
  ["a mention", "entityComponentItem", mention, true],
  ["a citing relationship without its report", "matterRelationship", { ...relationship, relationshipType: "cites" }, false],
  ["a citing relationship with its report", "matterRelationship", { ...relationship, relationshipType: "cites", verifiedCitationReportId: "report-1" }, true],
  ["a mention relationship with a report", "matterRelationship", { ...relationship, verifiedCitationReportId: "report-1" }, false],
  ["an index that holds embeddings", "semanticConceptIndexDescriptor", { ...descriptor, containsEmbeddings: true }, false],
  ["an index kept beyond the run", "semanticConceptIndexDescriptor", { ...descriptor, persistence: "persistent" }, false],
  ["a delivery", "matterIntelligenceDelivery", delivery, true],
  ["a delivery of 13 components", "matterIntelligenceDelivery", edit(delivery, (d) => d.componentArtifacts.pop()), false],
  ["a bundle of 15 component references", "matterIntelligenceBundle", edit(delivery.bundle, (b) => b.components.push(b.components[0])), false],
  ["a bundle receipt of 13 component receipts", "matterIntelligenceBundleReceipt", edit(delivery.bundle.receipt, (r) => r.componentReceiptDigests.pop()), false],
  ["a facts artifact typed as claims", "matterIntelligenceComponentArtifact", { ...delivery.componentArtifacts[1], componentType: "claims" }, false],
  ["counts keyed by the dimension issues", "matterIntelligenceCounts", edit(delivery.bundle.counts, (c) => { c.issues = c.issueClusters; delete c.issueClusters; }), false],
  ["counts of 1,400,001 facts", "matterIntelligenceCounts", { ...delivery.bundle.counts, facts: 1_400_001 }, false],
  ["a component reference typed by the dimension issues", "matterIntelligenceComponentReference", { ...delivery.bundle.components[4], componentType: "issues" }, false],
  ["the cloud's execution manifest", "matterIntelligenceExecutionManifest", {}, false],
  ["a name outside the document", "researchResult", {}, false],
];

describe("the matter-intelligence document", () => {
  it.each(cases)("isMatterIntelligenceMessage: %s", (_name, definition, value, expected) => {
    expect(isMatterIntelligenceMessage(definition, value)).toBe(expected);
    const validate = fresh.getSchema(definitionAddress(MATTER_INTELLIGENCE_DOCUMENT.id, definition));
    if (validate) expect(validate(JSON.parse(JSON.stringify(value)))).toBe(expected);
  });

  it("names 64 definitions; the counts carry the camelCase keys of the fourteen components and their total", () => {
    expect(MATTER_INTELLIGENCE_DOCUMENT.id).toBe("https://schemas.tessaron.invalid/runtime/v1/milestone7");
    expect(MATTER_INTELLIGENCE_DOCUMENT.definitions).toHaveLength(64);
    expect(Object.keys(delivery.bundle.counts)).toEqual([
      "entities", "facts", "claims", "timeline", "issueClusters", "relationships", "documentRelationships", "conflicts",
      "missingEvidence", "summaries", "health", "insights", "relatedDocuments", "semanticConcepts", "total",
    ]);
    expect(MATTER_COMPONENTS.map((c) => c.artifact).every((a) => MATTER_INTELLIGENCE_DOCUMENT.definitions.includes(a))).toBe(true);
  });

  it("accepts a delivery of 10 MiB", () => {
    const large = matterIntelligenceDelivery(105, "x".repeat(100_000));
    expect(JSON.stringify(large).length).toBeGreaterThan(10 * 1024 * 1024);
    expect(isMatterIntelligenceMessage("matterIntelligenceDelivery", large)).toBe(true);
  });
});
