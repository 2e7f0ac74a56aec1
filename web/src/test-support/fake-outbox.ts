// An in-memory run outbox that answers the host's run-outbox and context commands as the host does: strict
// inputs, idempotency keys with their command hashes, expected revisions, the transition table and the binding
// rules, one event per write. Failures are the host's NativeError values. The context comes from a fixed source.
import type { HostCommand, HostCommands, HostReply, RunOutboxRecord } from "../lib/desktop-bridge/command-map";
import { canonicalDigest } from "../lib/runtime/canonical";
import { stripNullMembers } from "../lib/runtime/null-members";
import type { AssembledContext, ContextAssemblyRequest, InputRevision } from "../lib/runtime/messages";
import { hostRunRecord } from "./runtime-protocol";

export interface FakeOutboxEvent {
  desktopRequestId: string;
  sequence: number;
  outboxRevision: number;
  eventType: "outbox.created" | "outbox.transitioned" | "outbox.updated";
  idempotencyKey: string;
  commandHash: string;
  payload: Record<string, unknown>;
}

interface StoredRun {
  record: RunOutboxRecord;
  task: unknown;
  context: unknown;
  payload: unknown;
}

const EXITS = ["reconciliation_required", "failed", "cancelled", "expired"];
const TERMINAL = new Set(["acknowledged", "failed", "cancelled", "expired"]);
const ALLOWED: Record<string, string[]> = {
  local_created: ["admission_pending"],
  admission_pending: ["admitted"],
  admitted: ["staging"],
  staging: ["submitted"],
  submitted: ["cloud_running", "awaiting_approval", "paused"],
  cloud_running: ["awaiting_approval", "result_ready", "paused"],
  awaiting_approval: ["submitted", "cloud_running", "result_ready"],
  paused: ["submitted"],
  result_ready: ["downloaded"],
  downloaded: ["acknowledged"],
  reconciliation_required: ["admission_pending", "admitted", "staging", "submitted", "cloud_running", "awaiting_approval", "result_ready", "downloaded"],
};

const CREATE_MEMBERS = ["desktopRequestId", "matterId", "taskHash", "contextHash", "payloadHash", "inputRevisions", "task", "context", "payload", "correlationId", "causationId", "idempotencyKey"];
const STEP_REQUIRED = ["desktopRequestId", "matterId", "expectedRevision", "correlationId", "causationId", "idempotencyKey"];
const TRANSITION_MEMBERS = [
  ...STEP_REQUIRED, "target", "cloudRunId", "cloudState", "cloudRevision", "progressCursor", "stagingReference", "stagingHash",
  "resultReference", "resultHash", "resultRunId", "egressDecisionReference", "egressDecisionHash", "authorisedPayloadHash",
  "acknowledgementReference", "acknowledgementHash", "negotiationReceipt", "nextAttemptAt", "cancellationRequested", "stale", "errorReference",
];
const UPDATE_MEMBERS = [
  ...STEP_REQUIRED, "cloudState", "cloudRevision", "progressCursor", "incrementRetry", "nextAttemptAt", "errorReference",
  "resultReference", "resultHash", "resultRunId", "negotiationReceipt",
];
const KEPT_BY_TRANSITION = [
  "cloudRunId", "cloudState", "cloudRevision", "progressCursor", "stagingReference", "stagingHash", "resultReference", "resultHash",
  "resultRunId", "egressDecisionReference", "egressDecisionHash", "authorisedPayloadHash", "errorReference", "acknowledgementReference",
  "acknowledgementHash", "negotiationReceipt", "cancellationRequested", "stale",
] as const;
const KEPT_BY_UPDATE = ["cloudState", "cloudRevision", "progressCursor", "errorReference", "resultReference", "resultHash", "resultRunId", "negotiationReceipt"] as const;

const failure = (code: string, details: Record<string, unknown> = {}) => ({ version: 1, code, details });
const validation = (message: string) => failure("VALIDATION_ERROR", { message });
const given = (value: unknown) => value !== undefined && value !== null;

function strict(input: unknown, members: string[], required: string[]): Record<string, unknown> {
  if (typeof input !== "object" || input === null || Array.isArray(input)) throw validation("input is not an object");
  for (const name of Object.keys(input)) if (!members.includes(name)) throw validation(`unknown field \`${name}\``);
  for (const name of required) if (!given((input as Record<string, unknown>)[name])) throw validation(`missing field \`${name}\``);
  return input as Record<string, unknown>;
}

export interface FakeOutbox {
  /** Answers one host command as the host would, or rejects with its failure value. */
  invoke<K extends HostCommand>(name: K, args: HostCommands[K]["args"]): Promise<HostReply<K>>;
  runs: Map<string, StoredRun>;
  events: FakeOutboxEvent[];
  /** Every write, by command name and idempotency key, in order. */
  writes: { command: string; key: string; replayed: boolean }[];
  /** The context that assemble_local_context answers for a request. */
  assemble: (request: ContextAssemblyRequest) => AssembledContext;
  /** The current revisions that resolve_local_input_revisions answers; by default the same list. */
  currentRevisions: (revisions: InputRevision[]) => InputRevision[];
  /** Fails the next call of the command with this value. */
  failNext(command: HostCommand, value: unknown): void;
  /** The database's time: what a write stamps as updatedAt ("YYYY-MM-DD HH:MM:SS"). */
  now: () => string;
}

export function createFakeOutbox(assemble: (request: ContextAssemblyRequest) => AssembledContext): FakeOutbox {
  const runs = new Map<string, StoredRun>();
  const events: FakeOutboxEvent[] = [];
  const writes: FakeOutbox["writes"] = [];
  const failures = new Map<string, unknown>();

  const fake: FakeOutbox = {
    runs,
    events,
    writes,
    assemble,
    currentRevisions: (revisions) => revisions,
    now: () => "2025-03-01 09:30:00",
    failNext(command, value) {
      failures.set(command, value);
    },
    async invoke(name, args) {
      const planned = failures.get(name);
      if (planned !== undefined) {
        failures.delete(name);
        throw planned;
      }
      // Arguments travel as JSON, as over the bridge: absent members vanish, values are copies.
      return answer(name, JSON.parse(JSON.stringify(args))) as never;
    },
  };

  const stamp = () => `${fake.now()}Z`;
  const runOf = (desktopRequestId: unknown, matterId: unknown) => {
    const run = runs.get(desktopRequestId as string);
    return run !== undefined && run.record.matterId === matterId ? run : undefined;
  };

  // Same key and hash: a replay; same key, other hash: a conflict.
  function replay(command: string, input: Record<string, unknown>, hash: string) {
    const prior = events.find((event) => event.desktopRequestId === input.desktopRequestId && event.idempotencyKey === input.idempotencyKey);
    if (prior === undefined) return undefined;
    if (prior.commandHash !== hash) throw failure("IDEMPOTENCY_CONFLICT");
    const run = runs.get(input.desktopRequestId as string)!;
    writes.push({ command, key: input.idempotencyKey as string, replayed: true });
    return { desktopRequestId: input.desktopRequestId as string, state: run.record.state, revision: run.record.revision, replayed: true };
  }

  function append(input: Record<string, unknown>, eventType: FakeOutboxEvent["eventType"], hash: string, revision: number, payload: Record<string, unknown>) {
    const desktopRequestId = input.desktopRequestId as string;
    const sequence = events.filter((event) => event.desktopRequestId === desktopRequestId).length + 1;
    events.push({ desktopRequestId, sequence, outboxRevision: revision, eventType, idempotencyKey: input.idempotencyKey as string, commandHash: hash, payload });
  }

  function create(raw: unknown) {
    const input = strict(raw, CREATE_MEMBERS, CREATE_MEMBERS);
    const hash = canonicalDigest(stripNullMembers({ ...input, task: undefined, context: undefined, payload: undefined }));
    const replayed = replay("create_run_outbox", input, hash);
    if (replayed) return replayed;
    if (runs.has(input.desktopRequestId as string)) throw failure("PERSISTENCE_ERROR");
    const time = stamp();
    const record: RunOutboxRecord = {
      ...(hostRunRecord() as unknown as RunOutboxRecord),
      desktopRequestId: input.desktopRequestId as string,
      matterId: input.matterId as string,
      taskHash: input.taskHash as string,
      contextHash: input.contextHash as string,
      payloadHash: input.payloadHash as string,
      inputRevisions: input.inputRevisions as InputRevision[],
      createdAt: time,
      updatedAt: time,
    };
    runs.set(record.desktopRequestId, { record, task: input.task, context: input.context, payload: input.payload });
    append(input, "outbox.created", hash, 0, { taskHash: input.taskHash, contextHash: input.contextHash, payloadHash: input.payloadHash });
    writes.push({ command: "create_run_outbox", key: input.idempotencyKey as string, replayed: false });
    return { desktopRequestId: record.desktopRequestId, state: record.state, revision: 0, replayed: false };
  }

  function bindings(stored: RunOutboxRecord, input: Record<string, unknown>): string | undefined {
    const target = input.target;
    if ((target === "staging" || target === "submitted") && (!stored.egressDecisionReference || !stored.egressDecisionHash || !stored.authorisedPayloadHash)) {
      return "staging requires persisted egress binding";
    }
    if (target === "admitted" && !["cloudRunId", "egressDecisionReference", "egressDecisionHash", "authorisedPayloadHash"].every((name) => given(input[name]))) {
      return "admission requires immutable egress and payload bindings";
    }
    for (const name of ["egressDecisionReference", "egressDecisionHash", "authorisedPayloadHash"] as const) {
      if (given(stored[name]) && given(input[name]) && stored[name] !== input[name]) return "immutable egress binding cannot be replaced";
    }
    if (
      target === "acknowledged" &&
      (stored.stale || input.acknowledgementReference !== stored.resultReference || input.acknowledgementHash !== stored.resultHash || stored.resultRunId !== stored.cloudRunId)
    ) {
      return "acknowledgement is not bound to exact verified result";
    }
    if (target === "downloaded" && !stored.resultHash && !given(input.resultHash)) return "downloaded result requires verified hash";
    return undefined;
  }

  function transition(raw: unknown) {
    const input = strict(raw, TRANSITION_MEMBERS, [...STEP_REQUIRED, "target"]);
    const hash = canonicalDigest(stripNullMembers(input));
    const replayed = replay("transition_run_outbox", input, hash);
    if (replayed) return replayed;
    const run = runOf(input.desktopRequestId, input.matterId);
    if (run === undefined) throw failure("NOT_FOUND");
    const stored = run.record;
    if (stored.revision !== input.expectedRevision) throw failure("REVISION_CONFLICT", { currentRevision: stored.revision });
    const target = input.target as string;
    const allowed = !TERMINAL.has(stored.state) && (EXITS.includes(target) || (ALLOWED[stored.state] ?? []).includes(target));
    if (!allowed) throw failure("INVALID_TRANSITION", { from: stored.state, to: target });
    const refused = bindings(stored, input);
    if (refused !== undefined) throw validation(refused);
    const next: RunOutboxRecord = { ...stored, state: target, revision: stored.revision + 1, updatedAt: stamp() };
    for (const name of KEPT_BY_TRANSITION) if (given(input[name])) (next as unknown as Record<string, unknown>)[name] = input[name];
    next.nextAttemptAt = given(input.nextAttemptAt) ? (input.nextAttemptAt as string) : null;
    run.record = next;
    append(input, "outbox.transitioned", hash, next.revision, {
      from: stored.state,
      to: target,
      cloudRunId: input.cloudRunId ?? null,
      resultHash: input.resultHash ?? null,
      errorReference: input.errorReference ?? null,
    });
    writes.push({ command: "transition_run_outbox", key: input.idempotencyKey as string, replayed: false });
    return { desktopRequestId: stored.desktopRequestId, state: target, revision: next.revision, replayed: false };
  }

  function update(raw: unknown) {
    const input = strict(raw, UPDATE_MEMBERS, [...STEP_REQUIRED, "incrementRetry"]);
    const hash = canonicalDigest(stripNullMembers(input));
    const replayed = replay("update_run_outbox", input, hash);
    if (replayed) return replayed;
    const run = runOf(input.desktopRequestId, input.matterId);
    if (run === undefined) throw failure("NOT_FOUND");
    const stored = run.record;
    if (stored.revision !== input.expectedRevision) throw failure("REVISION_CONFLICT", { currentRevision: stored.revision });
    if (given(stored.cloudRevision) && given(input.cloudRevision) && (input.cloudRevision as number) < stored.cloudRevision!) {
      throw validation("cloud revision cannot regress");
    }
    const next: RunOutboxRecord = {
      ...stored,
      revision: stored.revision + 1,
      retryCount: stored.retryCount + (input.incrementRetry === true ? 1 : 0),
      updatedAt: stamp(),
    };
    for (const name of KEPT_BY_UPDATE) if (given(input[name])) (next as unknown as Record<string, unknown>)[name] = input[name];
    next.nextAttemptAt = given(input.nextAttemptAt) ? (input.nextAttemptAt as string) : null;
    run.record = next;
    append(input, "outbox.updated", hash, next.revision, {
      cloudRevision: input.cloudRevision ?? null,
      progressCursor: input.progressCursor ?? null,
      retryIncremented: input.incrementRetry,
      errorReference: input.errorReference ?? null,
      resultHash: input.resultHash ?? null,
    });
    writes.push({ command: "update_run_outbox", key: input.idempotencyKey as string, replayed: false });
    return { desktopRequestId: stored.desktopRequestId, state: stored.state, revision: next.revision, replayed: false };
  }

  function recovered(run: StoredRun) {
    return {
      record: structuredClone(run.record),
      task: structuredClone(run.task),
      context: { manifest: structuredClone(run.context), payload: structuredClone(run.payload), omissions: [], conflicts: [] },
    };
  }

  function newest(matterId: unknown, accept: (run: StoredRun) => boolean) {
    const found = [...runs.values()].filter((run) => run.record.matterId === matterId && accept(run));
    return found.length === 0 ? null : recovered(found[found.length - 1]);
  }

  const taskType = (run: StoredRun) => (run.task as { taskType?: unknown } | null)?.taskType;

  function answer(name: string, args: Record<string, any>): unknown {
    switch (name) {
      case "create_run_outbox":
        return create(args.input);
      case "transition_run_outbox":
        return transition(args.input);
      case "update_run_outbox":
        return update(args.input);
      case "get_run_outbox": {
        const run = runOf(args.desktopRequestId, args.matterId);
        if (run === undefined) throw failure("NOT_FOUND");
        return structuredClone(run.record);
      }
      case "purge_run_outbox_private": {
        const run = runOf(args.desktopRequestId, args.matterId);
        if (run === undefined) throw failure("NOT_FOUND");
        if (!TERMINAL.has(run.record.state)) throw validation("private payload purge requires a terminal run");
        run.task = {};
        run.context = {};
        run.payload = {};
        run.record = { ...run.record, stagingReference: null, updatedAt: stamp() };
        return null;
      }
      case "recover_runtime_task":
        return newest(args.matterId, (run) => taskType(run) === args.taskType && !TERMINAL.has(run.record.state));
      case "recover_controlled_drafting_run":
        return newest(args.matterId, (run) => {
          const type = taskType(run);
          return typeof type === "string" && /^controlled.drafting\./i.test(type) && !["failed", "cancelled", "expired"].includes(run.record.state);
        });
      case "assemble_local_context":
        return structuredClone(fake.assemble(args.request));
      case "resolve_local_input_revisions":
        return structuredClone(fake.currentRevisions(args.revisions));
      default:
        throw `Command ${name} not found`;
    }
  }

  return fake;
}
