// The repository's write door over the bridge: envelopes in object and array form for a scope without a
// revision row, an unapproved workspace path and an undecodable envelope each get their own answer, and
// the application answers on.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

const persistence = { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" };

const objectEnvelope = {
  commandId: "chronologyAdd-1",
  commandVersion: 1,
  actor: { actorType: "local-user" },
  scope: { scopeType: "matter", scopeId: "matter-without-a-row" },
  entity: { entityType: "chronology", entityId: "entry-1" },
  expectedRevision: 0,
  payload: {
    type: "chronologyAdd",
    id: "entry-1",
    matterId: "matter-without-a-row",
    date: "2026-01-02",
    event: "Hearing",
    sourceReference: "p. 4",
  },
};

const arrayEnvelope = [
  "matterDelete-1",
  1,
  ["local-user", null],
  ["matter", "matter-without-a-row"],
  ["matter", "matter-without-a-row"],
  0,
  ["matterDelete", "matter-without-a-row"],
];

describe("repository commands over the bridge", () => {
  let app;
  let workspace;
  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-repository-")));
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
    const opened = await app.invoke("initialize_database", { workspacePath: workspace });
    assert.equal(opened.ok, true, JSON.stringify(opened));
  });
  after(async () => {
    await app?.stop();
  });

  it("answers not found scope for object and array envelopes alike", async () => {
    for (const envelope of [objectEnvelope, arrayEnvelope]) {
      assert.deepEqual(await app.invoke("execute_repository_command", { workspacePath: workspace, envelope }), {
        ok: false,
        error: { code: "NOT_FOUND", entity: "scope" },
      });
    }
  });

  it("answers the persistence error for a path the window has not approved, even for a bad envelope", async () => {
    const elsewhere = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-unapproved-")));
    for (const envelope of [objectEnvelope, { ...objectEnvelope, commandVersion: 2 }]) {
      assert.deepEqual(await app.invoke("execute_repository_command", { workspacePath: elsewhere, envelope }), {
        ok: false,
        error: persistence,
      });
    }
  });

  it("answers an undecodable envelope with the bridge's argument text, and answers on", async () => {
    const refused = await app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: arrayEnvelope.slice(0, 6),
    });
    assert.deepEqual(refused, {
      ok: false,
      error:
        "invalid args `envelope` for command `execute_repository_command`: invalid length 6, expected struct CommandEnvelope with 7 elements",
    });
    const version = await app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: { ...objectEnvelope, commandVersion: 2, commandId: "" },
    });
    assert.deepEqual(version, { ok: false, error: { code: "VALIDATION_ERROR", message: "commandVersion must be 1" } });
    const report = await app.invoke("check_database_integrity", { workspacePath: workspace });
    assert.equal(report.ok, true, JSON.stringify(report));
    assert.equal(report.value.healthy, true);
  });

  it("decodes a 37 MB proposal off the window's thread: a small call posted after it answers first", async () => {
    const outcome = await app.session.executeAsyncScript(
      `const [workspacePath, done] = arguments;
       const resultBytes = new Array(10485760);
       for (let i = 0; i < resultBytes.length; i++) resultBytes[i] = (i * 131) % 256;
       const envelope = {
         commandId: "proposal-1", commandVersion: 1, actor: { actorType: "local-user" },
         scope: { scopeType: "matter", scopeId: "matter-without-a-row" },
         entity: { entityType: "controlledDraftingProposal", entityId: "request-1" }, expectedRevision: 0,
         payload: { type: "controlledDraftingProposalPersist", matterId: "matter-without-a-row",
           desktopRequestId: "request-1", task: { kind: "draft" }, result: { text: "Draft" }, resultBytes },
       };
       const order = [];
       const settle = (name) => [(value) => (order.push(name), { value }), (error) => (order.push(name), { error })];
       const big = window.__TESSARON_INVOKE__("execute_repository_command", { workspacePath, envelope }).then(...settle("big"));
       const posted = performance.now();
       const small = window.__TESSARON_INVOKE__("get_ocr_capabilities").then(...settle("small"));
       small.then(() => { window.__smallLatency = performance.now() - posted; });
       Promise.all([big, small]).then(([bigAnswer]) =>
         done({ order, big: bigAnswer, latency: window.__smallLatency, length: JSON.stringify({ workspacePath, envelope }).length }));`,
      [workspace],
    );
    console.error(`a small call posted after a ${outcome.length}-byte call answered after ${Math.round(outcome.latency)} ms`);
    assert.ok(outcome.length > 37_000_000);
    assert.deepEqual(outcome.order, ["small", "big"]);
    assert.deepEqual(outcome.big, { error: { code: "NOT_FOUND", entity: "scope" } });
  });
});
