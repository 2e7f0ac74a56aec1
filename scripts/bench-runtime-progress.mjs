// A 256-event progress page applied by the page's run orchestrator in the real window of a test-flavour build
// (one update_run_outbox write and one get_run_outbox read per event, each under its own key, and the event
// checks), against the same 256 update_run_outbox writes sent straight through the bridge, on the same run.
// Usage (inside a display): node scripts/bench-runtime-progress.mjs [path of the tessaron binary]
import { rmSync } from "node:fs";
import path from "node:path";

if (process.argv[2]) process.env.TESSARON_BINARY = path.resolve(process.argv[2]);
const { startFakeCloud } = await import("../e2e/lib/fake-cloud.mjs");
const { createMatter, startWithWorkspace } = await import("../e2e/lib/records.mjs");

const ROUNDS = 3;
const EVENTS = 256;
const cloud = await startFakeCloud();
const { app, workspace, home } = await startWithWorkspace("tessaron-bench-runtime-progress-", { services: { cloud: cloud.port } });
try {
  await app.session.setTimeouts(undefined, undefined, 600000);
  const created = await createMatter(app, workspace, "matter-bench", "Bench v. Progress");
  if (!created.ok) throw new Error(JSON.stringify(created));
  const round = (name) =>
    app.session.executeAsyncScript(
      `const [workspacePath, token, name, events] = arguments;
       const done = arguments[arguments.length - 1];
       (async () => {
         const r = window.__TESSARON_RUNTIME__;
         const { orchestrator: o } = r.composeRuntime({
           workspacePath,
           credentials: { credential: async () => token },
           contextSource: { assemble: async (request) => r.fixtures.context.fixedContext(request) },
           revisionSource: { current: async (_matterId, revisions) => revisions },
         });
         const matterId = "matter-bench";
         const task = { ...r.fixtures.protocol.taskContract(), matterReference: matterId };
         const made = await o.create(r.fixtures.context.fixedContextRequest(name, matterId), task);
         const gate = {
           protocolVersion: 1,
           payload: { payloadHash: made.record.payloadHash, disclosureManifest: [] },
           providerClass: "first_party",
           orgPolicyDigest: "sha256:" + "5".repeat(64),
         };
         const prepared = await o.prepareEgress(made.record, gate, made.context, made.task);
         let record = await o.stageAndSubmit(await o.admit(prepared.record, made.task, prepared), prepared);
         const event = (sequence) => ({
           protocolVersion: 1, eventId: "event-" + sequence, runId: record.cloudRunId, sequence, cursor: String(sequence),
           eventType: "model", timestamp: "2025-03-01T09:30:00Z", references: [], hashes: [], state: "running",
           tokenUsage: { input: sequence, output: 1, total: sequence + 1 },
         });
         record = await o.applyProgressPage(record, { runId: record.cloudRunId, events: [event(1)], hasMore: false });
         const page = { runId: record.cloudRunId, events: Array.from({ length: events }, (_, i) => event(i + 2)), hasMore: false };
         let t = performance.now();
         record = await o.applyProgressPage(record, page);
         const applied = performance.now() - t;
         const invoke = window.__TESSARON_INVOKE__;
         let revision = record.revision;
         t = performance.now();
         for (let i = 0; i < events; i++) {
           await invoke("update_run_outbox", { workspacePath, input: {
             desktopRequestId: name, matterId, expectedRevision: revision, correlationId: name,
             causationId: name + ":bench:" + i, idempotencyKey: name + ":bench:" + i, incrementRetry: false,
             cloudState: "running", cloudRevision: 1000 + i, progressCursor: String(1000 + i),
           } });
           revision += 1;
         }
         const straight = performance.now() - t;
         return { applied, straight, kept: record.progressEvents.length, state: record.state };
       })().then(done, (e) => done({ failed: String(e && e.message || e) }));`,
      [workspace, cloud.token, name, EVENTS],
    );
  const results = [];
  for (let i = 0; i < ROUNDS; i++) {
    const result = await round(`request-bench-${i}`);
    if (result.failed) throw new Error(result.failed);
    results.push(result);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const applied = median(results.map((r) => r.applied));
  const straight = median(results.map((r) => r.straight));
  console.log(
    `${EVENTS}-event progress page: applied ${applied.toFixed(1)} ms median over ${ROUNDS} rounds ` +
      `(${(applied / EVENTS).toFixed(2)} ms an event, ${results[0].kept} events kept), ` +
      `the same ${EVENTS} update_run_outbox writes straight through the bridge ${straight.toFixed(1)} ms, ratio ${(applied / straight).toFixed(2)}x`,
  );
} finally {
  await app.stop();
  await cloud.close();
  rmSync(home, { recursive: true, force: true });
}
