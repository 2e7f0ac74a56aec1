import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

describe("workspace file commands over the bridge", () => {
  let app;
  let workspace;
  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-home-")));
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
    mkdirSync(path.join(workspace, "notes"));
    mkdirSync(path.join(workspace, "node_modules", "pkg"), { recursive: true });
    writeFileSync(path.join(workspace, "notes", "brief.md"), "# Brief");
    writeFileSync(path.join(workspace, "ledger.csv"), "a,b");
    writeFileSync(path.join(workspace, "node_modules", "pkg", "readme.txt"), "ignored");
    writeFileSync(path.join(workspace, "tool.exe"), "ignored");
  });
  after(async () => {
    await app?.stop();
  });

  it("scans the approved folder, one page and whole", async () => {
    const page = await app.invoke("scan_directory_paginated", { path: workspace, cursor: 0, pageSize: 2000 });
    assert.equal(page.ok, true, JSON.stringify(page));
    assert.equal(page.value.root, workspace);
    assert.deepEqual(page.value.entries.map((e) => e.path).sort(), [
      path.join(workspace, "ledger.csv"),
      path.join(workspace, "notes"),
      path.join(workspace, "notes", "brief.md"),
    ]);
    assert.deepEqual(
      [page.value.total_files, page.value.total_dirs, page.value.total_size, page.value.next_cursor, page.value.has_more],
      [2, 1, 10, null, false],
    );
    const whole = await app.invoke("scan_directory", { path: workspace });
    assert.equal(whole.value.entries.length, 3);
    assert.equal(whole.value.truncated, false);
    assert.deepEqual(await app.invoke("scan_directory", { path: path.dirname(workspace) }), {
      ok: false,
      error: "Path is outside the active workspace",
    });
  });

  it("lists text excerpts of the approved folder", async () => {
    const reply = await app.invoke("list_workspace_text_excerpts", { workspacePath: workspace });
    assert.equal(reply.ok, true, JSON.stringify(reply));
    const brief = reply.value.find((e) => e.relativePath === "notes/brief.md");
    assert.deepEqual(brief, {
      id: "workspace:notes/brief.md",
      title: "brief.md",
      relativePath: "notes/brief.md",
      text: "# Brief",
      truncated: false,
      sourceHash: `sha256:${createHash("sha256").update("# Brief").digest("hex")}`,
    });
    assert.equal(reply.value.length, 2);
  });

  it("refuses an export to a place the save dialog did not grant", async () => {
    const target = path.join(workspace, "export.txt");
    assert.deepEqual(await app.invoke("write_selected_export", { path: target, contents: "aGk=" }), {
      ok: false,
      error: "Export path was not approved by the native save dialog",
    });
    assert.equal(existsSync(target), false);
    const bad = await app.invoke("write_selected_export", { path: target, contents: [104, 105] });
    assert.deepEqual(bad, {
      ok: false,
      error: "invalid args `contents` for command `write_selected_export`: invalid type: sequence, expected base64 text",
    });
  });
});
