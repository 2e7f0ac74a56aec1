// The document reads through the real bridge: an imported and extracted text document is listed as exact
// spans (no text, its digest and byte offsets instead), as its version history and as preview text under
// page headers; bad input to the span selection (an unknown member, a null list, a page that is not a
// positive integer, a version of no matter) gets its own clear refusal while the application answers on.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { createMatter } from "../lib/records.mjs";

const nativeFailure = (message) => ({ ok: false, error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message } } });
const argsFailure = (command, reason) => ({ ok: false, error: `invalid args \`input\` for command \`${command}\`: ${reason}` });
const digest = (text) => "sha256:" + createHash("sha256").update(text, "utf8").digest("hex");

describe("document reads", () => {
  let app;
  let workspace;
  let imported;
  const first = "The lease ends in March.";
  const second = "Notice is due by the first of January — in writing.";

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-reads-")));
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    assert.equal((await createMatter(app, workspace, "m-1", "Rao v. State")).ok, true);
    const inbox = path.join(workspace, "inbox");
    mkdirSync(inbox, { recursive: true });
    const source = path.join(inbox, "lease.txt");
    writeFileSync(source, `${first}\n\n${second}\n`);
    const answer = await app.invoke("import_document", {
      input: { workspacePath: workspace, matterId: "m-1", sourcePath: source, expectedRevision: 0 },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    imported = answer.value;
    const job = await app.invoke("run_next_document_job", { workspacePath: workspace });
    assert.equal(job.value?.status, "completed", JSON.stringify(job));
  });
  after(async () => {
    await app?.stop();
  });

  it("lists the extracted spans without their text, and the versions and preview of the document", async () => {
    const spans = await app.invoke("list_matter_intelligence_spans", {
      input: { workspacePath: workspace, matterId: "m-1", documentVersionIds: [imported.documentVersionId] },
    });
    assert.equal(spans.ok, true, JSON.stringify(spans));
    // Member order is the host's (its unit tests show it); the driver's transport does not keep it.
    assert.deepEqual(Object.keys(spans.value).sort(), ["omissions", "spans"]);
    assert.deepEqual(spans.value.omissions, []);
    assert.equal(spans.value.spans.length, 2);
    const [span] = spans.value.spans;
    assert.deepEqual(Object.keys(span).sort(), [
      "anchorId", "matterReference", "documentId", "documentLifecycle", "documentVersionId", "versionLifecycle",
      "documentContentHash", "sourceReference", "sourceSnapshotReference", "extractionGenerationId",
      "extractionVersion", "extractionHash", "extractionCompletionDigest", "spanOrdinal", "offsetUnit",
      "offsetEncoding", "pageSemantics", "pageStart", "pageEnd", "paragraphStart", "paragraphEnd", "startOffset",
      "endOffset",
    ].sort());
    assert.equal(span.sourceReference.kind, "matter_document_source");
    assert.equal(span.sourceReference.digest, span.documentContentHash);
    assert.equal(span.anchorId, `${span.extractionGenerationId}:0`);
    assert.equal(span.documentContentHash, `sha256:${imported.sourceHash}`);
    assert.equal(span.pageSemantics, "logical");
    assert.equal(span.extractionHash, digest(first));
    assert.equal(span.endOffset, Buffer.byteLength(first));
    assert.equal(spans.value.spans[1].endOffset, Buffer.byteLength(second));
    assert.ok(!JSON.stringify(spans.value).includes("lease ends"));

    const versions = await app.invoke("list_document_versions", { input: { workspacePath: workspace, documentId: imported.documentId, extra: 1 } });
    assert.equal(versions.ok, true, JSON.stringify(versions));
    assert.equal(versions.value.length, 1);
    assert.equal(versions.value[0].sourceHash, imported.sourceHash);
    assert.equal(versions.value[0].extractionState, "complete");

    const preview = await app.invoke("get_document_preview", {
      input: { workspacePath: workspace, documentVersionId: imported.documentVersionId, destinationPath: "/ignored" },
    });
    assert.equal(preview.ok, true, JSON.stringify(preview));
    assert.equal(preview.value.text, `[Page 1]\n${first}\n\n${second}`);
  });

  it("refuses bad input with clear texts and answers on", async () => {
    const spans = "list_matter_intelligence_spans";
    const input = (extra) => ({ input: { workspacePath: workspace, matterId: "m-1", ...extra } });
    const cases = [
      [spans, input({ limit: 5 }), argsFailure(spans, "unknown field `limit`, expected one of `workspacePath`, `matterId`, `documentVersionIds`, `pages`")],
      [spans, input({ pages: null }), argsFailure(spans, "invalid type: null, expected a sequence")],
      [spans, input({ pages: ["1"] }), argsFailure(spans, 'invalid type: string "1", expected i64')],
      [spans, input({ documentVersionIds: [7] }), argsFailure(spans, "invalid type: integer `7`, expected a string")],
      [spans, { input: { workspacePath: workspace } }, argsFailure(spans, "missing field `matterId`")],
      [spans, input({ pages: [1, -1] }), nativeFailure("Matter span pages must be positive")],
      [spans, input({ documentVersionIds: ["nothing"] }), nativeFailure("Requested document version was not found in the matter")],
      [spans, { input: { workspacePath: workspace, matterId: "m-2", documentVersionIds: [imported.documentVersionId] } },
        nativeFailure("Requested document version was not found in the matter")],
      ["get_document_preview", { input: { workspacePath: workspace, documentVersionId: "nothing" } }, nativeFailure("Active document version was not found")],
      ["list_document_versions", { input: { workspacePath: workspace } }, argsFailure("list_document_versions", "missing field `documentId`")],
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await app.invoke(command, args), expected, `${command} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(await app.invoke("list_document_versions", { input: { workspacePath: workspace, documentId: "nothing" } }), { ok: true, value: [] });
    const again = await app.invoke(spans, input({ pages: [1] }));
    assert.equal(again.value?.spans.length, 2, JSON.stringify(again));
  });
});
