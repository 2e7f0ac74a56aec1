// The recovery key carries a workspace to another machine: workspace A sets its backup schedule and
// exports its key to a file picked in the save dialog; a second launch, whose fresh default workspace holds
// A's database but no key, picks the file in the open dialog and imports it, and then opens the database
// with A's schedule. The key lives in the real Secret Service that the test command runs beside the app.
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readFileSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

const passphrase = "a passphrase of some length";

function nativeFailure(message) {
  return { ok: false, error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message } } };
}

async function launch(name, dialogAnswer) {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), `tessaron-e2e-recovery-${name}-`)));
  const app = await startApp({
    home,
    env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWER: dialogAnswer },
  });
  const approved = await app.invoke("get_default_workspace", {});
  assert.equal(approved.ok, true, JSON.stringify(approved));
  return { app, workspace: approved.value };
}

describe("recovery key between two launches", () => {
  const outside = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-recovery-file-")));
  const recoveryFile = path.join(outside, "tessaron-workspace.tessaron-recovery");
  let first;
  let second;
  after(async () => {
    await first?.app?.stop();
    await second?.app?.stop();
  });

  it("exports the key of workspace A once, to the path the save dialog picked", async () => {
    first = await launch("a", recoveryFile);
    const { app, workspace } = first;
    assert.deepEqual(await app.invoke("initialize_database", { workspacePath: workspace }), {
      ok: true,
      value: "Database initialized successfully",
    });
    const schedule = await app.invoke("set_backup_schedule", {
      input: { workspacePath: workspace, enabled: true, intervalHours: 7 },
    });
    assert.equal(schedule.ok, true, JSON.stringify(schedule));
    assert.equal(schedule.value.intervalHours, 7);

    const unpicked = path.join(outside, "unpicked.tessaron-recovery");
    assert.deepEqual(
      await app.invoke("export_workspace_recovery_key", { workspacePath: workspace, destinationPath: unpicked, passphrase }),
      nativeFailure("Path was not approved by the native picker"),
    );
    assert.deepEqual(await app.invoke("plugin:dialog|save", { options: { title: "Recovery key" } }), {
      ok: true,
      value: recoveryFile,
    });
    const args = { workspacePath: workspace, destinationPath: recoveryFile, passphrase };
    assert.deepEqual(await app.invoke("export_workspace_recovery_key", args), { ok: true, value: null });
    const written = readFileSync(recoveryFile, "utf8");
    assert.equal(JSON.parse(written).type, "tessaron-workspace-recovery-key");
    assert.deepEqual(
      await app.invoke("export_workspace_recovery_key", args),
      nativeFailure("Unable to create recovery-key file without overwriting existing data: File exists (os error 17)"),
    );
    assert.equal(readFileSync(recoveryFile, "utf8"), written);
    await app.stop();
    first.database = path.join(workspace, "ombra_matter.db");
    first.app = undefined;
  });

  it("imports it into a second launch that holds A's database, and the database opens with A's schedule", async () => {
    second = await launch("b", recoveryFile);
    const { app, workspace } = second;
    copyFileSync(first.database, path.join(workspace, "ombra_matter.db"));

    const unpicked = await app.invoke("import_workspace_recovery_key", {
      workspacePath: workspace,
      recoveryPath: recoveryFile,
      passphrase,
    });
    assert.deepEqual(unpicked, nativeFailure("Path was not approved by the native picker"));
    assert.deepEqual(await app.invoke("plugin:dialog|open", { options: { title: "Recovery key" } }), {
      ok: true,
      value: recoveryFile,
    });
    assert.deepEqual(
      await app.invoke("import_workspace_recovery_key", {
        workspacePath: workspace,
        recoveryPath: recoveryFile,
        passphrase: "not the passphrase at all",
      }),
      nativeFailure("Recovery passphrase is incorrect or the file was modified"),
    );
    assert.deepEqual(await app.invoke("get_workspace_encryption_status", { workspacePath: workspace }), {
      ok: true,
      value: { encrypted: true, keyAvailable: false, unlockable: false, recoveryRequired: true },
    });
    assert.deepEqual(
      await app.invoke("import_workspace_recovery_key", { workspacePath: workspace, recoveryPath: recoveryFile, passphrase }),
      { ok: true, value: null },
    );
    const schedule = await app.invoke("get_backup_schedule", { workspacePath: workspace });
    assert.equal(schedule.ok, true, JSON.stringify(schedule));
    assert.equal(schedule.value.intervalHours, 7);
    assert.equal(schedule.value.enabled, true);
    // The app answers on.
    assert.deepEqual(await app.invoke("get_default_workspace", {}), { ok: true, value: workspace });
  });
});
