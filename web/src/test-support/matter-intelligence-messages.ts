// Valid matter-intelligence messages (spans, an authorization receipt, a task and a full delivery of fourteen
// components), so that a case changes one thing and shows which bound or rule refuses it. Nothing here needs
// Node, so the test flavour's window carries these builders too.
import { MATTER_COMPONENTS, MATTER_DIMENSIONS } from "../lib/runtime/protocol/matter-intelligence-document.ts";
import { digestOf, inputRevision, resourceEnvelope } from "./runtime-protocol";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export const when = "2025-03-01T09:30:00Z";
export const later = "2025-03-02T09:30:00Z";
export const signature = "s".repeat(64);

export function matterSpan(ordinal = 0): Json {
  return {
    anchorId: `anchor-${ordinal}`,
    matterReference: "matter:1",
    documentId: "document-1",
    documentLifecycle: "active",
    documentVersionId: "version-1",
    versionLifecycle: "active",
    documentContentHash: digestOf(1),
    extractionGenerationId: "generation-1",
    extractionVersion: "1",
    extractionHash: digestOf(2),
    extractionCompletionDigest: digestOf(3),
    spanOrdinal: ordinal,
    offsetUnit: "utf8_byte",
    offsetEncoding: "utf-8",
    pageSemantics: "physical",
    pageStart: 1,
    pageEnd: 1,
    paragraphStart: 0,
    paragraphEnd: 0,
    startOffset: 0,
    endOffset: 10,
  };
}

export const parties = { tenantId: "tenant-1", principalId: "principal-1", organizationId: "organization-1", matterReference: "matter:1" };

export function matterAuthorizationReceipt(): Json {
  return {
    receiptVersion: 1,
    receiptId: "authorization-1",
    ...parties,
    authorizationRevision: 1,
    taskType: "matter.intelligence.analyze",
    taskVersion: "1",
    permittedOperation: "analyze",
    permittedDimensions: [...MATTER_DIMENSIONS],
    inputRevisionsDigest: digestOf(4),
    selectedSpansDigest: digestOf(5),
    authorizedDocumentVersionsDigest: digestOf(6),
    priorResultsDigest: digestOf(7),
    policyDigest: digestOf(8),
    authorizedTaskSelectionDigest: digestOf(9),
    issuerCapabilityDigest: digestOf(10),
    issuer: "cloud",
    signingKeyId: "key-1",
    issuedAt: when,
    expiresAt: later,
    signatureAlgorithm: "ed25519",
    signedPayloadDigest: digestOf(11),
    signature,
    receiptDigest: digestOf(12),
  };
}

export function matterIntelligenceTask(): Json {
  const span = matterSpan();
  return {
    protocolVersion: 1,
    taskType: "matter.intelligence.analyze",
    taskVersion: "1",
    tenantId: parties.tenantId,
    principalId: parties.principalId,
    organizationId: parties.organizationId,
    authorizationRevision: 1,
    matterReference: "matter:1",
    inputRevisions: [inputRevision()],
    requestedSourceScope: ["matter_documents"],
    inputReferences: [
      { referenceId: "span-0", kind: "matter_document_span", digest: digestOf(13), anchorId: span.anchorId, documentVersionId: span.documentVersionId, spanDigest: digestOf(13) },
    ],
    resourceBudget: resourceEnvelope(),
    proposalOnly: true,
    noMutation: true,
    authorizationReceipt: matterAuthorizationReceipt(),
    selectedDocumentSpans: [span],
    documentOmissions: [],
    priorResultReferences: [],
    analysisPolicy: {
      policyVersion: "1",
      policyDigest: digestOf(8),
      dimensions: [...MATTER_DIMENSIONS],
      maximumItemsPerComponent: 100,
      maximumRelationships: 100,
      maximumSummaryCharacters: 10_000,
      minimumConfidence: 0.5,
      transientIndexTtlSeconds: 3_600,
      allowPriorResults: false,
      allowUnchangedSupersededVersions: false,
    },
  };
}

const confidence = { score: 0.9, band: "high", uncertainty: "none", rationale: "Stated in the source." };

export function derivedProvenance(): Json {
  return {
    sourceAnchorIds: ["anchor-0"],
    evidenceSlices: [
      { anchorId: "anchor-0", relativeStart: 0, relativeEnd: 5, exactQuote: "Hello", exactQuoteHash: digestOf(14), extractionCompletionDigest: digestOf(3) },
    ],
    priorEvidencePaths: [],
    documentOmissionVersionIds: [],
    verifiedPriorResultIds: [],
    extractionGenerationIds: ["generation-1"],
    derivationStageId: "stage-1",
  };
}

const derived = (itemId: string, members: Json): Json => ({ itemId, provenance: derivedProvenance(), confidence, ...members });

/** One valid item of each component type, keyed by component type. */
export function matterItem(componentType: string, summaryText = "The claimant relies on the lease."): Json {
  switch (componentType) {
    case "entities":
      return derived("entity-1", { entityType: "party", mentionText: "Acme Ltd", normalizedText: "acme ltd" });
    case "facts":
      return derived("fact-1", { kind: "fact", statement: "The lease was signed.", status: "observed" });
    case "claims":
      return derived("claim-1", { kind: "claim", statement: "Rent is owed.", assertedByEntityIds: ["entity-1"], status: "alleged" });
    case "timeline":
      return derived("event-1", { label: "Signing", date: { precision: "day", start: "2024-01-05" }, participantEntityIds: [], factIds: ["fact-1"], claimIds: [] });
    case "issue_clusters":
      return derived("issue-1", { label: "Arrears", topic: "Unpaid rent", memberItemIds: ["claim-1"] });
    case "relationships":
      return derived("relationship-1", { relationshipType: "mentions", fromItemId: "fact-1", toItemId: "entity-1", directed: true });
    case "document_relationships":
      return derived("docrel-1", { fromDocumentVersionId: "version-1", toDocumentVersionId: "version-2", relationshipType: "references", directed: true });
    case "conflicts":
      return derived("conflict-1", { leftItemId: "fact-1", rightItemId: "claim-1", conflictType: "date", status: "open", explanation: "Dates differ." });
    case "missing_evidence":
      return derived("missing-1", { description: "No payment record.", expectedEvidenceType: "bank statement", relatedItemIds: [], impact: "high" });
    case "summaries":
      return derived("summary-1", { summaryType: "executive", text: summaryText, coveredItemIds: ["fact-1"] });
    case "health":
      return derived("health-1", { status: "healthy", completeness: 1, conflictCount: 1, missingEvidenceCount: 1, requestedDimensions: [], evaluatedDimensions: [], dimensionsWithFindings: [] });
    case "insights":
      return derived("insight-1", { proposalOnly: true, insightType: "risk", title: "Arrears", detail: "Rent is unpaid.", relatedItemIds: ["claim-1"] });
    case "related_documents":
      return derived("related-1", { documentVersionId: "version-1", relatedDocumentVersionId: "version-2", reason: "Same lease.", similarity: 0.7 });
    default:
      return {
        descriptor: {
          indexId: "index-1", runId: "run-1", matterReference: "matter:1", generationId: "generation-1", conceptCount: 1,
          representation: "lexical_concepts", containsEmbeddings: false, containsVectorStore: false,
          persistence: "transient_run_scoped", sourceComponentDigests: [digestOf(15)], createdAt: when, expiresAt: later,
          ttlSeconds: 3_600,
        },
        results: [derived("concept-1", { indexId: "index-1", concept: "lease", labels: ["lease"], relatedItemIds: [] })],
      };
  }
}

/** A delivery of fourteen components of one item each; `summaries` items of a summary component, when given. */
export function matterIntelligenceDelivery(summaries = 1, summaryText?: string): Json {
  const receiptBase = { receiptVersion: 1, taskDigest: digestOf(16), executionManifestDigest: digestOf(17), issuedAt: when, ...parties, runId: "run-1", issuer: "cloud", issuerCapabilityDigest: digestOf(10), signingKeyId: "key-1", signatureAlgorithm: "ed25519", signedPayloadDigest: digestOf(18), signature };
  const componentArtifacts = MATTER_COMPONENTS.map((c, i) => {
    const items = c.componentType === "summaries" ? Array.from({ length: summaries }, () => matterItem("summaries", summaryText)) : [matterItem(c.componentType)];
    return {
      artifactVersion: 1,
      componentId: `component-${i}`,
      componentType: c.componentType,
      matterReference: "matter:1",
      taskDigest: digestOf(16),
      executionManifestDigest: digestOf(17),
      items,
      itemCount: items.length,
      createdAt: when,
      componentDigest: digestOf(100 + i),
      receipt: { ...receiptBase, receiptId: `receipt-${i}`, componentId: `component-${i}`, componentDigest: digestOf(100 + i), receiptDigest: digestOf(200 + i) },
    };
  });
  const counts: Json = Object.fromEntries(MATTER_COMPONENTS.map((c, i) => [c.countKey, componentArtifacts[i].itemCount]));
  counts.total = Object.values(counts).reduce((a: number, b) => a + (b as number), 0);
  return {
    bundle: {
      protocolVersion: 1,
      bundleVersion: 1,
      bundleId: "bundle-1",
      matterReference: "matter:1",
      proposalOnly: true,
      noMutation: true,
      taskDigest: digestOf(16),
      executionManifestDigest: digestOf(17),
      components: componentArtifacts.map((a) => ({ componentId: a.componentId, componentType: a.componentType, componentDigest: a.componentDigest, receiptDigest: a.receipt.receiptDigest, itemCount: a.itemCount })),
      counts,
      confidence,
      provenance: { matterReference: "matter:1", taskDigest: digestOf(16), executionManifestDigest: digestOf(17), authorizationReceiptDigest: digestOf(12), sourceAnchors: [matterSpan()], verifiedPriorResults: [] },
      completedAt: later,
      bundleDigest: digestOf(19),
      receipt: { ...receiptBase, receiptId: "bundle-receipt", bundleId: "bundle-1", bundleDigest: digestOf(19), componentReceiptDigests: componentArtifacts.map((a) => a.receipt.receiptDigest), receiptDigest: digestOf(20) },
    },
    componentArtifacts,
  };
}
