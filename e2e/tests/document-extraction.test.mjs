// Text extraction through the real window: a 200-page PDF, a DOCX, a PDF whose only page is a picture and a PDF
// that opens only with its password (encrypted by qpdf) are imported through the File menu (each picked by the test
// build's dialog answers); the Files list shows the PDF's page progress, then each document done or needing review;
// the overview's review queue says in words that the protected PDF needs its password; the palette finds
// "don't sign" in the DOCX.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { writeDocx, writePdf, textPage } from "../lib/document-files.mjs";
import { answerDialogs, extractionSeen, fileRows, importThroughMenu, openFiles, recordExtraction, selectMatter, shot } from "../lib/documents-ui.mjs";
import { fill, until } from "../lib/page.mjs";
import { createMatter } from "../lib/records.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { setView } from "../lib/views.mjs";

describe("document extraction in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-extraction-")));
  const picked = path.join(home, "picked");
  const answers = path.join(home, "dialog-answers.txt");
  const bundle = path.join(picked, "Hearing bundle.pdf");
  const advice = path.join(picked, "Lease advice.docx");
  const scan = path.join(picked, "Scanned notice.pdf");
  const locked = path.join(picked, "Locked settlement.pdf");
  let app;

  before(async () => {
    mkdirSync(picked);
    writePdf(bundle, Array.from({ length: 200 }, (_, i) => textPage(i + 1)));
    writeDocx(advice, ["Advice on the lease of the Andheri premises.", "Until the survey is done, don't sign the renewal.", "Keep the rent receipts."]);
    writePdf(scan, [{ image: true }]);
    const plain = path.join(home, "settlement.pdf");
    writePdf(plain, [textPage(1)]);
    execFileSync("qpdf", ["--encrypt", "open-sesame", "owner-secret", "256", "--", plain, locked]);
    answerDialogs(answers);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers } });
    const workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    const created = await createMatter(app, workspace, "m-lease", "Mehta lease");
    assert.equal(created.ok, true, JSON.stringify(created));
    await enterWorkstationOffline(app);
    await selectMatter(app, "Mehta lease");
    await openFiles(app);
    await recordExtraction(app);
  });
  after(async () => {
    await app?.stop();
  });

  it("imports the four files and shows the PDF's pages being read, then done or needing review", async () => {
    for (const file of [bundle, advice, scan, locked]) {
      answerDialogs(answers, file);
      assert.equal(await importThroughMenu(app), "Imported 1 document");
    }
    const rows = await until(
      app,
      `const rows = [...document.querySelectorAll(".ws-file-tree [role=treeitem]:not([aria-expanded])")];
       const done = rows.length === 4 && rows.every((r) => ["Done", "Needs review"].includes(r.querySelector(".ws-tree-status")?.textContent));
       return done && rows.length;`,
      [],
      "every document's extraction to end",
      180000,
    );
    assert.equal(rows, 4);
    const byName = Object.fromEntries((await fileRows(app)).map((r) => [r.name, r.status]));
    assert.deepEqual(byName, { "Hearing bundle": "Done", "Lease advice": "Done", "Scanned notice": "Needs review", "Locked settlement": "Needs review" });
    const { seen, progress } = await extractionSeen(app);
    const pages = progress.filter((p) => p.pageCount === 200);
    assert.ok(pages.length >= 2, JSON.stringify(progress));
    assert.equal(pages.at(-1).pagesDone, 200);
    assert.ok(seen.some((text) => /^Extracting page \d+ of 200$/.test(text)), JSON.stringify(seen));
    await shot(app, "document-extraction-files.png");
  });

  it("says in the overview's review queue that the protected PDF needs its password, and the scan why it waits", async () => {
    await setView(app, "overview");
    const said = await until(
      app,
      `const rows = [...document.querySelectorAll(".ov-review")].map((li) => [li.querySelector(".ov-row-name")?.textContent.replace(/\.pdf$/, ""), li.querySelector(".ov-muted")?.textContent]);
       return rows.length === 2 && Object.fromEntries(rows);`,
      [],
      "the two open reviews",
      30000,
    );
    assert.deepEqual(said, {
      "Locked settlement": "The PDF is protected by a password, so its text cannot be read without it. Open it with its password, save a copy without the protection, and import that copy.",
      "Scanned notice": "The PDF holds no text to read; it looks like a scan. Read it yourself, or import a copy with a text layer.",
    });
    await shot(app, "document-extraction-review-queue.png");
  });

  it("finds \"don't sign\" in the DOCX from the palette", async () => {
    await app.session.executeScript(`window.dispatchEvent(new CustomEvent("ombra-open-global-search"))`, []);
    await until(app, `return !!document.querySelector('[role="combobox"]')`, [], "the palette");
    await fill(app, '[role="combobox"]', "don't sign");
    const shown = await until(
      app,
      `const text = document.querySelector(".ws-palette-results")?.textContent ?? "";
       return text.includes("Lease advice") && text;`,
      [],
      "the DOCX among the palette's results",
      30000,
    );
    assert.match(shown, /sign/i);
    await shot(app, "document-extraction-palette.png");
  });
});
