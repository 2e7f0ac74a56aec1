// The controlled drafting services of one workspace: the run outbox and cloud runtime clients, the run
// orchestrator, the preparation, the pipeline, the approval and export clients, over the workspace's artefact
// service and span listing; and the installation's drafting configuration, accepted once and frozen.
import { desktopFetch } from "../desktop-bridge";
import type { HostInvoker } from "../runtime/outbox-client";
import { CloudRuntimeClient, type CloudCredentials } from "../runtime/cloud-client";
import { RunOrchestrator, type CreatedRun } from "../runtime/orchestrator";
import { RunOutboxClient } from "../runtime/outbox-client";
import { RedactionApplier } from "../runtime/redaction";
import type { ReceiptVerifier } from "../runtime/receipts";
import type { ArtefactService } from "../matter/artefact-repository";
import { documentPolicies } from "../runtime/egress-policy";
import { ControlledApprovalClient, type ApprovalPolicy } from "./approval";
import { checkApprovalReceipt, checkApprovalRequest } from "./checks";
import { digestText, editableTextDigest } from "./editable-text";
import { ControlledExportExecutor, type ControlledExportConsume } from "./export";
import {
  ControlledDraftingPipeline,
  ControlledDraftingPreparation,
  DEFAULT_CONTEXT_LIMITS,
  deepFreeze,
  DRAFTING_SCHEMA,
  type DraftingDocuments,
  type PreparationRequest,
} from "./pipeline";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface DraftingConfiguration {
  tenantId: string;
  organizationId: string;
  principalId?: string;
  orgPolicyDigest: string;
  providerClass: string;
  template: Json;
  policy: Json;
  resourceBudget: Json;
  contextLimits?: PreparationRequest["context"]["limits"];
  priorResults: Json[];
}

/** The installation's configuration text, accepted only whole; anything less leaves drafting unconfigured. */
export function acceptDraftingConfiguration(text: string | null | undefined): DraftingConfiguration | null {
  let value: Json;
  try {
    value = JSON.parse(text ?? "");
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const present = ["policy", "resourceBudget", "orgPolicyDigest", "providerClass", "tenantId", "organizationId"].every(
    (name) => value[name] !== undefined && value[name] !== null && value[name] !== "",
  );
  const template = value.template;
  const priors = value.priorResults ?? [];
  if (!present || !(template?.revision > 0) || template?.lifecycle !== "active" || !Array.isArray(priors)) return null;
  if (priors.some((p: Json) => p?.acknowledgement?.acknowledged !== true)) return null;
  return deepFreeze({ ...value, priorResults: priors } as DraftingConfiguration);
}

export interface PreparationEntry {
  activeMatter: { id: string; revision: number } | null | undefined;
  /** The loaded version, else the newest saved one: {id, artefactId, versionNumber, contentHash, content}. */
  baseVersion: { id: string; artefactId: string; versionNumber: number; contentHash: string; content: string } | null | undefined;
  user: { id?: string | null } | null | undefined;
  instructions: string;
  taskType: string;
  documentType: string;
  documentVersionIds: string[];
}

export interface ControlledDraftingServices {
  preparation: { prepare(entry: PreparationEntry, services: ControlledDraftingServices): Promise<CreatedRun> };
  drafting: ControlledDraftingPipeline;
  runs: RunOrchestrator;
  approvals: ControlledApprovalClient;
  approvalPolicy: ApprovalPolicy;
  runtimeApprovals: Pick<CloudRuntimeClient, "listApprovals" | "decideApproval">;
  config: DraftingConfiguration | null;
  controlledExport: ControlledExportExecutor;
}

/** The preparation entry: the request of the active matter, its base version and the configuration. */
export function preparationRequest(entry: PreparationEntry, config: DraftingConfiguration | null, newId: () => string = () => crypto.randomUUID()): PreparationRequest {
  const { activeMatter: matter, baseVersion: base } = entry;
  if (!config || !matter || !base) throw new Error("controlled_drafting_configuration_unavailable");
  const id = newId();
  return {
    matterId: matter.id,
    matterRevision: matter.revision,
    tenantId: config.tenantId,
    principalId: config.principalId || entry.user?.id || "",
    organizationId: config.organizationId,
    taskType: entry.taskType,
    documentType: entry.documentType,
    baseVersion: {
      documentId: base.artefactId,
      documentVersionId: base.id,
      revision: base.versionNumber,
      contentHash: digestText(base.contentHash),
      lifecycle: "active",
      editableTextDigest: editableTextDigest(base.content),
      editableTextEncoding: "utf-8",
      offsetUnit: "unicode_code_point",
    },
    documentVersionIds: entry.documentVersionIds.filter((v) => v !== ""),
    priorResults: structuredClone(config.priorResults ?? []),
    template: structuredClone(config.template),
    policy: structuredClone(config.policy),
    resourceBudget: structuredClone(config.resourceBudget),
    draftingInstructions: entry.instructions,
    context: { protocolVersion: 1, runId: id, desktopRequestId: id, limits: config.contextLimits ?? { ...DEFAULT_CONTEXT_LIMITS } },
  };
}

export function createControlledDraftingServices(options: {
  workspacePath: string;
  cloudUrl: string;
  credential: CloudCredentials;
  receiptVerifier: Pick<ReceiptVerifier, "verify">;
  approvalPolicy: ApprovalPolicy;
  invoke: HostInvoker;
  artefacts: ArtefactService;
  consume: ControlledExportConsume;
  config: DraftingConfiguration | null;
  /** The text of the workspace's signed document egress policy bundle; without one no document has a policy. */
  policyBundle?: string | null;
  fetch?: (input: string, init: RequestInit) => Promise<Response>;
}): ControlledDraftingServices {
  const { workspacePath, invoke, artefacts, receiptVerifier } = options;
  const outbox = new RunOutboxClient(workspacePath, invoke);
  const holds = (check: (value: Json) => void) => (value: unknown) => {
    try {
      check(value as Json);
      return true;
    } catch {
      return false;
    }
  };
  const cloud = new CloudRuntimeClient(
    // Inside the desktop application the host sends the requests (the page's own fetch may not reach the cloud).
    { baseUrl: options.cloudUrl, fetch: options.fetch ?? ((input, init) => desktopFetch(input, init)), controlledApproval: { isApprovalRequest: holds(checkApprovalRequest), isApprovalReceipt: holds(checkApprovalReceipt) } },
    options.credential,
  );
  // An acknowledged run keeps its task: the host reads it again when the signed decision on its candidate is
  // applied. A cancelled one has no candidate.
  const runs = new RunOrchestrator({ outbox, cloud, redaction: new RedactionApplier(), purgedOn: new Set(["cancelled"]) });
  const documents: DraftingDocuments = {
    async listSpans(matterId, documentVersionIds, pages) {
      const input: Json = { workspacePath, matterId, documentVersionIds };
      if (pages !== undefined) input.pages = pages;
      return (await invoke("list_matter_intelligence_spans", { input } as never)).spans;
    },
  };
  const authorization = {
    authorize: (task: Json) => cloud.issueDraftingAuthorization({ task }),
    verify: (receipt: unknown) => receiptVerifier.verify(receipt),
  };
  const policies = documentPolicies(options.policyBundle, options.config?.tenantId ?? "", options.config?.orgPolicyDigest ?? "", (bundle) =>
    invoke("verify_document_egress_policy_signature", { value: bundle } as never),
  );
  const preparation = new ControlledDraftingPreparation(documents, artefacts, authorization, DRAFTING_SCHEMA, policies);
  const services: ControlledDraftingServices = {
    preparation: { prepare: (entry, own) => preparation.prepare(preparationRequest(entry, own.config), own.runs) },
    drafting: new ControlledDraftingPipeline(runs, DRAFTING_SCHEMA, receiptVerifier, artefacts),
    runs,
    approvals: new ControlledApprovalClient({ request: (request) => cloud.requestControlledDraftApproval(request) }, receiptVerifier, artefacts),
    approvalPolicy: options.approvalPolicy,
    runtimeApprovals: { listApprovals: () => cloud.listApprovals(), decideApproval: (id, decision) => cloud.decideApproval(id, decision) },
    config: options.config,
    controlledExport: new ControlledExportExecutor({ artefacts, consume: options.consume, workspacePath }),
  };
  return services;
}
