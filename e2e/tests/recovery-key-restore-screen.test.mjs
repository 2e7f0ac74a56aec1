// A new keyring on an encrypted workspace in the real window: the workspace's failed load says in words that
// its key is gone and offers the way back on the same screen; the recovery-key file exported from the workspace
// and its passphrase put the key back, and the workspace opens with its matter.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { bodyHas, fill, press, until } from "../lib/page.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { createMatterByWizard, enterDefaultWorkspace, inBothThemes } from "../lib/views.mjs";

const passphrase = "a passphrase of some length";

async function launch(name, dialogAnswer) {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), `tessaron-e2e-rekey-${name}-`)));
  return startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWER: dialogAnswer } });
}

describe("the recovery-key restore from the failed load", () => {
  const outside = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-rekey-file-")));
  const recoveryFile = path.join(outside, "tessaron-workspace.tessaron-recovery");
  let app;
  after(async () => {
    await app?.stop();
  });

  it("opens the workspace again after the key is restored from its recovery-key file", async () => {
    app = await launch("a", recoveryFile);
    const first = await enterDefaultWorkspace(app);
    await createMatterByWizard(app, "Keyring matter");
    assert.equal((await app.invoke("plugin:dialog|save", { options: { title: "Recovery key" } })).ok, true);
    const exported = await app.invoke("export_workspace_recovery_key", { workspacePath: first, destinationPath: recoveryFile, passphrase });
    assert.deepEqual(exported, { ok: true, value: null });
    await app.stop();

    // Another home: its keyring entry for the workspace is not there.
    app = await launch("b", recoveryFile);
    const second = await app.invoke("get_default_workspace", {});
    for (const suffix of ["", "-wal", "-shm"]) {
      const from = path.join(first, `ombra_matter.db${suffix}`);
      if (existsSync(from)) copyFileSync(from, path.join(second.value, `ombra_matter.db${suffix}`));
    }
    await enterWorkstationOffline(app);
    await until(app, `return !!document.querySelector(".ws-failure .ws-recovery")`, [], "the recovery-key restore on the failed load");
    const said = await app.session.executeScript(`return document.querySelector(".ws-failure").innerText`, []);
    assert.doesNotMatch(said, /RECOVERY_REQUIRED|[A-Z]+_[A-Z_]{3,}/);
    assert.match(said, /Restore it with the recovery-key file/);
    await inBothThemes(app, (theme) => app.screenshot(`recovery-key-restore-screen-${theme}.png`));

    await press(app, "Choose Recovery-Key File...");
    await bodyHas(app, "tessaron-workspace.tessaron-recovery");
    await fill(app, '.ws-recovery input[type="password"]', "not the passphrase at all");
    await press(app, "Restore Workspace Key");
    await bodyHas(app, "Recovery passphrase is incorrect or the file was modified");
    await fill(app, '.ws-recovery input[type="password"]', passphrase);
    await press(app, "Restore Workspace Key");
    await until(app, `return [...document.querySelectorAll(".ws-matter-item")].some((b) => b.textContent.includes("Keyring matter"))`, [], "the workspace's matter");
    assert.equal(await app.session.executeScript(`return !!document.querySelector(".ws-failure")`, []), false);
  });
});
