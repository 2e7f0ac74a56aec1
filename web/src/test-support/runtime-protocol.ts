// Valid protocol messages to start a check's cases from: each builder answers a fresh value that matches its
// definition, so a case changes one thing and shows what that one thing does.

export const digestOf = (n: number): string => `sha256:${n.toString(16).padStart(64, "0")}`;

export const artifactReference = (id = "artefact-1", kind = "draft") => ({ referenceId: id, kind, digest: digestOf(1) });

export const resourceEnvelope = () => ({
  maxUploadBytes: 10_485_760,
  maxDocumentCount: 100,
  maxPageCount: 1_000,
  maxTransientIndexBytes: 0,
  maxModelInputTokens: 100_000,
  maxModelOutputTokens: 10_000,
  maxModelTotalTokens: 110_000,
  maxCostMicros: 5_000_000,
  currency: "EUR",
  maxToolCalls: 30,
  maxWebQueries: 10,
  maxCrawlDepth: 2,
  maxWorkerDurationSeconds: 600,
  maxParallelism: 4,
  maxResultBytes: 1_048_576,
});

export const inputRevision = (entityType = "matter", entityId = "matter:1", revision = 3) => ({
  entityType,
  entityId,
  revision,
});

/** A plain task contract (not legal research). */
export const taskContract = (): Record<string, unknown> => ({
  protocolVersion: 1,
  taskType: "citation.verify",
  taskVersion: "1",
  matterReference: "matter:1",
  inputRevisions: [inputRevision()],
  requestedSourceScope: ["matter_documents"],
  inputReferences: [],
  resourceBudget: resourceEnvelope(),
});

export const legalResearchRequest = () => ({
  question: "Does the limitation period run from discovery?",
  jurisdiction: "England and Wales",
  asOfDate: "2025-03-01",
  sourceClasses: ["first_party_corpus", "official_web"],
  sourceScope: ["legislation", "case_law"],
  contraryAuthoritySearchRequired: true,
  stopCriteria: { minimumCoveragePercent: 80, maxConsecutiveSearchesWithoutNewEvidence: 5, maxUnresolvedQuestions: 2 },
  resourceLimits: {
    maxQueries: 20,
    maxSources: 40,
    maxEvidenceItems: 200,
    maxPassagesPerSource: 5,
    maxExactPagesPerSource: 5,
    maxDurationSeconds: 600,
  },
});

/** A task contract of type "legal.research", with its corpus and request. */
export const researchTaskContract = (): Record<string, unknown> => ({
  ...taskContract(),
  taskType: "legal.research",
  corpusManifestId: "corpus-1",
  researchRequest: legalResearchRequest(),
});

export const copilotProposalTask = (): Record<string, unknown> => ({
  protocolVersion: 1,
  taskType: "copilot.propose_runtime_task",
  taskVersion: "1",
  matterReference: "matter:1",
  inputRevisions: [inputRevision()],
  requestedSourceScope: ["matter_documents"],
  inputReferences: [artifactReference()],
  resourceBudget: resourceEnvelope(),
  corpusManifestId: "corpus-1",
  interactionId: "interaction-1",
  proposalOnly: true,
  retention: "none",
  turnLimit: 4,
  turns: [{ turn: 1, role: "user", content: "Check the citations of the draft." }],
  contextReferences: [],
});

export const contextPolicy = () => ({
  sourceDomain: "matter_document",
  authorityClass: "primary",
  verificationState: "verified",
  sensitivity: "confidential",
  instructionTrust: "data_only",
  policyApproved: true,
});

export const contextLimits = () => ({ maxItems: 64, maxBytes: 1_000_000, maxTokens: 250_000, minItems: 1 });

export const contextAssemblyRequest = (documents = 1, entities = 1): Record<string, unknown> => ({
  protocolVersion: 1,
  runId: "run-1",
  desktopRequestId: "request-1",
  matterId: "matter:1",
  documents: Array.from({ length: documents }, (_, i) => ({
    documentVersionId: `document-version:${i}`,
    sourceHash: digestOf(i),
    startPage: 1,
    endPage: 2,
    policy: contextPolicy(),
  })),
  entities: Array.from({ length: entities }, (_, i) => ({
    entityType: "issue",
    entityId: `issue:${i}`,
    revision: 0,
    policy: contextPolicy(),
  })),
  limits: contextLimits(),
});

export const contextManifest = (items = 1): Record<string, unknown> => ({
  protocolVersion: 1,
  manifestVersion: 1,
  runId: "run-1",
  desktopRequestId: "request-1",
  matterReference: "matter:1",
  inputRevisions: [inputRevision()],
  items: Array.from({ length: items }, (_, i) => ({
    itemId: `item-${i}`,
    referenceId: `span-${i}`,
    digest: digestOf(i),
    tokenEstimate: 120,
    policy: contextPolicy(),
  })),
  omissions: [{ itemId: "item-x", reason: "token_budget" }],
  conflicts: [],
  payloadDigest: digestOf(7),
  manifestDigest: digestOf(8),
});

export const contextPayload = (items = 1) => ({
  items: Array.from({ length: items }, (_, i) => ({ itemId: `item-${i}`, content: `Passage ${i}.` })),
});

export const contextAssemblyResult = (): Record<string, unknown> => ({
  manifest: contextManifest(),
  payload: contextPayload(),
  omissions: [],
  conflicts: [{ conflictId: "conflict-1", itemIds: ["item-0", "item-1"], reason: "dates differ" }],
});

/** A run as the host's get_run_outbox answers a freshly created one: every member present, null where unset. */
export const hostRunRecord = (): Record<string, unknown> => ({
  desktopRequestId: "request-1",
  matterId: "matter:1",
  taskHash: digestOf(1),
  contextHash: digestOf(2),
  payloadHash: digestOf(3),
  inputRevisions: [{ entityId: "matter:1", entityType: "matter", revision: 3 }],
  state: "local_created",
  revision: 0,
  cloudRunId: null,
  cloudState: null,
  cloudRevision: null,
  progressCursor: null,
  stagingReference: null,
  stagingHash: null,
  resultReference: null,
  resultHash: null,
  resultRunId: null,
  egressDecisionReference: null,
  egressDecisionHash: null,
  authorisedPayloadHash: null,
  retryCount: 0,
  nextAttemptAt: null,
  cancellationRequested: false,
  stale: false,
  errorReference: null,
  acknowledgementReference: null,
  acknowledgementHash: null,
  negotiationReceipt: null,
  createdAt: "2025-03-01 09:30:00Z",
  updatedAt: "2025-03-01 09:30:00Z",
});

export const negotiationRequest = (): Record<string, unknown> => ({
  supportedVersions: [1],
  supportedWorkflowVersions: { "citation.verify": ["1"] },
  taskType: "citation.verify",
  taskVersion: "1",
  requiredToolCapabilities: [],
  contextManifestVersions: [1],
  toolCapabilities: ["retrieval"],
  artefactFormats: ["application/json"],
  desktopVersion: "1.2.9",
  acceptedDeprecatedFeatures: [],
  desktopRequestId: "request-1",
});

export const progressEvent = (sequence = 1): Record<string, unknown> => ({
  protocolVersion: 1,
  eventId: `event-${sequence}`,
  runId: "run-1",
  sequence,
  cursor: `cursor-${sequence}`,
  eventType: "transition",
  timestamp: "2025-03-01T09:30:00Z",
  state: "running",
  references: [],
  hashes: [],
});

export const progressPage = (events = 1): Record<string, unknown> => ({
  runId: "run-1",
  events: Array.from({ length: events }, (_, i) => progressEvent(i + 1)),
  hasMore: false,
});

export const egressDecision = (): Record<string, unknown> => ({
  decisionVersion: 1,
  outcome: "allow",
  originalPayloadHash: digestOf(3),
  authorisedPayloadHash: digestOf(3),
  disclosureManifest: [{ referenceId: "item-0", digest: digestOf(4), sensitivity: "confidential" }],
  redactions: [],
  policyDigest: digestOf(5),
  providerDigest: digestOf(6),
  providerClass: "first_party",
  expiresAt: "2025-03-01T10:30:00+01:00",
  decisionDigest: digestOf(9),
});

export const negotiationResult = (): Record<string, unknown> => ({
  selectedVersion: 1,
  selectedWorkflowVersions: { "citation.verify": "1" },
  contextManifestVersion: 1,
  enabledToolCapabilities: ["retrieval"],
  artefactFormat: "application/json",
  minimumDesktopVersion: "1.2.0",
  deprecatedFeatures: [],
  gatewayCapabilities: [],
  capabilityDigest: digestOf(40),
  negotiationReceipt: {
    receiptId: "negotiation-1",
    principalId: "principal-1",
    tenantId: "tenant-1",
    desktopRequestId: "request-1",
    selectedVersion: 1,
    selectedWorkflowVersions: { "citation.verify": "1" },
    taskType: "citation.verify",
    taskVersion: "1",
    requiredToolCapabilities: [],
    contextManifestVersion: 1,
    enabledToolCapabilities: ["retrieval"],
    artefactFormat: "application/json",
    capabilityDigest: digestOf(40),
    issuedAt: "2025-03-01T09:30:00Z",
    expiresAt: "2025-03-01T10:30:00Z",
    receiptDigest: digestOf(41),
    signature: "c2lnbmF0dXJl",
  },
});

export const egressGateInput = (): Record<string, unknown> => ({
  protocolVersion: 1,
  payload: { payloadHash: digestOf(3), disclosureManifest: [{ referenceId: "item-0", digest: digestOf(4), sensitivity: "internal" }] },
  providerClass: "first_party",
  orgPolicyDigest: digestOf(5),
  userConfirmation: { confirmationId: "confirmation-1", payloadHash: digestOf(3), providerClass: "first_party", expiresAt: "2025-03-01T10:30:00Z" },
});
