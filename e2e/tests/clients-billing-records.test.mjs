// Clients, billing, settings, the hand-drawn case graph and the matter brief over the bridge, in the real
// window: a client is created, linked to a matter, renamed and deleted; an entry, an invoice, a setting, a
// node, an edge and a brief are listed back after the application has been started again; a payload with
// a snake-case member gets the decoder's exact refusal and the window answers on.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { createMatter } from "../lib/records.mjs";

describe("clients, billing and the other working records over the bridge", () => {
  let home;
  let app;
  let workspace;
  let workspaceId;
  let sequence = 0;

  const open = async () => {
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
    const opened = await app.invoke("initialize_database", { workspacePath: workspace });
    assert.equal(opened.ok, true, JSON.stringify(opened));
  };
  const query = async (q) => {
    const answer = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: q } });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };
  const workspaceRevision = async () => (await query({ type: "workspaceIdentity" })).revision;
  const matterRevision = async (matterId) => (await query({ type: "billingEntryList", matterId })).revision;
  const send = (scope, entity, expectedRevision, payload) =>
    app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: {
        commandId: `e2e-${++sequence}`,
        commandVersion: 1,
        actor: { actorType: "local-user" },
        scope,
        entity,
        expectedRevision,
        payload,
      },
    });
  const inWorkspace = async (entityType, entityId, payload) =>
    send({ scopeType: "workspace", scopeId: workspaceId }, { entityType, entityId }, await workspaceRevision(), payload);
  const inMatter = async (matterId, entityType, entityId, payload) =>
    send({ scopeType: "matter", scopeId: matterId }, { entityType, entityId }, await matterRevision(matterId), payload);
  const accepted = (answer) => {
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };

  before(async () => {
    home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-records-")));
    await open();
    workspaceId = (await query({ type: "workspaceIdentity" })).data.id;
    accepted(await createMatter(app, workspace, "m-1", "Rao v. State"));
  });
  after(async () => {
    await app?.stop();
  });

  it("creates, links, renames and deletes a client, and the linked matter follows", async () => {
    const client = { type: "clientCreate", id: "client-1", name: "Asha", email: "", phone: "", company: "", address: "" };
    const created = accepted(await inWorkspace("client", "client-1", client));
    assert.equal(created.event.eventType, "client.created");
    const linked = accepted(await inMatter("m-1", "matter", "m-1", { type: "clientLinkMatter", matterId: "m-1", clientId: "client-1" }));
    assert.deepEqual(linked.data, { clientId: "client-1", matterId: "m-1" });

    const renamed = accepted(await inWorkspace("client", "client-1", { ...client, type: "clientUpdate", name: "Asha Rao" }));
    assert.deepEqual(renamed.data, {
      affectedMatters: [{ id: "m-1", revision: linked.revision + 1 }],
      clientId: "client-1",
      clientName: "Asha Rao",
      id: "client-1",
    });
    const matter = await query({ type: "matterGet", matterId: "m-1" });
    assert.equal(matter.data.clientName, "Asha Rao");
    assert.equal(matter.revision, linked.revision + 1);
    assert.deepEqual((await query({ type: "clientList" })).items.map((c) => c.name), ["Asha Rao"]);

    const deleted = accepted(await inWorkspace("client", "client-1", { type: "clientDelete", id: "client-1" }));
    assert.deepEqual(deleted.data, {
      affectedMatters: [{ id: "m-1", revision: linked.revision + 2 }],
      clientId: null,
      clientName: "",
      id: "client-1",
    });
    assert.deepEqual((await query({ type: "clientList" })).items, []);
    assert.equal((await query({ type: "matterGet", matterId: "m-1" })).data.clientId, null);
  });

  it("lists an entry, an invoice, a setting, a node, an edge and a brief back after a restart", async () => {
    accepted(
      await inMatter("m-1", "billingEntry", "bill-1", {
        type: "billingEntryCreate",
        id: "bill-1",
        matterId: "m-1",
        description: "Drafting",
        entryType: "Time",
        quantity: 0.1,
        rate: 1234567.89,
        totalAmount: 0.30000000000000004,
        entryDate: "2024-05-01",
        status: "Unbilled",
      }),
    );
    accepted(
      await inMatter("m-1", "invoice", "inv-1", {
        type: "invoiceCreate",
        id: "inv-1",
        matterId: "m-1",
        invoiceNumber: "INV-1",
        issueDate: "2024-05-01",
        dueDate: "2024-05-31",
        taxRate: 18,
        discount: 0,
        totalBilled: 3540.5,
        status: "Draft",
      }),
    );
    accepted(await inWorkspace("setting", "lawyerName", { type: "settingSet", key: "lawyerName", value: "A. Rao" }));
    accepted(
      await inMatter("m-1", "manualGraphNode", "node-1", {
        type: "manualGraphAddNode",
        id: "node-1",
        matterId: "m-1",
        nodeType: "person",
        label: "Asha",
        summary: "",
        details: "",
        x: 10.5,
        y: -20,
      }),
    );
    accepted(
      await inMatter("m-1", "manualGraphEdge", "edge-1", {
        type: "manualGraphAddEdge",
        id: "edge-1",
        matterId: "m-1",
        sourceNodeId: "node-1",
        targetNodeId: "node-2",
        relationshipType: "represents",
        label: "",
      }),
    );
    accepted(
      await inMatter("m-1", "matterBrief", "m-1", {
        type: "matterBriefSave",
        matterId: "m-1",
        summary: "Summary",
        currentStatus: "Pending",
        activeRisks: ["limitation", { level: 2 }],
        openQuestions: [],
        researchSummary: "",
      }),
    );
    const revision = await matterRevision("m-1");

    await app.stop();
    app = undefined;
    await open();

    const entries = await query({ type: "billingEntryList", matterId: "m-1" });
    assert.equal(entries.revision, revision);
    assert.deepEqual(
      entries.items.map(({ createdAt, ...rest }) => rest),
      [
        {
          description: "Drafting",
          entryDate: "2024-05-01",
          entryType: "Time",
          id: "bill-1",
          matterId: "m-1",
          quantity: 0.1,
          rate: 1234567.89,
          status: "Unbilled",
          totalAmount: 0.30000000000000004,
        },
      ],
    );
    const invoices = await query({ type: "invoiceList", matterId: "m-1" });
    assert.deepEqual(invoices.items.map((i) => [i.id, i.invoiceNumber, i.taxRate, i.totalBilled]), [["inv-1", "INV-1", 18, 3540.5]]);
    assert.deepEqual((await query({ type: "settingList" })).items, [{ key: "lawyerName", value: "A. Rao" }]);
    const graph = await query({ type: "manualGraphList", matterId: "m-1" });
    assert.deepEqual(graph.nodes.map((n) => [n.id, n.x, n.y]), [["node-1", 10.5, -20]]);
    assert.deepEqual(graph.edges.map((e) => [e.id, e.sourceNodeId, e.targetNodeId]), [["edge-1", "node-1", "node-2"]]);
    const brief = await query({ type: "matterBriefGet", matterId: "m-1" });
    assert.equal(brief.revision, revision);
    assert.deepEqual(brief.data.activeRisks, ["limitation", { level: 2 }]);
    assert.equal(brief.data.summary, "Summary");
    assert.match(brief.data.updatedAt, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  it("refuses a payload with a snake-case member with the decoder's text, and answers on", async () => {
    const refused = await inMatter("m-1", "billingEntry", "bill-2", {
      type: "billingEntryCreate",
      id: "bill-2",
      matter_id: "m-1",
    });
    assert.deepEqual(refused, {
      ok: false,
      error:
        "invalid args `envelope` for command `execute_repository_command`: unknown field `matter_id`, expected one of " +
        "`id`, `matterId`, `description`, `entryType`, `quantity`, `rate`, `totalAmount`, `entryDate`, `status`",
    });
    const invalid = await inWorkspace("setting", "Theme", { type: "settingSet", key: "Theme", value: "dark" });
    assert.deepEqual(invalid, { ok: false, error: { code: "VALIDATION_ERROR", message: "setting key is not allowed" } });
    assert.equal((await query({ type: "billingEntryList", matterId: "m-1" })).items.length, 1);
  });
});
