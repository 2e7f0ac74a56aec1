import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

describe("plug-in commands of the main window", () => {
  let app;
  let home;
  let exportTarget;
  let opened;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "tessaron-e2e-home-"));
    exportTarget = path.join(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-export-")), "matter-export.txt");
    opened = path.join(home, "opened-addresses.txt");
    // Test builds answer the native dialogs with this path instead of showing them, and write down the
    // addresses they would open in the browser.
    app = await startApp({ home, env: { TESSARON_TEST_DIALOG_ANSWER: exportTarget, TESSARON_TEST_OPENED_ADDRESSES: opened } });
  });
  after(async () => {
    await app?.stop();
  });

  it("refuses every command that the capability does not grant", async () => {
    for (const key of [
      "plugin:window|toggle_maximize",
      "plugin:window|start_dragging",
      "plugin:dialog|confirm",
      "plugin:fs|read_file",
      "plugin:log|log",
      "plugin:deep-link|get_current",
      "plugin:clipboard-manager|read_text",
      "plugin:shell|execute",
      "plugin:nothing|here",
    ]) {
      assert.deepEqual(await app.invoke(key, {}), { ok: false, error: `Command ${key} not allowed by ACL` });
    }
  });

  it("answers the application and operating-system getters", async () => {
    assert.deepEqual(await app.invoke("plugin:app|name"), { ok: true, value: "Tessaron" });
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.2.9" });
    assert.deepEqual(await app.invoke("plugin:app|identifier"), { ok: true, value: "com.ombra.ai.pro" });
    assert.deepEqual(await app.invoke("plugin:os|os_type"), { ok: true, value: "linux" });
    assert.deepEqual(await app.invoke("plugin:os|family"), { ok: true, value: "unix" });
    // Granted, but answered by no plug-in of this build.
    assert.deepEqual(await app.invoke("plugin:menu|new"), { ok: false, error: "Command plugin:menu|new not found" });
  });

  it("asks the window whether it is maximised", async () => {
    const reply = await app.invoke("plugin:window|is_maximized", { label: "main" });
    assert.equal(reply.ok, true);
    assert.equal(typeof reply.value, "boolean");
    assert.deepEqual(await app.invoke("plugin:window|minimize", { label: "other" }), {
      ok: false,
      error: "window not found",
    });
  });

  it("hands presses on the page's drag area to the window, not those on its controls", async () => {
    const posted = await app.session.executeScript(
      `const bar = document.createElement("div");
       bar.setAttribute("data-drag-region", "");
       const button = document.createElement("button");
       bar.appendChild(button);
       document.body.appendChild(bar);
       const sent = [];
       const handler = window.webkit.messageHandlers.windowDrag;
       const original = handler.postMessage.bind(handler);
       handler.postMessage = (m) => (sent.push(m), original(m));
       bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1 }));
       button.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1 }));
       bar.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2, detail: 1 }));
       bar.remove();
       return sent;`,
      [],
    );
    assert.deepEqual(posted, ["press"]);
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.2.9" });
  });

  it("opens only web addresses, in the browser", async () => {
    for (const address of ["file:///etc/passwd", "example.com", "mailto:clerk@example.org?attach=/etc/passwd", "tel:5551234", "javascript:alert(1)"]) {
      assert.deepEqual(await app.invoke("plugin:shell|open", { path: address }), { ok: false, error: `Not allowed to open the address: ${address}` });
    }
    assert.equal(existsSync(opened), false);
    for (const address of ["https://example.org/judgment?para=4", "http://example.org/"]) {
      assert.deepEqual(await app.invoke("plugin:shell|open", { path: address }), { ok: true, value: null });
    }
    assert.equal(readFileSync(opened, "utf8"), "https://example.org/judgment?para=4\nhttp://example.org/\n");
  });

  it("refuses a 30,000-byte address without harm and answers the next command", async () => {
    const address = `https://example.com/${"a".repeat(30000)}`;
    assert.deepEqual(await app.invoke("plugin:shell|open", { path: address }), {
      ok: false,
      error: "Not allowed to open the address: it is longer than 8192 bytes",
    });
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.2.9" });
  });

  it("refuses an HTTP request outside the allow-list before connecting", async () => {
    const url = "https://example.org/data";
    const reply = await app.invoke("plugin:http|fetch", {
      clientConfig: { method: "GET", url, headers: [], data: null },
    });
    assert.deepEqual(reply, { ok: false, error: `url not allowed on the configured scope: ${url}` });
  });

  it("sends an allowed request to a loopback server and streams its body", async () => {
    const server = http.createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/plain", "X-Seen-Method": req.method });
      res.end("from the loopback server");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const url = `http://127.0.0.1:${server.address().port}/status`;
      const prepared = await app.invoke("plugin:http|fetch", {
        clientConfig: { method: "POST", url, headers: [["content-type", "text/plain"]], data: "eA==" },
      });
      assert.equal(prepared.ok, true, JSON.stringify(prepared));
      const sent = await app.invoke("plugin:http|fetch_send", { rid: prepared.value });
      assert.equal(sent.ok, true, JSON.stringify(sent));
      assert.equal(sent.value.status, 200);
      assert.equal(sent.value.url, url);
      assert.deepEqual(
        sent.value.headers.find(([name]) => name.toLowerCase() === "x-seen-method"),
        ["X-Seen-Method", "POST"],
      );
      let body = "";
      for (;;) {
        const chunk = await app.invoke("plugin:http|fetch_read_body", { rid: sent.value.rid });
        assert.equal(chunk.ok, true, JSON.stringify(chunk));
        body += Buffer.from(chunk.value.data, "base64").toString("utf8");
        if (chunk.value.done) break;
      }
      assert.equal(body, "from the loopback server");
    } finally {
      server.close();
    }
  });

  it("lets write_selected_export write where the save dialog picked", async () => {
    assert.deepEqual(await app.invoke("plugin:dialog|save", { options: { title: "Export" } }), {
      ok: true,
      value: exportTarget,
    });
    const written = await app.invoke("write_selected_export", { path: exportTarget, contents: "aGk=" });
    assert.equal(written.ok, true, JSON.stringify(written));
    assert.equal(written.value.bytes_written, 2);
    assert.equal(readFileSync(exportTarget, "utf8"), "hi");
  });
});
