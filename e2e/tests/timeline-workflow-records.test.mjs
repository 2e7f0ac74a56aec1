// A matter's working records over the bridge in the real window: one chronology entry, citation,
// deadline, research note and task each added, listed and removed through the repository doors; a member
// of the wrong type and citations nested 200,000 levels deep get clear refusals; the window answers on.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

const matterId = "m-records";
const argsPrefix = "invalid args `envelope` for command `execute_repository_command`: ";

describe("timeline and workflow records over the bridge", () => {
  let app;
  let workspace;
  let commands = 0;
  const query = async (type) => {
    const answer = await app.invoke("execute_repository_query", {
      workspacePath: workspace,
      envelope: { version: 1, query: { type, matterId } },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };
  const revision = async () => (await query("taskList")).revision;
  const envelopeOf = async (payload, entityType, entityId) => ({
    commandId: `cmd-${++commands}`,
    commandVersion: 1,
    actor: { actorType: "local-user" },
    scope: { scopeType: "matter", scopeId: matterId },
    entity: { entityType, entityId },
    expectedRevision: await revision(),
    payload: { matterId, ...payload },
  });
  const command = async (payload, entityType, entityId = payload.id) =>
    app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: await envelopeOf(payload, entityType, entityId),
    });

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-records-")));
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
    const opened = await app.invoke("initialize_database", { workspacePath: workspace });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    const identity = await app.invoke("execute_repository_query", {
      workspacePath: workspace,
      envelope: { version: 1, query: { type: "workspaceIdentity" } },
    });
    assert.equal(identity.ok, true, JSON.stringify(identity));
    const created = await app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: {
        commandId: "create-matter",
        commandVersion: 1,
        actor: { actorType: "local-user" },
        scope: { scopeType: "workspace", scopeId: identity.value.data.id },
        entity: { entityType: "matter", entityId: matterId },
        expectedRevision: identity.value.revision,
        payload: { type: "matterCreate", id: matterId, name: "Records matter" },
      },
    });
    assert.equal(created.ok, true, JSON.stringify(created));
  });
  after(async () => {
    await app?.stop();
  });

  it("adds, lists and removes one record of each kind, each step one matter revision", async () => {
    const kinds = [
      {
        list: "chronologyList",
        entity: "chronology",
        add: { type: "chronologyAdd", id: "e-1", documentId: null, date: "2026-01-02", event: "Hearing", sourceReference: "" },
        listed: { createdAt: undefined, date: "2026-01-02", documentId: null, event: "Hearing", id: "e-1", matterId, sourceReference: "" },
        remove: { type: "chronologyRemove", id: "e-1" },
      },
      {
        list: "citationList",
        entity: "citation",
        add: {
          type: "citationAdd", id: "c-1", legalPropositionId: null, documentId: null, sourceSnapshotId: null,
          section: "302", act: "IPC", status: "unverified", equivalent: "103 BNS", changeNote: "", sourceReference: "",
        },
        listed: {
          act: "IPC", changeNote: "", createdAt: undefined, documentId: null, equivalent: "103 BNS", id: "c-1",
          legalPropositionId: null, matterId, section: "302", sourceReference: "", sourceSnapshotId: null, status: "unverified",
        },
        remove: { type: "citationRemove", id: "c-1" },
      },
      {
        list: "deadlineList",
        entity: "deadline",
        add: { type: "deadlineAdd", id: "d-1", label: "Filing", date: "2026-03-01", deadlineType: "filing", notified: true },
        listed: { date: "2026-03-01", id: "d-1", label: "Filing", matterId, notified: true, type: "filing" },
        remove: { type: "deadlineRemove", id: "d-1" },
      },
      {
        list: "researchNoteList",
        entity: "researchNote",
        add: { type: "researchNoteAdd", id: "n-1", content: "Read s. 302", citations: [{ act: "IPC" }], source: "manual" },
        listed: { citationsJson: [{ act: "IPC" }], content: "Read s. 302", createdAt: undefined, id: "n-1", matterId, source: "manual" },
        remove: { type: "researchNoteRemove", id: "n-1" },
      },
    ];
    let expected = await revision();
    for (const kind of kinds) {
      const added = await command(kind.add, kind.entity);
      assert.equal(added.ok, true, JSON.stringify(added));
      assert.equal(added.value.revision, ++expected);
      assert.deepEqual(added.value.data, { id: kind.add.id });
      const listed = await query(kind.list);
      assert.equal(listed.revision, expected);
      assert.equal(listed.items.length, 1);
      const item = listed.items[0];
      if ("createdAt" in kind.listed) assert.match(item.createdAt, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
      assert.deepEqual({ ...item, ...("createdAt" in kind.listed ? { createdAt: undefined } : {}) }, kind.listed);
      const removed = await command(kind.remove, kind.entity);
      assert.equal(removed.ok, true, JSON.stringify(removed));
      assert.equal(removed.value.event.eventType, `${kind.entity}.removed`);
      assert.deepEqual((await query(kind.list)).items, []);
      const again = await command(kind.remove, kind.entity);
      assert.deepEqual(again, { ok: false, error: { code: "NOT_FOUND", entity: kind.entity } });
      expected += 1;
    }

    const task = { id: "t-1", phase: "Filing", title: "Draft the plaint", description: "", status: "pending", isActive: false };
    const added = await command({ type: "taskAdd", task }, "task", "t-1");
    assert.equal(added.ok, true, JSON.stringify(added));
    const active = await command({ type: "taskSetActive", taskId: "t-1" }, "workflow", matterId);
    assert.deepEqual(active.value.data, { taskId: "t-1" });
    assert.deepEqual((await query("taskList")).items, [{ ...task, isActive: true, matterId }]);
    const cleared = await command({ type: "workflowReplace", tasks: [] }, "workflow", matterId);
    assert.deepEqual(cleared.value.data, { matterId, taskCount: 0 });
    const listed = await query("taskList");
    assert.deepEqual(listed, { items: [], revision: expected + 3 });
  });

  it("refuses a member of the wrong type and citations 200,000 levels deep, and answers on", async () => {
    const wrongType = await command(
      { type: "deadlineAdd", id: "d-2", label: "Filing", date: "2026-03-01", deadlineType: "filing", notified: 1 },
      "deadline",
    );
    assert.deepEqual(wrongType, { ok: false, error: `${argsPrefix}invalid type: integer \`1\`, expected a boolean` });

    // The call's text is written by hand: the page's own JSON writer would not nest this deep.
    const envelope = await envelopeOf(
      { type: "researchNoteAdd", id: "n-deep", content: "Deep", citations: "__DEEP__", source: "manual" },
      "researchNote",
      "n-deep",
    );
    const deep = await app.session.executeAsyncScript(
      `const [workspacePath, envelope, done] = arguments;
       const levels = 200000;
       const text = JSON.stringify({ cmd: "execute_repository_command", args: { workspacePath, envelope },
         token: window.__TESSARON_BRIDGE_TOKEN__ }).replace('"__DEEP__"', "[".repeat(levels) + "]".repeat(levels));
       window.webkit.messageHandlers.ipc.postMessage(text)
         .then((reply) => done({ reply: JSON.parse(reply), length: text.length }),
               (error) => done({ reply: { ok: false, error: String(error && error.message || error) }, length: text.length }));`,
      [workspace, envelope],
    );
    assert.ok(deep.length > 400000);
    assert.equal(deep.reply.ok, false, JSON.stringify(deep.reply));
    assert.match(String(deep.reply.error), /JSON nesting exceeds the limit of 128 levels/);

    assert.deepEqual((await query("researchNoteList")).items, []);
    const note = await command(
      { type: "researchNoteAdd", id: "n-2", content: "After", citations: [[["s. 1"]]], source: "manual" },
      "researchNote",
    );
    assert.equal(note.ok, true, JSON.stringify(note));
    assert.deepEqual((await query("researchNoteList")).items.map((item) => item.citationsJson), [[[["s. 1"]]]]);
  });
});
