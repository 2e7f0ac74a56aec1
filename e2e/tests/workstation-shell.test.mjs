// The workstation shell in the real window: the default workspace opens; "Open Case Folder" takes the folder
// the dialog picked; two matters made in the new-matter wizard switch and, with the pane layout, survive a
// restart; a refused folder shows the host's reason and leaves the open one in place; narrow windows lay the
// sidebar over the page and turn the copilot into a drawer; a picked file is imported into the active matter.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { bodyHas, textsOf, until } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { createMatterByWizard, noteToasts, toastNoted } from "../lib/views.mjs";

const ACTIVE_PATH = "ombra_active_workspace_path_v1";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Clicks the first button whose label or text is the given one (a menu item's text also shows its keys).
async function press(app, name) {
  const pressed = await until(
    app,
    `const name = arguments[0];
     const button = [...document.querySelectorAll("button")].find(
       (b) => !b.disabled && (b.getAttribute("aria-label") === name || b.textContent.trim() === name ||
         (b.getAttribute("role") === "menuitem" && b.textContent.trim().startsWith(name))));
     if (!button) return false;
     button.click();
     return true;`,
    [name],
    `a button "${name}"`,
  );
  assert.equal(pressed, true);
}

const activePath = (app) => app.session.executeScript(`return localStorage.getItem("${ACTIVE_PATH}")`, []);
const matterNames = (app) => textsOf(app, ".ws-matter-item-name");

async function createMatterInWizard(app, name) {
  await createMatterByWizard(app, name);
  await until(
    app,
    `return [...document.querySelectorAll(".ws-matter-item-name")].some((n) => n.textContent.trim() === arguments[0])`,
    [name],
    `the matter "${name}" in the list`,
  );
}

describe("workstation shell in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-shell-")));
  const caseFolder = path.join(home, "Case Smith");
  const notAFolder = path.join(home, "notes.txt");
  mkdirSync(caseFolder);
  writeFileSync(notAFolder, "not a folder\n");
  const env = { XDG_DATA_HOME: path.join(home, "data") };
  let app;
  after(async () => {
    await app?.stop();
  });

  it("opens the default workspace, then the case folder that the dialog picked", async () => {
    app = await startApp({ home, env: { ...env, TESSARON_TEST_DIALOG_ANSWER: caseFolder } });
    const fallback = await app.invoke("get_default_workspace", {});
    assert.equal(fallback.ok, true, JSON.stringify(fallback));
    await enterWorkstationOffline(app);
    await bodyHas(app, "No Case Files Loaded");
    await until(app, `return localStorage.getItem("${ACTIVE_PATH}") === arguments[0]`, [fallback.value], "the default path");

    await noteToasts(app);
    await press(app, "Open Case Folder");
    await toastNoted(app, "Workspace folder set to: Case Smith");
    assert.equal(await activePath(app), caseFolder);
  });

  it("creates two matters in the wizard and switches between them", async () => {
    await createMatterInWizard(app, "Smith v Jones");
    await createMatterInWizard(app, "Estate of Brown");
    assert.deepEqual([...(await matterNames(app))].sort(), ["Estate of Brown", "Smith v Jones"]);
    await until(
      app,
      `const item = [...document.querySelectorAll(".ws-matter-item")].find((b) => b.textContent.includes("Smith v Jones"));
       item.click();
       return item.getAttribute("aria-current") === "true";`,
      [],
      "Smith v Jones to become the active matter",
    );
    // A layout change that must outlive the restart: the copilot pane closed.
    assert.equal(await app.session.executeScript(`return document.querySelector(".ws-root").dataset.copilotOpen`, []), "true");
    await press(app, "Toggle Copilot");
    await until(app, `return document.querySelector(".ws-root").dataset.copilotOpen === "false"`, [], "the copilot to close");
    await sleep(400); // the layout store writes after its coalescing delay
    await app.stop();
    app = undefined;
  });

  it("comes back after a restart with the folder, both matters and the layout, and keeps them when a folder is refused", async () => {
    // A window the case before left open (it failed before its own stop) would take this launch over.
    await app?.stop();
    app = await startApp({ home, env: { ...env, TESSARON_TEST_DIALOG_ANSWER: notAFolder } });
    await enterWorkstationOffline(app);
    await until(
      app,
      `return document.querySelectorAll(".ws-matter-item-name").length === 2`,
      [],
      "both matters after the restart",
    );
    assert.deepEqual([...(await matterNames(app))].sort(), ["Estate of Brown", "Smith v Jones"]);
    assert.equal(await activePath(app), caseFolder);
    assert.equal(await app.session.executeScript(`return document.querySelector(".ws-root").dataset.copilotOpen`, []), "false");

    const refusedBefore = await app.invoke("allow_workspace_path", { path: notAFolder });
    assert.equal(refusedBefore.ok, false, JSON.stringify(refusedBefore));
    await press(app, "File");
    await press(app, "Open Case Folder...");
    const shown = await until(app, `return document.querySelector(".ws-workspace-error")?.textContent ?? ""`, [], "the refusal");
    assert.match(shown, /not a directory/);
    assert.equal(await activePath(app), caseFolder);
    assert.equal((await matterNames(app)).length, 2);
  });

  it("lays the sidebar over the page at 700 px and turns the copilot into a drawer at 850 px", async () => {
    await app.session.setWindowRect(null, null, 850, 800);
    await until(app, `return document.querySelector(".ws-root").dataset.copilotMode === "drawer"`, [], "the drawer at 850 px");
    assert.equal(await app.session.executeScript(`return document.querySelector(".ws-root").classList.contains("ws-root--narrow")`, []), false);

    await app.session.setWindowRect(null, null, 700, 800);
    await until(app, `return document.querySelector(".ws-root").classList.contains("ws-root--narrow")`, [], "the narrow layout at 700 px");
    const sidebarOpen = await app.session.executeScript(`return !!document.querySelector(".ws-sidebar--open")`, []);
    if (!sidebarOpen) await press(app, "Toggle explorer sidebar");
    await until(app, `return !!document.querySelector(".ws-scrim")`, [], "the scrim over the page");
    await app.screenshot("workstation-shell-700.png");
    await app.session.setWindowRect(null, null, 1400, 900);
  });

  it("imports the file that the dialog picked into the active matter's custody", async () => {
    await noteToasts(app);
    await press(app, "File");
    await press(app, "Import Documents & Evidence...");
    await toastNoted(app, "Imported 1 document");
    const matters = await app.invoke("execute_repository_query", {
      workspacePath: caseFolder,
      envelope: { version: 1, query: { type: "matterList" } },
    });
    const activeName = await app.session.executeScript(
      `return document.querySelector('.ws-matter-item[aria-current="true"] .ws-matter-item-name')?.textContent.trim()`,
      [],
    );
    const held = {};
    for (const matter of matters.value.items) {
      const documents = await app.invoke("execute_repository_query", {
        workspacePath: caseFolder,
        envelope: { version: 1, query: { type: "documentList", matterId: matter.id } },
      });
      held[matter.name] = documents.value.items.map((d) => d.name);
    }
    const other = activeName === "Smith v Jones" ? "Estate of Brown" : "Smith v Jones";
    assert.deepEqual(held, { [activeName]: ["notes.txt"], [other]: [] });
  });
});
