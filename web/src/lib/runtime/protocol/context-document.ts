// The context, egress and run-record document: the local steps of a run (context assembly by the host, the run
// record the host keeps) and its transport steps with the cloud (negotiation, egress decision, admission, staged
// upload, progress, reconciliation), and the transport's error value.
import {
  array,
  boolean,
  coreRef,
  dateTime,
  fixed,
  integer,
  mapOf,
  MAX_SAFE,
  matching,
  number,
  object,
  oneOf,
  OPAQUE_REFERENCE_PATTERN,
  protocolDocument,
  ref,
  text,
  textUpTo,
} from "./notation.ts";

const name = text(1, 256);
const sha = matching("^sha256:[0-9a-f]{64}$");
const opaque = matching(OPAQUE_REFERENCE_PATTERN);
const count = integer(0, 1_000_000_000);
const version = matching("^[0-9]+\\.[0-9]+\\.[0-9]+$");
const names = (max: number) => array(name, { max, distinct: true });
const sensitivity = oneOf("public", "internal", "confidential", "restricted");
const eventType = oneOf(
  "transition", "retry", "cancel", "pause", "resume", "lease", "staging", "deletion", "model", "tool", "checkpoint",
  "failure",
);
const inputRevisions = array(ref("inputRevisionRef"), { min: 1, max: 256 });
const omissions = array(ref("omissionEntry"), { max: 1_024 });
const conflicts = array(ref("conflictEntry"), { max: 256 });
const disclosureManifest = array(ref("disclosureEntry"), { max: 1_024 });
const progressMetadata = {
  research: ref("researchProgress"),
  citationVerification: ref("citationProgress"),
  matterIntelligence: ref("matterIntelligenceProgress"),
  controlledDrafting: ref("draftingProgress"),
};

/** The run states the host stores; the cloud's own states are the core document's `runState`. */
export const STORED_RUN_STATES = [
  "local_created", "admission_pending", "admitted", "staging", "submitted", "cloud_running", "awaiting_approval",
  "paused", "result_ready", "downloaded", "acknowledged", "reconciliation_required", "failed", "cancelled", "expired",
] as const;

/** Progress of a citation verification run, as the citation document defines it too. */
export const CITATION_PROGRESS = object(
  {
    stage: oneOf(
      "loading", "extracting", "resolving", "fetching", "assessing", "checking", "consolidating", "receipting",
      "complete",
    ),
    citationsDiscovered: count,
    citationsProcessed: count,
    citationsFailed: count,
    propositionsProcessed: count,
    unresolvedCount: count,
    receiptCount: count,
    sourceCount: count,
    elapsedMs: integer(0, 604_800_000),
  },
  { currentAuthorityReference: name, inputTokens: count, outputTokens: count, costMicros: count },
);

const resourceDimensions = [
  "maxUploadBytes", "maxDocumentCount", "maxPageCount", "maxTransientIndexBytes", "maxModelInputTokens",
  "maxModelOutputTokens", "maxModelTotalTokens", "maxCostMicros", "maxToolCalls", "maxWebQueries", "maxCrawlDepth",
  "maxWorkerDurationSeconds", "maxParallelism", "maxResultBytes",
];

const policy = ref("contextPolicyMetadata");

export const CONTEXT_DOCUMENT = protocolDocument("/runtime/v1/milestone3", {
  fragments: {
    inputRevisionRef: object(
      { entityType: name, entityId: name, revision: integer() },
      { versionReference: ref("referenceRef") },
    ),
    referenceRef: object({ referenceId: name, kind: name, digest: sha }, { mediaType: name }),
    omissionEntry: object({ itemId: name, reason: oneOf("source_not_approved", "duplicate_digest", "token_budget") }),
    conflictEntry: object({
      conflictId: name,
      itemIds: array(name, { min: 2, max: 256, distinct: true }),
      reason: name,
    }),
    disclosureEntry: object({ referenceId: name, digest: sha, sensitivity }),
    redactionEntry: object({ referenceId: name, reasonCode: name }),
    contextLimits: object({
      maxItems: integer(1, 1_024),
      maxBytes: integer(1, 10_000_000),
      maxTokens: integer(1, 2_500_000),
      minItems: integer(1, 1_024),
    }),
    tokenCounts: object({ input: integer(), output: integer(), total: integer() }),
    costAmount: object({ micros: integer(), currency: name }),
    toolEvent: object({ stepId: name, callCount: integer(1) }),
    researchProgress: object(
      { stageId: name, activity: oneOf("stage", "model", "tool", "retrieval", "coverage", "verification") },
      {
        sourcesExamined: integer(),
        coveragePercent: number(0, 100),
        inputTokens: integer(),
        outputTokens: integer(),
        costMicros: integer(),
        elapsedMs: integer(),
      },
    ),
    matterIntelligenceProgress: object(
      {
        stage: name,
        confidence: number(0, 1),
        documentsProcessed: count,
        documentsOmitted: count,
        entitiesProcessed: count,
        relationshipsProcessed: count,
        eventsProcessed: count,
        conflictsProcessed: count,
        gapsProcessed: count,
        inputTokens: count,
        outputTokens: count,
        costMicros: count,
        durationMs: count,
      },
      { documentsTotal: integer() },
    ),
    draftingProgress: object({
      stage: oneOf(
        "validate_bindings", "generate_proposal", "deterministic_safety", "sign_receipts", "final_validation",
        "complete",
      ),
      spansProcessed: count,
      priorsProcessed: count,
      sectionsProcessed: count,
      clausesProcessed: count,
      authoritiesProcessed: count,
      inputTokens: count,
      outputTokens: count,
      costMicros: count,
      durationMs: count,
    }),
    citationProgress: CITATION_PROGRESS,
  },
  definitions: {
    contextPolicyMetadata: object({
      sourceDomain: oneOf(
        "matter_document", "official_legal", "licensed_legal", "approved_aggregator", "legal_commentary",
        "user_statement", "firm_knowledge", "manual", "web",
      ),
      authorityClass: oneOf("primary", "secondary", "commentary", "unknown"),
      verificationState: oneOf("verified", "unverified", "disputed"),
      sensitivity,
      instructionTrust: fixed("data_only"),
      policyApproved: fixed(true),
    }),
    contextItem: object({
      itemId: name,
      referenceId: name,
      digest: sha,
      tokenEstimate: integer(1, 10_000_000),
      policy,
    }),
    contextAssemblyRequest: object({
      protocolVersion: fixed(1),
      runId: name,
      desktopRequestId: name,
      matterId: name,
      documents: array(
        object({ documentVersionId: name, sourceHash: sha, startPage: integer(1), endPage: integer(1), policy }),
        { max: 1_024 },
      ),
      entities: array(
        object({
          entityType: oneOf("issue", "matter_claim", "legal_proposition", "chronology"),
          entityId: name,
          revision: integer(),
          policy,
        }),
        { max: 1_024 },
      ),
      limits: ref("contextLimits"),
    }),
    contextAssemblyResult: object({
      manifest: ref("desktopContextManifest"),
      payload: ref("suppliedContextPayload"),
      omissions,
      conflicts,
    }),
    runOutboxRecord: object(
      {
        desktopRequestId: name,
        matterId: name,
        taskHash: sha,
        contextHash: sha,
        payloadHash: sha,
        inputRevisions,
        state: oneOf(...STORED_RUN_STATES),
        revision: integer(),
        retryCount: integer(),
        cancellationRequested: boolean,
        stale: boolean,
        createdAt: dateTime,
        updatedAt: dateTime,
      },
      {
        cloudRunId: name,
        cloudState: name,
        cloudRevision: integer(),
        progressCursor: name,
        stagingReference: opaque,
        stagingHash: sha,
        resultReference: opaque,
        resultHash: sha,
        nextAttemptAt: dateTime,
        errorReference: opaque,
        egressDecisionReference: opaque,
        egressDecisionHash: sha,
        authorisedPayloadHash: sha,
        resultRunId: name,
        acknowledgementReference: opaque,
        acknowledgementHash: sha,
        negotiationReceipt: ref("negotiationReceipt"),
        progressSummary: object(
          {},
          { tokens: ref("tokenCounts"), cost: ref("costAmount"), sourceCount: integer(), elapsedMs: integer() },
        ),
        progressEvents: array(
          object(
            { cursor: name, sequence: integer(1), hashes: array(sha, { max: 64 }) },
            {
              state: name,
              runId: name,
              eventId: name,
              eventType,
              timestamp: dateTime,
              stage: name,
              sourceCount: integer(),
              elapsedMs: integer(),
              approvedToolEvent: ref("toolEvent"),
              tokenUsage: ref("tokenCounts"),
              cost: ref("costAmount"),
              ...progressMetadata,
            },
          ),
          { max: 128 },
        ),
      },
    ),
    cloudTransportError: object({
      code: oneOf(
        "offline", "timeout", "unauthenticated", "forbidden", "not_found", "conflict", "expired", "invalid_response",
        "body_too_large", "server",
      ),
      retryable: boolean,
      errorReference: opaque,
    }),
    desktopContextManifest: object({
      protocolVersion: fixed(1),
      manifestVersion: fixed(1),
      runId: name,
      desktopRequestId: name,
      matterReference: opaque,
      inputRevisions,
      items: array(ref("contextItem"), { max: 1_024 }),
      omissions,
      conflicts,
      payloadDigest: sha,
      manifestDigest: sha,
    }),
    suppliedContextPayload: object({
      items: array(object({ itemId: name, content: textUpTo(10_000_000) }), { max: 1_024 }),
    }),
    desktopUploadEnvelope: object(
      { manifest: ref("desktopContextManifest"), payload: ref("suppliedContextPayload") },
      { task: coreRef("runtimeTask") },
    ),
    egressGateInput: object(
      {
        protocolVersion: fixed(1),
        payload: object({ payloadHash: sha, disclosureManifest }),
        providerClass: name,
        orgPolicyDigest: sha,
      },
      {
        userConfirmation: object({ confirmationId: name, payloadHash: sha, providerClass: name, expiresAt: dateTime }),
      },
    ),
    egressDecision: object(
      {
        decisionVersion: fixed(1),
        outcome: oneOf("allow", "allow_with_redaction", "require_confirmation", "deny"),
        originalPayloadHash: sha,
        authorisedPayloadHash: sha,
        disclosureManifest,
        redactions: array(ref("redactionEntry"), { max: 1_024 }),
        policyDigest: sha,
        providerDigest: sha,
        providerClass: name,
        expiresAt: dateTime,
        decisionDigest: sha,
      },
      { confirmationId: name },
    ),
    protocolNegotiationRequest: object({
      supportedVersions: array(fixed(1), { min: 1, max: 8, distinct: true }),
      supportedWorkflowVersions: mapOf(array(name, { min: 1, max: 16, distinct: true }), 64),
      taskType: name,
      taskVersion: name,
      requiredToolCapabilities: names(256),
      contextManifestVersions: array(integer(1), { min: 1, max: 16, distinct: true }),
      toolCapabilities: names(256),
      artefactFormats: names(256),
      desktopVersion: version,
      acceptedDeprecatedFeatures: names(256),
      desktopRequestId: name,
    }),
    negotiationReceipt: object({
      receiptId: name,
      principalId: name,
      tenantId: name,
      desktopRequestId: name,
      selectedVersion: fixed(1),
      selectedWorkflowVersions: mapOf(name, 64),
      taskType: name,
      taskVersion: name,
      requiredToolCapabilities: names(256),
      contextManifestVersion: integer(1),
      enabledToolCapabilities: names(256),
      artefactFormat: name,
      capabilityDigest: sha,
      issuedAt: dateTime,
      expiresAt: dateTime,
      receiptDigest: sha,
      signature: text(1, 1_024),
    }),
    protocolNegotiationResult: object({
      selectedVersion: fixed(1),
      selectedWorkflowVersions: mapOf(name, 64),
      contextManifestVersion: integer(1),
      enabledToolCapabilities: names(256),
      artefactFormat: name,
      minimumDesktopVersion: version,
      deprecatedFeatures: names(256),
      gatewayCapabilities: names(256),
      capabilityDigest: sha,
      negotiationReceipt: ref("negotiationReceipt"),
    }),
    admissionRequest: object(
      {
        protocolVersion: fixed(1),
        desktopRequestId: name,
        correlationId: name,
        task: coreRef("runtimeTask"),
        payloadHash: sha,
        egressDecision: ref("egressDecision"),
      },
      { capabilityDigest: sha, negotiationReceipt: ref("negotiationReceipt") },
    ),
    resourceEnvelope: object({
      ...Object.fromEntries(resourceDimensions.map((dimension) => [dimension, integer(0, MAX_SAFE)])),
      currency: matching("^[A-Z]{3}$"),
    }),
    resourceDecision: object({
      decisionVersion: name,
      outcome: oneOf("admit", "queue", "reduce_scope", "deny"),
      effectiveEnvelope: ref("resourceEnvelope"),
      exceededDimensions: array(oneOf(...resourceDimensions), { max: 14, distinct: true }),
      reasonCodes: names(32),
      queuePriority: integer(0, 1_000),
      policyDigest: sha,
    }),
    progressEvent: object(
      {
        protocolVersion: fixed(1),
        eventId: name,
        runId: name,
        sequence: integer(1),
        cursor: name,
        eventType,
        timestamp: dateTime,
        references: array(ref("referenceRef"), { max: 64 }),
        hashes: array(sha, { max: 64 }),
      },
      {
        state: textUpTo(64),
        ...progressMetadata,
        errorReference: name,
        stage: name,
        approvedToolEvent: ref("toolEvent"),
        sourceCount: integer(),
        tokenUsage: ref("tokenCounts"),
        cost: ref("costAmount"),
        elapsedMs: integer(),
      },
    ),
    progressPage: object(
      { runId: name, events: array(ref("progressEvent"), { max: 256 }), hasMore: boolean },
      { nextCursor: name },
    ),
    runReconciliationDto: object(
      {
        runId: name,
        state: name,
        revision: integer(),
        resultReferences: array(ref("referenceRef"), { max: 1_000 }),
      },
      {
        progressCursor: name,
        currentStepId: name,
        deliverableReference: ref("referenceRef"),
        verificationReceiptReferences: array(ref("referenceRef"), { max: 64 }),
        errorReference: name,
      },
    ),
    // The cloud's own execution, model, work-queue, staging and deletion records: named by the document, with no
    // members the client knows, since it neither builds nor reads them.
    executionManifest: null,
    modelCapabilityDescriptor: null,
    modelGenerateRequest: null,
    modelGenerateResult: null,
    authenticatedPrincipal: null,
    workItem: null,
    workStatusRecord: null,
    stepCheckpoint: null,
    stagingObjectReference: null,
    deletionReceipt: null,
  },
});
