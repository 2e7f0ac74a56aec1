// Searching real documents in the real window: a PDF that a Debian package ships (shared-mime-info's
// format document, 17 pages, brought by the window's own libraries) and a DOCX whose paragraphs repeat a word.
// Opening a hit marks the passage on the hit's own page or paragraph, not the first occurrence in the file;
// text in double quotes is searched as that exact phrase ("§" kept); a list cut at the search's limit says
// so; the preview shows the version's stored size; after a restart both files show their extraction done. The
// results and the marked preview are photographed in both themes (build/screenshots/).
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, realpathSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { writeDocx } from "../lib/document-files.mjs";
import { answerDialogs, enterWithMatters, importThroughMenu, openFiles, selectMatter, shot } from "../lib/documents-ui.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { consoleErrors, fill, recordConsoleErrors, until } from "../lib/page.mjs";
import { inBothThemes } from "../lib/views.mjs";

const SPEC_PDF = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
// Paragraph 3 and paragraph 8 both hold "served"; "§ 14" stands in paragraph 6 alone, "[14]" and "2.14" elsewhere.
const PARAGRAPHS = [
  "Notice to quit, Rao v. State.",
  "The landlord relies on the lease of 2019.",
  "The notice was served by hand on the tenant.",
  "Clause [14] of the lease fixes the rent.",
  "Schedule 2.14 lists the fixtures.",
  "Relief is sought under § 14 of the Rent Act.",
  "The tenant disputes the arrears.",
  "A second notice was served by registered post.",
  // Enough passages with "the" to reach the search's limit of 50.
  ...Array.from({ length: 50 }, () => "Another entry of the register of filings."),
];

describe("search hits in real documents", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-hits-")));
  const picked = path.join(home, "picked");
  const answers = path.join(home, "dialog-answers.txt");
  const pdf = path.join(picked, "shared-mime-info-spec.pdf");
  const docx = path.join(picked, "Notice to quit.docx");
  let app;

  // Types into the search tab and answers its rows once the search has settled, with the notes above them.
  async function searchFor(query) {
    // The answer counts once the list has been busy with this query: the rows of the one before are not read.
    await app.session.executeScript(
      `window.__searchBusy = false;
       const list = document.querySelector(".ws-sidebar-results");
       new MutationObserver(() => { if (list.getAttribute("aria-busy") === "true") window.__searchBusy = true; })
         .observe(list, { attributes: true, attributeFilter: ["aria-busy"] });`,
      [],
    );
    await fill(app, "#workspace-document-search", query);
    return until(
      app,
      `const list = document.querySelector(".ws-sidebar-results");
       if (!window.__searchBusy || !list || list.getAttribute("aria-busy") !== "false") return false;
       const rows = [...list.querySelectorAll(".ws-sidebar-result")];
       if (rows.length === 0 && !list.textContent.includes("No ")) return false;
       return {
         rows: rows.map((r) => ({ name: r.querySelector("strong")?.textContent, where: r.querySelector(".ws-sidebar-result-where")?.textContent })),
         notes: [...list.querySelectorAll(".ws-sidebar-results-note")].map((n) => n.textContent),
       };`,
      [],
      `the results of ${query}`,
      20000,
    );
  }

  // Opens the result at that index; answers the marks of the preview and the text before the first mark.
  async function openResult(index) {
    await app.session.executeScript(`document.querySelectorAll(".ws-sidebar-result")[arguments[0]].click()`, [index]);
    return until(
      app,
      `const marks = [...document.querySelectorAll(".dp-root mark")];
       if (marks.length === 0) return false;
       return { marks: marks.map((m) => m.textContent), before: document.querySelector(".dp-text").firstChild.textContent };`,
      [],
      "the marked passage in the preview",
      20000,
    );
  }
  const lastPageHeader = (text) => Number([...text.matchAll(/\[Page (\d+)\]\n/g)].at(-1)?.[1] ?? 0);

  before(async () => {
    mkdirSync(picked);
    copyFileSync(SPEC_PDF, pdf);
    writeDocx(docx, PARAGRAPHS);
    answerDialogs(answers);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers } });
    await recordConsoleErrors(app);
    await enterWithMatters(app, [["m-rao", "Rao v. State"]]);
    answerDialogs(answers, pdf);
    assert.equal(await importThroughMenu(app), "Imported 1 document");
    answerDialogs(answers, docx);
    assert.equal(await importThroughMenu(app), "Imported 1 document");
    await until(
      app,
      `const rows = [...document.querySelectorAll(".ws-file-tree [role=treeitem]:not([aria-expanded]) .ws-tree-status")];
       return rows.length === 2 && rows.every((s) => s.textContent === "Done");`,
      [],
      "both extractions to end",
      120000,
    );
    await app.session.executeScript(`window.dispatchEvent(new CustomEvent("ombra-set-sidebar-tab", { detail: "search" }))`, []);
    await until(app, `return !!document.querySelector("#workspace-document-search")`, [], "the search tab");
  });
  after(async () => {
    await app?.stop();
  });

  it("opens a PDF hit at its own page with only that passage marked, and shows the stored size", async () => {
    const { rows } = await searchFor("magic");
    const pages = rows.filter((r) => r.name === "shared-mime-info-spec.pdf").map((r) => Number(r.where.replace("Page ", "")));
    assert.ok(pages.length > 3, JSON.stringify(rows));
    // A hit beyond the first page that holds the word: the mark must stand on the hit's page.
    const index = rows.findIndex((r) => r.name === "shared-mime-info-spec.pdf" && Number(r.where.replace("Page ", "")) > Math.min(...pages));
    const page = Number(rows[index].where.replace("Page ", ""));
    const opened = await openResult(index);
    assert.equal(opened.marks.length, 1);
    assert.equal(opened.marks[0].toLowerCase(), "magic");
    assert.equal(lastPageHeader(opened.before), page, `the mark stands under the header of page ${page}`);
    const size = await until(app, `return document.querySelector(".dp-details span")?.textContent.trim()`, [], "the preview's size");
    assert.equal(size, `${(statSync(SPEC_PDF).size / 1024).toFixed(1)} KB`);
  });

  it("opens a DOCX hit at its own paragraph", async () => {
    const { rows } = await searchFor("served");
    assert.deepEqual(
      rows.filter((r) => r.name === "Notice to quit.docx").map((r) => r.where),
      ["Page 1, para 3", "Page 1, para 8"],
    );
    const opened = await openResult(rows.findIndex((r) => r.where === "Page 1, para 8"));
    assert.deepEqual(opened.marks, ["served"]);
    assert.ok(opened.before.endsWith("A second notice was "), JSON.stringify(opened.before.slice(-60)));
    await inBothThemes(app, (theme) => shot(app, `search-hit-marked-${theme}.png`));
  });

  it("searches text in double quotes as that exact phrase", async () => {
    // The words apart match more passages than the phrase does; the phrase's hits hold it.
    const loose = await searchFor("magic rules");
    const phrase = await searchFor('"magic rules"');
    assert.ok(phrase.rows.length >= 1 && phrase.rows.length < loose.rows.length, JSON.stringify({ loose, phrase }));
    assert.deepEqual(phrase.notes, ["Exact phrase: \u201cmagic rules\u201d"]);
    const opened = await openResult(0);
    assert.deepEqual(opened.marks.map((m) => m.toLowerCase().replace(/\s+/g, " ")), ["magic rules"]);

    // The index drops "§": the words alone find "[14]" and "2.14" as well; the quoted phrase finds only "§ 14".
    const inDocx = (found) => found.rows.filter((r) => r.name === "Notice to quit.docx").map((r) => r.where);
    const words = await searchFor("§ 14");
    assert.deepEqual(inDocx(words), ["Page 1, para 4", "Page 1, para 5", "Page 1, para 6"]);
    const section = await searchFor('"§ 14"');
    assert.deepEqual(section.rows.map((r) => r.where), ["Page 1, para 6"]);
    await inBothThemes(app, (theme) => shot(app, `search-phrase-results-${theme}.png`));
    const marked = await openResult(0);
    assert.deepEqual(marked.marks, ["§ 14"]);
  });

  it("says when the list was cut at the search's limit", async () => {
    const common = await searchFor("the");
    assert.equal(common.rows.length, 50);
    assert.deepEqual(common.notes, ["Showing the first 50 matches"]);
    const rare = await searchFor("arrears");
    assert.deepEqual(rare.notes, []);
    assert.equal(rare.rows.length, 1);
  });

  it("logged no console errors", async () => {
    assert.deepEqual(await consoleErrors(app), []);
  });

  it("shows both files done again after a restart, before anything else reloads them", async () => {
    await app.stop();
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers } });
    await enterWorkstationOffline(app);
    await selectMatter(app, "Rao v. State");
    await openFiles(app);
    await until(
      app,
      `const rows = [...document.querySelectorAll(".ws-file-tree [role=treeitem]:not([aria-expanded]) .ws-tree-status")];
       return rows.length === 2 && rows.every((s) => s.textContent === "Done");`,
      [],
      "both files shown done after the restart",
      20000,
    );
  });
});
