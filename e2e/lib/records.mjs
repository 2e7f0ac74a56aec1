// Repository records that several end-to-end flows start from.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startApp } from "./app.mjs";

// Starts the application in a throw-away HOME whose default workspace is approved and opened; answers
// { app, workspace, home }.
export async function startWithWorkspace(prefix, { services } = {}) {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), prefix)));
  const app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") }, services });
  const approved = await app.invoke("get_default_workspace", {});
  assert.equal(approved.ok, true, JSON.stringify(approved));
  const opened = await app.invoke("initialize_database", { workspacePath: approved.value });
  assert.equal(opened.ok, true, JSON.stringify(opened));
  return { app, workspace: approved.value, home };
}

// The payload of a matterCreate with only an id and a name.
export function matterCreatePayload(id, name) {
  return {
    type: "matterCreate",
    id,
    name,
    clientId: null,
    clientName: null,
    court: null,
    caseNumber: null,
    category: null,
    status: null,
    outcome: null,
    opposingCounsel: null,
    judgeNotes: null,
  };
}

// Creates the matter in the window's workspace through the repository's write door; answers the reply.
export async function createMatter(app, workspace, id, name) {
  const identity = await app.invoke("execute_repository_query", {
    workspacePath: workspace,
    envelope: { version: 1, query: { type: "workspaceIdentity" } },
  });
  if (!identity.ok) return identity;
  return app.invoke("execute_repository_command", {
    workspacePath: workspace,
    envelope: {
      commandId: `create-${id}`,
      commandVersion: 1,
      actor: { actorType: "local-user" },
      scope: { scopeType: "workspace", scopeId: identity.value.data.id },
      entity: { entityType: "matter", entityId: id },
      expectedRevision: identity.value.revision,
      payload: matterCreatePayload(id, name),
    },
  });
}

// Creates each [id, name] matter as createMatter does; throws at the first one refused.
export async function createMatters(app, workspace, matters) {
  for (const [id, name] of matters) {
    const created = await createMatter(app, workspace, id, name);
    if (!created.ok) throw new Error(`the matter ${id} was not created: ${JSON.stringify(created)}`);
  }
}
