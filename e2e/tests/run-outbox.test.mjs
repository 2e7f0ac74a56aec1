// The run outbox in the real window: a run recorded, moved to acknowledged with a retry and a receipt on the
// way, its events listed and its chain verified before and after a restart; recovery while a run waits for
// reconciliation and not once it failed; the private purge, after which none of the run's task, context and
// payload texts is left in any page of the decrypted workspace file or its log; and inputs that the bridge
// refuses with its argument text while the app keeps answering.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { createMatter } from "../lib/records.mjs";
import { decryptedWorkspace } from "../lib/workspace-file.mjs";

const MATTER = "matter-outbox";
const digest = (c) => `sha256:${c.repeat(64)}`;

function createInput(id, taskType = "matter.intelligence.analyze") {
  return {
    desktopRequestId: id,
    matterId: MATTER,
    taskHash: digest("1"),
    contextHash: digest("2"),
    payloadHash: digest("3"),
    inputRevisions: [{ entityType: "matter", entityId: MATTER, revision: 1 }],
    task: { taskType, question: "Which clauses bind?" },
    context: { manifest: true },
    payload: { items: [] },
    correlationId: id,
    causationId: id,
    idempotencyKey: `${id}:create`,
  };
}

const step = (id, revision, key, members) => ({
  desktopRequestId: id,
  matterId: MATTER,
  expectedRevision: revision,
  correlationId: id,
  causationId: `${id}:${key}`,
  idempotencyKey: `${id}:${key}`,
  ...members,
});

describe("the run outbox in the real window", () => {
  let app;
  let home;
  let workspace;

  const ok = async (name, args) => {
    const answer = await app.invoke(name, { workspacePath: workspace, ...args });
    assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer)}`);
    return answer.value;
  };
  const run = (id) => ({ desktopRequestId: id, matterId: MATTER });
  const transition = (id, revision, target, members = {}) =>
    ok("transition_run_outbox", { input: step(id, revision, target, { target, ...members }) });
  // The call's JSON text sent as written, so that a number such as 1.0 reaches the host as the page wrote it.
  // The answer travels wrapped, as app.invoke's does: a bare {error} member would read as a WebDriver failure.
  const invokeText = async (name, argsText) =>
    (
      await app.session.executeAsyncScript(
        `const [name, argsText, done] = arguments;
         const call = '{"cmd":' + JSON.stringify(name) + ',"args":' + argsText + ',"token":' + JSON.stringify(window.__TESSARON_BRIDGE_TOKEN__) + '}';
         window.webkit.messageHandlers.ipc.postMessage(call).then((reply) => done({ reply: JSON.parse(reply) }), (e) => done({ reply: { bridgeError: String(e) } }));`,
        [name, argsText],
      )
    ).reply;

  const open = async () => {
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
  };

  before(async () => {
    home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-run-outbox-")));
    await open();
    const created = await createMatter(app, workspace, MATTER, "Outbox v. Runtime");
    assert.equal(created.ok, true, JSON.stringify(created));
  });

  after(async () => {
    await app?.stop();
  });

  it("records a run, moves it to acknowledged and keeps a verifying chain across a restart", async () => {
    const id = "run-main";
    assert.deepEqual(await ok("create_run_outbox", { input: createInput(id) }), {
      desktopRequestId: id,
      state: "local_created",
      revision: 0,
      replayed: false,
    });
    await transition(id, 0, "admission_pending");
    await transition(id, 1, "admitted", {
      cloudRunId: "cloud-main",
      egressDecisionReference: "egress:1",
      egressDecisionHash: digest("e"),
      authorisedPayloadHash: digest("3"),
    });
    const retried = await ok("update_run_outbox", {
      input: step(id, 2, "admit:retry:1", {
        incrementRetry: true,
        nextAttemptAt: "2026-01-01T00:00:00Z",
        errorReference: "error:cloud:timeout",
      }),
    });
    assert.deepEqual(retried, { desktopRequestId: id, state: "admitted", revision: 3, replayed: false });
    await transition(id, 3, "staging");
    await transition(id, 4, "submitted");
    await transition(id, 5, "cloud_running");
    await ok("update_run_outbox", {
      input: step(id, 6, "receipt:n1", { incrementRetry: false, negotiationReceipt: { receiptId: "n1", b: [1], a: null } }),
    });
    await transition(id, 7, "result_ready");
    await transition(id, 8, "downloaded", { resultHash: digest("r"), resultReference: "result:1", resultRunId: "cloud-main" });
    await transition(id, 9, "acknowledged", { acknowledgementHash: digest("r"), acknowledgementReference: "result:1" });

    const record = await ok("get_run_outbox", run(id));
    assert.equal(record.state, "acknowledged");
    assert.equal(record.revision, 10);
    assert.equal(record.retryCount, 1);
    assert.equal(record.nextAttemptAt, null);
    assert.deepEqual(record.negotiationReceipt, { a: null, b: [1], receiptId: "n1" });
    assert.match(record.createdAt, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ$/);
    const events = await ok("list_run_outbox_events", run(id));
    assert.deepEqual(
      events.map((e) => [e.sequence, e.outboxRevision, e.eventType]),
      [
        [1, 0, "outbox.created"],
        [2, 1, "outbox.transitioned"],
        [3, 2, "outbox.transitioned"],
        [4, 3, "outbox.updated"],
        [5, 4, "outbox.transitioned"],
        [6, 5, "outbox.transitioned"],
        [7, 6, "outbox.transitioned"],
        [8, 7, "outbox.updated"],
        [9, 8, "outbox.transitioned"],
        [10, 9, "outbox.transitioned"],
        [11, 10, "outbox.transitioned"],
      ],
    );
    assert.equal(events[3].payload.retryIncremented, true);
    assert.equal(await ok("verify_run_outbox_chain", run(id)), true);

    await app.stop();
    await open();
    assert.equal(await ok("verify_run_outbox_chain", run(id)), true);
    // The open purges the ended run's private material, which moves its updatedAt alone.
    const reopened = await ok("get_run_outbox", run(id));
    assert.deepEqual({ ...reopened, updatedAt: record.updatedAt }, record);
    assert.ok(reopened.updatedAt >= record.updatedAt, reopened.updatedAt);
    // The create sent again after the restart is answered from the log.
    assert.deepEqual(await ok("create_run_outbox", { input: createInput(id) }), {
      desktopRequestId: id,
      state: "acknowledged",
      revision: 10,
      replayed: true,
    });
  });

  it("recovers a run that waits for reconciliation, not one that failed, and purges an ended run", async () => {
    const id = "run-recover";
    await ok("create_run_outbox", { input: createInput(id, "matter.intelligence.recover") });
    await transition(id, 0, "reconciliation_required");
    const recovered = await ok("recover_runtime_task", { matterId: MATTER, taskType: "matter.intelligence.recover" });
    assert.equal(recovered.record.desktopRequestId, id);
    assert.equal(recovered.record.state, "reconciliation_required");
    assert.deepEqual(recovered.task, { question: "Which clauses bind?", taskType: "matter.intelligence.recover" });
    assert.deepEqual(recovered.context, { conflicts: [], manifest: { manifest: true }, omissions: [], payload: { items: [] } });
    await transition(id, 1, "failed", { errorReference: "error:cloud:server" });
    assert.equal(await ok("recover_runtime_task", { matterId: MATTER, taskType: "matter.intelligence.recover" }), null);

    const before = await ok("get_run_outbox", run(id));
    assert.equal(await ok("purge_run_outbox_private", run(id)), null);
    const after = await ok("get_run_outbox", run(id));
    assert.deepEqual({ ...after, updatedAt: before.updatedAt }, { ...before, stagingReference: null });
    assert.equal(await ok("verify_run_outbox_chain", run(id)), true);
    const refused = await app.invoke("purge_run_outbox_private", { workspacePath: workspace, desktopRequestId: id, matterId: "other" });
    assert.deepEqual(refused, { ok: false, error: { version: 1, code: "NOT_FOUND", details: {} } });
  });

  it("leaves none of a purged run's private texts in the decrypted workspace file or its log", async () => {
    const id = "run-private";
    // Texts long enough to span pages, each of its own part of the run.
    const texts = Object.fromEntries(["task", "context", "payload"].map((part) => [part, `${part}-private-${"x".repeat(9000)}-end`]));
    const input = createInput(id);
    input.task = { ...input.task, instructions: texts.task };
    input.context = { manifest: true, spans: [texts.context] };
    input.payload = { items: [texts.payload] };
    await ok("create_run_outbox", { input });
    await transition(id, 0, "admission_pending");
    await transition(id, 1, "cancelled");
    const held = () => {
      const plain = decryptedWorkspace(workspace);
      return Object.keys(texts).filter((part) => plain.includes(`${part}-private-xxxxxxxxxxxxxxxx`));
    };
    // The pages decrypt: every text is on disk before the purge.
    assert.deepEqual(held(), ["task", "context", "payload"]);
    assert.equal(await ok("purge_run_outbox_private", run(id)), null);
    assert.deepEqual(held(), []);
    assert.equal(await ok("verify_run_outbox_chain", run(id)), true);
    assert.equal((await ok("get_run_outbox", run(id))).state, "cancelled");
  });

  it("answers inputs that cannot be read with the bridge's argument text and keeps answering", async () => {
    const long = Object.values(createInput("run-long"));
    long.push("extra");
    const answers = [
      await app.invoke("create_run_outbox", { workspacePath: workspace, input: long }),
      await invokeText(
        "transition_run_outbox",
        JSON.stringify({ workspacePath: workspace, input: step("run-main", 0, "x", { target: "failed" }) }).replace(
          '"expectedRevision":0',
          '"expectedRevision":1.0',
        ),
      ),
      await app.invoke("transition_run_outbox", { workspacePath: workspace, input: step("run-main", 0, "x", { target: 7 }) }),
      await app.invoke("update_run_outbox", {
        workspacePath: workspace,
        input: ["run-main", MATTER, 0, "run-main", "run-main:y", "run-main:y", null, null, null, false, null, null, null, null, null],
      }),
      await app.invoke("update_run_outbox", { workspacePath: workspace, input: step("run-main", 0, "y", { incrementRetry: "yes" }) }),
    ];
    assert.deepEqual(answers, [
      // A run's write is read only as an object of named members.
      { ok: false, error: "invalid args `input` for command `create_run_outbox`: invalid type: sequence, expected struct CreateRunOutbox" },
      { ok: false, error: "invalid args `input` for command `transition_run_outbox`: invalid type: floating point `1.0`, expected i64" },
      { ok: false, error: "invalid args `input` for command `transition_run_outbox`: invalid type: integer `7`, expected a string" },
      { ok: false, error: "invalid args `input` for command `update_run_outbox`: invalid type: sequence, expected struct UpdateRunOutbox" },
      { ok: false, error: 'invalid args `input` for command `update_run_outbox`: invalid type: string "yes", expected a boolean' },
    ]);
    assert.equal(await ok("verify_run_outbox_chain", run("run-main")), true);
  });
});
