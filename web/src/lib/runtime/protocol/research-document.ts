// The research and copilot document: legal research tasks and their results (evidence, propositions, authorities,
// memo), and copilot proposal runs, which read a short conversation and answer with a proposal of another run, a
// refusal or a natural answer.
import {
  array,
  coreRef,
  date,
  dateTime,
  fixed,
  integer,
  matching,
  object,
  oneOf,
  protocolDocument,
  ref,
  type Schema,
  text,
} from "./notation.ts";
import { RESEARCH_RESOURCE_LIMITS, RESEARCH_STOP_CRITERIA } from "./core-document.ts";

const name = text(1, 256);
const long = text(1, 100_000);
const sha = matching("^sha256:[0-9a-f]{64}$");
const ids = (min: number, max: number) => array(name, { min, max, distinct: true });
const sourceClasses = array(
  oneOf("first_party_corpus", "official_web", "licensed_provider", "approved_aggregator", "commentary"),
  { min: 1, max: 5, distinct: true },
);
const objective = oneOf("supporting", "contrary_authority");
const authorityClass = oneOf("binding", "persuasive", "secondary");
const inputRevisions = array(coreRef("inputRevision"), { min: 1, max: 1_000 });
const policyLabels = array(name, { max: 32, distinct: true });
const contextReferences = array(coreRef("artifactReference"), { max: 64 });

/** The proposal routes in their order, each with the task type a proposal of that route names. */
export const COPILOT_ROUTE_TASK_TYPES = {
  research: "legal.research",
  verify: "citation.verify_research_result",
  intelligence: "matter.intelligence.analyze",
  draft: "controlled_drafting.create_proposal",
  review: "controlled_drafting.review_proposal",
  edit: "controlled_drafting.edit_proposal",
} as const;
export type CopilotRoute = keyof typeof COPILOT_ROUTE_TASK_TYPES;
export const COPILOT_ROUTES = Object.keys(COPILOT_ROUTE_TASK_TYPES) as CopilotRoute[];

export const COPILOT_REQUIREMENTS = [
  "current_matter_revision", "approved_context", "corpus_manifest", "research_request", "acknowledged_research_result",
  "pinned_verification_corpus", "verification_policy", "selected_document_spans", "matter_authorization_receipt",
  "analysis_policy", "drafting_base_version", "drafting_template", "drafting_source_spans", "drafting_prior_results",
  "drafting_authorization_receipt", "drafting_policy", "fresh_egress_decision", "resource_admission",
] as const;

const resultHead = {
  protocolVersion: fixed(1),
  resultVersion: fixed(2),
  interactionId: name,
  proposalOnly: fixed(true),
  retention: fixed("none"),
  turnsUsed: integer(1, 16),
};

const refusal = (head: Record<string, Schema>, extra: Record<string, Schema>): Schema =>
  object({ ...head, outcome: fixed("no_proposal"), ...extra, reason: text(1, 4_096) });

const locator = object(
  { scheme: oneOf("paragraph", "page", "section", "offset"), start: integer(), end: integer() },
  { label: text(1, 2_048) },
);

const legalResearchRequest = object({
  question: long,
  jurisdiction: text(1, 512),
  asOfDate: date,
  sourceClasses,
  sourceScope: ids(1, 64),
  contraryAuthoritySearchRequired: fixed(true),
  stopCriteria: ref("researchStopCriteria"),
  resourceLimits: ref("researchResourceLimits"),
});

export const RESEARCH_DOCUMENT = protocolDocument("/runtime/v1/milestone5", {
  definitions: {
    legalSourceProvenance: object(
      {
        receiptId: name,
        manifestId: name,
        manifestIntegrityHash: sha,
        policyReference: name,
        policyDigest: sha,
        sourceId: name,
        sourceVersionId: name,
        canonicalLegalDocumentId: name,
        sourceHash: sha,
        sourceClass: sourceClasses.items as Schema,
        origin: oneOf("first_party", "external"),
        authorityClass,
        freshnessClass: oneOf("live", "recent", "archival"),
        effectiveFrom: dateTime,
        revalidationDeadline: dateTime,
        freshnessStatus: oneOf("current", "historical"),
      },
      { effectiveTo: dateTime },
    ),
    legalSnapshotProvenance: object({ snapshotId: name, sourceId: name, sourceVersionId: name, snapshotContentHash: sha }),
    legalPassageProvenance: object({ passageId: name, snapshotId: name, locator, passageContentHash: sha }),
    researchEvidence: object({
      evidenceId: name,
      planItemId: name,
      objective,
      source: ref("legalSourceProvenance"),
      snapshot: ref("legalSnapshotProvenance"),
      passage: ref("legalPassageProvenance"),
      passageText: text(1, 1_000_000),
      instructionTrust: fixed("data_only"),
    }),
    clarifiedResearchQuestion: object({ question: long, jurisdiction: text(1, 512), asOfDate: date }),
    researchIssueNode: object({ issueId: name, question: long, children: array(ref("researchIssueNode"), { max: 64 }) }),
    researchPlanItem: object({ planItemId: name, objective, issueIds: ids(1, 128), query: long, sourceScope: ids(1, 64) }),
    researchStopCriteria: RESEARCH_STOP_CRITERIA,
    researchResourceLimits: RESEARCH_RESOURCE_LIMITS,
    researchPolicy: object({
      jurisdiction: text(1, 512),
      asOfDate: date,
      sourceClasses,
      contraryAuthoritySearchRequired: fixed(true),
      stopCriteria: ref("researchStopCriteria"),
      resourceLimits: ref("researchResourceLimits"),
    }),
    legalResearchRequest,
    legalResearchTask: object(
      {
        protocolVersion: fixed(1),
        taskType: fixed("legal.research"),
        taskVersion: fixed("1"),
        matterReference: coreRef("opaqueReference"),
        inputRevisions,
        requestedSourceScope: ids(1, 64),
        inputReferences: array(coreRef("artifactReference"), { max: 256, distinct: true }),
        resourceBudget: coreRef("resourceEnvelope"),
        corpusManifestId: name,
        researchRequest: ref("legalResearchRequest"),
      },
      { contextManifest: coreRef("contextManifestReference"), policyLabels },
    ),
    researchPlan: object({ planId: name, policy: ref("researchPolicy"), items: array(ref("researchPlanItem"), { min: 1, max: 256 }) }),
    researchExecutionProvenance: object({
      workflowId: name,
      workflowVersion: name,
      executablePlanDigest: sha,
      corpusManifestId: name,
      retrievalConfigurationId: name,
      sourceSnapshotIds: ids(1, 1_024),
    }),
    researchGeneratorCapability: object({
      providerId: name,
      modelId: name,
      capabilityDescriptorDigest: sha,
      evaluationDigest: sha,
      promptTemplateVersion: name,
    }),
    researchEvidenceBundle: object({
      bundleId: name,
      evidence: array(ref("researchEvidence"), { min: 1, max: 1_024 }),
      bundleDigest: sha,
    }),
    researchProposition: object({ propositionId: name, statement: long, supportingEvidenceIds: ids(1, 1_024) }),
    researchAuthority: object({
      authorityId: name,
      canonicalLegalDocumentId: name,
      authorityClass,
      role: oneOf("supporting", "contrary"),
      propositionIds: ids(1, 1_024),
      evidenceIds: ids(1, 1_024),
    }),
    researchCoverageAssessment: object({
      status: oneOf("complete", "partial", "insufficient"),
      addressedIssueIds: ids(0, 1_024),
      unaddressedIssueIds: ids(0, 1_024),
      rationale: long,
    }),
    researchMissingInformation: object({ informationId: name, description: long, impact: long }),
    researchOutstandingQuestion: object({ questionId: name, question: long, relatedIssueIds: ids(1, 128) }),
    researchStopCondition: object({
      reason: oneOf("plan_completed", "coverage_sufficient", "budget_exhausted", "input_required"),
      detail: long,
      reachedAt: dateTime,
    }),
    researchLogEntry: object({
      sequence: integer(1, 1_000_000),
      timestamp: dateTime,
      action: oneOf("plan", "search", "review", "synthesis", "stop"),
      detail: long,
      evidenceIds: ids(0, 1_024),
    }),
    researchMemoSection: object({ heading: long, content: long, propositionIds: ids(1, 1_024), evidenceIds: ids(1, 1_024) }),
    researchMemo: object({ title: long, summary: long, sections: array(ref("researchMemoSection"), { min: 1, max: 256 }) }),
    researchConfidence: object({ level: oneOf("high", "medium", "low"), rationale: long }),
    researchResult: object(
      {
        protocolVersion: fixed(1),
        resultVersion: fixed(1),
        runId: name,
        executionProvenance: ref("researchExecutionProvenance"),
        clarifiedQuestion: ref("clarifiedResearchQuestion"),
        issueTree: array(ref("researchIssueNode"), { min: 1, max: 128 }),
        researchPlan: ref("researchPlan"),
        evidenceBundle: ref("researchEvidenceBundle"),
        propositionTable: array(ref("researchProposition"), { min: 1, max: 1_024 }),
        authorityTable: array(ref("researchAuthority"), { max: 1_024 }),
        coverageAssessment: ref("researchCoverageAssessment"),
        confidence: ref("researchConfidence"),
        missingInformation: array(ref("researchMissingInformation"), { max: 256 }),
        outstandingQuestions: array(ref("researchOutstandingQuestion"), { max: 256 }),
        stopCondition: ref("researchStopCondition"),
        researchLog: array(ref("researchLogEntry"), { min: 1, max: 4_096 }),
        memo: ref("researchMemo"),
        completedAt: dateTime,
        resultDigest: sha,
      },
      { generatorCapability: ref("researchGeneratorCapability") },
    ),
    copilotTurn: object({ turn: integer(1, 16), role: oneOf("user", "copilot"), content: text(1, 16_384) }),
    copilotProposalTask: object(
      {
        protocolVersion: fixed(1),
        taskType: fixed("copilot.propose_runtime_task"),
        taskVersion: fixed("1"),
        interactionId: name,
        matterReference: coreRef("opaqueReference"),
        inputRevisions,
        requestedSourceScope: array(matching("^[a-z][a-z0-9_.-]*$", 1, 64), { min: 1, max: 64, distinct: true }),
        inputReferences: array(coreRef("artifactReference"), { min: 1, max: 256, distinct: true }),
        resourceBudget: coreRef("resourceEnvelope"),
        corpusManifestId: name,
        acceptedResultVersions: { ...array(fixed(2), { min: 1, max: 1 }) },
        availableProposalRoutes: array(oneOf(...COPILOT_ROUTES), { max: 6, distinct: true }),
        capabilityAvailabilityDigest: sha,
        proposalOnly: fixed(true),
        retention: fixed("none"),
        turnLimit: integer(1, 16),
        turns: array(ref("copilotTurn"), { min: 1, max: 16 }),
        contextReferences,
      },
      { contextManifest: coreRef("contextManifestReference"), policyLabels },
    ),
    copilotProposalRequirement: object({
      requirement: oneOf(...COPILOT_REQUIREMENTS),
      status: fixed("desktop_resolution_required"),
    }),
    copilotProposalRequirements: object(
      {
        requirementsVersion: fixed(1),
        preparationOwner: oneOf(
          "research_task_preparation", "citation_verification_task_preparation", "matter_intelligence_task_preparation",
          "controlled_drafting_task_preparation",
        ),
        matterReference: coreRef("opaqueReference"),
        inputRevisions,
        requestedSourceScope: ids(1, 64),
        contextReferences,
        corpusManifestId: name,
        resourceBudget: coreRef("resourceEnvelope"),
        policyLabels,
        requiredInputs: array(ref("copilotProposalRequirement"), { min: 1, max: 24 }),
        approvalGates: array(
          oneOf(
            "user_acceptance", "current_matter_authorization", "owning_service_preparation", "runtime_admission",
            "controlled_drafting_review",
          ),
          { min: 1, max: 8, distinct: true },
        ),
      },
      { contextManifest: coreRef("contextManifestReference") },
    ),
    copilotProposalIntent: {
      oneOf: Object.entries(COPILOT_ROUTE_TASK_TYPES).map(([route, taskType]) =>
        object({
          intentVersion: fixed(1),
          route: fixed(route),
          targetTaskType: fixed(taskType),
          targetTaskVersion: fixed("1"),
          objective: text(1, 4_096),
        }),
      ),
    },
    copilotRuntimeTaskProposal: object({
      proposalVersion: fixed(1),
      proposalId: text(10, 265),
      summary: text(1, 4_096),
      intent: ref("copilotProposalIntent"),
      requirements: ref("copilotProposalRequirements"),
    }),
    copilotAnswerSource: object({ referenceId: name, digest: sha }),
    copilotProposalResult: {
      oneOf: [
        object({ ...resultHead, outcome: fixed("proposed"), proposal: ref("copilotRuntimeTaskProposal") }),
        refusal(resultHead, {
          route: oneOf("ambiguous", "unsupported", "prohibited"),
          missingInformation: array(text(1, 1_024), { max: 16, distinct: true }),
        }),
        object({
          ...resultHead,
          outcome: fixed("natural_answer"),
          route: fixed("ask"),
          answerKind: oneOf("general", "matter_grounded", "legal_information"),
          answer: text(1, 4_096),
          provenance: object({
            status: oneOf("not_required", "provided"),
            sources: array(ref("copilotAnswerSource"), { max: 32 }),
          }),
        }),
      ],
    },
    // An older refusal, without the result version, the route and the missing information.
    legacyCopilotProposalResult: refusal(
      {
        protocolVersion: fixed(1),
        interactionId: name,
        proposalOnly: fixed(true),
        retention: fixed("none"),
        turnsUsed: integer(1, 16),
      },
      {},
    ),
    runtimeTask: {
      oneOf: [
        {
          allOf: [
            coreRef("taskContract"),
            { type: "object", properties: { taskType: { not: fixed("legal.research") } } },
          ],
        },
        ref("legalResearchTask"),
        ref("copilotProposalTask"),
      ],
    },
  },
});

/** The copilot turn content bound of the checks, in UTF-16 code units. */
export const COPILOT_TURN_LIMIT_UNITS = 16_384;
