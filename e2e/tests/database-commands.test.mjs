// The database commands over the bridge on the default workspace, with the key kept in the real Secret
// Service that the test command runs beside the application.
import assert from "node:assert/strict";
import { mkdtempSync, openSync, readFileSync, readSync, closeSync, realpathSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

const plaintextHeader = Buffer.from("SQLite format 3\0", "latin1");

function firstBytes(file, count) {
  const fd = openSync(file, "r");
  try {
    const buffer = Buffer.alloc(count);
    const read = readSync(fd, buffer, 0, count, 0);
    return buffer.subarray(0, read);
  } finally {
    closeSync(fd);
  }
}

// Waits until the ended application no longer answers on its single-instance socket, so that the next
// launch becomes the instance instead of handing over to the old one.
async function waitForInstanceToEnd(dataHome) {
  const socket = path.join(dataHome, "com.ombra.ai.pro", "instance.sock");
  for (let attempt = 0; attempt < 100; attempt++) {
    const answered = await new Promise((resolve) => {
      const client = net.connect(socket);
      client.on("connect", () => (client.destroy(), resolve(true)));
      client.on("error", () => resolve(false));
    });
    if (!answered) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the first application instance did not end");
}

describe("database commands over the bridge", () => {
  let home;
  let dataHome;
  let app;
  let workspace;
  before(async () => {
    home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-database-")));
    dataHome = path.join(home, "data");
    app = await startApp({ home, env: { XDG_DATA_HOME: dataHome } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
  });
  after(async () => {
    await app?.stop();
  });

  it("reports a workspace without a database before it is opened", async () => {
    const status = await app.invoke("get_workspace_encryption_status", { workspacePath: workspace });
    assert.deepEqual(status, {
      ok: true,
      value: { encrypted: false, keyAvailable: false, unlockable: false, recoveryRequired: false },
    });
  });

  it("creates, encrypts and migrates the database and reports it healthy", async () => {
    assert.deepEqual(await app.invoke("initialize_database", { workspacePath: workspace }), {
      ok: true,
      value: "Database initialized successfully",
    });
    const database = path.join(workspace, "ombra_matter.db");
    assert.notDeepEqual(firstBytes(database, 16), plaintextHeader);
    assert.equal(firstBytes(database, 16).length, 16);

    const report = await app.invoke("check_database_integrity", { workspacePath: workspace });
    assert.equal(report.ok, true, JSON.stringify(report));
    const { healthy, quickCheck, foreignKeyViolations, migrationCount, latestMigration, tableCount } = report.value;
    assert.deepEqual({ healthy, quickCheck, foreignKeyViolations }, { healthy: true, quickCheck: "ok", foreignKeyViolations: [] });
    assert.deepEqual({ migrationCount, latestMigration }, { migrationCount: 26, latestMigration: 26 });
    assert.ok(tableCount > 20, JSON.stringify(report.value));

    assert.deepEqual(await app.invoke("get_workspace_encryption_status", { workspacePath: workspace }), {
      ok: true,
      value: { encrypted: true, keyAvailable: true, unlockable: true, recoveryRequired: false },
    });
  });

  it("refuses a folder the window was not given, each command in its own error form", async () => {
    const elsewhere = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-elsewhere-")));
    const refusal = "Workspace access has not been approved for this application session";
    for (const name of ["initialize_database", "check_database_integrity"]) {
      assert.deepEqual(await app.invoke(name, { workspacePath: elsewhere }), { ok: false, error: refusal });
    }
    assert.deepEqual(await app.invoke("get_workspace_encryption_status", { workspacePath: elsewhere }), {
      ok: false,
      error: { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: refusal } },
    });
    const missing = await app.invoke("initialize_database", {});
    assert.equal(missing.ok, false);
    assert.match(missing.error, /^invalid args `workspacePath` for command `initialize_database`: /);
  });

  it("opens the same workspace with the same stored key after a restart", async () => {
    const manifestPath = path.join(workspace, ".ombra-workspace.json");
    const manifest = readFileSync(manifestPath, "utf8");
    const before = await app.invoke("check_database_integrity", { workspacePath: workspace });
    await app.stop();
    app = undefined;
    await waitForInstanceToEnd(dataHome);

    app = await startApp({ home, env: { XDG_DATA_HOME: dataHome } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.deepEqual(approved, { ok: true, value: workspace });
    // The key comes from the Secret Service: it opens the file the first run encrypted.
    assert.deepEqual(await app.invoke("get_workspace_encryption_status", { workspacePath: workspace }), {
      ok: true,
      value: { encrypted: true, keyAvailable: true, unlockable: true, recoveryRequired: false },
    });
    assert.deepEqual(await app.invoke("initialize_database", { workspacePath: workspace }), {
      ok: true,
      value: "Database initialized successfully",
    });
    assert.equal(readFileSync(manifestPath, "utf8"), manifest, "the identity stays the same");
    assert.deepEqual(await app.invoke("check_database_integrity", { workspacePath: workspace }), before);
  });
});
