// The matter-intelligence view in the real window, worked offline by the keyboard: Ctrl+Shift+I shows it; with no
// matter it asks for one; with a matter but nobody signed in it fails closed with the reason, and nothing of it
// reaches the cloud; the window keeps answering, and the page logs no error. The fail-closed screen is
// photographed in both themes (build/screenshots/).
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { shot } from "../lib/documents-ui.mjs";
import { bodyHas, consoleErrors, pressKeys, recordConsoleErrors, until } from "../lib/page.mjs";
import { createMatterByWizard, enterDefaultWorkspace, inBothThemes, setView } from "../lib/views.mjs";

const viewText = (app) => app.session.executeScript(`return document.querySelector('section.mi-view')?.innerText ?? null`, []);

describe("the matter-intelligence view", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-intelligence-")));
  let app;

  before(async () => {
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    await recordConsoleErrors(app);
    await enterDefaultWorkspace(app);
  });
  after(async () => {
    await app?.stop();
  });

  it("opens on Ctrl+Shift+I and asks for a matter while none is active", async () => {
    await pressKeys(app, "Control", "Shift", "I");
    await until(app, `return !!document.querySelector("section.mi-view")`, [], "the matter-intelligence view");
    const text = await viewText(app);
    assert.match(text, /Select a matter/);
    assert.match(text, /Matter Intelligence is always bound to one active matter\./);
  });

  it("fails closed with the reason when nobody is signed in, and the window keeps answering", async () => {
    await setView(app, "overview");
    await createMatterByWizard(app, "Land dispute");
    await pressKeys(app, "Control", "Shift", "I");
    await bodyHas(app, "Matter Intelligence unavailable");
    const text = await viewText(app);
    assert.match(text, /Fail closed/i);
    assert.match(text, /Sign in to acquire a Runtime credential\./);
    assert.doesNotMatch(text, /Review selection and acquire signed authorization/);
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-fail-closed-${theme}.png`));
    const answer = await app.invoke("get_default_workspace", {});
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(await consoleErrors(app), []);
  });
});
