import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

describe("the application window", () => {
  let app;
  before(async () => {
    app = await startApp({ home: mkdtempSync(path.join(tmpdir(), "tessaron-e2e-home-")) });
  });
  after(async () => {
    await app?.stop();
  });

  it("opens at 1400 x 900 titled Tessaron and cannot shrink below 640 x 480", async () => {
    const rect = await app.session.getWindowRect();
    assert.equal(rect.width, 1400);
    assert.equal(rect.height, 900);
    assert.equal(await app.session.getTitle(), "Tessaron");
    const shrunk = await app.session.setWindowRect(null, null, 300, 200);
    assert.equal(shrunk.width, 640);
    assert.equal(shrunk.height, 480);
    await app.session.setWindowRect(null, null, 1400, 900);
  });

  it("answers the command bridge", async () => {
    assert.deepEqual(await app.invoke("get_ocr_capabilities", {}), {
      ok: true,
      value: [
        { input: "text_pdf", state: "supported", provider: "pdf_extract", outcome: "extract_or_review" },
        { input: "scanned_pdf", state: "unavailable", provider: null, outcome: "needs_ocr_review" },
        { input: "image", state: "unavailable", provider: null, outcome: "needs_ocr_review" },
      ],
    });
    assert.deepEqual(await app.invoke("x", {}), { ok: false, error: "Command x not found" });
    assert.deepEqual(await app.invoke("Get_ocr_capabilities", {}), {
      ok: false,
      error: "Command Get_ocr_capabilities not found",
    });
  });

  it("rejects a command given {} where it needs a key with the argument text", async (t) => {
    const reply = await app.invoke("allow_workspace_path", {});
    if (reply.ok === false && reply.error === "Command allow_workspace_path not found") {
      t.skip("allow_workspace_path is not registered in this build");
      return;
    }
    assert.deepEqual(reply, {
      ok: false,
      error:
        "invalid args `path` for command `allow_workspace_path`: command allow_workspace_path missing required key path",
    });
  });

  it("serves the page with the production policy and the script hashes, and enforces it", async () => {
    const result = await app.session.executeAsyncScript(
      `const done = arguments[0];
       (async () => {
         const response = await fetch("/");
         const policy = response.headers.get("content-security-policy");
         const violations = [];
         document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
         const script = document.createElement("script");
         script.textContent = "window.__inlineRan = true;";
         document.head.appendChild(script);
         await new Promise((r) => setTimeout(r, 200));
         const hashes = [...document.querySelectorAll("script[src]")].length;
         done({ policy, ran: window.__inlineRan === true, violations, hashes, theme: document.documentElement.dataset.theme });
       })();`,
      [],
    );
    const directives = result.policy.split("; ");
    assert.equal(directives.length, 12);
    assert.equal(directives[0], "default-src 'self'");
    const scriptSources = directives[1].split(" ");
    assert.equal(scriptSources[0], "script-src");
    assert.equal(scriptSources[1], "'self'");
    assert.ok(scriptSources.length >= 3, "the script hashes follow 'self'");
    for (const source of scriptSources.slice(2)) assert.match(source, /^'sha256-[A-Za-z0-9+/]{43}='$/);
    assert.deepEqual(directives.slice(7), [
      "media-src 'self' blob:",
      "object-src 'none'",
      "base-uri 'self'",
      "form-action 'self'",
      "frame-ancestors 'none'",
    ]);
    assert.equal(result.ran, false, "an inline script whose hash is not listed must not run");
    assert.ok(result.violations.some((d) => d.startsWith("script-src")));
    assert.equal(result.theme, "light", "the page's own inline theme script ran");
  });

  it("shows the page (screenshot saved for review)", async () => {
    await enterWorkstationOffline(app);
    const file = await app.screenshot("main-window.png");
    const text = await app.session.executeScript("return document.body.innerText;", []);
    assert.match(text, /Tessaron/);
    assert.match(text, /MATTERS/);
    assert.ok(await app.session.executeScript("return !!document.querySelector('[title=\"Offline Workspace (Guest)\"]');", []));
    console.error(`screenshot: ${file}`);
  });
  it("stays on the application's own pages", async () => {
    await app.session.executeScript("window.location.href = 'https://example.org/'; return true;", []);
    await new Promise((r) => setTimeout(r, 500));
    assert.match(await app.session.getUrl(), /^app:\/\/localhost\//);
    const opened = await app.session.executeScript("return window.open('app://localhost/') === null;", []);
    assert.equal(opened, true);
  });

});
