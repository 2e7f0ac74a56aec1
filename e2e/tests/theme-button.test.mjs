// The title bar's theme button in the real window names the theme the page does not show: after a start in the
// dark theme saved by an earlier session (no workspace setting yet) it offers the light one, and pressing it
// shows and saves light; a workspace whose own setting is dark shows dark at its next start.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { press, until } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

const shown = (app) =>
  app.session.executeScript(
    `const button = [...document.querySelectorAll("button")].find((b) => /^Switch to (light|dark) theme$/.test(b.getAttribute("aria-label") ?? ""));
     return { page: document.documentElement.getAttribute("data-theme"), button: button?.getAttribute("aria-label") ?? null };`,
    [],
  );

describe("the theme button", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-theme-")));
  let app;
  after(async () => {
    await app?.stop();
  });

  async function restartPage(theme) {
    await app.session.executeScript(`localStorage.setItem("ombra_theme", arguments[0]); location.reload();`, [theme]);
    await new Promise((r) => setTimeout(r, 500));
    await app.waitForPage();
    await enterWorkstationOffline(app);
    await until(app, `return !!document.querySelector(".ws-root") && document.body.innerText.includes("No Case Files Loaded")`, [], "the workstation");
  }

  it("offers light after a start in the saved dark theme, and switches to it", async () => {
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    await enterWorkstationOffline(app);
    await restartPage("dark");
    await until(app, `return document.querySelector('[aria-label="Switch to light theme"]')`, [], "the button to offer light");
    assert.deepEqual(await shown(app), { page: "dark", button: "Switch to light theme" });
    await press(app, "Switch to light theme");
    await until(app, `return document.documentElement.getAttribute("data-theme") === "light"`, [], "the light theme");
    assert.deepEqual(await shown(app), { page: "light", button: "Switch to dark theme" });
    assert.equal(await app.session.executeScript(`return localStorage.getItem("ombra_theme")`, []), "light");
  });

  it("shows the workspace's own dark setting at the next start, with the button offering light", async () => {
    await press(app, "Switch to dark theme");
    await until(app, `return document.documentElement.getAttribute("data-theme") === "dark"`, [], "the dark theme");
    // The page's own saved theme says light; the workspace's setting (dark) is the one shown once it has loaded.
    await restartPage("light");
    await until(app, `return document.documentElement.getAttribute("data-theme") === "dark"`, [], "the workspace's dark theme");
    assert.deepEqual(await shown(app), { page: "dark", button: "Switch to light theme" });
  });
});
