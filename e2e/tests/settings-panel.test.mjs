// The settings drawer in the real window, on the default workspace's SQLCipher database with its key in the
// Secret Service: the integrity check reads "Healthy"; a backup's file exists; a recovery key exported through the
// drawer (pass phrase typed twice, file from the save dialog) is accepted by the host's import; Daily then Disable
// reach the stored schedule; a profile setting typed in the drawer is there again after a restart.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { bodyHas, fill, press, until } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { answerPassphrasePrompt, DRAWER, openSettings, toastIs } from "../lib/views.mjs";

const passphrase = "a passphrase of some length";

describe("settings panel in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-settings-")));
  const outside = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-settings-key-")));
  const recoveryFile = path.join(outside, "tessaron-workspace.tessaron-recovery");
  const env = { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWER: recoveryFile };
  let app;
  let workspace;
  after(async () => {
    await app?.stop();
  });

  it("reads the database as healthy and writes a backup file", async () => {
    app = await startApp({ home, env });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
    await enterWorkstationOffline(app);
    await bodyHas(app, "No Case Files Loaded");
    await openSettings(app);
    await press(app, "Diagnostics", DRAWER);
    await press(app, "Run Database Integrity Check", DRAWER);
    const report = await until(app, `return document.querySelector("[data-testid=integrity-report]")?.textContent`, [], "the integrity report", 30000);
    assert.match(report, /^HealthyQuick check: okForeign-key violations: 0$/);
    await press(app, "Create Local Database Backup", DRAWER);
    const toast = await until(app, `const t = document.querySelector(".ws-toast")?.textContent ?? ""; return t.startsWith("Backup created at ") && t`, [], "the backup toast", 30000);
    const backupPath = toast.slice("Backup created at ".length).trim();
    assert.ok(existsSync(backupPath), backupPath);
  });

  it("exports the recovery key with a passphrase typed twice, and the host's import takes it", async () => {
    await press(app, "Local Security", DRAWER);
    await bodyHas(app, "SQLCipher database is encrypted and unlockable.");
    await press(app, "Export Encrypted Recovery Key", DRAWER);
    await answerPassphrasePrompt(app, passphrase, 2);
    await toastIs(app, "Encrypted recovery key exported");
    assert.equal(JSON.parse(readFileSync(recoveryFile, "utf8")).type, "tessaron-workspace-recovery-key");

    assert.deepEqual(await app.invoke("plugin:dialog|open", { options: { title: "Recovery key" } }), { ok: true, value: recoveryFile });
    assert.deepEqual(
      await app.invoke("import_workspace_recovery_key", { workspacePath: workspace, recoveryPath: recoveryFile, passphrase }),
      { ok: true, value: null },
    );
  });

  it("schedules daily backups, then disables them", async () => {
    await press(app, "Daily", DRAWER);
    await bodyHas(app, "Every 24 hours. Next: ");
    await toastIs(app, "Encrypted backup schedule enabled");
    await press(app, "Disable", DRAWER);
    await bodyHas(app, "Scheduled backups are disabled.");
    const schedule = await app.invoke("get_backup_schedule", { workspacePath: workspace });
    assert.equal(schedule.ok, true, JSON.stringify(schedule));
    assert.equal(schedule.value.enabled, false);
    assert.equal(schedule.value.intervalHours, 24);
  });

  it("keeps a profile setting over a restart", async () => {
    await press(app, "Profile", DRAWER);
    await fill(app, `${DRAWER} label:nth-of-type(1) input`, "Asha Verma");
    // Closing the drawer sends the pending edit at once.
    await press(app, "Close workstation settings", DRAWER);
    const deadline = Date.now() + 15000;
    let items = [];
    while (Date.now() < deadline) {
      const answer = await app.invoke("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { type: "settingList" } } });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      items = answer.value.items;
      if (items.some((item) => item.key === "lawyerName")) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(items.find((item) => item.key === "lawyerName"), { key: "lawyerName", value: "Asha Verma" });
    await app.stop();
    app = await startApp({ home, env });
    await enterWorkstationOffline(app);
    await openSettings(app);
    await until(app, `return document.querySelector("${DRAWER} label:nth-of-type(1) input")?.value === "Asha Verma"`, [], "the stored name", 20000);
  });
});
