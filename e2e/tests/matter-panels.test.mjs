// The matter panels in the real window: entries and deadlines added in the chronology view and the deadline
// tracker are listed again after a restart; one workflow template applies to two matters of the workspace;
// each view is photographed with records and empty, in the light and the dark theme.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { bodyHas, fill, press, textsOf, until } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { createMatterByWizard as createMatter, enterDefaultWorkspace, inBothThemes, setView, switchTo } from "../lib/views.mjs";

// Today on this machine's clock, as the window's date field writes it (so the calendar's month holds it).
const soon = (() => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
})();

async function shots(app, name) {
  await inBothThemes(app, (theme) => app.screenshot(`matter-panels-${name}-${theme}.png`));
}

const query = async (app, workspacePath, type, matterId) => {
  const answer = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type, matterId } } });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
};

describe("matter panels in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-panels-")));
  const env = { XDG_DATA_HOME: path.join(home, "data") };
  let app;
  let workspacePath;
  after(async () => {
    await app?.stop();
  });

  it("adds an entry and a deadline in the views and applies one template to two matters", async () => {
    app = await startApp({ home, env });
    workspacePath = await enterDefaultWorkspace(app);
    await createMatter(app, "Sharma v State");
    await createMatter(app, "Mehta Textiles");

    // Mehta has nothing yet: each view's empty state.
    await bodyHas(app, "Select Case Workflow");
    await shots(app, "overview-empty");
    await setView(app, "evidence");
    await bodyHas(app, "No timeline events yet");
    await shots(app, "chronology-empty");
    await setView(app, "calendar");
    await bodyHas(app, "No hearings or deadlines scheduled");
    await shots(app, "calendar-empty");

    // One template on both matters.
    await setView(app, "overview");
    await press(app, "Select workflow template: Criminal Defense (Bail & Trial)");
    await bodyHas(app, "0/6 Tasks (0%)");
    await switchTo(app, "Sharma v State");
    await bodyHas(app, "Select Case Workflow");
    await press(app, "Select workflow template: Criminal Defense (Bail & Trial)");
    await bodyHas(app, "0/6 Tasks (0%)");
    await press(app, "Toggle checklist status for: Analyze FIR for statutory loopholes");
    await until(app, `return !!document.querySelector(".ov-status--in-progress")`, [], "the first task in progress");

    // An entry in the chronology view and a deadline in the tracker.
    await setView(app, "evidence");
    await press(app, "+ Add Date");
    await fill(app, 'form[aria-label="Add timeline event"] input[type=date]', "2026-11-02");
    await fill(app, 'form[aria-label="Add timeline event"] textarea', "FIR registered at Saket police station");
    await fill(app, 'form[aria-label="Add timeline event"] input:not([type])', "FIR pg. 1");
    await press(app, "Add to Timeline");
    await bodyHas(app, "Date added to timeline");
    assert.deepEqual(await textsOf(app, '[aria-label="Timeline events"] .tl-event'), ["FIR registered at Saket police station"]);
    await shots(app, "chronology-data");

    await setView(app, "calendar");
    await press(app, "+ Add Deadline");
    await fill(app, 'form[aria-label="Add deadline"] input:not([type])', "Bail hearing before the Sessions Court");
    await fill(app, 'form[aria-label="Add deadline"] input[type=date]', soon);
    await fill(app, 'form[aria-label="Add deadline"] select', "filing");
    await press(app, "Add Deadline", 'form[aria-label="Add deadline"]');
    await bodyHas(app, "Deadline added");
    assert.deepEqual(await textsOf(app, '[aria-label="Deadlines"] .tl-days'), ["TODAY"]);
    await press(app, "Calendar");
    await until(app, `return !!document.querySelector(".tl-calendar-cell--deadline")`, [], "the deadline in the calendar");
    await shots(app, "calendar-data");

    await setView(app, "overview");
    await bodyHas(app, "Matter Health Audit Log");
    await shots(app, "overview-data");
    await new Promise((r) => setTimeout(r, 300));
    await app.stop();
    app = undefined;
  });

  it("lists the entry, the deadline and both workflows after a restart", async () => {
    app = await startApp({ home, env });
    await enterWorkstationOffline(app);
    await switchTo(app, "Sharma v State");
    await until(app, `return document.querySelector(".ov-workflow-name")?.textContent === "Criminal Defense (Bail & Trial)" && !!document.querySelector(".ov-status--in-progress")`, [], "the workflow with its first task in progress");
    await setView(app, "evidence");
    await until(app, `return document.querySelector('[aria-label="Timeline events"]')?.textContent.includes("FIR registered at Saket police station")`, [], "the entry in the chronology view");
    assert.deepEqual(await textsOf(app, '[aria-label="Timeline events"] .tl-date'), ["02 Nov 2026"]);
    await setView(app, "calendar");
    await until(app, `return document.querySelector('[aria-label="Deadlines"]')?.textContent.includes("Bail hearing before the Sessions Court")`, [], "the deadline in the tracker");
    assert.deepEqual(await textsOf(app, '[aria-label="Deadlines"] .tl-badge'), ["filing"]);

    const matters = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type: "matterList" } } });
    assert.equal(matters.ok, true, JSON.stringify(matters));
    const ids = Object.fromEntries(matters.value.items.map((m) => [m.name, m.id]));
    for (const name of ["Sharma v State", "Mehta Textiles"]) {
      const tasks = await query(app, workspacePath, "taskList", ids[name]);
      assert.deepEqual(tasks.items.map((t) => t.id), [1, 2, 3, 4, 5, 6].map((n) => `crim-${n}:${ids[name]}`));
    }
    const sharmaTasks = await query(app, workspacePath, "taskList", ids["Sharma v State"]);
    assert.equal(sharmaTasks.items[0].status, "in-progress");
  });
});
