// The billing panel's "Export CSV" in the real window: the page offers the CSV as a download, the save dialog
// (answered by the test build's dialog stand-in) picks the path, and the file there holds exactly the CSV the
// panel made (quotes doubled, a cell that a spreadsheet would run as a formula led by "'"), replacing an older
// file whole and leaving nothing else in the folder; the notice names the saved file, a cancelled dialog
// writes nothing, and the navigation guard still keeps the window on its own pages. The notice is
// photographed in both themes (build/screenshots/).
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { answerDialogs, enterWithMatters, shot } from "../lib/documents-ui.mjs";
import { consoleErrors, fill, press, recordConsoleErrors, until } from "../lib/page.mjs";
import { inBothThemes, setView, toastIs } from "../lib/views.mjs";

describe("the billing CSV download", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-csv-")));
  const out = path.join(home, "exports");
  const answers = path.join(home, "dialog-answers.txt");
  const target = path.join(out, "Rao fees.csv");
  let app;
  let workspace;

  before(async () => {
    mkdirSync(out);
    answerDialogs(answers);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers } });
    await recordConsoleErrors(app);
    workspace = await enterWithMatters(app, [["m-1", "Rao v. State"]]);
    await setView(app, "billing");
    for (const [description, quantity, rate] of [['Drafting the "urgent" plaint', "1.5", "2000"], ['=HYPERLINK("http://x")', "1", "500"]]) {
      await fill(app, 'form[aria-label="Add billing entry"] input[placeholder="Conference, drafting or filing fee"]', description);
      await fill(app, 'form[aria-label="Add billing entry"] input[step="0.01"][min="0.01"]', quantity);
      await fill(app, 'form[aria-label="Add billing entry"] input[step="0.01"][min="0"]', rate);
      await press(app, "Add entry");
      await until(app, `return [...document.querySelectorAll('[aria-label="Billing entries"] .bl-entry-title')].some((e) => e.textContent === arguments[0])`, [description], `the entry ${description}`);
    }
  });
  after(async () => {
    await app?.stop();
  });

  it("writes the CSV where the save dialog says, byte for byte, over an older file", async () => {
    writeFileSync(target, "an older export\n");
    answerDialogs(answers, target);
    await press(app, "Export CSV");
    await toastIs(app, "Saved Rao fees.csv");
    const listed = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { type: "billingEntryList", matterId: "m-1" } } });
    assert.equal(listed.ok, true, JSON.stringify(listed));
    const shown = await app.session.executeScript(`return [...document.querySelectorAll('[aria-label="Billing entries"] .bl-entry-title')].map((e) => e.textContent)`, []);
    const byDescription = new Map(listed.value.items.map((e) => [e.description, e]));
    const rows = shown.map((description) => {
      const e = byDescription.get(description);
      return [e.entryDate, description.startsWith("=") ? `'${description}` : description, e.entryType, e.quantity, e.rate, e.totalAmount, e.status];
    });
    const expected = [["Date", "Description", "Type", "Quantity", "Rate", "Amount", "Status"], ...rows]
      .map((row) => row.map((cell) => `"${String(cell).replace(/"/g, '""')}"`).join(","))
      .join("\r\n");
    assert.equal(readFileSync(target, "utf8"), expected);
    assert.ok(expected.includes('"Drafting the ""urgent"" plaint"') && expected.includes(`"'=HYPERLINK(""http://x"")"`), expected);
    assert.deepEqual(readdirSync(out), ["Rao fees.csv"]);
    await inBothThemes(app, (theme) => shot(app, `billing-export-notice-${theme}.png`));
  });

  it("writes nothing when the dialog is cancelled, and still refuses navigation away from the page", async () => {
    await until(app, `return !document.querySelector(".ws-toast")`, [], "the notice to go", 15000);
    const before = readFileSync(target, "utf8");
    answerDialogs(answers, "");
    await press(app, "Export CSV");
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await app.session.executeScript(`return document.querySelector(".ws-toast")?.textContent ?? null`, []), null);
    assert.equal(readFileSync(target, "utf8"), before);
    assert.deepEqual(readdirSync(out), ["Rao fees.csv"]);
    await app.session.executeScript(`window.location.href = "http://127.0.0.1:9/elsewhere"`, []);
    await new Promise((r) => setTimeout(r, 500));
    assert.match(await app.session.executeScript(`return window.location.href`, []), /^app:\/\/localhost\//);
  });

  it("logged no console errors", async () => {
    assert.deepEqual(await consoleErrors(app), []);
  });
});
