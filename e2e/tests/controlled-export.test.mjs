// A controlled draft from its run to its file in the real window of a test build (which trusts the fixture
// keys): the run recorded through the run outbox up to its verified download, the signed proposal stored as
// a candidate, a signed approval receipt making it current, a one-time export capability, and the capability
// spent into the file that the save dialog picked. A second consume and an existing file are refused with
// the file unchanged; bad arguments answer their texts and the application keeps answering.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { projectRoot, startApp } from "../lib/app.mjs";
import { answerDialogs } from "../lib/documents-ui.mjs";
import { createMatters } from "../lib/records.mjs";

const tool = path.join(projectRoot, "build", "test", "bin", "controlled_documents_tool");
const matterId = "m-controlled";
const seed = "e2e-controlled";
const invalid = "Controlled export authorization is invalid, stale, expired, or consumed";

/** The builder's signed documents for the matter and draft (and an approval receipt when asked). */
function documents(...args) {
  return JSON.parse(execFileSync(tool, [seed, matterId, ...args], { encoding: "utf8", maxBuffer: 64 << 20 }));
}

const sha256 = (bytes) => `sha256:${createHash("sha256").update(bytes).digest("hex")}`;

describe("controlled drafting from the run to the exported file", () => {
  let app;
  let workspace;
  let outside;
  let answers;
  let commands = 0;

  const query = async (payload) => {
    const answer = await app.invoke("execute_repository_query", {
      workspacePath: workspace,
      envelope: { version: 1, query: { matterId, ...payload } },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };
  const command = async (payload, entityType, entityId) => {
    const reply = await app.invoke("execute_repository_command", {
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
    assert.equal(reply.ok, true, JSON.stringify(reply).slice(0, 500));
    return reply.value.data;
  };
  const outbox = async (name, input) => {
    const reply = await app.invoke(name, { workspacePath: workspace, input });
    assert.equal(reply.ok, true, `${name}: ${JSON.stringify(reply).slice(0, 500)}`);
    return reply.value;
  };
  /** A path the save dialog picks, granted to the window. */
  const picked = async (name) => {
    const file = path.join(outside, name);
    answerDialogs(answers, file);
    const chosen = await app.invoke("plugin:dialog|save", { options: { title: "Controlled export" } });
    assert.deepEqual(chosen, { ok: true, value: file });
    return file;
  };
  const consume = (args) => app.invoke("consume_controlled_export", { workspacePath: workspace, ...args });
  const answersStill = async () => assert.equal((await app.invoke("get_ocr_capabilities")).ok, true);

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-controlled-")));
    outside = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-controlled-out-")));
    answers = path.join(home, "dialog-answers.txt");
    writeFileSync(answers, "");
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    await createMatters(app, workspace, [[matterId, "Controlled matter"]]);
  });
  after(async () => {
    await app?.stop();
  });

  let token;
  let candidate;
  let authorize;

  it("stores the signed proposal of a downloaded run, approves it and authorizes its export", async () => {
    // The legal draft at the base version the task binds.
    const { baseContent } = documents();
    const { id: artefactId } = await command({ type: "artefactEnsureDefaultLegalDraft", matterId, title: "Claim" }, "artefact", matterId);
    const base = await command(
      { type: "artefactVersionSave", matterId, artefactId, title: "Claim", content: baseContent, contentFormat: "html", metadata: {}, createdBy: null },
      "artefact",
      artefactId,
    );
    const d = documents("2", artefactId, base.id);
    assert.equal(base.contentHash, d.baseContentHash);

    // The run, recorded and moved to its verified download.
    const digest = (name) => `sha256:${createHash("sha256").update(name).digest("hex")}`;
    const frame = (step) => ({
      desktopRequestId: d.desktopRequestId,
      matterId,
      correlationId: "e2e-correlation",
      causationId: `e2e-${step}`,
      idempotencyKey: `e2e-${step}`,
    });
    let run = await outbox("create_run_outbox", {
      ...frame("create"),
      taskHash: d.taskHash,
      contextHash: digest("context"),
      payloadHash: digest("payload"),
      inputRevisions: [],
      task: d.task,
      context: {},
      payload: {},
    });
    const moves = [
      ["admission_pending", {}],
      ["admitted", { cloudRunId: d.cloudRunId, egressDecisionReference: "e2e-egress", egressDecisionHash: digest("egress"), authorisedPayloadHash: digest("payload") }],
      ["staging", {}],
      ["submitted", {}],
      ["cloud_running", {}],
      ["result_ready", {}],
      ["downloaded", { resultReference: "e2e-result", resultHash: d.resultHash, resultRunId: d.cloudRunId }],
    ];
    for (const [target, bindings] of moves) {
      run = await outbox("transition_run_outbox", { ...frame(target), expectedRevision: run.revision, target, ...bindings });
      assert.equal(run.state, target);
    }

    const proposal = await command(
      {
        type: "controlledDraftingProposalPersist",
        matterId,
        desktopRequestId: d.desktopRequestId,
        task: d.task,
        result: d.result,
        resultBytes: [...Buffer.from(d.resultBytes, "utf8")],
      },
      "controlledDraftingProposal",
      d.desktopRequestId,
    );
    candidate = proposal.artefactVersionId;
    assert.match(candidate, /^controlled-draft-version:[0-9a-f]{64}$/);

    const { approvalReceipt } = documents("2", artefactId, base.id, "--receipt", proposal.contentHash, "approved");
    const approved = await command({ type: "controlledDraftingApprove", matterId, approvalReceipt }, "controlledDraftingApproval", candidate);
    assert.equal(approved.decision, "approved");
    const got = await query({ type: "artefactGet", artefactId });
    assert.equal(got.data.currentVersionId, candidate);

    authorize = async () =>
      (
        await command(
          {
            type: "controlledDraftingExportAuthorize",
            matterId,
            artefactId,
            artefactVersionId: candidate,
            contentHash: `sha256:${proposal.contentHash}`,
            blockingLocalChecks: 0,
            format: "controlled-html",
            outputBytes: [],
          },
          "controlledDraftingExport",
          artefactId,
        )
      ).authorization;
    token = await authorize();
    assert.match(token, /^controlled-export:[0-9a-f]{32}$/);
  });

  it("writes the file once, and refuses a second consume and an existing file", async () => {
    const destination = await picked("claim.html");
    const consumed = await consume({ authorization: token, destinationPath: destination });
    assert.equal(consumed.ok, true, JSON.stringify(consumed));
    const bytes = readFileSync(destination);
    assert.deepEqual(consumed.value, { destinationPath: destination, outputDigest: sha256(bytes) });
    assert.ok(bytes.toString("utf8").includes(`data-controlled-version="${candidate}"`));

    const again = await picked("again.html");
    assert.deepEqual(await consume({ authorization: token, destinationPath: again }), { ok: false, error: invalid });
    assert.equal(existsSync(again), false);
    await answersStill();
    const existing = await consume({ authorization: await authorize(), destinationPath: destination });
    assert.deepEqual(existing, { ok: false, error: "Controlled export refuses to overwrite an existing file" });
    assert.deepEqual(readFileSync(destination), bytes);
  });

  it("answers bad arguments with their texts and keeps answering", async () => {
    const name = "consume_controlled_export";
    const cases = [
      [{ destinationPath: path.join(outside, "x.html") }, `invalid args \`authorization\` for command \`${name}\`: command ${name} missing required key authorization`],
      [{ authorization: "controlled-export:0", destinationPath: 5 }, /^invalid args `destinationPath` for command `consume_controlled_export`: .*expected a string/],
      [{ authorization: "controlled-export:0", destinationPath: `${outside}/a\u0000b.html` }, /null/i],
      [{ authorization: "controlled-export:0", destinationPath: path.join(outside, "unpicked.html") }, "Path was not approved by the native picker"],
    ];
    for (const [args, text] of cases) {
      const refused = await consume(args);
      assert.equal(refused.ok, false, JSON.stringify(args));
      if (typeof text === "string") assert.equal(refused.error, text);
      else assert.match(refused.error, text);
      await answersStill();
    }
  });
});
