// A matter with its documents through the repository's write door of the real window, read back through
// the read door: the lists carry the ids of the reply, the fingerprints and the revisions; a second matter
// reusing a document path is refused and changes nothing; a deleted matter is not found.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

const documents = [
  { id: "doc-1", path: "matters/m-1/Reply.final.PDF", name: "Reply.final.PDF", sizeBytes: 2048,
    fingerprint: "sha256:one", mimeType: "application/pdf", needsOcr: false },
  ["doc-2", "matters/m-1/notes.docx", "notes.docx", 0, "sha256:two",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document", true, "correspondence"],
];

describe("matter commands over the bridge", () => {
  let app;
  let workspace;
  let sent = 0;
  const command = (scope, entityId, expectedRevision, payload) =>
    app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: {
        commandId: `matter-e2e-${++sent}`, commandVersion: 1, actor: { actorType: "local-user" },
        scope, entity: { entityType: "matter", entityId }, expectedRevision, payload,
      },
    });
  const query = async (q) => {
    const answer = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: q } });
    return answer;
  };
  const identity = async () => {
    const answer = await query({ type: "workspaceIdentity" });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-matters-")));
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

  it("creates a matter with two documents and reads it back through the lists", async () => {
    const { data: { id: workspaceId }, revision } = await identity();
    const created = await command({ scopeType: "workspace", scopeId: workspaceId }, "m-1", revision, {
      type: "matterCreate", id: "m-1", name: "Reyes v. Hart", court: "High Court", documents,
    });
    assert.equal(created.ok, true, JSON.stringify(created));
    assert.equal(created.value.revision, revision + 1);
    assert.equal(created.value.event.eventType, "matter.created");
    const attached = created.value.data.documents;
    assert.deepEqual(attached.map((d) => [d.id, d.fingerprint, d.contentHash, d.kind]), [
      ["doc-1", "sha256:one", "sha256:one", "source"],
      ["doc-2", "sha256:two", "sha256:two", "correspondence"],
    ]);
    assert.equal((await identity()).revision, revision + 1);

    const list = await query({ type: "matterList" });
    assert.equal(list.ok, true, JSON.stringify(list));
    assert.equal(list.value.revision, revision + 1);
    assert.deepEqual(list.value.items.map((m) => [m.id, m.name, m.status, m.outcome, m.revision, m.workspaceId]), [
      ["m-1", "Reyes v. Hart", "Active", "None", 0, workspaceId],
    ]);
    const got = await query({ type: "matterGet", matterId: "m-1" });
    assert.equal(got.ok, true, JSON.stringify(got));
    assert.equal(got.value.revision, 0);
    assert.equal(JSON.stringify(got.value).includes('"court":"High Court"'), true, JSON.stringify(got.value));

    const docs = await query({ type: "documentList", matterId: "m-1" });
    assert.equal(docs.ok, true, JSON.stringify(docs));
    assert.equal(docs.value.revision, 0);
    const byId = Object.fromEntries(docs.value.items.map((d) => [d.id, d]));
    for (const d of attached) {
      assert.equal(byId[d.id].currentVersionId, d.versionId);
      assert.equal(byId[d.id].fingerprint, d.fingerprint);
      assert.equal(byId[d.id].kind, d.kind);
    }
    const sources = await query({ type: "sourceList", matterId: "m-1" });
    assert.equal(sources.ok, true, JSON.stringify(sources));
    assert.deepEqual(sources.value.items.map((s) => [s.id, s.documentId, s.kind, s.canonicalLocator]).sort(),
      attached.map((d) => [d.sourceId, d.id, "matter-document", d.path]).sort());
    for (const d of attached) {
      const snapshots = await query({ type: "sourceSnapshotList", sourceId: d.sourceId });
      assert.equal(snapshots.ok, true, JSON.stringify(snapshots));
      assert.deepEqual(snapshots.value.items.map((s) => [s.id, s.documentVersionId, s.contentHash]),
        [[d.sourceSnapshotId, d.versionId, d.fingerprint]]);
    }
  });

  it("refuses a second matter that reuses a document path, and the lists stay", async () => {
    const { data: { id: workspaceId }, revision } = await identity();
    const before = await query({ type: "documentList", matterId: "m-1" });
    const refused = await command({ scopeType: "workspace", scopeId: workspaceId }, "m-2", revision, {
      type: "matterCreate", id: "m-2", name: "Second", documents: [{ ...documents[0], id: "doc-3" }],
    });
    assert.deepEqual(refused, {
      ok: false, error: { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" },
    });
    assert.equal((await identity()).revision, revision);
    const list = await query({ type: "matterList" });
    assert.deepEqual(list.value.items.map((m) => m.id), ["m-1"]);
    assert.deepEqual(await query({ type: "documentList", matterId: "m-1" }), before);
  });

  it("deletes the matter: it is not found afterwards and the workspace moves on", async () => {
    const { revision } = await identity();
    const deleted = await command({ scopeType: "matter", scopeId: "m-1" }, "m-1", 0, { type: "matterDelete", id: "m-1" });
    assert.equal(deleted.ok, true, JSON.stringify(deleted));
    assert.deepEqual(deleted.value.data, { id: "m-1", workspaceRevision: revision + 1 });
    assert.equal(deleted.value.revision, 1);
    assert.deepEqual(await query({ type: "matterGet", matterId: "m-1" }), {
      ok: false, error: { code: "NOT_FOUND", entity: "matter" },
    });
    assert.deepEqual((await query({ type: "sourceList", matterId: "m-1" })).value.items, []);
  });
});
