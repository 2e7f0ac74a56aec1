// Carries one remote run from its local record to an acknowledged result. Every state change is a transition
// and every other recorded fact an update of the host's run outbox, each under the run's expected revision and a
// key derived from the run and the step, so a step repeated after a crash or a lost answer is answered from the
// host's idempotency record instead of applied twice. A failure inside a step is recorded as final or deferred
// to reconciliation_required with the time the next attempt is due.
import type { RecoveredRun, RunOutboxRecord, RunProgressFields, RunTransitionFields } from "../desktop-bridge/command-map";
import { isNativeFailure } from "../desktop-bridge/native-failure";
import { bytesDigest, canonicalDigest, canonicalJson, digestWithout } from "./canonical";
import type { CloudRuntimeClient } from "./cloud-client";
import { abortError, STREAM_UNAVAILABLE } from "./cloud-error";
import type {
  AssembledContext,
  ContextAssemblyRequest,
  EgressDecision,
  EgressGateInput,
  NegotiationReceipt,
  NegotiationResult,
  ProgressEvent,
  ProgressPage,
  Reference,
  RuntimeTask,
  UploadEnvelope,
} from "./messages";
import type { RunOutboxClient } from "./outbox-client";
import { foldProgressSummary, mergeProgressEvents, newProgressEvents, type ProgressSummary } from "./progress";
import { RedactionApplier } from "./redaction";
import { cloudStateToRunState, recordTimeMs, retryWaitMs, runStateRank, TERMINAL_RUN_STATES } from "./run-states";

export const DESKTOP_VERSION = "1.2.9";

/** A run as the host answers it, with the progress the orchestrator keeps in memory only. */
export type RunRecord = RunOutboxRecord & { progressEvents?: ProgressEvent[]; progressSummary?: ProgressSummary };

export interface PreparedEgress {
  record: RunRecord;
  decision: EgressDecision;
  input: EgressGateInput;
  authorisedPayloadBytes: Uint8Array;
}

export interface CreatedRun {
  record: RunRecord;
  context: AssembledContext;
  task: RuntimeTask;
}

type CloudRequired = "negotiate" | "evaluateEgress" | "admit" | "uploadInput" | "progress" | "cancel" | "reconcile" | "reconcileAdmission" | "download" | "acknowledge";
type CloudOptional = "resumeStaging" | "streamProgress" | "pause" | "resume";
/** The cloud calls of a run; a client without the optional ones cannot resume staging, stream, pause or resume. */
export type RunCloud = Pick<CloudRuntimeClient, CloudRequired> & Partial<Pick<CloudRuntimeClient, CloudOptional>>;

type OutboxRequired = "create" | "transition" | "update" | "get" | "assemble" | "current";
type OutboxOptional = "purgePrivate" | "recoverControlled" | "recoverTask";
export type RunOutbox = Pick<RunOutboxClient, OutboxRequired> & Partial<Pick<RunOutboxClient, OutboxOptional>>;

export interface OrchestratorOptions {
  outbox: RunOutbox;
  /** Where contexts are assembled and input revisions read again; the outbox client by default. */
  contextSource?: Pick<RunOutbox, "assemble">;
  revisionSource?: Pick<RunOutbox, "current">;
  cloud: RunCloud;
  redaction?: RedactionApplier;
  desktopVersion?: string;
  /** The current time in milliseconds. */
  now?: () => number;
  /** The states on whose arrival the run's private material is purged; acknowledged and cancelled by default. */
  purgedOn?: ReadonlySet<string>;
}

const CITATION_CAPABILITIES = ["legal_source.resolve_citation@1", "legal_source.verification_evidence@1"];
const TASK_IN_ENVELOPE = new Set(["copilot.propose_runtime_task", "legal.research", "citation.verify_research_result", "matter.intelligence.analyze"]);
const STREAM_END_STATES = new Set(["failed", "cancelled", "expired", "acknowledged"]);
const encoder = new TextEncoder();

const fail = (code: string): never => {
  throw new Error(code);
};

/** The upload envelope of a run: the task goes with the context for the kinds of task the cloud checks against it. */
export function uploadEnvelope(context: Pick<AssembledContext, "manifest" | "payload">, task?: RuntimeTask | null): UploadEnvelope {
  const carriesTask = task != null && (TASK_IN_ENVELOPE.has(task.taskType) || task.taskType.startsWith("controlled_drafting."));
  return carriesTask ? { manifest: context.manifest, payload: context.payload, task } : { manifest: context.manifest, payload: context.payload };
}

/** The payload's digest is the manifest's `payloadDigest` and the manifest's own digest binds it. */
export function assertContextIntegrity(context: Pick<AssembledContext, "manifest" | "payload">): void {
  const manifest = context.manifest as unknown as Record<string, unknown>;
  if (canonicalDigest(context.payload) !== manifest.payloadDigest || digestWithout(manifest, ["manifestDigest"]) !== manifest.manifestDigest) {
    fail("context_digest_mismatch");
  }
}

/** A CloudError as it is; anything else (a host failure, a check that threw) as a final unknown failure. */
export function classifyRunError(error: unknown): { code: string; retryable: boolean; errorReference: string } {
  if (typeof error === "object" && error !== null) {
    const { code, errorReference, retryable } = error as Record<string, unknown>;
    if (typeof code === "string" && typeof errorReference === "string") return { code, retryable: retryable === true, errorReference };
  }
  return { code: "invalid_response", retryable: false, errorReference: "error:cloud:unknown" };
}

/** The code of a refusal of the host's run outbox (a write it would not take), or undefined for anything else. */
export function hostRefusalCode(error: unknown): string | undefined {
  const failure = typeof error === "object" && error !== null ? (error as { failure?: unknown }).failure : undefined;
  return isNativeFailure(failure) ? failure.code : undefined;
}

// Another writer of the run went first: its record stands, and the step is not a failure of the run.
const CONFLICTS = new Set(["REVISION_CONFLICT", "IDEMPOTENCY_CONFLICT"]);
const hostErrorReference = (code: string) => `error:host:${code.toLowerCase().replace(/_/g, "-")}`;

// The host moves a run one step along its road at a time: a state the cloud reports further on is reached through
// the ones between (a run that went from queued to a result passes cloud_running).
const VIA: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  submitted: { result_ready: "cloud_running" },
  paused: { cloud_running: "submitted", awaiting_approval: "submitted", result_ready: "submitted" },
};

// The ends of a run after which nothing of its private material is wanted: the result is filed, or nothing comes.
export const PURGED_ON_ARRIVAL: ReadonlySet<string> = new Set(["acknowledged", "cancelled"]);

const sortedText = (list: readonly string[]) => canonicalJson([...list].sort());
const defined = <T extends object>(fields: T): T =>
  Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined && value !== null)) as T;

export class RunOrchestrator {
  private readonly outbox: RunOutbox;
  private readonly contextSource: Pick<RunOutbox, "assemble">;
  private readonly revisionSource: Pick<RunOutbox, "current">;
  private readonly cloud: RunCloud;
  private readonly redaction: RedactionApplier;
  private readonly desktopVersion: string;
  private readonly now: () => number;
  private readonly purgedOn: ReadonlySet<string>;
  // The admission sent for each run whose answer has not been recorded yet, so that a reconciliation in this
  // session can record it with the very egress decision it was sent with.
  private readonly admissions = new Map<string, { task: RuntimeTask; prepared: PreparedEgress }>();

  constructor(options: OrchestratorOptions) {
    this.outbox = options.outbox;
    this.contextSource = options.contextSource ?? options.outbox;
    this.revisionSource = options.revisionSource ?? options.outbox;
    this.cloud = options.cloud;
    this.redaction = options.redaction ?? new RedactionApplier();
    this.desktopVersion = options.desktopVersion ?? DESKTOP_VERSION;
    this.now = options.now ?? Date.now;
    this.purgedOn = options.purgedOn ?? PURGED_ON_ARRIVAL;
  }

  /** Assembles the context, binds the task to it and records the run; nothing has left the workstation. */
  async create(request: ContextAssemblyRequest, task: RuntimeTask | ((context: AssembledContext) => RuntimeTask | Promise<RuntimeTask>)): Promise<CreatedRun> {
    const context = await this.contextSource.assemble(request);
    assertContextIntegrity(context);
    const { manifest } = context;
    if (manifest.runId !== request.runId || manifest.desktopRequestId !== request.desktopRequestId || manifest.matterReference !== request.matterId) {
      fail("assembled_context_binding_mismatch");
    }
    const bound = typeof task === "function" ? await task(context) : task;
    const envelopeDigest = canonicalDigest(uploadEnvelope(context, bound));
    if (bound.taskType === "runtime.conformance") {
      const references = Array.isArray(bound.inputReferences) ? (bound.inputReferences as Reference[]) : undefined;
      const inputs = references?.filter((reference) => reference?.kind === "conformance_input") ?? [];
      if (references === undefined || inputs.length !== 1 || inputs[0].digest !== envelopeDigest) fail("conformance_input_must_bind_envelope");
    }
    const { desktopRequestId, matterId } = request;
    const record = await this.outbox.create({
      desktopRequestId,
      matterId,
      taskHash: canonicalDigest(bound),
      contextHash: manifest.manifestDigest,
      payloadHash: envelopeDigest,
      inputRevisions: manifest.inputRevisions,
      task: bound,
      context: manifest,
      payload: context.payload,
      correlationId: request.runId,
      causationId: desktopRequestId,
      idempotencyKey: `${desktopRequestId}:create`,
    });
    return { record, context, task: bound };
  }

  /** Negotiates, asks for the egress decision and answers the exact bytes it authorises. */
  async prepareEgress(record: RunRecord, input: EgressGateInput, context: AssembledContext, task?: RuntimeTask | null): Promise<PreparedEgress> {
    if (!context?.manifest || !context?.payload) fail("outbox_context_binding_mismatch");
    assertContextIntegrity(context);
    const envelope = uploadEnvelope(context, task);
    const { manifest } = context;
    if (
      manifest.desktopRequestId !== record.desktopRequestId ||
      manifest.matterReference !== record.matterId ||
      manifest.manifestDigest !== record.contextHash ||
      canonicalDigest(envelope) !== record.payloadHash ||
      (task != null && canonicalDigest(task) !== record.taskHash)
    ) {
      fail("outbox_context_binding_mismatch");
    }
    if (input?.payload?.payloadHash !== record.payloadHash) fail("egress_payload_mismatch");

    let current = record;
    if (current.state === "local_created") current = await this.move(current, "admission_pending", {}, "prepare");
    try {
      const negotiated = await this.ensureNegotiated(current.desktopRequestId, task ?? { taskType: "runtime.conformance", taskVersion: "1" });
      const stored = current.negotiationReceipt as NegotiationReceipt | null;
      if (stored?.receiptDigest !== negotiated.negotiationReceipt.receiptDigest) current = await this.storeReceipt(current, negotiated.negotiationReceipt);
      const decision = await this.cloud.evaluateEgress(input);
      if (decision.originalPayloadHash !== record.payloadHash) fail("egress_decision_original_mismatch");
      if (decision.outcome !== "allow" && decision.outcome !== "allow_with_redaction") fail("egress_not_authorised");
      // A decision that has expired, or one made for another provider, authorises nothing.
      const expires = Date.parse(decision.expiresAt);
      if (!(expires > this.now()) || decision.providerClass !== input.providerClass) fail("egress_not_authorised");
      const bytes =
        decision.outcome === "allow_with_redaction" ? this.redaction.apply(envelope, decision) : encoder.encode(canonicalJson(envelope));
      const digest = bytesDigest(bytes);
      if (digest !== decision.authorisedPayloadHash) fail("redaction_hash_mismatch");
      if (decision.outcome === "allow" && digest !== record.payloadHash) fail("egress_decision_payload_mismatch");
      return { record: current, decision, input, authorisedPayloadBytes: bytes };
    } catch (error) {
      await this.defer(current, error, "egress");
      throw error;
    }
  }

  /** Admits the run under the prepared decision; a failure is recorded and the recorded run answered. */
  async admit(record: RunRecord, task: RuntimeTask, prepared: PreparedEgress): Promise<RunRecord> {
    if (record.state === "reconciliation_required") return this.reconcile(record);
    const { decision } = prepared;
    if (bytesDigest(prepared.authorisedPayloadBytes) !== decision.authorisedPayloadHash) fail("authorised_payload_mismatch");
    let current = record;
    try {
      let receipt = current.negotiationReceipt as NegotiationReceipt | null;
      if (!receipt || receipt.taskType !== task.taskType || receipt.taskVersion !== task.taskVersion) {
        const negotiated = await this.ensureNegotiated(current.desktopRequestId, task);
        current = await this.storeReceipt(current, negotiated.negotiationReceipt);
        receipt = current.negotiationReceipt as NegotiationReceipt | null;
      }
      if (!receipt) fail("negotiation_receipt_missing");
      return await this.sendAdmission(current, task, prepared, receipt!);
    } catch (error) {
      return this.defer(current, error, "admit");
    }
  }

  // Sends the admission (the cloud answers a repeat of the same run's admission with the run it admitted) and
  // records it with the egress decision it was sent under.
  private async sendAdmission(record: RunRecord, task: RuntimeTask, prepared: PreparedEgress, receipt: NegotiationReceipt): Promise<RunRecord> {
    const { decision } = prepared;
    this.admissions.set(record.desktopRequestId, { task, prepared });
    const admitted = await this.cloud.admit({
      protocolVersion: 1,
      desktopRequestId: record.desktopRequestId,
      correlationId: record.desktopRequestId,
      task,
      payloadHash: decision.authorisedPayloadHash,
      egressDecision: decision,
      capabilityDigest: receipt.capabilityDigest,
      negotiationReceipt: receipt,
    });
    const moved = await this.move(
      record,
      "admitted",
      {
        cloudRunId: admitted.runId,
        cloudState: admitted.state,
        egressDecisionReference: `egress:${decision.decisionDigest}`,
        egressDecisionHash: decision.decisionDigest,
        authorisedPayloadHash: decision.authorisedPayloadHash,
      },
      `admit:${admitted.runId}`,
    );
    this.admissions.delete(record.desktopRequestId);
    return moved;
  }

  /** Stages the authorised bytes and submits the run. */
  async stageAndSubmit(record: RunRecord, prepared: PreparedEgress): Promise<RunRecord> {
    if ((record.state !== "admitted" && record.state !== "staging") || !record.cloudRunId) fail("run_not_admitted");
    if (bytesDigest(prepared.authorisedPayloadBytes) !== record.authorisedPayloadHash) fail("authorised_payload_mismatch");
    let current = record;
    if (current.state === "admitted") current = await this.move(current, "staging", {}, "stage");
    try {
      const staged = await this.cloud.uploadInput(record.cloudRunId!, prepared.authorisedPayloadBytes);
      if (staged.inputHash !== record.authorisedPayloadHash) fail("staging_hash_mismatch");
      return await this.submitted(current, staged);
    } catch (error) {
      return this.defer(current, error, "submit");
    }
  }

  /** Finishes the staging of a run found again after a restart, from what the outbox kept of it. */
  async resumeStaging(recovered: Pick<RecoveredRun, "record" | "context"> & { task?: unknown }): Promise<RunRecord> {
    const { record, context } = recovered;
    const task = (recovered.task ?? null) as RuntimeTask | null;
    if (!record.cloudRunId || !["admitted", "staging", "reconciliation_required"].includes(record.state)) fail("staging_resume_not_permitted");
    if (!record.authorisedPayloadHash || this.cloud.resumeStaging === undefined) fail("staging_recovery_unavailable");
    const bytes = encoder.encode(canonicalJson(uploadEnvelope(context, task && typeof task.taskType === "string" ? task : null)));
    if (bytesDigest(bytes) !== record.authorisedPayloadHash) fail("persisted_staging_payload_mismatch");
    let current: RunRecord = record;
    if (current.state === "admitted") current = await this.move(current, "staging", {}, "stage");
    const runId = record.cloudRunId!;
    try {
      const resumed = await this.cloud.resumeStaging!(runId);
      if (resumed.runId !== runId) fail("staging_run_mismatch");
      const answer = resumed.uploadRequired ? await this.cloud.uploadInput(runId, bytes) : resumed;
      if (answer.runId !== runId || answer.state !== "queued" || !answer.inputReference || answer.inputHash !== record.authorisedPayloadHash) {
        fail("staging_recovery_mismatch");
      }
      return await this.submitted(current, answer as { state: string; inputReference: string; inputHash: string; cloudRevision: number });
    } catch (error) {
      return this.defer(current, error, "submit");
    }
  }

  /** Fetches one page of progress after the run's cursor and applies it. */
  async poll(record: RunRecord): Promise<RunRecord> {
    if (!record.cloudRunId) return this.move(record, "reconciliation_required", { errorReference: "error:cloud:missing-run" }, "reconcile:error:cloud:missing-run");
    try {
      const page = await this.cloud.progress(record.cloudRunId, record.progressCursor);
      return await this.applyProgressPage(record, page);
    } catch (error) {
      return this.defer(record, error, "poll");
    }
  }

  /** The run after every page of the progress stream that changed it, until it ends or the signal fires. */
  async *stream(record: RunRecord, signal: AbortSignal): AsyncGenerator<RunRecord> {
    if (!record.cloudRunId || this.cloud.streamProgress === undefined) fail(STREAM_UNAVAILABLE);
    let current = record;
    for await (const page of this.cloud.streamProgress!(record.cloudRunId!, record.progressCursor, signal)) {
      if (signal.aborted) throw abortError();
      const next = await this.applyProgressPage(current, page);
      const changed = next.revision !== current.revision || (next.progressEvents?.length ?? 0) !== (current.progressEvents?.length ?? 0);
      current = next;
      if (changed) yield current;
      if (STREAM_END_STATES.has(current.state)) return;
    }
    if (signal.aborted) throw abortError();
  }

  /** Applies a page of progress: each new event one write, then the cursor, the kept events and the summary. */
  async applyProgressPage(record: RunRecord, page: ProgressPage): Promise<RunRecord> {
    if (!record.cloudRunId || record.cloudRunId !== page.runId) fail("progress_run_mismatch");
    const fresh = newProgressEvents(record.progressEvents ?? [], record.progressCursor, page.events);
    let current = record;
    for (const event of fresh) {
      current = await this.applyRemote(current, cloudStateToRunState(event.state), event.state, event.cursor, event.sequence);
    }
    const cursor = page.nextCursor ?? fresh.at(-1)?.cursor;
    if (cursor !== undefined && cursor !== current.progressCursor) {
      const position = Number(cursor);
      const was = current.progressCursor === null ? 0 : Number(current.progressCursor);
      if (!Number.isSafeInteger(position) || position < 0 || (Number.isFinite(was) && position < was)) fail("progress_cursor_regression");
      current = await this.update(current, { progressCursor: cursor }, `cursor:${cursor}`);
    }
    current = {
      ...current,
      progressEvents: mergeProgressEvents(record.progressEvents ?? [], fresh),
      progressSummary: foldProgressSummary(record.progressSummary, fresh),
    };
    if (current.state === "result_ready" && (!current.resultReference || !current.resultHash)) current = await this.reconcile(current);
    return current;
  }

  /**
   * Records what the cloud reported: a move to the target, or an update when there is none, it is the current
   * state, or it would be a step back (allowed only out of reconciliation_required).
   */
  async applyRemote(
    record: RunRecord,
    target: string | undefined,
    cloudState: string | undefined,
    cursor: string | null | undefined,
    cloudRevision: number | undefined,
    result?: { resultReference: string; resultHash: string; resultRunId: string },
  ): Promise<RunRecord> {
    // Events that a reconciliation has already gone past carry older revisions: the record keeps the newest.
    const behind = cloudRevision !== undefined && typeof record.cloudRevision === "number" && cloudRevision < record.cloudRevision;
    const fields = defined({ cloudState, cloudRevision: behind ? undefined : cloudRevision, progressCursor: cursor ?? undefined, ...result });
    const stepBack = target !== undefined && runStateRank(target) < runStateRank(record.state) && record.state !== "reconciliation_required";
    if (target === undefined || target === record.state || stepBack) {
      return this.update(record, fields, `progress:${cloudRevision ?? cursor ?? cloudState}`);
    }
    // A run reconciled back to a state it held at the same cloud revision makes another move than the one
    // that first reached it, so its key names the record's revision it leaves from.
    const leaving = record.state === "reconciliation_required" ? `:reconciled-${record.revision}` : "";
    const at = cloudRevision ?? cursor;
    let current = record;
    for (let via = VIA[current.state]?.[target]; via !== undefined; via = VIA[current.state]?.[target]) {
      current = await this.move(current, via, {}, `remote:${at}:${via}:towards-${target}`);
    }
    return this.move(current, target, fields, `remote:${at}:${target}${leaving}`);
  }

  /**
   * Asks the cloud what really happened to the run and records it. A run whose admission answer was lost is
   * looked up by its own id, the admission's idempotency key: found, it is recorded with the egress decision it
   * was sent under (sent again, the cloud answers the run it admitted), or cancelled on both sides when a cancel
   * was asked; without that decision (lost with a restart) it cannot go on and fails "runtime_admission_unbound",
   * and a cancel then ends the cloud run too.
   */
  async reconcile(record: RunRecord): Promise<RunRecord> {
    if (!record.cloudRunId) {
      const admission = await this.cloud.reconcileAdmission(record.desktopRequestId);
      if (!admission.found) {
        if (record.state !== "reconciliation_required") return record;
        return record.cancellationRequested
          ? this.move(record, "cancelled", {}, "cancel-confirmed-absent")
          : this.move(record, "admission_pending", {}, "admission-absent");
      }
      if (record.cancellationRequested) return this.cancelAdmitted(record, admission.runId);
      const sent = this.admissions.get(record.desktopRequestId);
      const receipt = record.negotiationReceipt as NegotiationReceipt | null;
      if (!sent || !receipt || sent.prepared.record.payloadHash !== record.payloadHash) fail("runtime_admission_unbound");
      return this.sendAdmission(record, sent!.task, sent!.prepared, receipt!);
    }
    const answer = await this.cloud.reconcile(record.cloudRunId);
    const reference = answer.deliverableReference ?? answer.resultReferences[0];
    const result = reference
      ? { resultReference: reference.referenceId, resultHash: reference.digest, resultRunId: record.cloudRunId }
      : undefined;
    return this.applyRemote(record, cloudStateToRunState(answer.state), answer.state, record.progressCursor, answer.revision, result);
  }

  async cancel(record: RunRecord): Promise<RunRecord> {
    if (record.state === "local_created" && !record.cloudRunId) {
      return this.move(record, "cancelled", { cancellationRequested: true }, "cancelled-before-admission");
    }
    let current = record;
    if (current.state !== "reconciliation_required" || !current.cancellationRequested) {
      current = await this.move(current, "reconciliation_required", { cancellationRequested: true }, "cancel-request");
    }
    if (!current.cloudRunId) {
      // The admission may have reached the cloud though its answer did not come back: asked by the run's id, the
      // cloud says. Unanswered, the run waits in reconciliation_required for the next reconciliation.
      let admission: Awaited<ReturnType<RunCloud["reconcileAdmission"]>>;
      try {
        admission = await this.cloud.reconcileAdmission(current.desktopRequestId);
      } catch {
        return current;
      }
      if (!admission.found) return this.move(current, "cancelled", {}, "cancel-confirmed-absent");
      return this.cancelAdmitted(current, admission.runId);
    }
    try {
      await this.cloud.cancel(current.cloudRunId);
    } catch {
      return this.reconcile(current);
    }
    return this.move(current, "cancelled", {}, "cancelled");
  }

  // The cloud run of an admission found by the run's id, cancelled, and the run with it.
  private async cancelAdmitted(record: RunRecord, runId: string): Promise<RunRecord> {
    try {
      await this.cloud.cancel(runId);
    } catch {
      return record;
    }
    this.admissions.delete(record.desktopRequestId);
    return this.move(record, "cancelled", { cloudRunId: runId, cloudState: "cancelled" }, `cancelled:${runId}`);
  }

  // A run pauses and resumes as often as the lawyer asks: each step's key names the revision it leaves from.
  async pause(record: RunRecord): Promise<RunRecord> {
    if (!record.cloudRunId || (record.state !== "submitted" && record.state !== "cloud_running")) fail("run_not_pausable");
    if (this.cloud.pause === undefined) fail("run_pause_unsupported");
    await this.cloud.pause!(record.cloudRunId!);
    return this.steered(record, "paused", { cloudState: "paused" }, `pause:${record.cloudRunId}:${record.revision}`);
  }

  async resume(record: RunRecord): Promise<RunRecord> {
    if (!record.cloudRunId || record.state !== "paused") fail("run_not_resumable");
    if (this.cloud.resume === undefined) fail("run_resume_unsupported");
    await this.cloud.resume!(record.cloudRunId!);
    return this.steered(record, "submitted", { cloudState: "queued" }, `resume:${record.cloudRunId}:${record.revision}`);
  }

  // The cloud has done what was asked: a record the host would not move from (another step moved it meanwhile) is
  // read again and reconciled with the cloud, so that it shows what the cloud did.
  private async steered(record: RunRecord, target: string, fields: RunTransitionFields, key: string): Promise<RunRecord> {
    try {
      return await this.move(record, target, fields, key);
    } catch (error) {
      const code = hostRefusalCode(error);
      if (code === undefined || code === "NOT_FOUND") throw error;
      return this.reconcile(this.carry(record, await this.outbox.get(record.desktopRequestId, record.matterId)));
    }
  }

  /** Reconciles a deferred run once its next attempt is due. */
  async retry(record: RunRecord): Promise<RunRecord> {
    if (record.state !== "reconciliation_required") fail("run_retry_not_permitted");
    const due = recordTimeMs(record.nextAttemptAt);
    if (due !== undefined && this.now() < due) fail("run_retry_not_due");
    return this.reconcile(record);
  }

  /** Downloads the result, checks its digest and records whether the matter's inputs have changed since the task. */
  async download(record: RunRecord): Promise<{ bytes: Uint8Array; record: RunRecord }> {
    if (
      !["result_ready", "downloaded", "acknowledged"].includes(record.state) ||
      !record.cloudRunId ||
      !record.resultReference ||
      !record.resultHash ||
      record.resultRunId !== record.cloudRunId
    ) {
      fail("result_not_ready");
    }
    const bytes = await this.cloud.download(record.cloudRunId!, record.resultReference!);
    const digest = bytesDigest(bytes);
    if (digest !== record.resultHash) {
      await this.move(record, "reconciliation_required", { errorReference: "error:result:hash-mismatch" }, "reconcile:error:result:hash-mismatch");
      fail("result_hash_mismatch");
    }
    // A run downloaded before is judged as its download found it: its result has since been saved into the matter
    // (or was about to be when the window ended), and that save moves the matter's revision, which its document
    // and record inputs take as theirs, so comparing them again would hold the run's own save against it.
    if (record.state !== "result_ready") {
      if (record.stale) fail("result_stale");
      return { bytes, record };
    }
    const current = await this.revisionSource.current(record.matterId, record.inputRevisions);
    const stale = canonicalDigest(current) !== canonicalDigest(record.inputRevisions);
    return { bytes, record: await this.move(record, "downloaded", { resultHash: digest, stale }, `download:${digest}`) };
  }

  /** True when the run holds a downloaded, current result of its own cloud run. */
  verify(record: RunRecord): boolean {
    return record.state === "downloaded" && !!record.resultHash && !record.stale && record.resultRunId === record.cloudRunId;
  }

  async acknowledge(record: RunRecord): Promise<RunRecord> {
    if (
      record.state === "acknowledged" &&
      record.acknowledgementReference === record.resultReference &&
      record.acknowledgementHash === record.resultHash &&
      record.resultRunId === record.cloudRunId
    ) {
      return record;
    }
    if (!this.verify(record) || !record.cloudRunId || !record.resultReference || !record.resultHash) fail("acknowledgement_not_verified");
    let current = record;
    try {
      await this.cloud.acknowledge(record.cloudRunId!, { referenceId: record.resultReference!, kind: "delivery_acknowledgement", digest: record.resultHash! });
    } catch {
      current = await this.reconcile(record);
      if (current.cloudState !== "completed") return current;
    }
    return this.move(
      current,
      "acknowledged",
      { acknowledgementReference: record.resultReference!, acknowledgementHash: record.resultHash! },
      `ack:${record.resultReference}:${record.resultHash}`,
    );
  }

  /** Removes the private data of a finished run. */
  async purgePrivate(desktopRequestId: string, matterId: string): Promise<void> {
    if (this.outbox.purgePrivate === undefined) fail("outbox_private_purge_unavailable");
    const record = await this.outbox.get(desktopRequestId, matterId);
    if (!TERMINAL_RUN_STATES.has(record.state)) fail("outbox_private_purge_requires_terminal");
    await this.outbox.purgePrivate!(desktopRequestId, matterId);
  }

  get(desktopRequestId: string, matterId: string): Promise<RunRecord> {
    return this.outbox.get(desktopRequestId, matterId);
  }

  recoverControlled(matterId: string): Promise<RecoveredRun | null> {
    if (this.outbox.recoverControlled === undefined) fail("controlled_drafting_recovery_unavailable");
    return this.outbox.recoverControlled!(matterId);
  }

  recoverTask(matterId: string, taskType: string): Promise<RecoveredRun | null> {
    if (this.outbox.recoverTask === undefined) fail("runtime_task_recovery_unavailable");
    return this.outbox.recoverTask!(matterId, taskType);
  }

  /** Negotiates the protocol for the task and answers the result once it grants exactly what was asked. */
  async ensureNegotiated(desktopRequestId: string, task: { taskType: string; taskVersion: string }): Promise<NegotiationResult> {
    const { taskType, taskVersion } = task;
    const capabilities = taskType === "citation.verify_research_result" ? CITATION_CAPABILITIES : [];
    const answer = await this.cloud.negotiate({
      supportedVersions: [1],
      supportedWorkflowVersions: { [taskType]: [taskVersion] },
      contextManifestVersions: [1],
      toolCapabilities: capabilities,
      requiredToolCapabilities: capabilities,
      taskType,
      taskVersion,
      artefactFormats: ["application/json"],
      desktopVersion: this.desktopVersion,
      acceptedDeprecatedFeatures: [],
      desktopRequestId,
    });
    const receipt = answer.negotiationReceipt;
    const requested = sortedText(capabilities);
    if (
      answer.selectedVersion !== 1 ||
      answer.selectedWorkflowVersions?.[taskType] !== taskVersion ||
      answer.contextManifestVersion !== 1 ||
      answer.artefactFormat !== "application/json" ||
      sortedText(answer.enabledToolCapabilities) !== requested ||
      receipt.desktopRequestId !== desktopRequestId ||
      receipt.capabilityDigest !== answer.capabilityDigest ||
      sortedText(receipt.requiredToolCapabilities) !== requested
    ) {
      fail("incompatible_negotiation");
    }
    return answer;
  }

  /**
   * Records a failed step: a final failure moves the run to failed; a retryable one records the time the next
   * attempt is due (1 s after the record's last change, doubling to at most 60 s) and moves it to
   * reconciliation_required, which keeps that time.
   */
  async defer(record: RunRecord, error: unknown, stage: string): Promise<RunRecord> {
    let { retryable, errorReference } = classifyRunError(error);
    const refused = hostRefusalCode(error);
    if (refused !== undefined) {
      // The host would not take one of the step's writes: that says nothing of the cloud run. The run as stored
      // now decides; a refused move leaves it to be reconciled with the cloud.
      if (refused === "NOT_FOUND") throw error;
      record = this.carry(record, await this.outbox.get(record.desktopRequestId, record.matterId));
      if (CONFLICTS.has(refused) || TERMINAL_RUN_STATES.has(record.state)) return record;
      retryable = true;
      errorReference = hostErrorReference(refused);
    }
    if (!retryable) return this.move(record, "failed", { errorReference }, `${stage}:non-retryable`);
    const attempt = record.retryCount + 1;
    const since = recordTimeMs(record.updatedAt) ?? this.now();
    const nextAttemptAt = new Date(since + retryWaitMs(attempt)).toISOString();
    let current = await this.update(record, { incrementRetry: true, nextAttemptAt, errorReference }, `${stage}:retry:${attempt}`);
    if (current.state !== "reconciliation_required") {
      current = await this.move(current, "reconciliation_required", { errorReference, nextAttemptAt }, `reconcile:${errorReference}:${attempt}`);
    }
    return current;
  }

  private storeReceipt(record: RunRecord, receipt: NegotiationReceipt): Promise<RunRecord> {
    return this.update(record, { negotiationReceipt: receipt }, `negotiation:${receipt.receiptId}`);
  }

  private submitted(record: RunRecord, staged: { state: string; inputReference: string; inputHash: string; cloudRevision: number }): Promise<RunRecord> {
    return this.move(
      record,
      "submitted",
      { stagingReference: staged.inputReference, stagingHash: staged.inputHash, cloudState: staged.state, cloudRevision: staged.cloudRevision },
      `submit:${staged.inputReference}`,
    );
  }

  private async move(record: RunRecord, target: string, fields: RunTransitionFields, key: string): Promise<RunRecord> {
    const moved = await this.transition(record, target, fields, key);
    if (this.purgedOn.has(moved.state)) await this.purgeQuietly(moved);
    return moved;
  }

  // A run acknowledged or cancelled needs its task, context and payload no more: they leave the workspace at
  // once. A purge that does not answer (another reader holds the log) is done again when the workspace opens.
  private async purgeQuietly(record: RunRecord): Promise<void> {
    if (this.outbox.purgePrivate === undefined) return;
    try {
      await this.outbox.purgePrivate(record.desktopRequestId, record.matterId);
    } catch {
      // The row is as it was; the next open purges it.
    }
  }

  private async transition(record: RunRecord, target: string, fields: RunTransitionFields, key: string): Promise<RunRecord> {
    const { desktopRequestId, matterId } = record;
    const next = await this.outbox.transition({
      desktopRequestId,
      matterId,
      expectedRevision: record.revision,
      target,
      correlationId: desktopRequestId,
      causationId: `${desktopRequestId}:${key}`,
      idempotencyKey: `${desktopRequestId}:${key}`,
      ...defined(fields),
    });
    return this.carry(record, next);
  }

  private async update(record: RunRecord, fields: RunProgressFields & { incrementRetry?: boolean }, key: string): Promise<RunRecord> {
    const { desktopRequestId, matterId } = record;
    const next = await this.outbox.update({
      desktopRequestId,
      matterId,
      expectedRevision: record.revision,
      correlationId: desktopRequestId,
      causationId: `${desktopRequestId}:${key}`,
      idempotencyKey: `${desktopRequestId}:${key}`,
      incrementRetry: false,
      ...defined(fields),
    });
    return this.carry(record, next);
  }

  // The progress kept in memory goes on with the run as read back.
  private carry(record: RunRecord, next: RunOutboxRecord): RunRecord {
    const carried: RunRecord = { ...next };
    if (record.progressEvents !== undefined) carried.progressEvents = record.progressEvents;
    if (record.progressSummary !== undefined) carried.progressSummary = record.progressSummary;
    return carried;
  }
}
