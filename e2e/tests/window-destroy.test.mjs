import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

function logText(home) {
  const log = path.join(home, ".local", "share", "com.ombra.ai.pro", "logs", "Tessaron.log");
  return existsSync(log) ? readFileSync(log, "utf8") : "";
}

describe("destroying the main window", () => {
  it("logs the revocation failure when a state lock is broken", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "tessaron-e2e-destroy-"));
    const app = await startApp({ home });
    const workspace = await app.invoke("get_default_workspace", {});
    assert.equal(workspace.ok, true);
    assert.deepEqual(await app.invoke("test_break_state_lock", { map: "registry" }), { ok: true, value: null });
    // A broken registry now refuses the approval check at once.
    assert.deepEqual(await app.invoke("allow_workspace_path", { path: workspace.value }), {
      ok: false,
      error: "Workspace authorization registry is unavailable",
    });
    await app.stop(); // closes the web view, which destroys the window
    let text = "";
    for (let i = 0; i < 50 && !text.includes("Unable to revoke"); i++) {
      await new Promise((r) => setTimeout(r, 100));
      text = logText(home);
    }
    assert.match(
      text,
      /\[warning\] \[app_lib\] Unable to revoke destroyed window state: Workspace authorization registry is unavailable/,
    );
  });
});
