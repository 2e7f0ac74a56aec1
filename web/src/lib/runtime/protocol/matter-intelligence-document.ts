// The matter-intelligence document: a run that sends exact spans of a matter's documents (and verified prior
// results) for analysis and answers a delivery of fourteen signed component artifacts and one signed bundle that
// lists them. Every finding is a proposal; nothing here changes the matter's records.
import {
  array,
  boolean,
  coreRef,
  dateTime,
  fixed,
  integer,
  matching,
  number,
  object,
  oneOf,
  protocolDocument,
  ref,
  requires,
  type Schema,
  text,
} from "./notation.ts";

const name = text(1, 256);
const note = text(1, 4_096);
const body = text(1, 100_000);
const sha = matching("^sha256:[0-9a-f]{64}$");
const signature = matching("^[A-Za-z0-9_-]+={0,2}$", 40, 512);
const receiptSignature = text(40, 8_192);
const algorithm = oneOf("ed25519", "ecdsa-p256-sha256");
const ids = (min: number, max: number) => array(name, { min, max, distinct: true });
const upTo = (max: number) => integer(0, max);

/** The fourteen analysis dimensions, in the order they take everywhere. */
export const MATTER_DIMENSIONS = [
  "entities", "facts", "claims", "timeline", "issues", "relationships", "document_relationships", "conflicts",
  "missing_evidence", "summaries", "health", "insights", "related_documents", "semantic_concepts",
] as const;
export type MatterDimension = (typeof MATTER_DIMENSIONS)[number];

/** The component artifacts by dimension: their definition, component type, count key and item definition. */
export const MATTER_COMPONENTS: readonly {
  dimension: MatterDimension;
  artifact: string;
  componentType: string;
  countKey: string;
  item: string;
}[] = [
  { dimension: "entities", artifact: "entityIntelligenceArtifact", componentType: "entities", countKey: "entities", item: "entityComponentItem" },
  { dimension: "facts", artifact: "factIntelligenceArtifact", componentType: "facts", countKey: "facts", item: "matterFact" },
  { dimension: "claims", artifact: "claimIntelligenceArtifact", componentType: "claims", countKey: "claims", item: "matterClaim" },
  { dimension: "timeline", artifact: "timelineIntelligenceArtifact", componentType: "timeline", countKey: "timeline", item: "matterTimelineEvent" },
  { dimension: "issues", artifact: "issueClusterIntelligenceArtifact", componentType: "issue_clusters", countKey: "issueClusters", item: "issueTopicCluster" },
  { dimension: "relationships", artifact: "relationshipIntelligenceArtifact", componentType: "relationships", countKey: "relationships", item: "matterRelationship" },
  { dimension: "document_relationships", artifact: "documentRelationshipIntelligenceArtifact", componentType: "document_relationships", countKey: "documentRelationships", item: "matterDocumentRelationship" },
  { dimension: "conflicts", artifact: "conflictIntelligenceArtifact", componentType: "conflicts", countKey: "conflicts", item: "matterConflict" },
  { dimension: "missing_evidence", artifact: "missingEvidenceIntelligenceArtifact", componentType: "missing_evidence", countKey: "missingEvidence", item: "missingEvidence" },
  { dimension: "summaries", artifact: "summaryIntelligenceArtifact", componentType: "summaries", countKey: "summaries", item: "matterSummary" },
  { dimension: "health", artifact: "healthIntelligenceArtifact", componentType: "health", countKey: "health", item: "matterHealth" },
  { dimension: "insights", artifact: "insightIntelligenceArtifact", componentType: "insights", countKey: "insights", item: "matterInsight" },
  { dimension: "related_documents", artifact: "relatedDocumentIntelligenceArtifact", componentType: "related_documents", countKey: "relatedDocuments", item: "relatedMatterDocument" },
  { dimension: "semantic_concepts", artifact: "semanticConceptIntelligenceArtifact", componentType: "semantic_concepts", countKey: "semanticConcepts", item: "semanticConceptComponentItem" },
];

const dimensions = array(oneOf(...MATTER_DIMENSIONS), { min: 1, max: 14, distinct: true });
const entityType = oneOf("party", "person", "organization", "judge", "court", "advocate", "statute", "provision");

/** The members every derived finding starts with. */
const finding = (members: Record<string, Schema>, optional: Record<string, Schema> = {}): Schema =>
  object(
    { itemId: name, provenance: ref("derivedMatterProvenance"), confidence: ref("intelligenceConfidence"), ...members },
    optional,
  );

const artifact = (componentType: string, item: string): Schema =>
  object({
    artifactVersion: fixed(1),
    componentId: name,
    componentType: fixed(componentType),
    matterReference: name,
    taskDigest: sha,
    executionManifestDigest: sha,
    items: array(ref(item), { max: 100_000 }),
    itemCount: upTo(100_000),
    createdAt: dateTime,
    componentDigest: sha,
    receipt: ref("matterIntelligenceComponentReceipt"),
  });

const nonEmpty = (member: string, min = 1): Schema => ({
  type: "object",
  properties: { [member]: { type: "array", minItems: min } },
  required: [member],
});

const resolvedEntityProposal: Schema = {
  ...finding({
    entityType,
    mentionIds: ids(1, 4_096),
    resolutionStatus: oneOf("merge_proposed", "ambiguous", "non_merge"),
    proposedLabel: note,
    mergeRationale: note,
    ambiguityReasons: array(note, { max: 256, distinct: true }),
    proposalOnly: fixed(true),
    canonicalMutation: fixed(false),
    claimsCanonicalIdentity: fixed(false),
  }),
  allOf: [
    { if: { type: "object", properties: { resolutionStatus: fixed("ambiguous") } }, then: nonEmpty("ambiguityReasons") },
    { if: { type: "object", properties: { resolutionStatus: fixed("merge_proposed") } }, then: nonEmpty("mentionIds", 2) },
  ],
};

const matterRelationship: Schema = {
  ...finding(
    {
      relationshipType: oneOf(
        "represents", "party_to", "decided_by", "filed_by", "opposes", "supports", "contradicts", "mentions", "cites",
        "applies", "interprets", "amends", "supersedes", "related_to",
      ),
      fromItemId: name,
      toItemId: name,
      directed: fixed(true),
    },
    { verifiedCitationReportId: name },
  ),
  allOf: [
    {
      if: { type: "object", properties: { relationshipType: fixed("cites") } },
      then: requires("verifiedCitationReportId"),
      else: { not: requires("verifiedCitationReportId") },
    },
  ],
};

const matterDocumentSpan = object(
  {
    anchorId: name,
    matterReference: name,
    documentId: name,
    documentLifecycle: oneOf("active", "archived", "tombstoned"),
    documentVersionId: name,
    versionLifecycle: oneOf("active", "superseded"),
    documentContentHash: sha,
    extractionGenerationId: name,
    extractionVersion: name,
    extractionHash: sha,
    extractionCompletionDigest: sha,
    spanOrdinal: upTo(1_000_000_000),
    offsetUnit: oneOf("utf8_byte", "utf16_code_unit", "unicode_code_point"),
    offsetEncoding: oneOf("utf-8", "utf-16le", "unicode"),
    pageSemantics: oneOf("physical", "logical"),
    pageStart: integer(1, 1_000_000_000),
    pageEnd: integer(1, 1_000_000_000),
    paragraphStart: upTo(1_000_000_000),
    paragraphEnd: upTo(1_000_000_000),
    startOffset: upTo(1_000_000_000),
    endOffset: integer(1, 1_000_000_000),
  },
  { sourceReference: coreRef("artifactReference"), sourceSnapshotReference: coreRef("artifactReference") },
);

const receiptParties = { tenantId: name, principalId: name, organizationId: name, matterReference: name };

export const MATTER_INTELLIGENCE_DOCUMENT = protocolDocument("/runtime/v1/milestone7", {
  definitions: {
    matterDocumentSpan,
    matterDocumentSpanReference: object(
      { referenceId: name, kind: fixed("matter_document_span"), digest: sha, anchorId: name, documentVersionId: name, spanDigest: sha },
      { mediaType: name },
    ),
    priorResultAcknowledgement: object({
      acknowledgementVersion: fixed(1),
      acknowledgementId: name,
      referenceId: name,
      resultDigest: sha,
      receiptDigest: sha,
      ...receiptParties,
      authorizationReceiptId: name,
      authorizationReceiptDigest: sha,
      acknowledged: fixed(true),
      issuedAt: dateTime,
      expiresAt: dateTime,
      issuerCapabilityDigest: sha,
      signingKeyId: name,
      signedPayloadDigest: sha,
      signature,
      acknowledgementDigest: sha,
    }),
    matterPriorResultReference: object(
      {
        referenceId: name,
        kind: oneOf("research_result", "citation_verification_report"),
        digest: sha,
        ...receiptParties,
        authorizationReceiptId: name,
        authorizationReceiptDigest: sha,
        sourceRunId: name,
        sourceTaskType: name,
        sourceTaskVersion: name,
        sourceWorkflowId: name,
        sourceWorkflowVersion: name,
        sourceExecutionManifestId: name,
        sourceExecutionManifestDigest: sha,
        receiptReferenceId: name,
        receiptDigest: sha,
        receiptIssuedAt: dateTime,
        receiptExpiresAt: dateTime,
        receiptIssuerCapabilityDigest: sha,
        receiptSigningKeyId: name,
        receiptSignatureAlgorithm: algorithm,
        receiptSignedPayloadDigest: sha,
        receiptSignature: signature,
        acknowledgement: ref("priorResultAcknowledgement"),
      },
      { mediaType: name },
    ),
    matterVerifiedPriorResult: object({
      reference: ref("matterPriorResultReference"),
      authenticated: fixed(true),
      verifiedAt: dateTime,
      verifierCapabilityDigest: sha,
    }),
    matterAuthorizationReceipt: object({
      receiptVersion: fixed(1),
      receiptId: name,
      ...receiptParties,
      authorizationRevision: integer(1, 1_000_000_000),
      taskType: fixed("matter.intelligence.analyze"),
      taskVersion: fixed("1"),
      permittedOperation: fixed("analyze"),
      permittedDimensions: dimensions,
      inputRevisionsDigest: sha,
      selectedSpansDigest: sha,
      authorizedDocumentVersionsDigest: sha,
      priorResultsDigest: sha,
      policyDigest: sha,
      authorizedTaskSelectionDigest: sha,
      issuerCapabilityDigest: sha,
      issuer: name,
      signingKeyId: name,
      issuedAt: dateTime,
      expiresAt: dateTime,
      signatureAlgorithm: algorithm,
      signedPayloadDigest: sha,
      signature,
      receiptDigest: sha,
    }),
    matterIntelligencePolicy: object(
      {
        policyVersion: name,
        policyDigest: sha,
        dimensions,
        maximumItemsPerComponent: integer(1, 100_000),
        maximumRelationships: integer(1, 1_000_000),
        maximumSummaryCharacters: integer(1, 1_000_000),
        minimumConfidence: number(0, 1),
        transientIndexTtlSeconds: integer(60, 86_400),
        allowPriorResults: boolean,
        allowUnchangedSupersededVersions: boolean,
      },
      { minimumUsableDocumentSpans: integer(1, 10_000) },
    ),
    matterIntelligenceTask: object(
      {
        protocolVersion: fixed(1),
        taskType: fixed("matter.intelligence.analyze"),
        taskVersion: fixed("1"),
        tenantId: name,
        principalId: name,
        organizationId: name,
        authorizationRevision: integer(1, 1_000_000_000),
        matterReference: coreRef("opaqueReference"),
        inputRevisions: array(coreRef("inputRevision"), { min: 1, max: 10_000 }),
        requestedSourceScope: ids(1, 64),
        inputReferences: array(
          { oneOf: [ref("matterDocumentSpanReference"), ref("matterPriorResultReference")] },
          { min: 1, max: 14_096, distinct: true },
        ),
        resourceBudget: coreRef("resourceEnvelope"),
        proposalOnly: fixed(true),
        noMutation: fixed(true),
        authorizationReceipt: ref("matterAuthorizationReceipt"),
        selectedDocumentSpans: array(ref("matterDocumentSpan"), { min: 1, max: 10_000 }),
        documentOmissions: array(
          object(
            {
              matterReference: name,
              documentId: name,
              documentVersionId: name,
              documentContentHash: sha,
              versionLifecycle: oneOf("active", "superseded"),
              reason: oneOf("needs_ocr", "unsupported", "extraction_incomplete"),
            },
            { extractionGenerationId: name },
          ),
          { max: 10_000, distinct: true },
        ),
        priorResultReferences: array(ref("matterPriorResultReference"), { max: 4_096, distinct: true }),
        analysisPolicy: ref("matterIntelligencePolicy"),
      },
      {
        corpusManifestId: name,
        contextManifest: coreRef("contextManifestReference"),
        policyLabels: array(name, { max: 32, distinct: true }),
      },
    ),
    intelligenceConfidence: object({
      score: number(0, 1),
      band: oneOf("high", "medium", "low"),
      uncertainty: oneOf("none", "limited", "material", "unresolved"),
      rationale: note,
    }),
    matterEvidenceSlice: object({
      anchorId: name,
      relativeStart: integer(0),
      relativeEnd: integer(1),
      exactQuote: body,
      exactQuoteHash: sha,
      extractionCompletionDigest: sha,
    }),
    priorResultEvidencePath: object({
      referenceId: name,
      jsonPointer: matching("^/(?!$).+", 2, 4_096),
      valueDigest: sha,
    }),
    derivedMatterProvenance: {
      ...object(
        {
          sourceAnchorIds: ids(0, 4_096),
          evidenceSlices: array(ref("matterEvidenceSlice"), { max: 8_192 }),
          priorEvidencePaths: array(ref("priorResultEvidencePath"), { max: 8_192 }),
          documentOmissionVersionIds: ids(0, 10_000),
          verifiedPriorResultIds: ids(0, 4_096),
          extractionGenerationIds: ids(0, 4_096),
          derivationStageId: name,
        },
        { modelRequestDigest: sha },
      ),
      anyOf: [nonEmpty("sourceAnchorIds"), nonEmpty("verifiedPriorResultIds")],
    },
    matterIntelligenceProvenance: object({
      matterReference: name,
      taskDigest: sha,
      executionManifestDigest: sha,
      authorizationReceiptDigest: sha,
      sourceAnchors: array(ref("matterDocumentSpan"), { min: 1, max: 10_000 }),
      verifiedPriorResults: array(ref("matterVerifiedPriorResult"), { max: 4_096 }),
    }),
    entityMention: finding({ entityType, mentionText: note, normalizedText: note }),
    resolvedEntityProposal,
    entityComponentItem: { oneOf: [ref("entityMention"), ref("resolvedEntityProposal")] },
    matterFact: finding({ kind: fixed("fact"), statement: body, status: oneOf("observed", "inferred", "disputed") }),
    matterClaim: finding({
      kind: fixed("claim"),
      statement: body,
      assertedByEntityIds: ids(0, 4_096),
      status: oneOf("alleged", "admitted", "denied", "adjudicated"),
    }),
    matterTimelineDate: object(
      { precision: oneOf("day", "month", "year", "range", "unknown") },
      { start: text(4, 35), end: text(4, 35), timezone: text(1, 64) },
    ),
    matterTimelineEvent: finding({
      label: note,
      date: ref("matterTimelineDate"),
      participantEntityIds: ids(0, 4_096),
      factIds: ids(0, 4_096),
      claimIds: ids(0, 4_096),
    }),
    issueTopicCluster: finding({ label: note, topic: body, memberItemIds: ids(1, 4_096) }),
    matterRelationship,
    matterDocumentRelationship: finding({
      fromDocumentVersionId: name,
      toDocumentVersionId: name,
      relationshipType: oneOf("attachment_to", "version_of", "responds_to", "references", "duplicates", "supersedes"),
      directed: fixed(true),
    }),
    matterConflict: finding({
      leftItemId: name,
      rightItemId: name,
      conflictType: oneOf("factual", "date", "identity", "legal_position", "document_version"),
      status: oneOf("open", "explained", "unresolved"),
      explanation: body,
    }),
    missingEvidence: finding({
      description: body,
      expectedEvidenceType: note,
      relatedItemIds: ids(0, 4_096),
      impact: oneOf("low", "medium", "high"),
    }),
    matterSummary: finding({
      summaryType: oneOf("executive", "procedural", "factual", "issues"),
      text: body,
      coveredItemIds: ids(1, 10_000),
    }),
    matterHealth: finding({
      status: oneOf("healthy", "attention_required", "critical", "insufficient_evidence"),
      completeness: number(0, 1),
      conflictCount: upTo(100_000),
      missingEvidenceCount: upTo(100_000),
      requestedDimensions: ids(0, 4_096),
      evaluatedDimensions: ids(0, 4_096),
      dimensionsWithFindings: ids(0, 4_096),
    }),
    matterInsight: finding({
      proposalOnly: fixed(true),
      insightType: oneOf("pattern", "risk", "opportunity", "inconsistency"),
      title: note,
      detail: body,
      relatedItemIds: ids(1, 4_096),
    }),
    relatedMatterDocument: finding({
      documentVersionId: name,
      relatedDocumentVersionId: name,
      reason: body,
      similarity: number(0, 1),
    }),
    semanticConceptIndexDescriptor: object({
      indexId: name,
      runId: name,
      matterReference: name,
      generationId: name,
      conceptCount: upTo(100_000),
      representation: fixed("lexical_concepts"),
      containsEmbeddings: fixed(false),
      containsVectorStore: fixed(false),
      persistence: fixed("transient_run_scoped"),
      sourceComponentDigests: array(sha, { min: 1, max: 14, distinct: true }),
      createdAt: dateTime,
      expiresAt: dateTime,
      ttlSeconds: integer(60, 86_400),
    }),
    semanticConceptResult: finding({
      indexId: name,
      concept: note,
      labels: ids(1, 256),
      relatedItemIds: ids(0, 4_096),
    }),
    semanticConceptComponentItem: object({
      descriptor: ref("semanticConceptIndexDescriptor"),
      results: array(ref("semanticConceptResult"), { max: 100_000 }),
    }),
    matterIntelligenceComponentReceipt: object({
      receiptVersion: fixed(1),
      receiptId: name,
      componentId: name,
      componentDigest: sha,
      taskDigest: sha,
      executionManifestDigest: sha,
      issuedAt: dateTime,
      receiptDigest: sha,
      ...receiptParties,
      runId: name,
      issuer: name,
      issuerCapabilityDigest: sha,
      signingKeyId: name,
      signatureAlgorithm: algorithm,
      signedPayloadDigest: sha,
      signature: receiptSignature,
    }),
    matterIntelligenceComponentArtifact: { oneOf: MATTER_COMPONENTS.map((c) => ref(c.artifact)) },
    ...Object.fromEntries(MATTER_COMPONENTS.map((c) => [c.artifact, artifact(c.componentType, c.item)])),
    matterIntelligenceComponentReference: object({
      componentId: name,
      componentType: oneOf(...MATTER_COMPONENTS.map((c) => c.componentType)),
      componentDigest: sha,
      receiptDigest: sha,
      itemCount: upTo(100_000),
    }),
    matterIntelligenceCounts: object(
      Object.fromEntries([...MATTER_COMPONENTS.map((c) => c.countKey), "total"].map((key) => [key, upTo(1_400_000)])),
    ),
    matterIntelligenceBundleReceipt: object({
      receiptVersion: fixed(1),
      receiptId: name,
      bundleId: name,
      bundleDigest: sha,
      taskDigest: sha,
      executionManifestDigest: sha,
      componentReceiptDigests: array(sha, { min: 14, max: 14, distinct: true }),
      issuedAt: dateTime,
      receiptDigest: sha,
      ...receiptParties,
      runId: name,
      issuer: name,
      issuerCapabilityDigest: sha,
      signingKeyId: name,
      signatureAlgorithm: algorithm,
      signedPayloadDigest: sha,
      signature: receiptSignature,
    }),
    matterIntelligenceBundle: object({
      protocolVersion: fixed(1),
      bundleVersion: fixed(1),
      bundleId: name,
      matterReference: name,
      proposalOnly: fixed(true),
      noMutation: fixed(true),
      taskDigest: sha,
      executionManifestDigest: sha,
      components: array(ref("matterIntelligenceComponentReference"), { min: 14, max: 14 }),
      counts: ref("matterIntelligenceCounts"),
      confidence: ref("intelligenceConfidence"),
      provenance: ref("matterIntelligenceProvenance"),
      completedAt: dateTime,
      bundleDigest: sha,
      receipt: ref("matterIntelligenceBundleReceipt"),
    }),
    matterIntelligenceDelivery: object({
      bundle: ref("matterIntelligenceBundle"),
      componentArtifacts: array(ref("matterIntelligenceComponentArtifact"), { min: 14, max: 14 }),
    }),
    m7Text: body,
    // The cloud's own execution, progress and benchmark records: named by the document, with no members the client
    // knows, since it neither builds nor reads them.
    matterIntelligenceExecutionManifest: null,
    matterAuthorizationManifestBinding: null,
    matterPriorResultManifestBinding: null,
    matterExtractionGenerationBinding: null,
    matterIntelligenceStageBinding: null,
    transientConceptIndexBinding: null,
    matterIntelligenceProgressMetadata: null,
    matterIntelligenceBenchmarkPolicy: null,
    matterIntelligenceBenchmarkReport: null,
    runtimeTask: null,
  },
});
