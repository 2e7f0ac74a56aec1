// Steps on the documents of the workstation in the real window: answers for the test build's file dialogs, an
// import through the File menu, the "Files" list and what each row says of its text extraction, a workspace of
// given matters entered, a matter's documents as the repository lists them, and screenshots kept under build/screenshots/ (or TESSARON_E2E_OUTPUT) with the text the window showed.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pageImage, screenshotsDir } from "./app.mjs";
import { until } from "./page.mjs";
import { keepShownText } from "./screen-words.mjs";
import { createMatters } from "./records.mjs";
import { enterWorkstationOffline } from "./startup.mjs";
import { noteToasts } from "./views.mjs";


/** The next file dialogs pick these paths, one each, in order (the file that TESSARON_TEST_DIALOG_ANSWERS names). */
export function answerDialogs(answersFile, ...paths) {
  writeFileSync(answersFile, paths.map((p) => `${p}\n`).join(""));
}

export async function shot(app, name) {
  mkdirSync(screenshotsDir, { recursive: true });
  const file = path.join(screenshotsDir, name);
  writeFileSync(file, Buffer.from(await pageImage(app.session), "base64"));
  await keepShownText(app, file);
  return file;
}

/** Clicks a button by its label or text; a menu item's text may go on with its keys. */
export async function pressItem(app, name) {
  await until(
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
}

/** Imports what the next dialog picks into the active matter, through the File menu; answers the notice. */
export async function importThroughMenu(app) {
  // The notice of an earlier import goes first (the page owns the element, so it is waited for, not removed).
  await until(app, `return !(document.querySelector(".ws-toast")?.textContent ?? "").trim().startsWith("Imported")`, [], "the earlier notice to go", 15000);
  // The notice is noted as it shows: it may be gone again by the next look on a loaded machine.
  await noteToasts(app);
  await pressItem(app, "File");
  await pressItem(app, "Import Documents & Evidence...");
  return until(
    app,
    `return (window.__toastsNoted ?? []).find((t) => t.startsWith("Imported") || t.includes("failed") || t.includes("already in secure custody"))`,
    [],
    "the import's notice",
    120000,
  );
}

/** Opens the sidebar's "Files" section when it is closed. */
export async function openFiles(app) {
  await until(
    app,
    `const head = [...document.querySelectorAll(".ws-sidebar-section-head")].find((b) => b.textContent.trim().startsWith("Files"));
     if (!head) return false;
     if (head.getAttribute("aria-expanded") !== "true") head.click();
     return true;`,
    [],
    "the Files section",
  );
}

/** Each file row of the list: its shown name and its extraction text ("" when it shows none). */
export const fileRows = (app) =>
  app.session.executeScript(
    `return [...document.querySelectorAll(".ws-file-tree [role=treeitem]:not([aria-expanded])")].map((row) => ({
       name: row.querySelector(".ws-tree-name")?.textContent ?? "",
       status: row.querySelector(".ws-tree-status")?.textContent ?? "",
     }));`,
    [],
  );

/** Records every extraction text the list shows and every document-job-progress event, from now on. */
export async function recordExtraction(app) {
  await app.session.executeScript(
    `window.__extractionSeen = [];
     window.__jobProgress = [];
     window.addEventListener("tessaron-host-event", (e) => {
       if (e.detail.event === "document-job-progress") window.__jobProgress.push(e.detail.payload);
     });
     const note = () => {
       for (const s of document.querySelectorAll(".ws-tree-status")) {
         if (!window.__extractionSeen.includes(s.textContent)) window.__extractionSeen.push(s.textContent);
       }
     };
     new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`,
    [],
  );
}

export const extractionSeen = (app) =>
  app.session.executeScript(`return { seen: window.__extractionSeen ?? [], progress: window.__jobProgress ?? [] };`, []);

/** Makes the matter of that name the active one, as a click in the matter list does. */
export async function selectMatter(app, name) {
  await until(
    app,
    `const item = [...document.querySelectorAll(".ws-matter-item")].find((b) => b.textContent.includes(arguments[0]));
     if (!item) return false;
     if (item.getAttribute("aria-current") !== "true") item.click();
     return item.getAttribute("aria-current") === "true";`,
    [name],
    `the matter "${name}" to become the active one`,
  );
}

/** The documents of the matter as the repository's documentList query answers them; throws when it fails. */
export async function documentsOf(app, workspace, matterId) {
  const answer = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { type: "documentList", matterId } } });
  if (!answer.ok) throw new Error(`the documents of ${matterId} could not be listed: ${JSON.stringify(answer)}`);
  return answer.value.items;
}

/**
 * Sets up the window's default workspace with the [id, name] matters, enters the workstation offline and makes
 * the first matter the active one with its Files shown; answers the workspace's path.
 */
export async function enterWithMatters(app, matters) {
  const workspace = (await app.invoke("get_default_workspace", {})).value;
  const initialised = await app.invoke("initialize_database", { workspacePath: workspace });
  if (!initialised.ok) throw new Error(`the workspace was not set up: ${JSON.stringify(initialised)}`);
  await createMatters(app, workspace, matters);
  await enterWorkstationOffline(app);
  await selectMatter(app, matters[0][1]);
  await openFiles(app);
  return workspace;
}
