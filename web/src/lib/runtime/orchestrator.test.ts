// @vitest-environment node
// The run orchestrator over the in-memory outbox (revisions, keys, the transition table) and the loopback cloud
// fake: the main road with its exact keys, the edge cases of progress, reconciliation, deferral and download,
// the egress and redaction guards, and the digests that must match.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeCloud, type FakeCloud } from "../../../../e2e/lib/fake-cloud.mjs";
import { createFakeOutbox, type FakeOutbox } from "../../test-support/fake-outbox";
import { fixedContext, fixedContextRequest } from "../../test-support/fixed-context";
import { digestOf, taskContract } from "../../test-support/runtime-protocol";
import type { RunOutboxRecord } from "../desktop-bridge/command-map";
import { bytesDigest, canonicalDigest, canonicalJson, digestWithout } from "./canonical";
import { CloudRuntimeClient } from "./cloud-client";
import type { AssembledContext, EgressDecision, EgressGateInput, RuntimeTask } from "./messages";
import { RunOrchestrator, uploadEnvelope, type RunCloud, type RunRecord } from "./orchestrator";
import { RunOutboxClient } from "./outbox-client";
import { cloudStateToRunState } from "./run-states";

const MATTER = "matter:1";
const NOW = Date.parse("2025-03-01T09:30:00Z");
let cloud: FakeCloud;
let outbox: FakeOutbox;
let orchestrator: RunOrchestrator;
let serial = 0;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(async () => {
  await cloud.close();
});
beforeEach(() => {
  outbox = createFakeOutbox((request) => fixedContext(request));
  orchestrator = new RunOrchestrator({
    outbox: new RunOutboxClient("/cases", outbox.invoke),
    cloud: new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => cloud.token }),
    now: () => NOW,
  });
});

/** The cloud client's operations as a plain object, so a test can take one away. */
function orchestratorCloud() {
  const client = new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => cloud.token });
  const names = ["negotiate", "evaluateEgress", "admit", "uploadInput", "progress", "cancel", "reconcile", "reconcileAdmission", "download", "acknowledge", "resumeStaging", "streamProgress", "pause", "resume"] as const;
  return Object.fromEntries(names.map((op) => [op, (client[op] as (...args: unknown[]) => unknown).bind(client)])) as unknown as RunCloud;
}

const task = (): RuntimeTask => ({ ...taskContract(), matterReference: MATTER }) as unknown as RuntimeTask;

function gateInput(record: RunOutboxRecord, context: AssembledContext, changes: Partial<EgressGateInput> = {}): EgressGateInput {
  return {
    protocolVersion: 1,
    payload: {
      payloadHash: record.payloadHash,
      disclosureManifest: context.manifest.items.map((item) => ({ referenceId: item.referenceId, digest: item.digest, sensitivity: "confidential" })),
    },
    providerClass: "first_party",
    orgPolicyDigest: digestOf(5),
    ...changes,
  };
}

async function created(name = `request-${++serial}`) {
  const made = await orchestrator.create(fixedContextRequest(name, MATTER), task());
  return { ...made, name };
}

/** A run carried to submitted; its cloud run id and the keys so far. */
async function submitted() {
  const { record, context, task: bound, name } = await created();
  const prepared = await orchestrator.prepareEgress(record, gateInput(record, context), context, bound);
  const admitted = await orchestrator.admit(prepared.record, bound, prepared);
  const run = await orchestrator.stageAndSubmit(admitted, prepared);
  return { run, context, task: bound, name, prepared };
}

const keys = (name: string) => outbox.writes.filter((write) => !write.replayed).map((write) => write.key.slice(name.length + 1));
const stored = (name: string) => outbox.runs.get(name)!.record;
/** Puts the stored run into a state, as earlier steps would have left it. */
function seed(name: string, changes: Partial<RunOutboxRecord>): RunRecord {
  const run = outbox.runs.get(name)!;
  run.record = { ...run.record, ...changes };
  return structuredClone(run.record);
}

async function thrown(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error("expected a failure");
}

describe("RunOrchestrator, the main road", () => {
  it("carries a run from create to acknowledged, one write per step under its key", async () => {
    const { run, name } = await submitted();
    const runId = run.cloudRunId!;
    expect(run).toMatchObject({ state: "submitted", stagingReference: `input:${runId}` });
    expect(new TextDecoder().decode(cloud.runs.get(runId)!.input!)).toBe(canonicalJson(uploadEnvelope(fixedContext(fixedContextRequest(name, MATTER)))));

    cloud.advance(runId, "running", { tokenUsage: { input: 10, output: 2, total: 12 } });
    let current = await orchestrator.poll(run);
    expect(current.state).toBe("cloud_running");
    cloud.complete(runId, "{\"answer\":42}", { state: "completed" });
    current = await orchestrator.poll(current);
    expect(current).toMatchObject({ state: "result_ready", resultReference: `result:${runId}`, resultRunId: runId });
    expect(current.progressEvents?.map((event) => event.sequence)).toEqual([1, 2]);
    expect(current.progressSummary).toEqual({ tokens: { input: 10, output: 2, total: 12 } });

    const { bytes, record: downloaded } = await orchestrator.download(current);
    const digest = bytesDigest(bytes);
    expect(downloaded).toMatchObject({ state: "downloaded", resultHash: digest, stale: false });
    expect(orchestrator.verify(downloaded)).toBe(true);
    const acknowledged = await orchestrator.acknowledge(downloaded);
    expect(acknowledged).toMatchObject({ state: "acknowledged", acknowledgementReference: `result:${runId}`, acknowledgementHash: digest });
    expect(cloud.runs.get(runId)!.acknowledged).toEqual({ referenceId: `result:${runId}`, kind: "delivery_acknowledgement", digest });

    expect(keys(name)).toEqual([
      "create",
      "prepare",
      `negotiation:negotiation-${name}`,
      `admit:${runId}`,
      "stage",
      `submit:input:${runId}`,
      "remote:1:cloud_running",
      "remote:2:result_ready",
      "progress:2",
      `download:${digest}`,
      `ack:result:${runId}:${digest}`,
    ]);
    expect(outbox.events.filter((event) => event.desktopRequestId === name).map((event) => event.sequence)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
    const admission = cloud.calls("admit").at(-1)!.body;
    expect(admission).toMatchObject({ protocolVersion: 1, desktopRequestId: name, correlationId: name, payloadHash: run.authorisedPayloadHash });
    expect(cloud.calls("negotiate").at(-1)!.body).toMatchObject({ desktopVersion: "1.2.9", toolCapabilities: [], taskType: "citation.verify" });
  });

  it("answers a repeated step from the idempotency record", async () => {
    const { record } = await created();
    await expect(orchestrator.cancel(record)).resolves.toMatchObject({ state: "cancelled", cancellationRequested: true });
    await expect(orchestrator.cancel(record)).resolves.toMatchObject({ state: "cancelled" });
    expect(outbox.writes.at(-1)).toMatchObject({ replayed: true });
  });

  it("streams the run after each page that changed it and ends with the cloud", async () => {
    const { run } = await submitted();
    const runId = run.cloudRunId!;
    cloud.advance(runId, "running");
    const seen: string[] = [];
    for await (const record of orchestrator.stream(run, new AbortController().signal)) {
      seen.push(record.state);
      if (seen.length === 1) cloud.complete(runId, "result", { state: "completed" });
    }
    expect(seen).toEqual(["cloud_running", "result_ready"]);
  });
});

describe("RunOutboxClient", () => {
  it("fails with the host's message, keeping the failure value", async () => {
    const client = new RunOutboxClient("/cases", outbox.invoke);
    const missing = await client.get("request-none", MATTER).catch((error: unknown) => error);
    expect(missing).toMatchObject({ message: "NOT_FOUND", failure: { code: "NOT_FOUND", details: {} } });
    outbox.failNext("get_run_outbox", { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: "outbox lock failed" } });
    expect(await thrown(client.get("request-none", MATTER))).toBe("outbox lock failed");
  });

  it.each([
    ["PERSISTENCE_ERROR", { state: "reconciliation_required", errorReference: "error:host:persistence-error" }],
    ["INVALID_TRANSITION", { state: "reconciliation_required", errorReference: "error:host:invalid-transition" }],
    ["VALIDATION_ERROR", { state: "reconciliation_required", errorReference: "error:host:validation-error" }],
    // Another writer of the run went first: the run as it stands is the answer, nothing is written.
    ["REVISION_CONFLICT", { state: "submitted", errorReference: null }],
  ])("takes a host refusal of a poll's write by its kind, %s, and the run goes on", async (code, answer) => {
    const { run, name } = await submitted();
    cloud.advance(run.cloudRunId!, "running");
    outbox.failNext("transition_run_outbox", { version: 1, code, details: {} });
    const polled = await orchestrator.poll(run);
    expect(polled).toMatchObject(answer);
    expect(keys(name)).not.toContain("poll:non-retryable");
    const next = polled.state === "reconciliation_required" ? await orchestrator.reconcile(polled) : await orchestrator.poll(polled);
    expect(next.state).toBe("cloud_running");
  });

  it("passes a host's NOT_FOUND of a poll's write on, writing nothing", async () => {
    const { run, name } = await submitted();
    cloud.advance(run.cloudRunId!, "running");
    outbox.failNext("transition_run_outbox", { version: 1, code: "NOT_FOUND", details: {} });
    const before = keys(name).length;
    expect(await thrown(orchestrator.poll(run))).toBe("NOT_FOUND");
    expect(keys(name).length).toBe(before);
  });
});

describe("RunOrchestrator.stream", () => {
  it("ends with the abort error when the signal fires, and is unavailable without a cloud run", async () => {
    const { run } = await submitted();
    const controller = new AbortController();
    setTimeout(() => controller.abort(), 100);
    const drained = (async () => {
      for await (const record of orchestrator.stream(run, controller.signal)) void record;
    })();
    expect(await thrown(drained)).toBe("Operation aborted");
    expect(await thrown(orchestrator.stream({ ...run, cloudRunId: null }, new AbortController().signal).next())).toBe("progress_stream_unavailable");
  });
});

describe("RunOrchestrator, binding and egress", () => {
  it("refuses a context or task that does not bind, without writing", async () => {
    const request = fixedContextRequest("request-binding", MATTER);
    outbox.assemble = (r) => ({ ...fixedContext(r), payload: { items: [] } });
    expect(await thrown(orchestrator.create(request, task()))).toBe("context_digest_mismatch");
    outbox.assemble = (r) => fixedContext({ ...r, runId: "run-other" });
    expect(await thrown(orchestrator.create(request, task()))).toBe("assembled_context_binding_mismatch");
    outbox.assemble = (r) => fixedContext(r);
    const conformance = { ...task(), taskType: "runtime.conformance", inputReferences: [{ referenceId: "input-1", kind: "conformance_input", digest: digestOf(1) }] };
    expect(await thrown(orchestrator.create(request, conformance))).toBe("conformance_input_must_bind_envelope");
    const bound = (context: AssembledContext) => ({
      ...conformance,
      inputReferences: [{ referenceId: "input-1", kind: "conformance_input", digest: canonicalDigest(uploadEnvelope(context)) }],
    });
    await expect(orchestrator.create(request, bound)).resolves.toMatchObject({ record: { state: "local_created" } });
    expect(outbox.writes.map((write) => write.key)).toEqual(["request-binding:create"]);

    const { record, context, task: made } = await created();
    const before = outbox.writes.length;
    expect(await thrown(orchestrator.prepareEgress(record, gateInput(record, context), context, { ...made, taskVersion: "2" }))).toBe("outbox_context_binding_mismatch");
    const other = fixedContext(fixedContextRequest("request-binding", MATTER));
    expect(await thrown(orchestrator.prepareEgress(record, gateInput(record, context), other, made))).toBe("outbox_context_binding_mismatch");
    const foreign = gateInput(record, context);
    foreign.payload = { ...foreign.payload, payloadHash: digestOf(99) };
    expect(await thrown(orchestrator.prepareEgress(record, foreign, context, made))).toBe("egress_payload_mismatch");
    expect(outbox.writes.length).toBe(before);
  });

  it("fails the run on a decision that does not authorise this payload for this provider now", async () => {
    const decisions: [string, (decision: EgressDecision) => EgressDecision, string][] = [
      ["deny", (d) => ({ ...d, outcome: "deny" }), "egress_not_authorised"],
      ["expired", (d) => ({ ...d, expiresAt: new Date(NOW).toISOString() }), "egress_not_authorised"],
      ["another provider class", (d) => ({ ...d, providerClass: "third_party" }), "egress_not_authorised"],
      ["another original payload", (d) => ({ ...d, originalPayloadHash: digestOf(98) }), "egress_decision_original_mismatch"],
      ["another authorised payload", (d) => ({ ...d, authorisedPayloadHash: digestOf(98) }), "redaction_hash_mismatch"],
    ];
    for (const [what, change, message] of decisions) {
      const { record, context, task: made, name } = await created();
      const decision: EgressDecision = {
        decisionVersion: 1,
        outcome: "allow",
        originalPayloadHash: record.payloadHash,
        authorisedPayloadHash: record.payloadHash,
        disclosureManifest: [],
        redactions: [],
        policyDigest: digestOf(5),
        providerDigest: digestOf(6),
        providerClass: "first_party",
        expiresAt: new Date(NOW + 60_000).toISOString(),
        decisionDigest: digestOf(9),
      };
      cloud.fault("egress", { json: change(decision) });
      expect(await thrown(orchestrator.prepareEgress(record, gateInput(record, context), context, made)), what).toBe(message);
      expect(stored(name), what).toMatchObject({ state: "failed", errorReference: "error:cloud:unknown" });
      expect(keys(name).at(-1)).toBe("egress:non-retryable");
    }
  });

  it("uploads exactly the redacted envelope an allow_with_redaction decision names", async () => {
    const { record, context, task: made, name } = await created();
    const payload = { items: context.payload.items.slice(1) };
    const manifest = { ...context.manifest, items: context.manifest.items.slice(1), payloadDigest: canonicalDigest(payload) } as Record<string, unknown>;
    manifest.manifestDigest = digestWithout(manifest, ["manifestDigest"]);
    const redacted = { manifest, payload };
    cloud.fault("egress", {
      json: {
        decisionVersion: 1,
        outcome: "allow_with_redaction",
        originalPayloadHash: record.payloadHash,
        authorisedPayloadHash: canonicalDigest(redacted),
        disclosureManifest: [],
        redactions: [{ referenceId: "span-0", reasonCode: "restricted" }],
        policyDigest: digestOf(5),
        providerDigest: digestOf(6),
        providerClass: "first_party",
        expiresAt: new Date(NOW + 60_000).toISOString(),
        decisionDigest: digestOf(9),
      },
    });
    const prepared = await orchestrator.prepareEgress(record, gateInput(record, context), context, made);
    expect(new TextDecoder().decode(prepared.authorisedPayloadBytes)).toBe(canonicalJson(redacted));
    const run = await orchestrator.stageAndSubmit(await orchestrator.admit(prepared.record, made, prepared), prepared);
    expect(run).toMatchObject({ state: "submitted", authorisedPayloadHash: canonicalDigest(redacted) });
    const sent = JSON.parse(new TextDecoder().decode(cloud.runs.get(run.cloudRunId!)!.input!));
    expect(sent.payload.items.map((item: { itemId: string }) => item.itemId)).toEqual(["item-1"]);
    expect(sent.manifest.inputRevisions).toEqual(context.manifest.inputRevisions);
    expect(await thrown(orchestrator.resumeStaging({ record: seed(name, { state: "staging" }), context, task: made }))).toBe("persisted_staging_payload_mismatch");
  });

  it("refuses a negotiation that enables more than was asked", async () => {
    const citation = { taskType: "citation.verify_research_result", taskVersion: "1" };
    const good = await orchestrator.ensureNegotiated("request-n", citation);
    expect([...good.enabledToolCapabilities].sort()).toEqual(["legal_source.resolve_citation@1", "legal_source.verification_evidence@1"]);
    cloud.fault("negotiate", { json: { ...good, enabledToolCapabilities: [...good.enabledToolCapabilities, "web.search@1"] } });
    expect(await thrown(orchestrator.ensureNegotiated("request-n", citation))).toBe("incompatible_negotiation");
    cloud.fault("negotiate", { json: { ...good, negotiationReceipt: { ...good.negotiationReceipt, desktopRequestId: "request-m" } } });
    expect(await thrown(orchestrator.ensureNegotiated("request-n", citation))).toBe("incompatible_negotiation");
  });
});

describe("RunOrchestrator, progress", () => {
  it("changes nothing for a repeated event and refuses a changed or misnumbered one", async () => {
    const { run } = await submitted();
    const runId = run.cloudRunId!;
    const event = cloud.advance(runId, "running");
    const current = await orchestrator.poll(run);
    const again = await orchestrator.applyProgressPage(current, { runId, events: [event as never], hasMore: false });
    expect(again.revision).toBe(current.revision);
    const changed = { ...event, state: "verifying" };
    expect(await thrown(orchestrator.applyProgressPage(current, { runId, events: [changed as never], hasMore: false }))).toBe("progress_event_conflict");
    const misnumbered = { ...event, sequence: 8, cursor: "7" };
    expect(await thrown(orchestrator.applyProgressPage(current, { runId, events: [misnumbered as never], hasMore: false }))).toBe("progress_event_order_invalid");
    expect(await thrown(orchestrator.applyProgressPage(current, { runId: "cloud-run-other", events: [], hasMore: false }))).toBe("progress_run_mismatch");
    expect(await thrown(orchestrator.applyProgressPage(current, { runId, events: [], hasMore: false, nextCursor: "0" }))).toBe("progress_cursor_regression");
  });

  it("moves forward, steps back only out of reconciliation_required, and updates otherwise", async () => {
    const cases: [string, string, string, string][] = [
      ["downloaded", "completed", "downloaded", "update"],
      ["downloaded", "failed", "failed", "move"],
      ["reconciliation_required", "queued", "submitted", "move"],
      ["cloud_running", "queued", "cloud_running", "update"],
      ["result_ready", "running", "result_ready", "update"],
    ];
    for (const [from, cloudState, to, kind] of cases) {
      const { run, name } = await submitted();
      const record = seed(name, { state: from, resultReference: "result:x", resultHash: digestOf(2), resultRunId: run.cloudRunId });
      const moved = await orchestrator.applyRemote(record, cloudStateToRunState(cloudState), cloudState, "5", 5);
      expect(moved, `${from} + ${cloudState}`).toMatchObject({ state: to, cloudState, cloudRevision: 5 });
      const leaving = from === "reconciliation_required" ? `:reconciled-${record.revision}` : "";
      expect(keys(name).at(-1)).toBe(kind === "move" ? `remote:5:${to}${leaving}` : "progress:5");
    }
  });

  it("reconciles a deferred run back to the state it held at that cloud revision, then takes the events it passed", async () => {
    const { run } = await submitted();
    const runId = run.cloudRunId!;
    cloud.advance(runId, "running");
    let current = await orchestrator.poll(run);
    expect(current).toMatchObject({ state: "cloud_running", cloudRevision: 1 });
    for (const fault of [{ status: 500 }, { drop: 5 }]) {
      cloud.fault("progress", fault);
      current = await orchestrator.poll(current);
      expect(current.state).toBe("reconciliation_required");
      current = await orchestrator.reconcile(current);
      expect(current, JSON.stringify(fault)).toMatchObject({ state: "cloud_running", cloudRevision: 1 });
    }
    // The cloud moves on while the run waits; its reconciliation sees revision 3 before the events behind it.
    cloud.fault("progress", { status: 500 });
    current = await orchestrator.poll(current);
    cloud.advance(runId, "running");
    cloud.advance(runId, "running");
    current = await orchestrator.reconcile(current);
    expect(current).toMatchObject({ state: "cloud_running", cloudRevision: 3, progressCursor: "1" });
    cloud.complete(runId, "{}", { state: "completed" });
    current = await orchestrator.poll(current);
    expect(current).toMatchObject({ state: "result_ready", cloudRevision: 4, progressCursor: "4" });
  });

  it("reconciles a run without cloud run id by its admission", async () => {
    const { record, name } = await created();
    expect(await orchestrator.reconcile(record)).toEqual(record);
    const waiting = seed(name, { state: "reconciliation_required" });
    expect(await orchestrator.reconcile(waiting)).toMatchObject({ state: "admission_pending" });
    expect(keys(name).at(-1)).toBe("admission-absent");
    const { name: other } = await created();
    const cancelling = seed(other, { state: "reconciliation_required", cancellationRequested: true });
    expect(await orchestrator.reconcile(cancelling)).toMatchObject({ state: "cancelled" });
    expect(keys(other).at(-1)).toBe("cancel-confirmed-absent");
  });
});

describe("RunOrchestrator, a lost admission answer", () => {
  /** A run whose admission reached the cloud while its answer was cut mid-body. */
  async function cutAdmission(use = orchestrator) {
    const { record, context, task: bound, name } = await created();
    const prepared = await use.prepareEgress(record, gateInput(record, context), context, bound);
    cloud.fault("admit", { drop: 10 });
    const deferred = await use.admit(prepared.record, bound, prepared);
    expect(deferred).toMatchObject({ state: "reconciliation_required", cloudRunId: null });
    const runId = [...cloud.runs.values()].find((run) => run.desktopRequestId === name)!.runId;
    return { deferred, prepared, name, runId };
  }

  it("finds the admitted run by its id and records it with the egress decision it was sent under, then finishes it", async () => {
    const { deferred, prepared, name, runId } = await cutAdmission();
    const admitted = await orchestrator.retry({ ...deferred, nextAttemptAt: null });
    expect(admitted).toMatchObject({
      state: "admitted",
      cloudRunId: runId,
      egressDecisionHash: prepared.decision.decisionDigest,
      authorisedPayloadHash: prepared.decision.authorisedPayloadHash,
    });
    expect(cloud.calls("admit").at(-1)!.body.desktopRequestId).toBe(name);
    const submittedRun = await orchestrator.stageAndSubmit(admitted, prepared);
    expect(submittedRun.state).toBe("submitted");
    cloud.complete(runId, JSON.stringify({ answer: "found" }));
    const ready = await orchestrator.poll(submittedRun);
    expect((await orchestrator.download(ready)).record.state).toBe("downloaded");
  });

  it("cancels the admitted cloud run along with the local one", async () => {
    const { deferred, runId } = await cutAdmission();
    expect(await orchestrator.cancel(deferred)).toMatchObject({ state: "cancelled", cloudRunId: runId, cancellationRequested: true });
    expect(cloud.runs.get(runId)!.state).toBe("cancelled");
  });

  it("after a restart, when the decision it was sent under is gone, says so and still cancels both sides", async () => {
    const { deferred, name, runId } = await cutAdmission();
    const restarted = new RunOrchestrator({
      outbox: new RunOutboxClient("/cases", outbox.invoke),
      cloud: new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => cloud.token }),
      now: () => NOW,
    });
    const before = keys(name).length;
    expect(await thrown(restarted.reconcile(deferred))).toBe("runtime_admission_unbound");
    expect(keys(name).length).toBe(before);
    expect(await restarted.cancel(stored(name))).toMatchObject({ state: "cancelled", cloudRunId: runId });
    expect(cloud.runs.get(runId)!.state).toBe("cancelled");
  });

  it("keeps a run whose cancel could not ask the cloud in reconciliation_required, the cancel recorded", async () => {
    const { deferred, name, runId } = await cutAdmission();
    cloud.fault("admission", { status: 503 });
    expect(await orchestrator.cancel(deferred)).toMatchObject({ state: "reconciliation_required", cancellationRequested: true });
    expect(await orchestrator.reconcile(stored(name))).toMatchObject({ state: "cancelled", cloudRunId: runId });
    expect(cloud.runs.get(runId)!.state).toBe("cancelled");
  });
});

describe("RunOrchestrator, a result straight after queued", () => {
  it("moves a submitted run through cloud_running to result_ready and downloads the result", async () => {
    const { run, name } = await submitted();
    cloud.advance(run.cloudRunId!, "queued");
    cloud.complete(run.cloudRunId!, JSON.stringify({ answer: "quick" }));
    const ready = await orchestrator.poll(run);
    expect(ready).toMatchObject({ state: "result_ready", resultReference: `result:${run.cloudRunId}` });
    expect(keys(name)).toContain("remote:2:cloud_running:towards-result_ready");
    const downloaded = await orchestrator.download(ready);
    expect(new TextDecoder().decode(downloaded.bytes)).toBe(JSON.stringify({ answer: "quick" }));
    expect(downloaded.record.state).toBe("downloaded");
  });
});

describe("RunOrchestrator, deferral and retry", () => {
  it("defers a retryable failure 1, 2, 4 ... 60 s after the record's blank-form time", async () => {
    const cases: [number, string][] = [
      [0, "2025-03-01T09:30:01.000Z"],
      [1, "2025-03-01T09:30:02.000Z"],
      [2, "2025-03-01T09:30:04.000Z"],
      [3, "2025-03-01T09:30:08.000Z"],
      [4, "2025-03-01T09:30:16.000Z"],
      [5, "2025-03-01T09:30:32.000Z"],
      [6, "2025-03-01T09:31:00.000Z"],
      [9, "2025-03-01T09:31:00.000Z"],
    ];
    for (const [retryCount, due] of cases) {
      const { name } = await submitted();
      const record = seed(name, { retryCount, updatedAt: "2025-03-01 09:30:00Z" });
      cloud.fault("progress", { status: 500 });
      const deferred = await orchestrator.poll(record);
      expect(deferred, `retryCount ${retryCount}`).toMatchObject({
        state: "reconciliation_required",
        retryCount: retryCount + 1,
        nextAttemptAt: due,
        errorReference: "error:cloud:server",
      });
      expect(keys(name).slice(-2)).toEqual([`poll:retry:${retryCount + 1}`, `reconcile:error:cloud:server:${retryCount + 1}`]);
    }
  });

  it("counts from now when the record's time does not parse, and retries only when due", async () => {
    const { name } = await submitted();
    const record = seed(name, { updatedAt: "not a time" });
    cloud.fault("progress", { status: 503 });
    const deferred = await orchestrator.poll(record);
    expect(deferred.nextAttemptAt).toBe(new Date(NOW + 1_000).toISOString());
    expect(await thrown(orchestrator.retry(deferred))).toBe("run_retry_not_due");
    const later = new RunOrchestrator({
      outbox: new RunOutboxClient("/cases", outbox.invoke),
      cloud: new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => cloud.token }),
      now: () => NOW + 1_000,
    });
    expect(await later.retry(deferred)).toMatchObject({ state: "submitted" });
    expect(await thrown(later.retry({ ...deferred, state: "submitted" }))).toBe("run_retry_not_permitted");
  });

  it("fails the run on a final failure and on a staged input of another digest", async () => {
    const { name } = await submitted();
    cloud.fault("progress", { status: 403 });
    expect(await orchestrator.poll(structuredClone(stored(name)))).toMatchObject({ state: "failed", errorReference: "error:cloud:forbidden" });
    expect(keys(name).at(-1)).toBe("poll:non-retryable");

    const { record, context, task: made, name: other } = await created();
    const prepared = await orchestrator.prepareEgress(record, gateInput(record, context), context, made);
    const admitted = await orchestrator.admit(prepared.record, made, prepared);
    cloud.fault("upload", { json: { runId: admitted.cloudRunId, state: "queued", inputReference: "input:x", inputHash: digestOf(97), cloudRevision: 0 } });
    expect(await orchestrator.stageAndSubmit(admitted, prepared)).toMatchObject({ state: "failed", errorReference: "error:cloud:unknown" });
    expect(keys(other).slice(-2)).toEqual(["stage", "submit:non-retryable"]);
  });
});

describe("RunOrchestrator, cancel, pause and resume", () => {
  it("cancels through reconciliation_required, and reconciles when the cloud cannot be told", async () => {
    const { run, name } = await submitted();
    expect(await orchestrator.cancel(run)).toMatchObject({ state: "cancelled", cancellationRequested: true });
    expect(keys(name).slice(-2)).toEqual(["cancel-request", "cancelled"]);
    expect(cloud.runs.get(run.cloudRunId!)!.state).toBe("cancelled");

    const { run: other, name: second } = await submitted();
    cloud.fault("cancel", { status: 500 });
    expect(await orchestrator.cancel(other)).toMatchObject({ state: "submitted", cancellationRequested: true, cloudState: "queued" });
    expect(keys(second).slice(-2)).toEqual(["cancel-request", expect.stringMatching(/^remote:0:submitted:reconciled-\d+$/)]);
  });

  it("pauses a running run and resumes it through submitted", async () => {
    const { run, name } = await submitted();
    const paused = await orchestrator.pause(run);
    expect(paused).toMatchObject({ state: "paused", cloudState: "paused" });
    expect(await thrown(orchestrator.pause(paused))).toBe("run_not_pausable");
    expect(await thrown(orchestrator.resume(run))).toBe("run_not_resumable");
    const resumed = await orchestrator.resume(paused);
    expect(resumed).toMatchObject({ state: "submitted", cloudState: "queued" });
    expect(keys(name).slice(-2)).toEqual([`pause:${run.cloudRunId}:${run.revision}`, `resume:${run.cloudRunId}:${paused.revision}`]);
    const bare = new RunOrchestrator({ outbox: new RunOutboxClient("/cases", outbox.invoke), cloud: { ...orchestratorCloud(), pause: undefined } });
    expect(await thrown(bare.pause(structuredClone(stored(name))))).toBe("run_pause_unsupported");
    // A second pause of the same run is a step of its own, recorded at once.
    const again = await orchestrator.pause(resumed);
    expect(again).toMatchObject({ state: "paused", cloudState: "paused" });
    expect(stored(name).state).toBe("paused");
    expect(keys(name).at(-1)).toBe(`pause:${run.cloudRunId}:${resumed.revision}`);
  });
});

describe("RunOrchestrator, recovery", () => {
  const later = (ms: number) =>
    new RunOrchestrator({
      outbox: new RunOutboxClient("/cases", outbox.invoke),
      cloud: new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => cloud.token }),
      now: () => NOW + ms,
    });

  it("finds an admitted run again after a restart and finishes its staging, no step written twice", async () => {
    const { record, context, task: made, name } = await created();
    const prepared = await orchestrator.prepareEgress(record, gateInput(record, context), context, made);
    const admitted = await orchestrator.admit(prepared.record, made, prepared);
    const recovered = await later(0).recoverTask(MATTER, made.taskType);
    expect(recovered?.record).toEqual(admitted);
    const run = await later(0).resumeStaging(recovered!);
    expect(run).toMatchObject({ state: "submitted", stagingHash: admitted.authorisedPayloadHash });
    expect(cloud.calls("upload").filter((call) => call.path.includes(admitted.cloudRunId!))).toHaveLength(1);
    const written = keys(name);
    expect(new Set(written).size).toBe(written.length);
    expect(written.slice(-2)).toEqual(["stage", `submit:input:${admitted.cloudRunId}`]);
  });

  it("carries a run whose upload failed on to submitted once the retry is due", async () => {
    const { record, context, task: made, name } = await created();
    const prepared = await orchestrator.prepareEgress(record, gateInput(record, context), context, made);
    const admitted = await orchestrator.admit(prepared.record, made, prepared);
    cloud.fault("upload", { status: 500 });
    const deferred = await orchestrator.stageAndSubmit(admitted, prepared);
    expect(deferred).toMatchObject({ state: "reconciliation_required", nextAttemptAt: "2025-03-01T09:30:01.000Z", errorReference: "error:cloud:server" });
    expect(await thrown(later(999).retry(deferred))).toBe("run_retry_not_due");
    const reconciled = await later(1_000).retry(deferred);
    expect(reconciled.state).toBe("staging");
    const run = await later(1_000).resumeStaging({ record: reconciled, context, task: made });
    expect(run.state).toBe("submitted");
    expect(keys(name).slice(-5)).toEqual(["stage", "submit:retry:1", "reconcile:error:cloud:server:1", expect.stringMatching(/^remote:0:staging:reconciled-\d+$/), `submit:input:${admitted.cloudRunId}`]);
  });
});

describe("RunOrchestrator, download and acknowledgement", () => {
  async function ready() {
    const { run, name } = await submitted();
    cloud.advance(run.cloudRunId!, "running");
    cloud.complete(run.cloudRunId!, "{\"answer\":1}", { state: "completed" });
    return { record: await orchestrator.poll(run), name };
  }

  it("moves a run whose downloaded bytes do not match to reconciliation_required", async () => {
    const { record, name } = await ready();
    cloud.fault("download", { raw: "tampered" });
    expect(await thrown(orchestrator.download(record))).toBe("result_hash_mismatch");
    expect(stored(name)).toMatchObject({ state: "reconciliation_required", errorReference: "error:result:hash-mismatch" });
  });

  it("marks a result stale when the inputs changed, and then neither verifies nor acknowledges it", async () => {
    const { record } = await ready();
    outbox.currentRevisions = (revisions) => revisions.map((entry) => ({ ...entry, revision: entry.revision + 1 }));
    const { record: downloaded } = await orchestrator.download(record);
    expect(downloaded).toMatchObject({ state: "downloaded", stale: true });
    expect(orchestrator.verify(downloaded)).toBe(false);
    expect(await thrown(orchestrator.acknowledge(downloaded))).toBe("acknowledgement_not_verified");
    expect(await thrown(orchestrator.download(downloaded))).toBe("result_stale");
  });

  // A run downloaded while current, its result then saved into the matter (which moves the matter's revision, and
  // with it every document and record input's) and the window ended before the acknowledgement: downloaded again,
  // it is judged as its download found it.
  it.each([
    ["current when downloaded, the matter's revision moved since", false, 1, null],
    ["current when downloaded, nothing moved since", false, 0, null],
    ["stale when downloaded", true, 0, "result_stale"],
  ])("downloads a downloaded run again: %s", async (_name, staleThen, moved, refusal) => {
    const { record } = await ready();
    outbox.currentRevisions = (revisions) => revisions.map((entry) => ({ ...entry, revision: entry.revision + (staleThen ? 1 : 0) }));
    const { record: downloaded } = await orchestrator.download(record);
    expect(downloaded).toMatchObject({ state: "downloaded", stale: staleThen });
    outbox.currentRevisions = (revisions) => revisions.map((entry) => ({ ...entry, revision: entry.revision + (staleThen ? 1 : 0) + moved }));
    if (refusal) {
      expect(await thrown(orchestrator.download(downloaded))).toBe(refusal);
      return;
    }
    const again = await orchestrator.download(downloaded);
    expect(new TextDecoder().decode(again.bytes)).toBe("{\"answer\":1}");
    expect(again.record).toEqual(downloaded);
    expect(orchestrator.verify(again.record)).toBe(true);
  });

  it("sends nothing for a run already acknowledged for its result", async () => {
    const { record } = await ready();
    const acknowledged = await orchestrator.acknowledge((await orchestrator.download(record)).record);
    const sent = cloud.calls("acknowledge").length;
    expect(await orchestrator.acknowledge(acknowledged)).toEqual(acknowledged);
    expect(cloud.calls("acknowledge").length).toBe(sent);
  });

  // The private texts of each run, as the fake host keeps them.
  const privateOf = (name: string) => {
    const run = outbox.runs.get(name)!;
    return [run.task, run.context, run.payload];
  };

  it.each([
    ["acknowledged", async (record: RunRecord) => orchestrator.acknowledge((await orchestrator.download(record)).record)],
    ["cancelled", (record: RunRecord) => orchestrator.cancel(record)],
  ] as const)("purges a run's task, context and payload once it is %s, and keeps its record", async (state, end) => {
    const { record, name } = await ready();
    const ended = await end(record);
    expect(ended.state).toBe(state);
    expect(privateOf(name)).toEqual([{}, {}, {}]);
    expect(stored(name)).toMatchObject({ state, payloadHash: record.payloadHash, contextHash: record.contextHash, taskHash: record.taskHash });
  });

  it("keeps an acknowledged run's texts for a kind of run whose task is read again later", async () => {
    const { record, name } = await ready();
    const drafting = new RunOrchestrator({
      outbox: new RunOutboxClient("/cases", outbox.invoke),
      cloud: new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => cloud.token }),
      now: () => NOW,
      purgedOn: new Set(["cancelled"]),
    });
    expect((await drafting.acknowledge((await drafting.download(record)).record)).state).toBe("acknowledged");
    expect(privateOf(name)[0]).not.toEqual({});
  });

  it("answers the acknowledgement when the purge after it is refused, keeping the texts for the next open", async () => {
    const { record, name } = await ready();
    const { record: downloaded } = await orchestrator.download(record);
    outbox.failNext("purge_run_outbox_private", { version: 1, code: "VALIDATION_ERROR", details: { message: "private purge waits for the workspace's other readers to end: try again once they have" } });
    expect((await orchestrator.acknowledge(downloaded)).state).toBe("acknowledged");
    expect(privateOf(name)[2]).not.toEqual({});
  });

  it("purges only a finished run", async () => {
    const { name } = await submitted();
    const purges = () => outbox.writes.length;
    const before = purges();
    expect(await thrown(orchestrator.purgePrivate(name, MATTER))).toBe("outbox_private_purge_requires_terminal");
    expect(purges()).toBe(before);
    const cancelled = await orchestrator.cancel(structuredClone(stored(name)));
    expect(cancelled.state).toBe("cancelled");
    await orchestrator.purgePrivate(name, MATTER);
    expect(outbox.runs.get(name)!.payload).toEqual({});
  });
});
