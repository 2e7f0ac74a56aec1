// What custody holds, through the real window: a version exported to the path the save dialog picked, a second
// export to that path replacing it whole, an unpicked path refused; a document moved to another matter from its
// preview; the settings drawer's custody check healthy; and the application killed while a 100 MB import
// reports its progress, started again: the matter holds no half document and the custody check is healthy.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { writeDocx } from "../lib/document-files.mjs";
import { answerDialogs, documentsOf as listDocuments, enterWithMatters, fileRows, importThroughMenu, openFiles, pressItem, selectMatter, shot } from "../lib/documents-ui.mjs";
import { until } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const nativeFailure = (message) => ({ ok: false, error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message } } });

describe("document custody in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-custody-")));
  const picked = path.join(home, "picked");
  const answers = path.join(home, "dialog-answers.txt");
  const env = { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers };
  const brief = path.join(picked, "Written submissions.docx");
  const big = path.join(picked, "Trial record.pdf");
  const exported = path.join(picked, "exported.docx");
  let app;
  let workspace;

  const documentsOf = (matterId) => listDocuments(app, workspace, matterId);

  async function custodyCheck() {
    await pressItem(app, "Workstation settings");
    await until(app, `return !!document.querySelector(".st-drawer")`, [], "the settings drawer");
    await pressItem(app, "Diagnostics");
    await pressItem(app, "Run Database Integrity Check");
    return until(app, `return document.querySelector("[data-testid=custody-report]")?.textContent`, [], "the custody report", 60000);
  }

  before(async () => {
    mkdirSync(picked);
    writeDocx(brief, ["Written submissions on behalf of the respondent.", "The notice was never served."]);
    answerDialogs(answers);
    app = await startApp({ home, env });
    workspace = await enterWithMatters(app, [["m-rao", "Rao v. State"], ["m-iyer", "Iyer appeal"]]);
  });
  after(async () => {
    await app?.stop();
  });

  it("exports a version to the picked path, replaces it whole the second time, and refuses an unpicked path", async () => {
    answerDialogs(answers, brief);
    assert.equal(await importThroughMenu(app), "Imported 1 document");
    const active = await app.session.executeScript(
      `return document.querySelector('.ws-matter-item[aria-current="true"] .ws-matter-item-name')?.textContent.trim()`, []);
    const matterId = active === "Iyer appeal" ? "m-iyer" : "m-rao";
    const [document] = await documentsOf(matterId);
    assert.ok(document?.currentVersionId, JSON.stringify(document));

    writeFileSync(exported, "an older file the user agreed to replace\n");
    answerDialogs(answers, exported);
    assert.deepEqual(await app.invoke("plugin:dialog|save", { options: { title: "Export document" } }), { ok: true, value: exported });
    const input = { workspacePath: workspace, documentVersionId: document.currentVersionId, destinationPath: exported };
    const first = await app.invoke("export_document_version", { input });
    assert.equal(first.ok, true, JSON.stringify(first));
    assert.equal(first.value.destinationPath, exported);
    assert.equal(sha256(readFileSync(exported)), first.value.sourceHash.replace(/^sha256:/, ""));
    assert.equal(sha256(readFileSync(exported)), sha256(readFileSync(brief)));
    writeFileSync(exported, "changed after the first export\n");
    const second = await app.invoke("export_document_version", { input });
    assert.equal(second.ok, true, JSON.stringify(second));
    assert.deepEqual(readFileSync(exported), readFileSync(brief));
    assert.deepEqual(readdirSync(picked).filter((n) => n.includes(".tessaron-export")), []);

    const unpicked = path.join(picked, "never-picked.docx");
    const refused = await app.invoke("export_document_version", { input: { ...input, destinationPath: unpicked } });
    assert.equal(refused.ok, false, JSON.stringify(refused));
    assert.equal(existsSync(unpicked), false);
    assert.equal((await app.invoke("get_default_workspace", {})).ok, true, "the application answers on");
  });

  it("moves the document to the other matter from its preview, and the custody check reads healthy", async () => {
    const source = (await documentsOf("m-rao")).length ? "m-rao" : "m-iyer";
    const target = source === "m-rao" ? "m-iyer" : "m-rao";
    const [before] = await documentsOf(source);
    await until(
      app,
      `const row = [...document.querySelectorAll(".ws-file-tree [role=treeitem]:not([aria-expanded])")].find((r) => r.textContent.includes("Written submissions"));
       if (!row) return false;
       row.click();
       return true;`,
      [],
      "the document's row",
    );
    await until(app, `return !!document.querySelector(".dp-move-select")`, [], "the preview's move list");
    await shot(app, "document-custody-preview.png");
    await app.session.executeScript(
      `const select = document.querySelector(".dp-move-select");
       const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
       set.call(select, arguments[0]);
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
      [target],
    );
    await until(app, `return document.querySelector(".ws-toast")?.textContent.trim() === "Document moved to selected matter"`, [], "the move's notice", 60000);
    const moved = await documentsOf(target);
    // The move imports the custody copy, so the document in the other matter holds the same bytes, under the
    // name it had (not its custody file's "<sha-256>.docx"); here its version is tombstoned and it leaves the list.
    assert.deepEqual(moved.map((d) => [d.fingerprint, d.name, d.lifecycleState]), [[before.fingerprint, before.name, "active"]]);
    assert.deepEqual((await documentsOf(source)).map((d) => [d.id, d.lifecycleState]), [[before.id, "tombstoned"]]);
    await until(app, `return ![...document.querySelectorAll(".ws-file-tree .ws-tree-name")].some((n) => n.textContent.includes("Written submissions"))`, [], "the moved document to leave this matter's files");
    const report = await custodyCheck();
    assert.match(report, /^Document custody: Healthy/);
    await shot(app, "document-custody-check.png");
    await pressItem(app, "Close workstation settings");
  });

  it("settles a 100 MB import that a kill cut short: no half document, custody healthy", async () => {
    // A PDF head and end marker around 100 MB of filler lines.
    const body = Buffer.alloc(100 * 1024 * 1024, "x");
    for (let i = 0; i < body.length; i += 64) body[i] = 0x0a;
    Buffer.from("%PDF-1.4\n").copy(body, 0);
    Buffer.from("\n%%EOF\n").copy(body, body.length - 7);
    writeFileSync(big, body);
    const active = await app.session.executeScript(
      `return document.querySelector('.ws-matter-item[aria-current="true"] .ws-matter-item-name')?.textContent.trim()`, []);
    const matterId = active === "Iyer appeal" ? "m-iyer" : "m-rao";
    const before = (await documentsOf(matterId)).map((d) => d.name);

    answerDialogs(answers, big);
    await until(app, `return !(document.querySelector(".ws-toast")?.textContent ?? "").trim().startsWith("Imported")`, [], "the earlier notice to go", 15000);
    await pressItem(app, "File");
    await pressItem(app, "Import Documents & Evidence...");
    const progress = await until(
      app,
      `const t = document.querySelector(".ws-toast")?.textContent.trim() ?? "";
       // A fast disk may copy the whole file between two looks: the kill then comes after the import.
       return (/^Importing Trial record\\.pdf \\(1 of 1\\), \\d+ %$/.test(t) || t === "Imported 1 document") && t;`,
      [],
      "the import's progress",
      120000,
    );
    await shot(app, "document-custody-import-progress.png");
    const pid = app.applicationPid();
    assert.ok(pid, "the application's process id");
    process.kill(pid, "SIGKILL");
    await app.stop();
    assert.ok(progress.startsWith("Importing Trial record.pdf") || progress === "Imported 1 document", progress);

    app = await startApp({ home, env });
    await enterWorkstationOffline(app);
    await selectMatter(app, active);
    // The window settles the workspace before it runs the extraction queue; the list then holds what it held.
    const report = await custodyCheck();
    assert.match(report, /^Document custody: Healthy/);
    // The kill may land before the import's commit (nothing of it stays) or after it (the whole document).
    const listed = await documentsOf(matterId);
    const added = listed.filter((d) => !before.includes(d.name));
    assert.deepEqual(listed.filter((d) => before.includes(d.name)).map((d) => d.name), before);
    if (added.length) {
      assert.deepEqual(added.map((d) => d.name), ["Trial record.pdf"]);
      assert.equal(added[0].fingerprint, createHash("sha256").update(body).digest("hex"));
    }
    const staging = path.join(workspace, ".tessaron", "documents", ".staging");
    if (existsSync(staging)) assert.deepEqual(readdirSync(staging), []);
    await shot(app, "document-custody-after-kill.png");
    await pressItem(app, "Close workstation settings");
    await openFiles(app);
    if (!added.length) assert.ok(!(await fileRows(app)).some((r) => r.name === "Trial record"));
  });
});
