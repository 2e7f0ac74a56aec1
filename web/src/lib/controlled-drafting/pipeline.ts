// A controlled drafting run from the workstation's side: the task built from the base version, the exact spans
// of the matter's documents and the installation's drafting configuration under a drafting authorization; the
// run carried through the run orchestrator; the result downloaded, checked and verified; and only then saved,
// through the repository, as a non-current candidate version. Nothing is written to the draft before `accept`.
import type { ExactSpan, RecoveredRun } from "../desktop-bridge/command-map";
import type { ArtefactDetail, ControlledProposal } from "../matter/artefact-repository";
import type { RepositoryCommandReply } from "../desktop-bridge";
import { canonicalDigest } from "../runtime/canonical";
import { isDraftingMessage } from "../runtime/checks";
import { draftingDigest } from "../runtime/digest-forms";
import type { AssembledContext, ContextAssemblyRequest, ContextPolicyMetadata, EgressGateInput, InputRevision, RuntimeTask } from "../runtime/messages";
import type { CreatedRun, PreparedEgress, RunOrchestrator, RunRecord } from "../runtime/orchestrator";
import type { ReceiptVerifier } from "../runtime/receipts";
import { checkResult, checkTask, expectedInputReferences } from "./checks";
import { digestText } from "./editable-text";
import { pacer, resultDigestsInSlices } from "./result-slices";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface DraftingSchema {
  validateTask(value: unknown): boolean;
  validateResult(value: unknown): boolean;
}

/** The protocol's own checks of the two documents. */
export const DRAFTING_SCHEMA: DraftingSchema = Object.freeze({
  validateTask: (value: unknown) => isDraftingMessage("controlledDraftingTask", value),
  validateResult: (value: unknown) => isDraftingMessage("controlledDraftingResult", value),
});

export interface DraftingAuthorization {
  /** Asks the cloud for the drafting authorization receipt of the task. */
  authorize(task: Json): Promise<Json>;
  verify(receipt: unknown): Promise<boolean>;
}

/** The artefact operations the pipeline uses (the workspace's artefact service). */
export interface DraftingArtefacts {
  get(matterId: string, artefactId: string): Promise<Omit<ArtefactDetail, "revision">>;
  persistControlledDraftingProposal(matterId: string, proposal: ControlledProposal): Promise<RepositoryCommandReply>;
}

/** The exact spans of the named document versions (the host's span listing). */
export interface DraftingDocuments {
  listSpans(matterId: string, documentVersionIds: string[], pages?: number[]): Promise<ExactSpan[]>;
}

/** The verified egress policy of a document version, or null (`DocumentEgressPolicy`). */
export interface DocumentPolicies {
  policy(documentId: string, version: { id: string; sourceHash: string }): Promise<ContextPolicyMetadata | null>;
}

export const DOCUMENT_POLICY_MISSING = "controlled_drafting_document_policy_missing";

/** The selection holds documents that no signed egress policy covers: none of the run is recorded or sent. */
export class DocumentPolicyMissing extends Error {
  constructor(readonly documentVersionIds: readonly string[]) {
    super(DOCUMENT_POLICY_MISSING);
  }
}

export type DraftingOrchestrator = Pick<
  RunOrchestrator,
  "create" | "prepareEgress" | "admit" | "stageAndSubmit" | "resumeStaging" | "poll" | "reconcile" | "cancel" | "acknowledge" | "download" | "recoverControlled"
>;

export interface PreparationRequest {
  matterId: string;
  matterRevision: number;
  tenantId: string;
  principalId: string;
  organizationId: string;
  taskType: string;
  documentType: string;
  baseVersion: Json;
  documentVersionIds: string[];
  priorResults?: Json[];
  template: Json;
  policy: Json;
  resourceBudget: Json;
  draftingInstructions: string;
  context: { protocolVersion: 1; runId: string; desktopRequestId: string; limits: ContextAssemblyRequest["limits"] };
  pages?: number[];
  selectedAnchorIds?: string[];
}

export interface SubmitOptions {
  protocolVersion: 1;
  providerClass: string;
  orgPolicyDigest: string;
  payload: Record<string, unknown>;
}

/** A verified download: made only by the pipeline's `download`, and the only thing `accept` takes. */
export interface VerifiedDownload {
  readonly record: RunRecord;
  readonly result: Json;
  readonly task: Json;
  readonly bytes: Uint8Array;
}

export const DEFAULT_CONTEXT_LIMITS = Object.freeze({ maxItems: 1024, maxBytes: 10_000_000, maxTokens: 100_000, minItems: 1 });

const fail = (code: string): never => {
  throw new Error(code);
};

export function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const member of Object.values(value)) deepFreeze(member);
  }
  return value;
}

const revisionOf = (entityType: string, entityId: string, revision: number): InputRevision => ({ entityType, entityId, revision });

export class ControlledDraftingPreparation {
  constructor(
    private readonly documents: DraftingDocuments,
    private readonly artefacts: DraftingArtefacts,
    private readonly authorization: DraftingAuthorization,
    private readonly schema: DraftingSchema,
    private readonly policies: DocumentPolicies,
  ) {}

  async prepare(request: PreparationRequest, orchestrator: Pick<DraftingOrchestrator, "create">): Promise<CreatedRun> {
    const { matterId, baseVersion: base } = request;
    if (!matterId || !(request.matterRevision >= 1) || base?.lifecycle !== "active") fail("controlled_drafting_matter_not_authorized");
    const detail = await this.artefacts.get(matterId, base.documentId);
    const version = detail.versions.find((v) => v.id === base.documentVersionId);
    if (
      detail.data.kind !== "legal-draft" ||
      detail.data.currentVersionId !== base.documentVersionId ||
      version === undefined ||
      digestText(version.contentHash) !== base.contentHash ||
      version.versionNumber !== base.revision
    ) {
      fail("controlled_drafting_base_version_stale");
    }
    let spans = await this.documents.listSpans(matterId, request.documentVersionIds, request.pages);
    const selected = request.selectedAnchorIds;
    if (selected !== undefined) {
      const wanted = new Set(selected);
      spans = spans.filter((span) => wanted.has(span.anchorId));
      const found = new Set(spans.map((span) => span.anchorId));
      if (selected.length === 0 || wanted.size !== selected.length || spans.length !== selected.length || found.size !== wanted.size) {
        fail("controlled_drafting_exact_span_selection_mismatch");
      }
    }
    if (spans.length === 0 || spans.some((span) => span.matterReference !== matterId)) fail("controlled_drafting_source_scope_invalid");
    const priors = request.priorResults ?? [];
    const priorIds = priors.map((p) => p?.referenceId);
    if (priors.some((p) => p?.acknowledgement?.acknowledged !== true) || new Set(priorIds).size !== priorIds.length) {
      fail("controlled_drafting_prior_result_invalid");
    }
    const policies = await this.documentPolicies(spans);
    const contextRequest: ContextAssemblyRequest = { ...request.context, matterId, documents: contextDocuments(spans, policies), entities: [] };
    return orchestrator.create(contextRequest, (context) => this.buildTask(request, spans, priors, context));
  }

  // A document leaves only under its own signed policy, never under the drafting configuration: the run goes
  // no further while any selected document has none, and the refusal names every such document.
  private async documentPolicies(spans: readonly ExactSpan[]): Promise<Map<string, ContextPolicyMetadata>> {
    const policies = new Map<string, ContextPolicyMetadata>();
    const missing: string[] = [];
    for (const span of spans) {
      if (policies.has(span.documentVersionId) || missing.includes(span.documentVersionId)) continue;
      const policy = await this.policies.policy(span.documentId, { id: span.documentVersionId, sourceHash: span.documentContentHash });
      if (policy === null) missing.push(span.documentVersionId);
      else policies.set(span.documentVersionId, policy);
    }
    if (missing.length > 0) throw new DocumentPolicyMissing(missing);
    return policies;
  }

  private async buildTask(request: PreparationRequest, spans: ExactSpan[], priors: Json[], context: AssembledContext): Promise<RuntimeTask> {
    const { manifest } = context;
    const items = new Map(manifest.items.map((item) => [item.itemId, item]));
    if (manifest.items.length !== spans.length || items.size !== spans.length || spans.some((span) => items.get(span.anchorId)?.digest !== span.extractionHash)) {
      fail("controlled_drafting_exact_context_mismatch");
    }
    const base = request.baseVersion;
    const revisions = [...manifest.inputRevisions];
    for (const wanted of [
      revisionOf("matter", request.matterId, request.matterRevision),
      revisionOf("document_version", base.documentVersionId, base.revision),
      revisionOf("template_version", request.template.templateVersionId, request.template.revision),
    ]) {
      if (!revisions.some((r) => r.entityType === wanted.entityType && r.entityId === wanted.entityId)) revisions.push(wanted);
    }
    const task: Json = {
      protocolVersion: 1,
      taskType: request.taskType,
      taskVersion: "1",
      tenantId: request.tenantId,
      principalId: request.principalId,
      organizationId: request.organizationId,
      matterReference: request.matterId,
      matterRevision: request.matterRevision,
      inputRevisions: revisions,
      requestedSourceScope: ["matter_document"],
      inputReferences: [],
      resourceBudget: request.resourceBudget,
      documentType: request.documentType,
      proposalOnly: true,
      noCanonicalMutation: true,
      baseVersion: base,
      sourceSpans: spans,
      priorResults: priors,
      template: request.template,
      draftingInstructions: request.draftingInstructions,
      policy: request.policy,
    };
    task.inputReferences = expectedInputReferences(task);
    const receipt = await this.authorization.authorize(structuredClone(task));
    task.authorizationReceipt = receipt;
    if (
      !this.schema.validateTask(task) ||
      receipt?.signedPayloadDigest !== draftingDigest(receipt, "runtimeReceiptSignedPayload") ||
      !(await this.authorization.verify(receipt))
    ) {
      fail("controlled_drafting_authorization_invalid");
    }
    checkTask(task);
    return deepFreeze(task) as RuntimeTask;
  }
}

/** The spans grouped by document version, in the order each version first appears, each under its own policy. */
export function contextDocuments(spans: ExactSpan[], policies: ReadonlyMap<string, ContextPolicyMetadata>): ContextAssemblyRequest["documents"] {
  const groups = new Map<string, ExactSpan[]>();
  for (const span of spans) groups.set(span.documentVersionId, [...(groups.get(span.documentVersionId) ?? []), span]);
  return [...groups].map(([documentVersionId, group]) => ({
    documentVersionId,
    sourceHash: group[0].documentContentHash,
    startPage: Math.min(...group.map((s) => s.pageStart)),
    endPage: Math.max(...group.map((s) => s.pageEnd)),
    policy: policies.get(documentVersionId)!,
    spanOrdinals: group.map((s) => s.spanOrdinal),
    anchorIds: group.map((s) => s.anchorId),
    extractionGenerationId: group[0].extractionGenerationId,
    extractionCompletionDigest: group[0].extractionCompletionDigest,
  }));
}

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

// Lets the page paint and take input between the slices of a large result's verification.
const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The downloaded bytes as a result of the task: strict UTF-8 JSON, the schema, the result check, every signature. */
export async function verifyResultBytes(bytes: Uint8Array, task: Json, schema: DraftingSchema, verifier: Pick<ReceiptVerifier, "verify">): Promise<Json> {
  let result: Json;
  try {
    // One decode of the whole download: the text of a decode in pieces is slower for the parse to read.
    const text = strictUtf8.decode(bytes);
    await yieldToPage();
    result = JSON.parse(text);
  } catch {
    return fail("controlled_drafting_result_invalid");
  }
  await yieldToPage();
  if (!schema.validateResult(result)) fail("controlled_drafting_result_schema_invalid");
  await yieldToPage();
  const known = await resultDigestsInSlices(task, result, yieldToPage);
  await yieldToPage();
  checkResult(task, result, known);
  const pace = pacer(yieldToPage);
  for (const receipt of [...result.componentReceipts, result.subjectReceipt, result.terminalReceipt]) {
    await pace();
    if (receipt.signedPayloadDigest !== draftingDigest(receipt, "runtimeReceiptSignedPayload") || !(await verifier.verify(receipt))) {
      fail("controlled_drafting_receipt_signature_invalid");
    }
  }
  return result;
}

export class ControlledDraftingPipeline {
  // Every verified download this pipeline made while the interface runs; `accept` takes no other.
  private readonly verified = new WeakSet<object>();

  constructor(
    private readonly orchestrator: DraftingOrchestrator,
    private readonly schema: DraftingSchema,
    private readonly verifier: Pick<ReceiptVerifier, "verify">,
    private readonly artefacts: DraftingArtefacts,
  ) {}

  async submit(prepared: CreatedRun, options: SubmitOptions): Promise<RunRecord> {
    checkTask(prepared.task as Json);
    const egress = await this.egress(prepared, options);
    return this.admitAndStage(egress, prepared.task);
  }

  async resume(prepared: CreatedRun, options: SubmitOptions): Promise<RunRecord> {
    const { record } = prepared;
    switch (record.state) {
      case "local_created":
      case "admission_pending": {
        const egress = await this.egress(prepared, options);
        if (egress.record.state === "admitted" || egress.record.state === "staging") return this.orchestrator.stageAndSubmit(egress.record, egress);
        return this.admitAndStage(egress, prepared.task);
      }
      case "admitted":
      case "staging":
        return this.orchestrator.resumeStaging(prepared);
      case "submitted":
      case "cloud_running":
      case "reconciliation_required":
        if (record.state === "reconciliation_required" && record.cloudRunId && !record.stagingReference) return this.orchestrator.resumeStaging(prepared);
        return this.orchestrator.reconcile(record);
      default:
        return record;
    }
  }

  progress(record: RunRecord): Promise<RunRecord> {
    return this.orchestrator.poll(record);
  }

  reconcile(record: RunRecord): Promise<RunRecord> {
    return this.orchestrator.reconcile(record);
  }

  cancel(record: RunRecord): Promise<RunRecord> {
    return this.orchestrator.cancel(record);
  }

  acknowledge(record: RunRecord): Promise<RunRecord> {
    return this.orchestrator.acknowledge(record);
  }

  /** The matter's newest unfinished controlled drafting run, checked as it was sent; null when there is none. */
  async recover(matterId: string): Promise<CreatedRun | null> {
    const found: RecoveredRun | null = await this.orchestrator.recoverControlled(matterId);
    if (found === null) return null;
    if (found.record.matterId !== matterId || !this.schema.validateTask(found.task)) fail("controlled_drafting_recovery_binding_invalid");
    checkTask(found.task as Json);
    return { record: found.record, context: found.context, task: deepFreeze(found.task) as RuntimeTask };
  }

  async download(record: RunRecord, task: Json): Promise<{ capability: VerifiedDownload; record: RunRecord; result: Json }> {
    let downloaded: { bytes: Uint8Array; record: RunRecord };
    try {
      downloaded = await this.orchestrator.download(record);
    } catch (error) {
      if ((error as Error)?.message === "result_stale") fail("controlled_drafting_result_stale");
      throw error;
    }
    const result = await verifyResultBytes(downloaded.bytes, task, this.schema, this.verifier);
    const current = downloaded.record;
    if (result.terminalReceipt.runId !== record.cloudRunId || current.resultRunId !== record.cloudRunId) fail("controlled_drafting_run_binding_invalid");
    const capability: VerifiedDownload = Object.freeze({ record: current, result: deepFreeze(result), task, bytes: downloaded.bytes });
    this.verified.add(capability);
    return { capability, record: current, result };
  }

  async accept(scope: { matterId: string; matterRevision: number }, capability: VerifiedDownload): Promise<Json> {
    if (typeof capability !== "object" || capability === null || !this.verified.has(capability)) fail("controlled_drafting_verified_download_required");
    const { task, result, record, bytes } = capability;
    if (task.matterReference !== scope.matterId || result.matterReference !== scope.matterId || result.matterRevision !== scope.matterRevision) {
      fail("controlled_drafting_cross_matter");
    }
    checkResult(task, result);
    const reply = await this.artefacts.persistControlledDraftingProposal(scope.matterId, { desktopRequestId: record.desktopRequestId, task, result, resultBytes: bytes });
    if (reply?.data === undefined || reply.data === null) fail("controlled_drafting_proposal_not_saved");
    return { ...(reply.data as Json), revision: reply.revision };
  }

  // The egress decision for the exact envelope, with the disclosure manifest of every input and the task itself.
  private egress(prepared: CreatedRun, options: SubmitOptions): Promise<PreparedEgress> {
    const task = prepared.task as Json;
    const disclosureManifest = [
      ...task.inputReferences.map((r: Json) => ({ referenceId: r.referenceId, digest: r.digest, sensitivity: "restricted" })),
      { referenceId: task.authorizationReceipt.receiptId, digest: task.authorizationReceipt.receiptDigest, sensitivity: "restricted" },
      { referenceId: `task:${prepared.record.desktopRequestId}`, digest: canonicalDigest(task), sensitivity: "restricted" },
    ];
    const input = { ...options, payload: { ...options.payload, payloadHash: prepared.record.payloadHash, disclosureManifest } } as EgressGateInput;
    return this.orchestrator.prepareEgress(prepared.record, input, prepared.context, prepared.task);
  }

  private async admitAndStage(egress: PreparedEgress, task: RuntimeTask): Promise<RunRecord> {
    const admitted = await this.orchestrator.admit(egress.record, task, egress);
    return admitted.state === "admitted" ? this.orchestrator.stageAndSubmit(admitted, egress) : admitted;
  }
}
