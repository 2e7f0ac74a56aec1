// A matter's drafts over the bridge in the real window: the legal draft ensured, two versions saved, a
// review submitted and approved, all read back through the read door; a draft recovery checkpoint of
// 1,500,000 bytes saved, loaded and removed; refused calls answer their texts and the next call succeeds.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createMatters, startWithWorkspace } from "../lib/records.mjs";

const matterId = "m-drafts";

describe("artefacts, reviews and draft recovery over the bridge", () => {
  let app;
  let workspace;
  let commands = 0;
  const query = async (payload) => {
    const answer = await app.invoke("execute_repository_query", {
      workspacePath: workspace,
      envelope: { version: 1, query: { matterId, ...payload } },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };
  const command = async (payload, entityType, entityId) =>
    app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: {
        commandId: `${payload.type}-${++commands}`,
        commandVersion: 1,
        actor: { actorType: "local-user" },
        scope: { scopeType: "matter", scopeId: matterId },
        entity: { entityType, entityId },
        expectedRevision: (await query({ type: "artefactList" })).revision,
        payload,
      },
    });
  const checkpoint = (name, args) => app.invoke(name, { workspacePath: workspace, matterId, ...args });

  before(async () => {
    ({ app, workspace } = await startWithWorkspace("tessaron-e2e-artefacts-"));
    await createMatters(app, workspace, [[matterId, "Drafts matter"]]);
  });
  after(async () => {
    await app?.stop();
  });

  it("ensures the legal draft, saves two versions and approves a review, each read back", async () => {
    const ensure = { type: "artefactEnsureDefaultLegalDraft", matterId, title: "Legal draft" };
    const ensured = await command(ensure, "artefact", matterId);
    assert.equal(ensured.ok, true, JSON.stringify(ensured));
    assert.equal(ensured.value.data.created, true);
    const artefactId = ensured.value.data.id;
    const again = await command(ensure, "artefact", matterId);
    assert.deepEqual(again.value.data, { created: false, id: artefactId });

    const saved = [];
    for (const [title, content] of [["First", "<p>Plaint draft</p>"], ["Second", "<p>Plaint</p><p>as filed</p>"]]) {
      const reply = await command(
        { type: "artefactVersionSave", matterId, artefactId, title, content, contentFormat: "html", metadata: { origin: "e2e" }, createdBy: null },
        "artefact",
        artefactId,
      );
      assert.equal(reply.ok, true, JSON.stringify(reply));
      saved.push(reply.value.data);
    }
    assert.deepEqual(saved.map((v) => [v.versionNumber, v.wordCount]), [[1, 2], [2, 2]]);
    assert.match(saved[1].contentHash, /^[0-9a-f]{64}$/);

    const version = saved[1].id;
    const submitted = await command(
      {
        type: "reviewSubmit", id: "review-1", matterId, artefactVersionId: version, reviewerId: null, reviewerEmail: null,
        findings: [{ code: "citation", severity: "warning", message: "Check s. 302" }], note: "",
      },
      "review",
      "review-1",
    );
    assert.equal(submitted.ok, true, JSON.stringify(submitted));
    const decided = await command(
      { type: "reviewDecide", id: "review-decision-1", matterId, reviewId: "review-1", artefactVersionId: version, status: "approved", decidedBy: "partner", note: "Good" },
      "reviewDecision",
      "review-decision-1",
    );
    assert.equal(decided.ok, true, JSON.stringify(decided));
    assert.match(decided.value.data.approvalId, /^approval:[0-9a-f]{32}$/);

    const got = await query({ type: "artefactGet", artefactId });
    assert.equal(got.revision, decided.value.revision);
    assert.equal(got.data.currentVersionId, version);
    assert.equal(got.data.title, "Second");
    assert.deepEqual(got.versions.map((v) => [v.versionNumber, v.title, v.metadata]), [[1, "First", { origin: "e2e" }], [2, "Second", { origin: "e2e" }]]);
    assert.deepEqual(got.reviews.map((r) => [r.id, r.status, r.reviewer, r.decisionOfReviewId]), [
      ["review-1", "pending", null, null],
      ["review-decision-1", "approved", { id: "partner", email: null }, "review-1"],
    ]);
    const reviews = await query({ type: "versionReview", artefactVersionId: version });
    assert.deepEqual(reviews.items, got.reviews);
  });

  it("keeps a checkpoint of 1,500,000 bytes and refuses bad calls with their texts", async () => {
    const content = "€".repeat(500000);
    const saved = await checkpoint("save_draft_recovery", { scopeKey: "scope-1", title: "Plaint", content });
    assert.equal(saved.ok, true, JSON.stringify(saved).slice(0, 300));
    assert.match(saved.value.savedAt, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    const loaded = await checkpoint("load_draft_recovery", { scopeKey: "scope-1" });
    assert.equal(loaded.ok, true);
    assert.deepEqual(loaded.value, { title: "Plaint", content, savedAt: saved.value.savedAt });

    const refusals = [
      [
        "save_draft_recovery", { title: "T", content: "" },
        "invalid args `scopeKey` for command `save_draft_recovery`: command save_draft_recovery missing required key scopeKey",
      ],
      ["save_draft_recovery", { scopeKey: "s", title: 7, content: "" }, /^invalid args `title` for command `save_draft_recovery`: .*expected a string/],
      ["save_draft_recovery", { scopeKey: "s", title: "T", content: `${content}x` }, "Draft recovery checkpoint exceeds the local storage limit"],
      ["save_draft_recovery", { matterId: "m-unknown", scopeKey: "s", title: "T", content: "" }, "Draft recovery requires an existing active matter"],
    ];
    for (const [name, args, text] of refusals) {
      const refused = await checkpoint(name, args);
      assert.equal(refused.ok, false, name);
      if (typeof text === "string") assert.equal(refused.error, text);
      else assert.match(refused.error, text);
      const next = await checkpoint("load_draft_recovery", { scopeKey: "scope-1" });
      assert.equal(next.value.content.length, content.length);
    }
    const snake = await command({ type: "artefactEnsureDefaultLegalDraft", matter_id: matterId, title: "Draft" }, "artefact", matterId);
    assert.equal(snake.ok, false);
    assert.match(snake.error, /^invalid args `envelope` for command `execute_repository_command`: .*matter_id/);
    assert.equal((await command({ type: "artefactEnsureDefaultLegalDraft", matterId, title: "Draft" }, "artefact", matterId)).ok, true);

    const removed = await checkpoint("remove_draft_recovery", { scopeKey: "scope-1" });
    assert.deepEqual(removed, { ok: true, value: null });
    assert.deepEqual(await checkpoint("load_draft_recovery", { scopeKey: "scope-1" }), { ok: true, value: null });
  });
});
