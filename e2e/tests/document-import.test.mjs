// A document into custody through the real window: a 100 MB PDF that the native picker granted is copied
// into the workspace's custody store while progress events reach the page, a second import of it is
// answered as already held, and bad input (a short array, a fractional revision, a NUL or ".." in the
// path, a link) gets its own clear refusal while the application answers on.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { createMatter } from "../lib/records.mjs";

const SIZE = 100 * 1024 * 1024;

// A PDF of the given size made here: a header, filler lines, and the end marker.
function writePdf(file) {
  const body = Buffer.alloc(SIZE, "x");
  for (let i = 0; i < body.length; i += 64) body[i] = 0x0a;
  Buffer.from("%PDF-1.4\n").copy(body, 0);
  Buffer.from("\n%%EOF\n").copy(body, body.length - 7);
  writeFileSync(file, body);
  return createHash("sha256").update(body).digest("hex");
}

const nativeFailure = (message) => ({ ok: false, error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message } } });

describe("document import into custody", () => {
  let app;
  let workspace;
  let source;
  let sourceHash;
  let revision = 0;

  const page = (body, args = []) => app.session.executeAsyncScript(`const done = arguments[arguments.length - 1];\n${body}`, args);

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-import-")));
    const outside = path.join(home, "picked");
    mkdirSync(outside);
    source = path.join(outside, "Bundle.PDF");
    sourceHash = writePdf(source);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWER: source } });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    const created = await createMatter(app, workspace, "m-1", "Rao v. State");
    assert.equal(created.ok, true, JSON.stringify(created));
  });
  after(async () => {
    await app?.stop();
  });

  it("refuses a file that neither lies in the workspace nor was picked", async () => {
    assert.deepEqual(
      await app.invoke("import_document", {
        input: { workspacePath: workspace, matterId: "m-1", sourcePath: source, expectedRevision: revision },
      }),
      nativeFailure("Import source must be inside the active workspace or selected with the native file picker"),
    );
  });

  it("copies a picked 100 MB PDF into custody with progress events, and answers a second import as held", async () => {
    assert.deepEqual(await app.invoke("plugin:dialog|open", { options: { title: "Import document" } }), {
      ok: true,
      value: source,
    });
    await app.session.executeScript(
      `window.__importEvents = [];
       window.addEventListener("tessaron-host-event", (e) => {
         if (e.detail.event === "document-import-progress") window.__importEvents.push(e.detail.payload);
       });
       window.__importAnswer = undefined;
       const call = JSON.stringify({ cmd: "import_document", args: arguments[0], token: window.__TESSARON_BRIDGE_TOKEN__ });
       window.webkit.messageHandlers.ipc.postMessage(call).then((reply) => (window.__importAnswer = reply));`,
      [{ input: { workspacePath: workspace, matterId: "m-1", sourcePath: source, expectedRevision: revision } }],
    );
    await app.screenshot("document-import-progress.png");
    let answer = null;
    for (let i = 0; i < 600 && !answer; i++) {
      answer = await app.session.executeScript("return window.__importAnswer ?? null;", []);
      if (!answer) await new Promise((r) => setTimeout(r, 100));
    }
    // The reply's text, as the page got it: the driver would not keep the members' order.
    answer = JSON.parse(answer);
    assert.equal(answer?.ok, true, JSON.stringify(answer));
    const imported = answer.value;
    assert.deepEqual(Object.keys(imported), [
      "documentId",
      "documentVersionId",
      "sourceHash",
      "custodyPath",
      "revision",
      "duplicate",
      "jobId",
    ]);
    assert.equal(imported.sourceHash, sourceHash);
    assert.equal(imported.duplicate, false);
    assert.equal(imported.revision, revision + 1);
    assert.match(imported.custodyPath, new RegExp(`^\\.tessaron/documents/[0-9a-f]{16}/${sourceHash.slice(0, 2)}/${sourceHash}\\.pdf$`));
    const held = path.join(workspace, imported.custodyPath);
    assert.equal(createHash("sha256").update(readFileSync(held)).digest("hex"), sourceHash);

    const events = await app.session.executeScript("return window.__importEvents;", []);
    assert.ok(events.length >= 1);
    for (let i = 1; i < events.length; i++) assert.ok(events[i].bytesCopied >= events[i - 1].bytesCopied);
    assert.deepEqual(events.at(-1), { sourcePath: source, bytesCopied: SIZE, totalBytes: SIZE });
    console.log(`${events.length} progress events for ${SIZE} bytes`);
    await app.screenshot("document-import-done.png");
    revision = imported.revision;

    const again = await app.invoke("import_document", {
      input: { workspacePath: workspace, matterId: "m-1", sourcePath: source, expectedRevision: revision, documentId: null },
    });
    assert.deepEqual(again, { ok: true, value: { ...imported, duplicate: true } });
  });

  it("refuses bad input with clear texts and answers on", async () => {
    const inside = path.join(workspace, "inbox");
    mkdirSync(inside, { recursive: true });
    writeFileSync(path.join(inside, "real.txt"), "real text");
    symlinkSync(path.join(inside, "real.txt"), path.join(inside, "link.txt"));
    const input = (sourcePath) => ({ input: { workspacePath: workspace, matterId: "m-1", sourcePath, expectedRevision: revision } });

    assert.deepEqual(await app.invoke("import_document", { input: [workspace, "m-1", source, revision] }), {
      ok: false,
      error: "invalid args `input` for command `import_document`: invalid length 4, expected struct ImportInput with 5 elements",
    });
    // The page writes 1.0 as 1; the text is sent as written.
    const fractional = await page(
      `const text = JSON.stringify({ cmd: "import_document", args: arguments[0], token: window.__TESSARON_BRIDGE_TOKEN__ })
         .replace('"expectedRevision":7', '"expectedRevision":1.0');
       window.webkit.messageHandlers.ipc.postMessage(text).then((reply) => done({ reply: JSON.parse(reply) }));`,
      [{ input: { workspacePath: workspace, matterId: "m-1", sourcePath: source, expectedRevision: 7 } }],
    );
    assert.deepEqual(fractional.reply, {
      ok: false,
      error: "invalid args `input` for command `import_document`: invalid type: floating point `1.0`, expected i64",
    });
    assert.deepEqual(await app.invoke("import_document", input(`${inside}/real.txt\u0000.pdf`)), nativeFailure("Path contains null bytes"));
    assert.deepEqual(
      await app.invoke("import_document", input(`${inside}/../inbox/real.txt`)),
      nativeFailure("Path traversal detected: '..' sequences are not allowed"),
    );
    assert.deepEqual(
      await app.invoke("import_document", input(path.join(inside, "link.txt"))),
      nativeFailure("Import source must be a non-symlink regular file"),
    );
    assert.deepEqual((await app.invoke("import_document", { input: { ...input(source).input, expectedRevision: -1 } })).error, {
      version: 1,
      code: "REVISION_CONFLICT",
      details: { currentRevision: revision },
    });
    assert.equal(existsSync(path.join(workspace, ".tessaron", "documents", ".staging")), true);

    const plain = await app.invoke("import_document", input(path.join(inside, "real.txt")));
    assert.equal(plain.ok, true, JSON.stringify(plain));
    assert.equal(plain.value.revision, revision + 1);
    assert.equal((await app.invoke("get_ocr_capabilities", {})).ok, true);
  });
});
