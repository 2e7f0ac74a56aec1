// The sidebar's search tab through the real window, by the keyboard alone: a DOCX imported with Ctrl+Shift+O is
// extracted, a query typed in the search tab lists its passage with the paragraph it stands in, Enter on the hit
// opens the preview with the passage marked, and the preview's "Move to Matter..." list moves it with the arrow
// keys; the other matter then holds the same bytes and the custody check, reached by keys too, reads healthy.
// The focused element shows its focus on the way, the page logs no error, and the results and the marked
// preview are photographed in both themes (build/screenshots/).
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { writeDocx } from "../lib/document-files.mjs";
import { answerDialogs, documentsOf as listDocuments, enterWithMatters, fileRows, selectMatter, shot } from "../lib/documents-ui.mjs";
import { consoleErrors, focusRing, pressKeys, recordConsoleErrors, tabTo, typeKeys, until } from "../lib/page.mjs";
import { inBothThemes } from "../lib/views.mjs";

const PARAGRAPHS = ["Notice to quit, Rao v. State.", "The landlord says the notice was served by hand.", "The Tenant Was Never Served with the notice."];
const QUERY = "never served with";
const PASSAGE = "Never Served with";

describe("the sidebar's search tab by keyboard", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-search-")));
  const picked = path.join(home, "picked");
  const answers = path.join(home, "dialog-answers.txt");
  const notice = path.join(picked, "Notice to quit.docx");
  let app;
  let workspace;

  const documentsOf = (matterId) => listDocuments(app, workspace, matterId);
  const focused = (selector) => app.session.executeScript(`return !!document.activeElement?.matches(arguments[0])`, [selector]);
  async function assertFocusShown(where) {
    const ring = await focusRing(app);
    assert.ok(ring.shown && ring.focusVisible, `${where}: ${JSON.stringify(ring)}`);
  }

  before(async () => {
    mkdirSync(picked);
    writeDocx(notice, PARAGRAPHS);
    answerDialogs(answers);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers } });
    await recordConsoleErrors(app);
    workspace = await enterWithMatters(app, [["m-rao", "Rao v. State"], ["m-iyer", "Iyer appeal"]]);
  });
  after(async () => {
    await app?.stop();
  });

  it("imports the DOCX with Ctrl+Shift+O and extracts its text", async () => {
    answerDialogs(answers, notice);
    await app.session.executeScript(`document.activeElement?.blur()`, []);
    await pressKeys(app, "Control", "Shift", "o");
    await until(app, `return document.querySelector(".ws-toast")?.textContent.trim() === "Imported 1 document"`, [], "the import's notice", 30000);
    await until(
      app,
      `return [...document.querySelectorAll(".ws-file-tree [role=treeitem]:not([aria-expanded])")].some(
         (r) => r.textContent.includes("Notice to quit") && r.querySelector(".ws-tree-status")?.textContent === "Done")`,
      [],
      "the DOCX's extraction to end",
      30000,
    );
    assert.deepEqual(await fileRows(app), [{ name: "Notice to quit", status: "Done" }]);
    assert.equal((await documentsOf("m-rao")).length, 1);
  });

  it("finds the passage from the search tab, opens the hit with Enter and shows the passage marked", async () => {
    // From the top of the page, Tab reaches the activity bar's search entry.
    await app.session.executeScript(`document.activeElement?.blur()`, []);
    await tabTo(app, '.ws-activity-item[aria-label="Search workspace"]', { limit: 60 });
    await assertFocusShown("the activity bar's search entry");
    await pressKeys(app, "Enter");
    await until(app, `return !!document.querySelector("#workspace-document-search")`, [], "the search tab");
    assert.ok(await focused("#workspace-document-search"), "the search field has the focus");
    await assertFocusShown("the search field");
    await typeKeys(app, QUERY);
    const rows = await until(
      app,
      `const rows = [...document.querySelectorAll(".ws-sidebar-result")];
       return rows.length > 0 && document.querySelector(".ws-sidebar-results")?.getAttribute("aria-busy") === "false" &&
         rows.map((r) => ({ name: r.querySelector("strong")?.textContent, where: r.querySelector(".ws-sidebar-result-where")?.textContent, snippet: r.querySelector(".ws-sidebar-result-snippet")?.textContent,
           marked: [...r.querySelectorAll(".ws-sidebar-result-snippet mark")].map((m) => m.textContent) }));`,
      [],
      "the search's results",
      15000,
    );
    assert.equal(rows.length, 1, JSON.stringify(rows));
    assert.equal(rows[0].name, "Notice to quit.docx");
    assert.equal(rows[0].where, "Page 1, para 3");
    // Each word the full-text index matched is marked, as the preview marks it; no bracket of the index shows.
    assert.equal(rows[0].snippet, "The Tenant Was Never Served with the notice.");
    assert.deepEqual(rows[0].marked, ["Never", "Served", "with"]);
    await tabTo(app, ".ws-sidebar-result", { limit: 4 });
    await assertFocusShown("the search hit");
    await inBothThemes(app, (theme) => shot(app, `sidebar-search-results-${theme}.png`));

    await pressKeys(app, "Enter");
    const marks = await until(
      app,
      `const marks = [...document.querySelectorAll(".dp-root mark")];
       return marks.length > 0 && marks.map((m) => m.textContent);`,
      [],
      "the marked passage in the preview",
    );
    assert.deepEqual(marks, [PASSAGE]);
    assert.equal(await app.session.executeScript(`return document.querySelector(".dp-root mark").className`, []), "dp-highlight");
    assert.equal(await app.session.executeScript(`return document.querySelector(".dp-text").textContent`, []), `[Page 1]\n${PARAGRAPHS.join("\n\n")}`);
    await inBothThemes(app, (theme) => shot(app, `sidebar-search-preview-${theme}.png`));
  });

  it("moves the document to the other matter from the preview's list by arrow key, and the custody check reads healthy", async () => {
    const [moving] = await documentsOf("m-rao");
    // Opening the hit left the focus on the main view, a few Tabs before the preview's list; a closed list takes
    // the arrow keys without opening, and the first one chooses the only other matter.
    assert.ok(await focused(".ws-main"), "the main view has the focus");
    await tabTo(app, ".dp-move-select", { limit: 8 });
    await assertFocusShown("the preview's move list");
    // The light theme came back with the last photograph: its colours ease in first.
    await new Promise((r) => setTimeout(r, 400));
    await shot(app, "sidebar-search-move-list-light.png");
    await pressKeys(app, "ArrowDown");
    await until(app, `return document.querySelector(".ws-toast")?.textContent.trim() === "Document moved to selected matter"`, [], "the move's notice", 30000);
    assert.deepEqual((await documentsOf("m-iyer")).map((d) => d.fingerprint), [moving.fingerprint]);
    // The version left here is tombstoned: the search of this matter no longer finds the passage.
    const stale = await app.invoke("search_document_spans", { input: { workspacePath: workspace, matterId: "m-rao", query: QUERY, exact: false } });
    assert.deepEqual(stale, { ok: true, value: [] });
    // Back in the explorer, the other matter's files list the moved copy under the name it had.
    await app.session.executeScript(`document.activeElement?.blur()`, []);
    await tabTo(app, '.ws-activity-item[aria-label="Explorer (Files)"]', { limit: 60 });
    await pressKeys(app, "Enter");
    await until(app, `return !!document.querySelector(".ws-sidebar-explorer")`, [], "the explorer");
    await selectMatter(app, "Iyer appeal");
    const [copy] = await documentsOf("m-iyer");
    const listed = await until(app, `return document.querySelector(".ws-file-tree [role=treeitem]:not([aria-expanded]) .ws-tree-name")?.textContent`, [], "the other matter's file");
    assert.equal(copy.name, "Notice to quit.docx");
    assert.equal(listed, "Notice to quit");

    // Ctrl+, opens the settings; Tab reaches the tabs, the left arrow wraps to Diagnostics, and Tab its check.
    await app.session.executeScript(`document.activeElement?.blur()`, []);
    await pressKeys(app, "Control", ",");
    await until(app, `return !!document.querySelector(".st-drawer")?.contains(document.activeElement)`, [], "the settings drawer with the focus");
    await tabTo(app, ".st-tab", { limit: 4 });
    await pressKeys(app, "ArrowLeft");
    assert.ok(await focused('#settings-tab-diagnostics[aria-selected="true"]'));
    await assertFocusShown("the Diagnostics tab");
    await tabTo(app, "button", { text: "Run Database Integrity Check", limit: 20 });
    await assertFocusShown("the integrity check");
    await pressKeys(app, "Enter");
    const report = await until(app, `return document.querySelector("[data-testid=custody-report]")?.textContent`, [], "the custody report", 60000);
    assert.match(report, /^Document custody: Healthy/);
    await pressKeys(app, "Escape");
    await until(app, `return !document.querySelector(".st-drawer")`, [], "the settings to close");
  });

  it("logged no console errors", async () => {
    assert.deepEqual(await consoleErrors(app), []);
  });
});
