// The document lifecycle commands through the real bridge: the review queue, the version export, the
// tombstone and the custody audit. Bad input (short arrays, a fractional revision, a status in the wrong
// case, a missing or unpicked destination, unknown versions, a stale revision) gets its own clear refusal
// while the application answers on; a document is then exported to the picked path, tombstoned into the
// trash, and the workspace audits healthy before and after.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { createMatter } from "../lib/records.mjs";

const nativeFailure = (message, code = "NATIVE_COMMAND_FAILED") => ({
  ok: false,
  error: { version: 1, code, details: { message } },
});
const argsFailure = (command, key, reason) => ({ ok: false, error: `invalid args \`${key}\` for command \`${command}\`: ${reason}` });

describe("document lifecycle commands through the bridge", () => {
  let app;
  let workspace;
  let destination;
  let imported;
  const bytes = "The hearing is listed for the fourth of May.\n";

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-lifecycle-")));
    mkdirSync(path.join(home, "picked"));
    destination = path.join(home, "picked", "hearing-notes.txt");
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWER: destination } });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    assert.equal((await createMatter(app, workspace, "m-1", "Rao v. State")).ok, true);
    mkdirSync(path.join(workspace, "inbox"), { recursive: true });
    writeFileSync(path.join(workspace, "inbox", "notes.txt"), bytes);
    const answer = await app.invoke("import_document", {
      input: { workspacePath: workspace, matterId: "m-1", sourcePath: path.join(workspace, "inbox", "notes.txt"), expectedRevision: 0 },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    imported = answer.value;
  });
  after(async () => {
    await app?.stop();
  });

  it("refuses bad input with clear texts and answers on", async () => {
    const version = imported.documentVersionId;
    const revision = imported.revision;
    const cases = [
      ["list_document_reviews", { input: [workspace] }, argsFailure("list_document_reviews", "input", "invalid length 1, expected struct ReviewQueryInput with 2 elements")],
      ["list_document_reviews", {}, argsFailure("list_document_reviews", "input", "command list_document_reviews missing required key input")],
      [
        "resolve_document_review",
        { input: { workspacePath: workspace, matterId: "m-1", documentVersionId: version, status: "Resolved", expectedRevision: revision } },
        nativeFailure("Document review status must be resolved or dismissed"),
      ],
      [
        "resolve_document_review",
        { input: ["/elsewhere", "m-1", version, "resolved ", revision] },
        nativeFailure("Document review status must be resolved or dismissed"),
      ],
      [
        "resolve_document_review",
        { input: { workspacePath: workspace, matterId: "m-1", documentVersionId: version, status: "resolved", expectedRevision: revision } },
        nativeFailure("Open document review was not found", "DOCUMENT_FOUNDATION_FAILED"),
      ],
      [
        "resolve_document_review",
        { input: { workspacePath: workspace, matterId: "m-1", documentVersionId: version, status: "dismissed" } },
        argsFailure("resolve_document_review", "input", "missing field `expectedRevision`"),
      ],
      ["export_document_version", { input: { workspacePath: workspace, documentVersionId: version } }, nativeFailure("Export requires a destination path")],
      [
        "export_document_version",
        { input: { workspacePath: workspace, documentVersionId: version, destinationPath: path.join(path.dirname(destination), "unpicked.txt") } },
        nativeFailure("Path was not approved by the native picker"),
      ],
      ["export_document_version", { input: [workspace, version] }, argsFailure("export_document_version", "input", "invalid length 2, expected struct VersionPathInput with 3 elements")],
      [
        "tombstone_document_version",
        { input: { workspacePath: workspace, documentVersionId: "document-version:none", expectedRevision: revision } },
        nativeFailure("Document version was not found", "DOCUMENT_FOUNDATION_FAILED"),
      ],
      ["tombstone_document_version", { input: [workspace, version, "1"] }, argsFailure("tombstone_document_version", "input", 'invalid type: string "1", expected i64')],
      ["validate_document_consistency", {}, argsFailure("validate_document_consistency", "workspacePath", "command validate_document_consistency missing required key workspacePath")],
      ["validate_document_consistency", { workspacePath: "/" }, nativeFailure("Workspace access has not been approved for this application session")],
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await app.invoke(command, args), expected, `${command} ${JSON.stringify(args)}`);
    }
    // A stale revision is a conflict carrying the stored one.
    assert.deepEqual(
      await app.invoke("tombstone_document_version", { input: { workspacePath: workspace, documentVersionId: version, expectedRevision: revision - 1 } }),
      { ok: false, error: { version: 1, code: "REVISION_CONFLICT", details: { currentRevision: revision } } },
    );
    // The page writes 1.0 as 1; the text is sent as written.
    const fractional = await app.session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const text = JSON.stringify({ cmd: "tombstone_document_version", args: arguments[0], token: window.__TESSARON_BRIDGE_TOKEN__ })
         .replace('"expectedRevision":7', '"expectedRevision":1.0');
       window.webkit.messageHandlers.ipc.postMessage(text).then((reply) => done({ reply: JSON.parse(reply) }));`,
      [{ input: { workspacePath: workspace, documentVersionId: version, expectedRevision: 7 } }],
    );
    assert.deepEqual(fractional.reply, argsFailure("tombstone_document_version", "input", "invalid type: floating point `1.0`, expected i64"));

    assert.deepEqual(await app.invoke("list_document_reviews", { input: { workspacePath: workspace, matterId: "m-1", note: "ignored" } }), { ok: true, value: [] });
    assert.equal((await app.invoke("get_ocr_capabilities", {})).ok, true);
    assert.equal(existsSync(path.join(workspace, ".tessaron", "trash")), false);
  });

  it("exports a version to the picked file, tombstones it into the trash, and audits healthy throughout", async () => {
    const version = imported.documentVersionId;
    const healthy = { ok: true, value: { healthy: true, problems: [] } };
    assert.deepEqual(await app.invoke("validate_document_consistency", { workspacePath: workspace }), healthy);

    assert.deepEqual(await app.invoke("plugin:dialog|save", { options: { title: "Export document" } }), { ok: true, value: destination });
    const hash = createHash("sha256").update(bytes).digest("hex");
    const exported = await app.invoke("export_document_version", { input: { workspacePath: workspace, documentVersionId: version, destinationPath: destination } });
    assert.deepEqual(exported, { ok: true, value: { destinationPath: destination, sourceHash: hash } });
    assert.equal(readFileSync(destination, "utf8"), bytes);

    const tombstoned = await app.invoke("tombstone_document_version", {
      input: { workspacePath: workspace, documentVersionId: version, expectedRevision: imported.revision },
    });
    assert.deepEqual(tombstoned, { ok: true, value: imported.revision + 1 });
    assert.equal(existsSync(path.join(workspace, imported.custodyPath)), false);
    assert.equal(readFileSync(path.join(workspace, ".tessaron", "trash", `${hash}.deleted`), "utf8"), bytes);
    assert.deepEqual(await app.invoke("validate_document_consistency", { workspacePath: workspace }), healthy);
    assert.deepEqual(
      await app.invoke("export_document_version", { input: { workspacePath: workspace, documentVersionId: version, destinationPath: destination } }),
      nativeFailure("Active document version was not found"),
    );
  });
});
