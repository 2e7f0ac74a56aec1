// The core runtime protocol document: identifiers, references, revisions, budgets, tasks and the cloud's run
// model (workflows, plans, run records, progress and events). Checks never name it; the extension documents
// reach into it for the task, the references and the budget.
import {
  array,
  boolean,
  date,
  dateTime,
  DIGEST_PATTERN,
  fixed,
  integer,
  MAX_SAFE,
  matching,
  number,
  object,
  oneOf,
  OPAQUE_REFERENCE_PATTERN,
  protocolDocument,
  ref,
  requires,
  type Schema,
  text,
} from "./notation.ts";

const identifier = ref("identifier");
const digest = ref("digest");
const timestamp = ref("timestamp");
const sideEffect = ref("sideEffect");
const idArray = ref("idArray");
const artifactReference = ref("artifactReference");
const kindText = matching("^[a-z][a-z0-9_]*$", 1, 64);
const dottedName = matching("^[a-z][a-z0-9_.-]*$", 1, 64);
const mediaType = text(1, 128);
const currency = matching("^[A-Z]{3}$");
const revision = integer(0, MAX_SAFE);
const sequence = integer(1, MAX_SAFE);
const tokens = integer(0, 10_000_000);
const totalTokens = integer(0, 20_000_000);
const costMicros = integer(0, 1_000_000_000_000);
const uploadBytes = integer(0, 10_737_418_240);
const documentCount = integer(0, 10_000);
const pageCount = integer(0, 100_000);
const transientIndexBytes = integer(0, 53_687_091_200);
const toolCalls = integer(0, 10_000);
const webQueries = integer(0, 1_000);
const crawlDepth = integer(0, 20);
const resultBytes = integer(0, 1_073_741_824);
const sourceScope = array(dottedName, { min: 1, max: 64, distinct: true });
const inputRevisions = array(ref("inputRevision"), { min: 1, max: 1_000 });

const reference = (kind: Schema, extra: Record<string, Schema> = {}): Schema =>
  object({ referenceId: identifier, kind, digest, ...extra }, { mediaType });

// A step of a workflow or a plan is a capability step or a gate step, never both.
const step = (required: Record<string, Schema>, optional: Record<string, Schema> = {}): Schema => ({
  ...object(
    { stepId: identifier, kind: oneOf("capability", "gate"), toolIds: idArray, sideEffect, dependsOn: idArray, ...required },
    { capabilityId: identifier, gateId: identifier, ...optional },
  ),
  oneOf: [
    { ...requires("kind", "capabilityId"), properties: { kind: fixed("capability"), capabilityId: true }, not: requires("gateId") },
    { ...requires("kind", "gateId"), properties: { kind: fixed("gate"), gateId: true }, not: requires("capabilityId") },
  ],
});

const workflowStepDefinition = step({ contextInputIds: idArray, expectedArtifactIds: idArray });

const planStep = step(
  { contextRequirementIds: idArray, expectedArtifactIds: idArray, approval: ref("approvalRequirement") },
  {
    toolBindings: array(ref("permittedToolReference"), { max: 64 }),
    expectedArtifacts: array(ref("expectedArtifact"), { max: 64 }),
  },
);

// With taskType "legal.research" a contract carries its corpus and research request; any other type has none.
const taskContract: Schema = {
  ...object(
    {
      protocolVersion: fixed(1),
      taskType: dottedName,
      taskVersion: text(1, 32),
      matterReference: ref("opaqueReference"),
      inputRevisions,
      requestedSourceScope: sourceScope,
      inputReferences: array(artifactReference, { max: 256, distinct: true }),
      resourceBudget: ref("resourceEnvelope"),
    },
    {
      corpusManifestId: identifier,
      researchRequest: ref("legalResearchRequest"),
      contextManifest: ref("contextManifestReference"),
      policyLabels: array(text(1, 64), { max: 32, distinct: true }),
    },
  ),
  if: { ...requires("taskType"), properties: { taskType: fixed("legal.research") } },
  then: requires("corpusManifestId", "researchRequest"),
  else: { not: requires("researchRequest") },
};

const runtimeTask: Schema = {
  oneOf: [
    { allOf: [ref("taskContract"), { type: "object", properties: { taskType: { not: fixed("legal.research") } } }] },
    {
      allOf: [
        ref("taskContract"),
        {
          ...requires("taskType", "taskVersion", "corpusManifestId", "researchRequest"),
          properties: { taskType: fixed("legal.research"), taskVersion: fixed("1"), corpusManifestId: true, researchRequest: true },
        },
      ],
    },
    ref("copilotProposalTask"),
  ],
};

const resourceEnvelope = object({
  maxUploadBytes: uploadBytes,
  maxDocumentCount: documentCount,
  maxPageCount: pageCount,
  maxTransientIndexBytes: transientIndexBytes,
  maxModelInputTokens: tokens,
  maxModelOutputTokens: tokens,
  maxModelTotalTokens: totalTokens,
  maxCostMicros: costMicros,
  currency,
  maxToolCalls: toolCalls,
  maxWebQueries: webQueries,
  maxCrawlDepth: crawlDepth,
  maxWorkerDurationSeconds: integer(0, 86_400),
  maxParallelism: integer(0, 256),
  maxResultBytes: resultBytes,
});

const planResourceEstimate = object(
  {
    durationSeconds: integer(1, 86_400),
    modelInputTokens: tokens,
    modelOutputTokens: tokens,
    modelTotalTokens: totalTokens,
    costMicros,
    currency,
    toolCalls,
    parallelism: integer(1, 256),
    resultBytes: integer(1, 1_073_741_824),
  },
  { uploadBytes, documentCount, pageCount, transientIndexBytes, crawlDepth, webQueries },
);

const stopConditions = array(ref("stopCondition"), { min: 1, max: 32 });
const recoveryRules = array(ref("recoveryRule"), { min: 1, max: 32 });

/** The stop criteria and resource limits of a research request; the research document defines the same. */
export const RESEARCH_STOP_CRITERIA = object({
  minimumCoveragePercent: integer(1, 100),
  maxConsecutiveSearchesWithoutNewEvidence: integer(1, 100),
  maxUnresolvedQuestions: integer(0, 1_000),
});
export const RESEARCH_RESOURCE_LIMITS = object({
  maxQueries: integer(1, 1_000),
  maxSources: integer(1, 1_000),
  maxEvidenceItems: integer(1, 10_000),
  maxPassagesPerSource: integer(1, 100),
  maxExactPagesPerSource: integer(1, 100),
  maxDurationSeconds: integer(1, 86_400),
});

const runRecord = object(
  {
    protocolVersion: fixed(1),
    runId: identifier,
    desktopRequestId: identifier,
    requestDigest: digest,
    correlationId: identifier,
    tenantId: identifier,
    principalId: identifier,
    state: ref("runState"),
    revision,
    sequence,
    createdAt: timestamp,
    updatedAt: timestamp,
    task: ref("runtimeTask"),
    matterReference: ref("opaqueReference"),
    inputRevisions,
    requestedSourceScope: sourceScope,
    resourceBudget: ref("resourceEnvelope"),
    requestedResourceBudget: ref("resourceEnvelope"),
    resourceDecisionReference: artifactReference,
    completedSteps: array(ref("completedStepCheckpoint"), { max: 1_000 }),
    resultReferences: array(artifactReference, { max: 1_000 }),
    approvals: array(ref("approvalReference"), { max: 1_000 }),
    modelUsage: ref("modelUsageSummary"),
    progress: ref("progressCounters"),
  },
  {
    egressDecisionReference: artifactReference,
    originalPayloadHash: digest,
    authorisedPayloadHash: digest,
    admissionOutcome: oneOf("admit", "queue", "reduce_scope", "deny"),
    queuePriority: integer(0, 1_000),
    currentStepId: identifier,
    stagingLease: ref("stagingLeaseReference"),
    stagedInputReference: artifactReference,
    contextManifest: ref("contextManifestReference"),
    planReference: artifactReference,
    compiledContextReference: artifactReference,
    modelRequestReference: artifactReference,
    executionManifest: ref("executionManifestReference"),
    deliveryAcknowledgement: artifactReference,
    verificationReceipts: array(
      object({
        reference: artifactReference,
        receiptDigest: digest,
        checks: array(fixed("artifact_sha256"), { min: 1, distinct: true }),
        verifierVersion: identifier,
        verifiedAt: timestamp,
        artefactReferences: array(artifactReference, { max: 1_000 }),
        executionManifestDigest: digest,
      }),
      { max: 64 },
    ),
    error: ref("runtimeError"),
  },
);

export const CORE_DOCUMENT = protocolDocument("/runtime/v1", {
  title: "Tessaron Runtime Protocol v1",
  root: "runRecord",
  definitions: {
    identifier: text(1, 128),
    opaqueReference: matching(OPAQUE_REFERENCE_PATTERN),
    digest: matching(DIGEST_PATTERN),
    timestamp: { ...dateTime, maxLength: 40 },
    runState: oneOf(
      "created", "validating", "staging", "queued", "planning", "running", "paused", "awaiting_input",
      "awaiting_approval", "verifying", "rework_required", "result_ready", "delivered", "completed",
      "admission_rejected", "approval_rejected", "failed", "cancelled", "expired",
    ),
    runIdentity: object({
      protocolVersion: fixed(1),
      runId: identifier,
      desktopRequestId: identifier,
      requestDigest: digest,
      correlationId: identifier,
      tenantId: identifier,
      principalId: identifier,
    }),
    artifactReference: reference(kindText),
    stagingLeaseReference: reference(fixed("staging_lease"), { expiresAt: timestamp }),
    approvalReference: reference(fixed("approval"), { decision: oneOf("approved", "rejected"), actionDigest: digest }),
    contextManifestReference: reference(fixed("context_manifest")),
    executionManifestReference: reference(fixed("execution_manifest")),
    inputRevision: object(
      { entityType: dottedName, entityId: identifier, revision },
      { versionReference: artifactReference },
    ),
    resourceEnvelope,
    taskContract,
    researchStopCriteria: RESEARCH_STOP_CRITERIA,
    researchResourceLimits: RESEARCH_RESOURCE_LIMITS,
    legalResearchRequest: object({
      question: text(1, 100_000),
      jurisdiction: text(1, 512),
      asOfDate: date,
      sourceClasses: array(
        oneOf("first_party_corpus", "official_web", "licensed_provider", "approved_aggregator", "commentary"),
        { min: 1, max: 5, distinct: true },
      ),
      sourceScope: array(identifier, { min: 1, max: 64, distinct: true }),
      contraryAuthoritySearchRequired: fixed(true),
      stopCriteria: ref("researchStopCriteria"),
      resourceLimits: ref("researchResourceLimits"),
    }),
    copilotProposalTask: object(
      {
        protocolVersion: fixed(1),
        taskType: fixed("copilot.propose_runtime_task"),
        taskVersion: fixed("1"),
        matterReference: ref("opaqueReference"),
        inputRevisions,
        requestedSourceScope: sourceScope,
        inputReferences: array(artifactReference, { min: 1, max: 256, distinct: true }),
        resourceBudget: ref("resourceEnvelope"),
        corpusManifestId: identifier,
        interactionId: identifier,
        proposalOnly: fixed(true),
        retention: fixed("none"),
        turnLimit: integer(1, 16),
        turns: array(
          object({ turn: integer(1, 16), role: oneOf("user", "copilot"), content: text(1, 32_768) }),
          { min: 1, max: 16 },
        ),
        contextReferences: array(artifactReference, { max: 64 }),
      },
      {
        contextManifest: ref("contextManifestReference"),
        policyLabels: array(identifier, { max: 32, distinct: true }),
      },
    ),
    runtimeTask,
    sideEffect: oneOf("none", "read", "mutation"),
    idArray: array(identifier, { max: 64, distinct: true }),
    workflowInputRequirement: object({
      inputId: identifier,
      artifactKind: kindText,
      required: boolean,
      referenceOnly: fixed(true),
    }),
    deterministicGate: object({
      gateId: identifier,
      check: oneOf("required_inputs_present", "artifact_sha256"),
      phase: oneOf("pre_plan", "post_execution"),
      approvalRequired: boolean,
      failureStopCode: identifier,
    }),
    permittedCapabilityReference: object({ capabilityId: identifier, sideEffect }),
    permittedToolReference: object({
      toolId: identifier,
      version: identifier,
      permissions: idArray,
      riskClass: oneOf("Read", "Derive", "Propose", "Modify", "External", "Irreversible"),
      requiredApproval: boolean,
      resourceClass: identifier,
      sideEffect,
    }),
    expectedArtifact: object(
      { artifactId: identifier, kind: kindText, mediaType, maxBytes: integer(1, 10_485_760) },
      { deliverable: fixed(true) },
    ),
    verificationPolicy: object({
      required: fixed(true),
      checks: array(fixed("artifact_sha256"), { min: 1, max: 16, distinct: true }),
    }),
    stopCondition: object({
      code: identifier,
      condition: oneOf("gate_failed", "budget_exceeded", "approval_rejected", "capability_failed"),
      terminalState: oneOf("failed", "approval_rejected"),
    }),
    recoveryRule: object({ stopCode: identifier, action: oneOf("fail", "retry"), maxAttempts: integer(0, 3) }),
    planResourceEstimate,
    workflowStepDefinition,
    workflowStageDefinition: object({
      stageId: identifier,
      executionMode: oneOf("sequential", "parallel"),
      dependsOn: idArray,
      steps: array(ref("workflowStepDefinition"), { min: 1, max: 64 }),
    }),
    workflowDefinition: object({
      protocolVersion: fixed(1),
      workflowId: identifier,
      workflowVersion: text(1, 32),
      workflowDigest: digest,
      taskType: dottedName,
      taskVersion: text(1, 32),
      inputRequirements: array(ref("workflowInputRequirement"), { min: 1, max: 32 }),
      deterministicGates: array(ref("deterministicGate"), { min: 1, max: 32 }),
      permittedCapabilities: array(ref("permittedCapabilityReference"), { max: 32 }),
      permittedTools: array(ref("permittedToolReference"), { max: 32 }),
      expectedArtifacts: {
        ...array(ref("expectedArtifact"), { min: 1, max: 32 }),
        contains: { ...requires("deliverable"), properties: { deliverable: fixed(true) } },
      },
      verificationPolicy: ref("verificationPolicy"),
      stopConditions,
      recoveryRules,
      resourceLimit: ref("planResourceEstimate"),
      stages: array(ref("workflowStageDefinition"), { min: 1, max: 32 }),
    }),
    contextRequirement: object({
      requirementId: identifier,
      inputRequirementId: identifier,
      referenceIds: array(identifier, { min: 1, max: 256, distinct: true }),
    }),
    approvalRequirement: object({ required: boolean, gateIds: idArray }),
    planStep,
    planStage: object({
      stageId: identifier,
      executionMode: oneOf("sequential", "parallel"),
      dependsOn: idArray,
      steps: array(ref("planStep"), { min: 1, max: 64 }),
    }),
    executablePlan: object({
      protocolVersion: fixed(1),
      planId: identifier,
      planVersion: text(1, 32),
      planDigest: digest,
      workflowId: identifier,
      workflowVersion: text(1, 32),
      workflowDigest: digest,
      taskType: text(1, 64),
      taskVersion: text(1, 32),
      taskDigest: digest,
      contextRequirements: array(ref("contextRequirement"), { min: 1, max: 32 }),
      resourceEstimate: ref("planResourceEstimate"),
      stopConditions,
      recoveryRules,
      stages: array(ref("planStage"), { min: 1, max: 32 }),
    }),
    runtimeError: object(
      {
        code: oneOf(
          "not_found", "invalid_transition", "revision_conflict", "idempotency_conflict", "invariant_violation",
          "unsupported_protocol", "admission_rejected", "approval_rejected", "cancelled", "expired", "input_expired",
          "result_expired", "dead_lettered", "internal",
        ),
        message: text(1, 512),
        retryable: boolean,
      },
      { referenceId: identifier },
    ),
    completedStepCheckpoint: object({
      stepId: identifier,
      completedAt: timestamp,
      outputReferences: array(artifactReference, { max: 64, distinct: true }),
    }),
    modelUsageSummary: object({
      inputTokens: tokens,
      outputTokens: tokens,
      totalTokens,
      costMicros,
      currency,
    }),
    progressCounters: object(
      { completedSteps: integer(0, 1_000), toolCalls, webQueries, resultBytes },
      {
        totalSteps: integer(1, 1_000),
        transientIndexBytes,
        documentCount,
        pageCount,
        crawlDepth,
        durationSeconds: integer(0, 86_400),
      },
    ),
    runRecord,
    progressEnvelope: object(
      {
        protocolVersion: fixed(1),
        runId: identifier,
        state: ref("runState"),
        revision,
        sequence,
        completedSteps: integer(0, 1_000),
        timestamp,
      },
      { totalSteps: integer(1, 1_000) },
    ),
    eventActor: object({ type: oneOf("desktop", "runtime", "operator", "system"), id: identifier }),
    eventPayload: object(
      {
        references: array(artifactReference, { max: 256, distinct: true }),
        hashes: array(digest, { max: 256, distinct: true }),
      },
      {
        research: ref("researchProgressMetadata"),
        operational: object(
          {
            stage: identifier,
            sourceCount: integer(),
            elapsedMs: integer(),
            tokenUsage: object({ input: integer(), output: integer(), total: integer() }),
            cost: object({ micros: integer(), currency: identifier }),
          },
          { approvedToolEvent: object({ stepId: identifier, callCount: integer(1) }) },
        ),
      },
    ),
    researchProgressMetadata: object(
      {
        stageId: identifier,
        activity: oneOf("stage", "model", "tool", "retrieval", "coverage", "verification"),
      },
      {
        sourcesExamined: integer(),
        coveragePercent: number(0, 100),
        inputTokens: integer(),
        outputTokens: integer(),
        costMicros: integer(),
        elapsedMs: integer(),
      },
    ),
    runtimeEvent: object({
      protocolVersion: fixed(1),
      eventId: identifier,
      aggregateId: identifier,
      aggregateRevision: revision,
      sequence,
      correlationId: identifier,
      causationId: identifier,
      actor: ref("eventActor"),
      eventType: matching("^[a-z][a-z0-9_.-]*$", 1, 96),
      timestamp,
      dataClassification: oneOf("metadata", "confidential_reference"),
      idempotencyKey: identifier,
      payload: ref("eventPayload"),
    }),
  },
});
