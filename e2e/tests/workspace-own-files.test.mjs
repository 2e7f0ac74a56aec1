// The workspace's own files in the real window: its database and the engine's companions beside it are never
// offered as case files (the scan, the new-matter wizard, the explorer's file tree), and importing one is refused
// with the reason in words; a case file beside them is offered.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { until } from "../lib/page.mjs";
import { chooseMenuItem, enterDefaultWorkspace, inBothThemes } from "../lib/views.mjs";

const REFUSED =
  "This file belongs to the workspace itself (its database or its document store), not to a matter, so it cannot be imported as a case document";

describe("the workspace's own files", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-own-files-")));
  let app;
  after(async () => {
    await app?.stop();
  });

  it("are not offered as case files, and an import of one says why it is refused", async () => {
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    // The case file is there before the workspace is first read.
    const folder = await app.invoke("get_default_workspace", {});
    writeFileSync(path.join(folder.value, "Plaint.txt"), "The plaintiff states as follows.");
    const workspace = await enterDefaultWorkspace(app);
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    assert.ok(existsSync(path.join(workspace, "ombra_matter.db")));

    const page = await app.invoke("scan_directory_paginated", { path: workspace, cursor: 0, pageSize: 2000 });
    assert.equal(page.ok, true, JSON.stringify(page));
    assert.deepEqual(page.value.entries.map((e) => e.name), ["Plaint.txt"]);

    const refused = await app.invoke("import_document", {
      input: { workspacePath: workspace, matterId: "m-none", sourcePath: path.join(workspace, "ombra_matter.db"), expectedRevision: 0 },
    });
    assert.deepEqual(refused, { ok: false, error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: REFUSED } } });

    // The wizard offers the case file alone, with the proposed name selected.
    await chooseMenuItem(app, "File", "New Case Matter");
    const offered = await until(
      app,
      `const list = document.querySelector(".ws-wizard-files");
       return list && list.textContent.includes("Plaint.txt") && [...list.querySelectorAll("label span")].map((s) => s.textContent);`,
      [],
      "the wizard's case files",
    );
    assert.deepEqual(offered, ["Plaint.txt"]);
    const selected = await app.session.executeScript(
      `const input = document.querySelector(".ws-wizard input"); return [document.activeElement === input, input.selectionStart, input.selectionEnd, input.value.length];`,
      [],
    );
    assert.deepEqual(selected.slice(0, 3), [true, 0, selected[3]]);
    await inBothThemes(app, (theme) => app.screenshot(`workspace-own-files-wizard-${theme}.png`));
  });
});
