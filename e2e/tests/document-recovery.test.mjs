// The recovery of document operations through the real window: documents attached to a matter with the
// path of the user's file are adopted into custody (a "Report.PDF" under a lower-case custody name), a
// legacy .doc and a mislabeled PDF are skipped and reported by their names (in the window's notice too) while
// the rest is adopted, a second call answers zero counts, and bad arguments get clear refusals while the
// application answers on. Then the application is
// killed while a 100 MB import reports progress and started again: the recovery leaves no half document, and
// the custody audit reads healthy.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { until } from "../lib/page.mjs";
import { createMatter } from "../lib/records.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

const PDF = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const nativeFailure = (message) => ({ ok: false, error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message } } });

describe("recovery of document operations", () => {
  let app;
  let workspace;
  let revision = 0;

  async function attach(id, relative, bytes) {
    mkdirSync(path.dirname(path.join(workspace, relative)), { recursive: true });
    writeFileSync(path.join(workspace, relative), bytes);
    const answer = await app.invoke("execute_repository_command", {
      workspacePath: workspace,
      envelope: {
        commandId: `attach-${id}`,
        commandVersion: 1,
        actor: { actorType: "local-user" },
        scope: { scopeType: "matter", scopeId: "m-1" },
        entity: { entityType: "document", entityId: id },
        expectedRevision: revision,
        payload: {
          type: "documentAttach",
          id,
          matterId: "m-1",
          path: relative,
          name: path.basename(relative),
          sizeBytes: Buffer.byteLength(bytes),
          fingerprint: sha256(bytes),
          mimeType: "application/octet-stream",
          needsOcr: false,
          kind: null,
        },
      },
    });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    revision = answer.value.revision;
  }

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-recovery-")));
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    const created = await createMatter(app, workspace, "m-1", "Rao v. State");
    assert.equal(created.ok, true, JSON.stringify(created));
  });
  after(async () => {
    await app?.stop();
  });

  it("adopts attached documents, reports the ones it cannot take, and answers zero counts the next time", async () => {
    await attach("doc-report", "inbox/Report.PDF", PDF);
    await attach("doc-notes", "inbox/notes.md", "# Notes\n");
    await attach("doc-legacy", "inbox/old.doc", "\xD0\xCF\x11\xE0 an old binary document");
    await attach("doc-fake", "inbox/fake.pdf", "not a PDF at all");

    // The reply's text as the page got it, since the driver would not keep the members' order.
    const text = await app.session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const call = JSON.stringify({ cmd: "recover_document_operations", args: arguments[0], token: window.__TESSARON_BRIDGE_TOKEN__ });
       window.webkit.messageHandlers.ipc.postMessage(call).then(done);`,
      [{ workspacePath: workspace }],
    );
    const first = JSON.parse(text);
    assert.equal(first.ok, true, JSON.stringify(first));
    assert.deepEqual(Object.keys(first.value), ["adopted", "imports", "jobs", "skipped"]);
    assert.equal(first.value.adopted, 2);
    assert.equal(first.value.imports, 0);
    assert.equal(first.value.jobs, 0);
    // Each entry names its document as the user does. Versions attached in the same second come in the order
    // of their random ids.
    assert.deepEqual([...first.value.skipped].sort(), [
      "fake.pdf: Corrupt or mislabeled pdf input",
      "old.doc: Legacy DOC is unsupported and is not treated as DOCX",
    ]);

    // "Report.PDF" is held under a lower-case custody name, byte for byte.
    const hash = sha256(PDF);
    const custody = path.join(workspace, ".tessaron", "documents");
    const held = readdirSync(custody, { recursive: true }).filter((name) => name.endsWith(`${hash}.pdf`));
    assert.equal(held.length, 1, JSON.stringify(held));
    assert.equal(sha256(readFileSync(path.join(custody, held[0]))), hash);
    assert.equal(existsSync(path.join(workspace, "inbox", "Report.PDF")), true);

    const second = await app.invoke("recover_document_operations", { workspacePath: workspace });
    assert.deepEqual(second, { ok: true, value: { adopted: 0, imports: 0, jobs: 0, skipped: first.value.skipped } });
  });

  it("refuses bad arguments with clear texts and answers on", async () => {
    assert.deepEqual(await app.invoke("recover_document_operations", {}), {
      ok: false,
      error: "invalid args `workspacePath` for command `recover_document_operations`: command recover_document_operations missing required key workspacePath",
    });
    assert.deepEqual(await app.invoke("recover_document_operations", { workspacePath: 5 }), {
      ok: false,
      error: "invalid args `workspacePath` for command `recover_document_operations`: invalid type: integer `5`, expected a string",
    });
    const elsewhere = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-recovery-other-")));
    assert.deepEqual(
      await app.invoke("recover_document_operations", { workspacePath: elsewhere }),
      nativeFailure("Workspace access has not been approved for this application session"),
    );
    assert.deepEqual(
      await app.invoke("recover_document_operations", { workspacePath: path.join(workspace, "missing") }),
      nativeFailure(`Unable to resolve workspace path: No such file or directory (os error 2)`),
    );
    const again = await app.invoke("recover_document_operations", { workspacePath: workspace });
    assert.equal(again.ok, true, JSON.stringify(again));
    assert.equal(again.value.adopted + again.value.imports + again.value.jobs, 0);
  });

  it("names the documents it left in the window's notice, not their ids", async () => {
    await enterWorkstationOffline(app);
    await until(
      app,
      `return document.querySelector(".ws-toast")?.textContent.trim().startsWith("Document recovery left 2 items for later:")`,
      [],
      "the recovery notice",
      30000,
    );
    const notice = await app.session.executeScript(`return document.querySelector(".ws-toast").textContent.trim();`, []);
    assert.match(notice, /old\.doc: Legacy DOC is unsupported and is not treated as DOCX/);
    assert.match(notice, /fake\.pdf: Corrupt or mislabeled pdf input/);
    assert.doesNotMatch(notice, /document-version:/);
  });
});

describe("recovery after the application is killed during an import", () => {
  let app;
  after(async () => {
    await app?.stop();
  });

  it("leaves no half document and a healthy custody store", async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-recovery-kill-")));
    const env = { XDG_DATA_HOME: path.join(home, "data") };
    app = await startApp({ home, env });
    const workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    assert.equal((await createMatter(app, workspace, "m-1", "Rao v. State")).ok, true);
    const source = path.join(workspace, "inbox", "Bundle.pdf");
    mkdirSync(path.dirname(source), { recursive: true });
    const body = Buffer.alloc(100 * 1024 * 1024, "x");
    Buffer.from("%PDF-1.4\n").copy(body, 0);
    Buffer.from("\n%%EOF\n").copy(body, body.length - 7);
    writeFileSync(source, body);

    await app.session.executeScript(
      `window.__progress = 0;
       window.addEventListener("tessaron-host-event", (e) => {
         if (e.detail.event === "document-import-progress") window.__progress += 1;
       });
       const call = JSON.stringify({ cmd: "import_document", args: arguments[0], token: window.__TESSARON_BRIDGE_TOKEN__ });
       window.webkit.messageHandlers.ipc.postMessage(call);`,
      [{ input: { workspacePath: workspace, matterId: "m-1", sourcePath: source, expectedRevision: 0 } }],
    );
    for (let i = 0; i < 600; i++) {
      if (await app.session.executeScript("return window.__progress;", [])) break;
      await new Promise((r) => setTimeout(r, 20));
    }
    const pid = app.applicationPid();
    assert.ok(pid, "the application's process was not found");
    process.kill(pid, "SIGKILL");
    await app.stop();

    app = await startApp({ home, env });
    assert.equal((await app.invoke("get_default_workspace", {})).value, workspace);
    const recovered = await app.invoke("recover_document_operations", { workspacePath: workspace });
    assert.equal(recovered.ok, true, JSON.stringify(recovered));
    assert.deepEqual(recovered.value.skipped, []);
    const audit = await app.invoke("validate_document_consistency", { workspacePath: workspace });
    assert.deepEqual(audit, { ok: true, value: { healthy: true, problems: [] } });
    const staging = path.join(workspace, ".tessaron", "documents", ".staging");
    assert.deepEqual(existsSync(staging) ? readdirSync(staging) : [], []);
    // Whatever custody holds is a whole copy: the audit re-hashed every recorded version above.
    const held = readdirSync(path.join(workspace, ".tessaron", "documents"), { recursive: true }).filter((name) => name.endsWith(".pdf"));
    for (const name of held) assert.equal(sha256(readFileSync(path.join(workspace, ".tessaron", "documents", name))), sha256(body));
    console.log(`after the kill: ${JSON.stringify(recovered.value)}, ${held.length} custody file(s)`);
  });
});
