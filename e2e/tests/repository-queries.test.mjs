// The repository's read door over the bridge: an empty workspace's matter list, an unknown matter, a
// version the door does not read, an undecodable envelope and an unapproved path each get their own answer,
// and the application answers on.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";

describe("repository queries over the bridge", () => {
  let app;
  let workspace;
  const query = (envelope, workspacePath = workspace) =>
    app.invoke("execute_repository_query", { workspacePath, envelope });

  before(async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-queries-")));
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    const approved = await app.invoke("get_default_workspace", {});
    assert.equal(approved.ok, true, JSON.stringify(approved));
    workspace = approved.value;
  });
  after(async () => {
    await app?.stop();
  });

  it("refuses another query version before any database exists", async () => {
    const answer = await query({ version: 2, query: { type: "matterList" } });
    assert.equal(answer.ok, false);
    assert.equal(answer.error.code, "VALIDATION_ERROR", JSON.stringify(answer));
  });

  it("lists no matters in a new workspace at revision 0, and an unknown matter is not found", async () => {
    assert.deepEqual(await query({ version: 1, query: { type: "matterList" } }), {
      ok: true,
      value: { items: [], revision: 0 },
    });
    assert.deepEqual(await query([1, ["matterGet", "no-such-matter"]]), {
      ok: false,
      error: { code: "NOT_FOUND", entity: "matter" },
    });
  });

  it("answers an undecodable envelope with the argument text and an unapproved path with the persistence error", async () => {
    const broken = await query({ version: 1, query: { type: "matterGet" } });
    assert.equal(broken.ok, false);
    assert.match(String(broken.error), /^invalid args `envelope` for command `execute_repository_query`: missing field `matterId`/);
    const elsewhere = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-unapproved-")));
    const refused = await query({ version: 1, query: { type: "matterList" } }, elsewhere);
    assert.equal(refused.ok, false);
    assert.equal(refused.error.code, "PERSISTENCE_ERROR", JSON.stringify(refused));
    assert.deepEqual(await query({ version: 1, query: { type: "clientList" } }), { ok: true, value: { items: [], revision: 0 } });
  });
});
