// The window stays responsive while a slow document is extracted: a PDF of 10,000 pages (a small file whose page
// tree repeats shared nodes) is imported through the File menu, and while the Files list shows its pages being
// read, matterList on the same window answers and the extraction is still going on; it ends done.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { sharedPageTreePdf, textPage } from "../lib/document-files.mjs";
import { answerDialogs, fileRows, importThroughMenu, openFiles, selectMatter, shot } from "../lib/documents-ui.mjs";
import { until } from "../lib/page.mjs";
import { createMatter } from "../lib/records.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

describe("a slow extraction in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-slow-extraction-")));
  const picked = path.join(home, "picked");
  const answers = path.join(home, "dialog-answers.txt");
  const bundle = path.join(picked, "Trial bundle.pdf");
  let app;
  let workspace;

  before(async () => {
    mkdirSync(picked);
    writeFileSync(bundle, sharedPageTreePdf(10, 4, textPage(1).lines));
    answerDialogs(answers);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers } });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    const created = await createMatter(app, workspace, "m-trial", "Rao trial");
    assert.equal(created.ok, true, JSON.stringify(created));
    await enterWorkstationOffline(app);
    await selectMatter(app, "Rao trial");
    await openFiles(app);
  });
  after(async () => {
    await app?.stop();
  });

  it("answers matterList while the 10,000 pages are read", async () => {
    answerDialogs(answers, bundle);
    assert.equal(await importThroughMenu(app), "Imported 1 document");
    const reading = await until(
      app,
      `const s = document.querySelector(".ws-file-tree [role=treeitem]:not([aria-expanded]) .ws-tree-status")?.textContent ?? "";
       return /^Extracting page \\d+ of 10000$/.test(s) && s;`,
      [],
      "the bundle's pages being read",
      60000,
    );
    assert.match(reading, /of 10000$/);
    const listed = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { type: "matterList" } } });
    assert.equal(listed.ok, true, JSON.stringify(listed));
    assert.ok(JSON.stringify(listed.value).includes("Rao trial"), JSON.stringify(listed.value));
    const [row] = await fileRows(app);
    assert.match(row.status, /^Extracting page \d+ of 10000$/, "the extraction was still going on when matterList answered");
    await shot(app, "document-extraction-slow-pdf.png");
    await until(
      app,
      `return document.querySelector(".ws-file-tree [role=treeitem]:not([aria-expanded]) .ws-tree-status")?.textContent === "Done";`,
      [],
      "the bundle's extraction to end",
      300000,
    );
  });
});
