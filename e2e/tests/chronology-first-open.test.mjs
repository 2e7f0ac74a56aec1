// An entry typed into the chronology right after the first opening of Documents & Evidence of a new matter, key
// by key as a person types, is stored whole: ten fresh matters, each opened from the View menu and typed into at
// once, while the matter's records still load.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { bodyHas, fill, press, typeKeys } from "../lib/page.mjs";
import { chooseMenuItem, createMatterByWizard, enterDefaultWorkspace, inBothThemes, setView } from "../lib/views.mjs";

const EVENT = "Emergency shoring of the boundary wall at 7 Quarry Close";

// One new matter in a window just started, its Documents & Evidence opened for the first time from the View
// menu and typed into at once; answers the events stored for the matter.
async function typeIntoFreshWindow(run) {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), `tessaron-e2e-chronology-fresh-${run}-`)));
  const app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
  try {
    const workspacePath = await enterDefaultWorkspace(app);
    const name = `Fresh Quarry Close ${run}`;
    await createMatterByWizard(app, name);
    await chooseMenuItem(app, "View", "Documents & Evidence");
    await press(app, "+ Add Date");
    const field = await app.session.findElement("css selector", 'form[aria-label="Add timeline event"] textarea');
    await app.session.elementClick(Object.values(field)[0]);
    await typeKeys(app, EVENT);
    await fill(app, 'form[aria-label="Add timeline event"] input[type=date]', "2026-11-02");
    await press(app, "Add to Timeline");
    await bodyHas(app, "Date added to timeline");
    const matters = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type: "matterList" } } });
    const id = matters.value.items.find((m) => m.name === name).id;
    const list = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type: "chronologyList", matterId: id } } });
    return list.value.items.map((e) => e.event);
  } finally {
    await app.stop();
  }
}

describe("the chronology on the first opening of Documents & Evidence", () => {
  it("stores the entry whole in four windows just started", async () => {
    const stored = [];
    for (let run = 1; run <= 4; run += 1) stored.push(await typeIntoFreshWindow(run));
    assert.deepEqual(stored, Array.from({ length: 4 }, () => [EVENT]));
  });

  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-chronology-")));
  let app;
  after(async () => {
    await app?.stop();
  });

  it("stores every entry typed at once whole, on ten fresh matters", async () => {
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    const workspacePath = await enterDefaultWorkspace(app);
    const stored = [];
    for (let run = 1; run <= 10; run += 1) {
      const name = `Quarry Close ${run}`;
      await setView(app, "overview");
      await createMatterByWizard(app, name);
      await chooseMenuItem(app, "View", "Documents & Evidence");
      await press(app, "+ Add Date");
      await fill(app, 'form[aria-label="Add timeline event"] input[type=date]', "2026-11-02");
      await app.session.executeScript(`document.querySelector('form[aria-label="Add timeline event"] textarea').focus()`, []);
      await typeKeys(app, EVENT);
      await press(app, "Add to Timeline");
      await bodyHas(app, "Date added to timeline");
      if (run === 1) await inBothThemes(app, (theme) => app.screenshot(`chronology-first-open-${theme}.png`));

      const matters = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type: "matterList" } } });
      const id = matters.value.items.find((m) => m.name === name).id;
      const list = await app.invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type: "chronologyList", matterId: id } } });
      assert.equal(list.ok, true, JSON.stringify(list));
      stored.push(list.value.items.map((e) => e.event));
    }
    assert.deepEqual(stored, Array.from({ length: 10 }, () => [EVENT]));
  });
});
