// A restore through the settings drawer in the real window: a recovery key exported and a backup made, a matter
// added after the backup, then the backup and the key picked by two successive dialogs (the test build's answer
// file), the pass phrase asked once and the question answered; after a restart the backup is the workspace:
// the matter made before it is there, the one made after it is not, and the database reads healthy.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { answerDialogs, shot } from "../lib/documents-ui.mjs";
import { press, until } from "../lib/page.mjs";
import { createMatter } from "../lib/records.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { answerPassphrasePrompt, DRAWER, openSettings, toastIs } from "../lib/views.mjs";

const passphrase = "a passphrase of some length";

describe("restore from a backup in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-restore-")));
  const outside = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-restore-key-")));
  const recoveryFile = path.join(outside, "tessaron-workspace.tessaron-recovery");
  const answers = path.join(outside, "dialog-answers.txt");
  const env = { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers };
  let app;
  let workspace;
  after(async () => {
    await app?.stop();
  });

  const matterNames = async () => {
    const answer = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { type: "matterList" } } });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value.items.map((m) => m.name).sort();
  };

  it("schedules a restore of a backup with the key and pass phrase that two dialogs and a prompt gave", async () => {
    answerDialogs(answers);
    app = await startApp({ home, env });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    assert.equal((await createMatter(app, workspace, "m-kept", "Made before the backup")).ok, true);
    await enterWorkstationOffline(app);
    await openSettings(app);

    answerDialogs(answers, recoveryFile);
    await press(app, "Local Security", DRAWER);
    await press(app, "Export Encrypted Recovery Key", DRAWER);
    await answerPassphrasePrompt(app, passphrase, 2);
    await toastIs(app, "Encrypted recovery key exported", 60000);

    await press(app, "Diagnostics", DRAWER);
    await press(app, "Create Local Database Backup", DRAWER);
    const toast = await until(app, `const t = document.querySelector(".ws-toast")?.textContent ?? ""; return t.startsWith("Backup created at ") && t`, [], "the backup toast", 60000);
    const backupPath = toast.slice("Backup created at ".length).trim();
    assert.ok(existsSync(backupPath), backupPath);
    assert.equal((await createMatter(app, workspace, "m-later", "Made after the backup")).ok, true);

    answerDialogs(answers, backupPath, recoveryFile);
    await press(app, "Verify and Schedule Restore", DRAWER);
    await answerPassphrasePrompt(app, passphrase);
    await until(app, `return document.querySelector(".st-prompt")?.textContent.includes("activate it after the next restart")`, [], "the question");
    await shot(app, "settings-restore-question.png");
    await press(app, "Yes", ".st-prompt");
    await toastIs(app, "Restore verified and scheduled", 60000);
    await shot(app, "settings-restore-scheduled.png");
    assert.deepEqual(await matterNames(), ["Made after the backup", "Made before the backup"]);
  });

  it("has the backup active after a restart", async () => {
    await app.stop();
    app = await startApp({ home, env });
    workspace = (await app.invoke("get_default_workspace", {})).value;
    await enterWorkstationOffline(app);
    assert.deepEqual(await matterNames(), ["Made before the backup"]);
    await openSettings(app);
    await press(app, "Diagnostics", DRAWER);
    await press(app, "Run Database Integrity Check", DRAWER);
    const report = await until(app, `return document.querySelector("[data-testid=integrity-report]")?.textContent`, [], "the integrity report", 60000);
    assert.match(report, /^Healthy/);
    await shot(app, "settings-restore-after-restart.png");
  });
});
