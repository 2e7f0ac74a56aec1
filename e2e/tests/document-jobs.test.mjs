// The extraction queue and span search through the real bridge: an imported text document is extracted by
// run_next_document_job, read back with get_document_job and found by search_document_spans, ordinary text
// with quotes, apostrophes and operators never fails as query syntax, and bad input to the three job
// commands and the search gets its own clear refusal while the application answers on.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { createMatter } from "../lib/records.mjs";

const nativeFailure = (message) => ({ ok: false, error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message } } });

describe("document jobs and span search", () => {
  let app;
  let workspace;
  let imported;

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-jobs-")));
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    const created = await createMatter(app, workspace, "m-1", "Rao v. State");
    assert.equal(created.ok, true, JSON.stringify(created));
    const inbox = path.join(workspace, "inbox");
    mkdirSync(inbox, { recursive: true });
    const source = path.join(inbox, "advice.txt");
    writeFileSync(source, "Please don't sign the well-known \"final\" contract yet.\n\nA second paragraph.");
    const answer = await app.invoke("import_document", {
      input: { workspacePath: workspace, matterId: "m-1", sourcePath: source, expectedRevision: 0 },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    imported = answer.value;
  });
  after(async () => {
    await app?.stop();
  });

  it("extracts the queued job, reads it back and answers null when the queue is empty", async () => {
    const job = {
      id: imported.jobId,
      documentVersionId: imported.documentVersionId,
      status: "completed",
      progress: 100,
      cancelRequested: false,
      error: null,
    };
    assert.deepEqual(await app.invoke("run_next_document_job", { workspacePath: workspace }), { ok: true, value: job });
    assert.deepEqual(await app.invoke("run_next_document_job", { workspacePath: workspace }), { ok: true, value: null });
    assert.deepEqual(
      await app.invoke("get_document_job", { input: { workspacePath: workspace, jobId: imported.jobId } }),
      { ok: true, value: job },
    );
    assert.deepEqual(await app.invoke("get_document_job", { input: [workspace, imported.jobId] }), { ok: true, value: job });
  });

  it("finds ordinary text in both modes, and never reports query syntax", async () => {
    const search = (query, extra = {}) =>
      app.invoke("search_document_spans", { input: { workspacePath: workspace, matterId: "m-1", query, ...extra } });
    const found = await search("don't sign");
    assert.equal(found.ok, true, JSON.stringify(found));
    assert.equal(found.value.length, 1);
    const { snippet, ...hit } = found.value[0];
    assert.deepEqual(hit, {
      documentId: imported.documentId,
      documentVersionId: imported.documentVersionId,
      page: 1,
      paragraph: 1,
      sourceHash: imported.sourceHash,
    });
    assert.match(snippet, /^Please \[don't\]/);
    for (const query of ["well-known", "\"final", "contract AND", "a*", "NEAR(", "text:sign", "--", "\""]) {
      const answer = await search(query);
      assert.equal(answer.ok, true, `${query}: ${JSON.stringify(answer)}`);
    }
    const exact = await search("WELL-KNOWN \"final\"", { exact: true });
    assert.equal(exact.ok, true, JSON.stringify(exact));
    assert.equal(exact.value.length, 1);
    assert.deepEqual(await search("x".repeat(501)), nativeFailure("Search query must contain 1 to 500 characters"));
    assert.deepEqual(await search("  "), nativeFailure("Search query must contain 1 to 500 characters"));
  });

  it("refuses bad input with clear texts and answers on", async () => {
    const missing = await app.invoke("run_next_document_job", {});
    assert.equal(missing.ok, false);
    assert.match(missing.error, /^invalid args `workspacePath` for command `run_next_document_job`: /);
    assert.deepEqual(await app.invoke("get_document_job", { input: [workspace, imported.jobId, "x"] }), {
      ok: false,
      error: "invalid args `input` for command `get_document_job`: invalid length 3, expected struct JobInput with 2 elements",
    });
    assert.deepEqual(await app.invoke("cancel_document_job", { input: { workspacePath: workspace, jobId: 7 } }), {
      ok: false,
      error: "invalid args `input` for command `cancel_document_job`: invalid type: integer `7`, expected a string",
    });
    assert.deepEqual(
      await app.invoke("search_document_spans", { input: { workspacePath: workspace, matterId: "m-1", query: "a", limit: -1 } }),
      { ok: false, error: "invalid args `input` for command `search_document_spans`: invalid value: integer `-1`, expected u64" },
    );
    assert.deepEqual(
      await app.invoke("cancel_document_job", { input: { workspacePath: workspace, jobId: imported.jobId } }),
      nativeFailure("Cancellable document job was not found"),
    );
    assert.deepEqual(
      await app.invoke("get_document_job", { input: { workspacePath: workspace, jobId: "document-job:none" } }),
      nativeFailure("Document job was not found"),
    );
    assert.deepEqual(
      await app.invoke("run_next_document_job", { workspacePath: path.join(workspace, "inbox") }),
      nativeFailure("Workspace access has not been approved for this application session"),
    );
    assert.deepEqual(await app.invoke("run_next_document_job", { workspacePath: workspace }), { ok: true, value: null });
  });
});
