import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

// The folder open in the workstation (its top bar offers Sync only then): the full path that the page keeps as
// the active workspace, or null while none is open.
async function workspaceStatus(app, { settledMs = 0 } = {}) {
  if (settledMs) await new Promise((r) => setTimeout(r, settledMs));
  for (let i = 0; i < 100; i++) {
    const path = await app.session.executeScript(
      `if (!document.querySelector(".ws-topbar")) return undefined;
       const open = document.querySelector('[aria-label="Sync workspace files"], [aria-label="Syncing workspace data"]');
       return open ? localStorage.getItem("ombra_active_workspace_path_v1") : null;`,
      [],
    );
    if (path || settledMs) return path ?? null;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the page never showed the workspace");
}

describe("the desktop bridge in the real application", () => {
  it("opens the default workspace through the bridge wrappers", async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-bridge-")));
    const app = await startApp({ home });
    try {
      await enterWorkstationOffline(app);
      assert.equal(await workspaceStatus(app), path.join(home, "Documents", "Tessaron Workspace"));
    } finally {
      await app.stop();
    }
  });

  it("shows a host failure as a failed result, not an exception", async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-bridge-fail-")));
    writeFileSync(path.join(home, "Documents"), "a file where the Documents folder should be");
    const app = await startApp({ home });
    try {
      await app.session.executeScript(
        "window.__pageErrors = []; window.addEventListener('error', (e) => window.__pageErrors.push(String(e.message))); window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push(String(e.reason))); return true;",
        [],
      );
      await enterWorkstationOffline(app);
      // Without a default folder the workstation opens with no workspace and no message.
      assert.equal(await workspaceStatus(app, { settledMs: 2000 }), null);
      assert.deepEqual(await app.session.executeScript("return window.__pageErrors;", []), []);
    } finally {
      await app.stop();
    }
  });
});
