// The copilot proposal run's contracts: a task bound to its conversation and context, and a result (a proposal of
// another run, a refusal or a natural answer) bound to its task, with no link in any text the cloud wrote.
import { canonicalDigest } from "../canonical";
import { COPILOT_ROUTE_TASK_TYPES, COPILOT_TURN_LIMIT_UNITS, type CopilotRoute } from "../protocol/research-document.ts";
import { require, sameCanonical } from "./findings";

const COMMON_INPUTS = ["current_matter_revision", "approved_context", "fresh_egress_decision", "resource_admission"];
const COMMON_GATES = ["user_acceptance", "current_matter_authorization", "owning_service_preparation", "runtime_admission"];
const DRAFTING_INPUTS = [
  "drafting_base_version", "drafting_template", "drafting_source_spans", "drafting_prior_results",
  "drafting_authorization_receipt", "drafting_policy",
];

interface RouteRow {
  taskType: string;
  preparationOwner: string;
  requiredInputs: string[];
  approvalGates: string[];
}

const draftingRow = (route: "draft" | "review" | "edit"): RouteRow => ({
  taskType: COPILOT_ROUTE_TASK_TYPES[route],
  preparationOwner: "controlled_drafting_task_preparation",
  requiredInputs: [...COMMON_INPUTS, ...DRAFTING_INPUTS],
  approvalGates: [...COMMON_GATES, "controlled_drafting_review"],
});

/** Each route's task type, the service that prepares it, and the inputs and gates its proposal must list, in order. */
export const COPILOT_ROUTE_TABLE: Readonly<Record<CopilotRoute, RouteRow>> = {
  research: {
    taskType: COPILOT_ROUTE_TASK_TYPES.research,
    preparationOwner: "research_task_preparation",
    requiredInputs: [...COMMON_INPUTS, "corpus_manifest", "research_request"],
    approvalGates: COMMON_GATES,
  },
  verify: {
    taskType: COPILOT_ROUTE_TASK_TYPES.verify,
    preparationOwner: "citation_verification_task_preparation",
    requiredInputs: [...COMMON_INPUTS, "acknowledged_research_result", "pinned_verification_corpus", "verification_policy"],
    approvalGates: COMMON_GATES,
  },
  intelligence: {
    taskType: COPILOT_ROUTE_TASK_TYPES.intelligence,
    preparationOwner: "matter_intelligence_task_preparation",
    requiredInputs: [...COMMON_INPUTS, "selected_document_spans", "matter_authorization_receipt", "analysis_policy"],
    approvalGates: COMMON_GATES,
  },
  draft: draftingRow("draft"),
  review: draftingRow("review"),
  edit: draftingRow("edit"),
};

// One expression without the global flag: a shared /g expression keeps lastIndex between calls, so testing the
// same text twice would alternate between true and false.
const LINK = /(?:\b[a-z][a-z0-9+.-]*:\/\/|\b(?:www\.|mailto:|file:|data:|javascript:)|\[[^\]]+\]\([^)]*\))/i;

/** Whether a text holds a link: a scheme and "://", "www.", mailto:, file:, data:, javascript: or a Markdown link. */
export const holdsLink = (text: string): boolean => LINK.test(text);

const noLink = (...texts: string[]) => require(!texts.some(holdsLink), "copilot_generated_url_forbidden");

/** The canonical digest of the routes, in the order given. */
export const capabilityAvailabilityDigest = (routes: readonly string[]): string => canonicalDigest(routes);

type Reference = { referenceId: string; kind: string; digest: string };
interface Turn {
  turn: number;
  role: string;
  content: string;
}
export interface CopilotTask {
  interactionId: string;
  matterReference: string;
  inputRevisions: { entityType: string; entityId: string }[];
  requestedSourceScope: string[];
  inputReferences: Reference[];
  resourceBudget: unknown;
  corpusManifestId: string;
  acceptedResultVersions: number[];
  availableProposalRoutes: string[];
  capabilityAvailabilityDigest: string;
  contextManifest?: unknown;
  policyLabels?: string[];
  proposalOnly: boolean;
  retention: string;
  turnLimit: number;
  turns: Turn[];
  contextReferences: Reference[];
}

/** Throws the first broken rule's code, or passes. */
export function checkCopilotTask(task: CopilotTask): void {
  const { turns } = task;
  require(
    task.proposalOnly === true && task.retention === "none" && turns.length >= 1 && turns.length <= task.turnLimit,
    "copilot_task_turn_bounds_invalid",
  );
  require(
    turns.every(
      (turn, i) =>
        turn.turn === i + 1 &&
        turn.role === (i % 2 === 0 ? "user" : "copilot") &&
        turn.content.trim() !== "" &&
        turn.content.length <= COPILOT_TURN_LIMIT_UNITS,
    ),
    "copilot_task_turn_sequence_invalid",
  );
  require(turns[turns.length - 1].role === "user", "copilot_task_must_end_with_user");
  const routes = task.availableProposalRoutes;
  require(
    task.acceptedResultVersions.includes(2) &&
      new Set(routes).size === routes.length &&
      task.capabilityAvailabilityDigest === capabilityAvailabilityDigest(routes),
    "copilot_capability_availability_invalid",
  );
  const requests = task.inputReferences.filter((reference) => reference.kind === "copilot_request");
  require(requests.length === 1 && requests[0].digest === canonicalDigest(turns), "copilot_task_request_binding_invalid");
  require(
    sameCanonical(task.inputReferences, [...task.contextReferences, requests[0]]) &&
      task.inputRevisions.some((entry) => entry.entityType === "matter" && entry.entityId === task.matterReference),
    "copilot_task_context_binding_invalid",
  );
}

interface ResultHead {
  interactionId: string;
  proposalOnly: boolean;
  retention: string;
  turnsUsed: number;
}
interface Proposal extends ResultHead {
  outcome: "proposed";
  proposal: {
    proposalId: string;
    summary: string;
    intent: { route: CopilotRoute; targetTaskType: string; targetTaskVersion: string; objective: string };
    requirements: {
      preparationOwner: string;
      matterReference: string;
      inputRevisions: unknown;
      requestedSourceScope: unknown;
      contextReferences: unknown;
      corpusManifestId: string;
      resourceBudget: unknown;
      contextManifest?: unknown;
      policyLabels: string[];
      requiredInputs: { requirement: string; status: string }[];
      approvalGates: string[];
    };
  };
}
interface Refusal extends ResultHead {
  outcome: "no_proposal";
  route: string;
  reason: string;
  missingInformation: string[];
}
interface Answer extends ResultHead {
  outcome: "natural_answer";
  answerKind: string;
  answer: string;
  provenance: { status: string; sources: { referenceId: string; digest: string }[] };
}
export type CopilotResult = Proposal | Refusal | Answer;

/** Throws the first broken rule's code, or passes; the context references are the task's unless given. */
export function checkCopilotResult(
  task: CopilotTask,
  result: CopilotResult,
  contextReferences: readonly Reference[] = task.contextReferences,
): void {
  require(
    result.interactionId === task.interactionId &&
      result.proposalOnly === true &&
      result.retention === "none" &&
      result.turnsUsed === task.turns.length + 1 &&
      result.turnsUsed <= task.turnLimit,
    "copilot_result_interaction_binding_invalid",
  );
  if (result.outcome === "no_proposal") {
    require(result.route !== "ambiguous" || result.missingInformation.length > 0, "copilot_ambiguity_requirements_missing");
    noLink(result.reason, ...result.missingInformation);
  } else if (result.outcome === "natural_answer") {
    const { status, sources } = result.provenance;
    const digests = new Map(contextReferences.map((reference) => [reference.referenceId, reference.digest]));
    const named = new Set(sources.map((source) => source.referenceId));
    require(
      !(result.answerKind !== "general" && status === "not_required") &&
        (status === "provided" ? sources.length > 0 : sources.length === 0) &&
        sources.every((source) => digests.get(source.referenceId) === source.digest) &&
        named.size === sources.length,
      "copilot_answer_provenance_invalid",
    );
    noLink(result.answer);
  } else {
    const { proposal } = result;
    const { intent, requirements } = proposal;
    const row = Object.hasOwn(COPILOT_ROUTE_TABLE, intent.route) ? COPILOT_ROUTE_TABLE[intent.route] : undefined;
    require(
      row !== undefined &&
        task.availableProposalRoutes.includes(intent.route) &&
        proposal.proposalId === `proposal:${task.interactionId}` &&
        intent.targetTaskType === row.taskType &&
        intent.targetTaskVersion === "1" &&
        requirements.preparationOwner === row.preparationOwner &&
        requirements.matterReference === task.matterReference &&
        requirements.corpusManifestId === task.corpusManifestId &&
        sameCanonical(requirements.inputRevisions, task.inputRevisions) &&
        sameCanonical(requirements.requestedSourceScope, task.requestedSourceScope) &&
        sameCanonical(requirements.contextReferences, contextReferences) &&
        sameCanonical(requirements.resourceBudget, task.resourceBudget) &&
        sameCanonical(requirements.contextManifest, task.contextManifest) &&
        sameCanonical(requirements.policyLabels, task.policyLabels ?? []) &&
        sameCanonical(requirements.requiredInputs.map((input) => input.requirement), row.requiredInputs) &&
        requirements.requiredInputs.every((input) => input.status === "desktop_resolution_required") &&
        sameCanonical(requirements.approvalGates, row.approvalGates),
      "copilot_result_requirements_binding_invalid",
    );
    noLink(proposal.summary, intent.objective);
  }
}
