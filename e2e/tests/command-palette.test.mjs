// The top bar, the application menu, the shortcuts guide and the command palette in the real window, driven by
// the keyboard alone; screenshots of each in both themes go to e2e/artifacts/.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { spawn } from "node:child_process";
import WebDriver from "webdriver";
import { appBinary, freePort, startApp, startDriver, waitForListener } from "../lib/app.mjs";
import { recordCalls, recordedAnswers, stopRecording } from "../lib/bridge-calls.mjs";
import { pressKeys as press, typeKeys as typeText } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const run = (app, body, args = []) => app.session.executeScript(body, args);

async function until(app, body, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await run(app, body);
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

const focusedText = (app) => run(app, "return document.activeElement && document.activeElement.textContent.trim();");
const activeOption = (app) => run(app, `return document.querySelector('[role="combobox"]')?.getAttribute("aria-activedescendant") ?? null;`);
const paletteOpen = (app) => run(app, `return !!document.querySelector('[role="dialog"][aria-labelledby="global-search-title"]');`);
const settled = (app) =>
  until(app, `return document.querySelector('[role="combobox"]') && !document.querySelector(".ws-palette-results")?.textContent.includes("Searching accessible matters...");`, "the search");

async function alertText(app) {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    try {
      const text = await app.session.getAlertText();
      await app.session.acceptAlert();
      return text;
    } catch {
      await sleep(100);
    }
  }
  throw new Error("no alert was shown");
}

/** Starts from the search trigger and steps back with Shift+Tab onto the last menu, Help. */
async function toHelpMenu(app) {
  await run(app, `document.querySelector('[aria-label="Search files, matters, or commands"]').focus(); return true;`);
  await press(app, "Shift", "Tab");
  assert.equal(await focusedText(app), "Help");
}

async function chooseHelpItem(app, label) {
  await toHelpMenu(app);
  await press(app, "ArrowDown");
  for (let i = 0; i < 4 && !(await focusedText(app)).startsWith(label); i++) await press(app, "ArrowDown");
  assert.ok((await focusedText(app)).startsWith(label));
  await press(app, "Enter");
  return alertText(app);
}

async function shotBoth(app, name, show) {
  for (const theme of ["light", "dark"]) {
    await run(app, `document.documentElement.setAttribute("data-theme", arguments[0]); return true;`, [theme]);
    if (show) await show();
    await sleep(250);
    await app.screenshot(`topbar-${name}-${theme}.png`);
  }
}

describe("the top bar, menus and the command palette", () => {
  let app;
  let server;
  let manifest;

  before(async () => {
    server = http.createServer((req, res) => {
      if (req.url === "/latest.json") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify(manifest));
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    manifest = {
      version: "1.2.9",
      notes: "Faster search",
      pub_date: "2026-12-01T10:00:00Z",
      platforms: { "linux-x86_64": { url: `${origin}/pkg.tar`, signature: "c2lnbmF0dXJl" } },
    };
    app = await startApp({
      home: mkdtempSync(path.join(tmpdir(), "tessaron-e2e-palette-")),
      env: { TESSARON_TEST_UPDATE_ENDPOINT: `${origin}/latest.json` },
    });
    await enterWorkstationOffline(app);
    await run(
      app,
      `window.__consoleErrors = [];
       const original = console.error.bind(console);
       console.error = (...parts) => { window.__consoleErrors.push(parts.map(String).join(" ")); original(...parts); };
       window.addEventListener("error", (e) => window.__consoleErrors.push(String(e.message)));
       return true;`,
    );
    // The default folder opens as the workspace; the top bar then offers Sync.
    await until(app, `return !!document.querySelector('[aria-label="Sync workspace files"], [aria-label="Syncing workspace data"]');`, "the workspace");
  });
  after(async () => {
    await app?.stop();
    server?.close();
  });

  it("creates two matters from templates, then finds one and switches to it, by keyboard alone", async () => {
    for (const query of ["writ", "bail"]) {
      await press(app, "Control", "k");
      await until(app, `return document.activeElement?.getAttribute("role") === "combobox";`, "the palette's input");
      await typeText(app, query);
      await settled(app);
      await until(app, `return document.activeElement?.getAttribute("aria-activedescendant")?.startsWith("global-search-option-template-");`, "a template entry");
      await press(app, "Enter");
      await until(app, `return document.querySelector('[role="dialog"][aria-label="New Matter"], [role="dialog"][aria-labelledby]') && document.activeElement?.closest("form");`, "the wizard");
      await press(app, "Enter");
      await until(app, `return !document.querySelector('[role="dialog"] form');`, "the wizard to close");
    }
    await until(app, `return document.querySelector('[aria-label="Search files, matters, or commands"]').textContent.startsWith("Criminal Bail Application");`, "the new active matter");

    await press(app, "Control", "k");
    await until(app, `return document.activeElement?.getAttribute("role") === "combobox";`, "the palette's input");
    await typeText(app, "Writ");
    await settled(app);
    await shotBoth(app, "palette-results");
    await until(app, `return document.getElementById("global-search-option-template-writ-petition") && [...document.querySelectorAll('[role="option"]')].some((o) => o.id.startsWith("global-search-option-matter-"));`, "the matter entry");
    // Page Up from the first entry wraps to the last group, where the matter is.
    const first = await activeOption(app);
    assert.equal(first, "global-search-option-template-writ-petition");
    await press(app, "PageUp");
    assert.match(await activeOption(app), /^global-search-option-matter-/);
    await press(app, "Enter");
    await until(app, `return document.querySelector('[aria-label="Search files, matters, or commands"]').textContent.startsWith("Writ Petition (Art. 226) - ");`, "the switch");
    // The palette closes once the chosen matter's lists have loaded, a moment after the switch shows.
    await until(app, `return !document.querySelector('[role="dialog"][aria-labelledby="global-search-title"]');`, "the palette to close");
    assert.equal(
      await run(app, `return document.querySelector(".ws-search-trigger-text").textContent;`),
      "Writ Petition (Art. 226) - Search or type commands...",
    );

    // The query is remembered and offered first when the palette opens again.
    await press(app, "Control", "k");
    await until(app, `return document.querySelector('[role="combobox"]')?.getAttribute("aria-activedescendant") === "global-search-option-recent-Writ";`, "the remembered query first");
    await typeText(app, "zzqx");
    await settled(app);
    await shotBoth(app, "palette-no-results");
    assert.match(await run(app, `return document.querySelector(".ws-palette-results").textContent;`), /No results for “zzqx”\. Try a title, passage, authority, or command\./);
    await press(app, "Escape");
    assert.equal(await paletteOpen(app), false);
  });

  it("shows the palette while it searches", async () => {
    await press(app, "Control", "Shift", "f");
    await until(app, `return document.activeElement?.getAttribute("role") === "combobox";`, "the palette's input");
    await typeText(app, "bail");
    await app.screenshot("topbar-palette-searching-light.png");
    await settled(app);
    await press(app, "Control", "k");
    assert.equal(await paletteOpen(app), false);
  });

  it("opens the Keyboard Shortcuts guide with Ctrl+/ and closes it with Escape", async () => {
    await run(app, "document.activeElement && document.activeElement.blur(); return true;");
    await press(app, "Control", "/");
    const text = await until(app, `return document.querySelector('[role="dialog"][aria-labelledby="ws-shortcuts-title"]')?.textContent;`, "the guide");
    assert.match(text, /Keyboard Shortcuts/);
    assert.match(text, /Ctrl\+Shift\+W: Close Case Folder/);
    assert.equal(await run(app, "return document.activeElement.getAttribute('aria-label');"), "Close keyboard shortcuts");
    await shotBoth(app, "shortcuts-dialog");
    await press(app, "Escape");
    assert.equal(await run(app, `return !!document.querySelector('[aria-labelledby="ws-shortcuts-title"]');`), false);
  });

  it("opens each menu and the profile menu by keyboard", async () => {
    await toHelpMenu(app);
    await press(app, "ArrowRight");
    assert.equal(await focusedText(app), "File");
    for (const [name, first] of [
      ["file", "New Case Matter..."],
      ["edit", "Undo"],
      ["view", "Toggle Explorer Sidebar"],
      ["help", "Keyboard Shortcuts Guide"],
    ]) {
      await press(app, "ArrowDown");
      await until(app, `return document.getElementById("ws-menu-${name}");`, `the ${name} menu`);
      assert.ok((await focusedText(app)).startsWith(first), `${name}: ${await focusedText(app)}`);
      await shotBoth(app, `menu-${name}`);
      await press(app, "Escape");
      assert.equal(await run(app, `return !!document.getElementById("ws-menu-${name}");`), false);
      await press(app, "ArrowRight");
    }
    assert.equal(await focusedText(app), "File");
    await press(app, "Escape");

    await run(app, `document.querySelector(".ws-profile-button").focus(); return true;`);
    await press(app, "ArrowDown");
    await until(app, `return document.activeElement?.textContent === "Settings Control Center";`, "the profile menu");
    assert.match(await run(app, `return document.querySelector('[aria-label="User profile"]').textContent;`), /Offline WorkspaceLocal Guest ModeCloud sync disconnected/);
    await shotBoth(app, "profile-menu");
    await press(app, "Escape");
    assert.equal(await run(app, "return document.activeElement.className;"), "ws-profile-button");
  });

  it("reports the update check: up to date for 1.2.9, the update for 1.3.0, and a failure with the server stopped", async () => {
    assert.equal(
      await chooseHelpItem(app, "Check for Updates..."),
      "You are running the latest version of Tessaron Workstation (v1.2.9). All modules are up to date.",
    );
    manifest.version = "1.3.0";
    assert.equal(await chooseHelpItem(app, "Check for Updates..."), "Tessaron Workstation 1.3.0 is available (this is v1.2.9).\n\nFaster search");
    await new Promise((resolve) => server.close(resolve));
    server.closeAllConnections?.();
    assert.match(await chooseHelpItem(app, "Check for Updates..."), /^Could not check for updates: .+/);
    assert.equal(
      await chooseHelpItem(app, "About Tessaron Workstation"),
      "Tessaron Workstation\nLocal-first legal intelligence workstation\nVersion 1.2.9\nPowered by Google Gemini 3.1 Flash.",
    );
  });

  it("asks the host to close the window with its close control, and the process stays", async () => {
    // The host hides the window to the tray (or minimises it while no tray is shown, as under Xvfb).
    await recordCalls(app, ["plugin:window|close"]);
    await run(app, `document.querySelector('[aria-label="Close application window"]').click();`);
    const [answer] = await recordedAnswers(app, "plugin:window|close");
    await stopRecording(app);
    assert.deepEqual(answer, { ok: true, value: null });
    await sleep(500);
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.2.9" });
    assert.equal(await run(app, "return !!document.querySelector('.ws-topbar');"), true);
  });

  it("logged no console errors", async () => {
    assert.deepEqual(await run(app, "return window.__consoleErrors;"), []);
  });
});

// A window of its own: in the long session above, WebKit stopped applying the width media queries after a resize.
describe("the top bar at 1,000 and 700 px", () => {
  let app;
  before(async () => {
    app = await startApp({ home: mkdtempSync(path.join(tmpdir(), "tessaron-e2e-widths-")) });
    await enterWorkstationOffline(app);
  });
  after(async () => {
    await app?.stop();
  });

  it("hides the menu bar at 1,000 px and keeps only the close control at 700 px", async () => {
    const shown = (selector) => run(app, `const e = document.querySelector(arguments[0]); return !!e && getComputedStyle(e).display !== "none";`, [selector]);
    const hidden = (selector) => until(app, `const e = document.querySelector("${selector}"); return !!e && getComputedStyle(e).display === "none";`, `${selector} hidden`);
    await app.session.setWindowRect(null, null, 1000, 700);
    await sleep(500);
    await hidden(".ws-menubar");
    assert.equal(await shown(".ws-search-trigger-keys"), false);
    assert.equal(await shown(".ws-brand-name"), true);
    assert.equal(await shown(".ws-window-button--minimize"), true);
    await shotBoth(app, "width-1000");
    await app.session.setWindowRect(null, null, 700, 700);
    await hidden(".ws-brand-name");
    assert.equal(await shown(".ws-window-button--minimize"), false);
    assert.equal(await shown(".ws-window-button--maximize"), false);
    assert.equal(await run(app, `return document.querySelector(".ws-window-button--close").getBoundingClientRect().width;`), 40);
    await shotBoth(app, "width-700");
    await app.session.setWindowRect(null, null, 1400, 900);
  });
});

/**
 * The application started by the test itself (so its exit code can be read), with the driver attached to its
 * inspector server.
 */
async function launchAttached(home) {
  const inspector = await freePort();
  const child = spawn(appBinary, ["--automation"], {
    env: { ...process.env, HOME: home, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    stdio: "ignore",
  });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  assert.equal(await waitForListener(child.pid, inspector, 15000), true, "the application ended before its inspector listened");
  const { driver, port } = await startDriver([`--target=127.0.0.1:${inspector}`]);
  const session = await WebDriver.newSession({
    hostname: "127.0.0.1",
    port,
    path: "/",
    logLevel: "warn",
    connectionRetryTimeout: 30000,
    connectionRetryCount: 0,
    capabilities: {},
  });
  const app = { session, child, exited };
  await until(app, "return document.readyState === 'complete' && !!window.webkit;", "the page");
  app.stop = () => {
    child.kill("SIGTERM");
    driver.kill("SIGTERM");
  };
  return app;
}

describe("Exit App", () => {
  it("ends the process with exit code 0", async () => {
    const app = await launchAttached(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-exit-")));
    try {
      await enterWorkstationOffline(app);
      await toHelpMenu(app);
      await press(app, "ArrowRight");
      assert.equal(await focusedText(app), "File");
      await press(app, "ArrowDown");
      await press(app, "End");
      assert.ok((await focusedText(app)).startsWith("Exit App"));
      await press(app, "Enter").catch(() => undefined);
      const ended = await Promise.race([app.exited, sleep(15000).then(() => null)]);
      assert.deepEqual(ended, { code: 0, signal: null });
    } finally {
      app.stop();
    }
  });
});
