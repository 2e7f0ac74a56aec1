// The fake desktop host for the tests. It lives in host-api/, the one folder that touches window.webkit.
export { installFakeHost, removeFakeHost, emitHostEvent, type HostCall } from "../host-api/fake-host";

// A fake workspace repository behind the fake host: it keeps matters, documents and settings in memory and
// enforces the revisions as the host does (one per matter, one for the workspace, compare-and-set from the
// expected value). Answers wait `delayMs` so that tests can overlap calls.
import type { HostCall as Call } from "../host-api/fake-host";

interface FakeMatter {
  id: string;
  name: string;
  clientName: string;
  category: string;
  status: string;
  [member: string]: unknown;
}

export interface FakeRepository {
  answer(call: Call): Promise<unknown>;
  workspaceId: string;
  revisions: Map<string, number>;
  matters: FakeMatter[];
  documents: { id: string; matterId: string; name: string; sourcePath: string; currentVersionId: string }[];
  settings: Map<string, string>;
  /** Received envelopes, in order of arrival. */
  commands: { workspacePath: string; envelope: Record<string, unknown> }[];
  /** Answers a command (by payload type or host command name) with this rejection once. */
  failNext(name: string, rejection: unknown): void;
  /** Moves a scope's revision on, as another window would. */
  bump(scopeKey: string): void;
  /** Other host commands: the answer function for anything that is not the repository's. */
  others: Record<string, (args: Record<string, unknown>) => unknown>;
}

const SETTING_KEYS = ["theme", "lawyerName", "barEnrollment", "defaultJurisdiction"];

export function createFakeRepository(options: { delayMs?: number; workspaceId?: string } = {}): FakeRepository {
  const delay = () => new Promise((resolve) => setTimeout(resolve, options.delayMs ?? 1));
  const workspaceId = options.workspaceId ?? "ws-uuid-1";
  const failures = new Map<string, unknown>();
  let counter = 0;
  const repo: FakeRepository = {
    workspaceId,
    revisions: new Map([["workspace", 0]]),
    matters: [],
    documents: [],
    settings: new Map(),
    commands: [],
    others: {},
    failNext(name, rejection) {
      failures.set(name, rejection);
    },
    bump(scopeKey) {
      repo.revisions.set(scopeKey, (repo.revisions.get(scopeKey) ?? 0) + 1);
    },
    async answer({ cmd, args }) {
      await delay();
      const a = (args ?? {}) as Record<string, unknown>;
      if (failures.has(cmd)) {
        const rejection = failures.get(cmd);
        failures.delete(cmd);
        throw rejection;
      }
      if (cmd === "execute_repository_command") return command(a);
      if (cmd === "execute_repository_query") return query(a);
      if (cmd === "import_document") return importDocument(a.input as Record<string, unknown>);
      if (cmd === "initialize_database") return "Database initialized successfully";
      const other = repo.others[cmd];
      if (other) return other(a);
      throw `Command ${cmd} not found`;
    },
  };

  const matterKey = (id: string) => `matter:${id}`;
  const revisionOf = (key: string) => repo.revisions.get(key) ?? 0;

  function advance(key: string, expected: number): number {
    const current = repo.revisions.get(key);
    if (current === undefined) throw { code: "NOT_FOUND", entity: "scope" };
    if (current !== expected) throw { code: "REVISION_CONFLICT", current_revision: current };
    repo.revisions.set(key, expected + 1);
    return expected + 1;
  }

  function command(a: Record<string, unknown>) {
    const envelope = a.envelope as Record<string, any>;
    repo.commands.push({ workspacePath: a.workspacePath as string, envelope });
    const payload = envelope.payload as Record<string, any>;
    if (failures.has(payload.type)) {
      const rejection = failures.get(payload.type);
      failures.delete(payload.type);
      throw rejection;
    }
    const scope = envelope.scope as { scopeType: string; scopeId: string };
    const entityId = envelope.entity?.entityId;
    const reply = (revision: number, eventType: string, data: unknown) => ({
      commandId: envelope.commandId,
      revision,
      event: { eventId: `event:${++counter}`, eventVersion: 1, eventType, entityType: envelope.entity.entityType, entityId },
      data,
    });
    if (payload.type === "matterCreate" || payload.type === "settingSet") {
      if (scope.scopeType !== "workspace" || scope.scopeId !== workspaceId) throw { code: "NOT_FOUND", entity: "scope" };
    }
    switch (payload.type) {
      case "matterCreate": {
        if (entityId !== payload.id) throw { code: "VALIDATION_ERROR", message: "matter create envelope does not match its payload" };
        if (!String(payload.name ?? "").trim()) throw { code: "VALIDATION_ERROR", message: "name is invalid" };
        if (repo.revisions.has(matterKey(payload.id))) throw { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" };
        const revision = advance("workspace", envelope.expectedRevision);
        const now = new Date(Date.now() + counter).toISOString();
        repo.matters.unshift({
          clientId: null, court: "", caseNumber: "", outcome: "None", opposingCounsel: "", judgeNotes: "",
          clientName: "", category: "", status: "Active",
          ...payload, type: undefined, createdAt: now, updatedAt: now,
        } as unknown as FakeMatter);
        repo.revisions.set(matterKey(payload.id), 0);
        return reply(revision, "matter.created", { id: payload.id, documents: [] });
      }
      case "matterUpdate": {
        if (scope.scopeType !== "matter" || scope.scopeId !== payload.id || entityId !== payload.id) {
          throw { code: "VALIDATION_ERROR", message: "command envelope does not match its payload" };
        }
        const revision = advance(matterKey(payload.id), envelope.expectedRevision);
        const matter = repo.matters.find((m) => m.id === payload.id);
        if (!matter) throw { code: "NOT_FOUND", entity: "matter" };
        Object.assign(matter, payload, { type: undefined });
        return reply(revision, "matter.updated", { id: payload.id });
      }
      case "settingSet": {
        if (entityId !== payload.key) throw { code: "VALIDATION_ERROR", message: "command envelope does not match its payload" };
        if (!SETTING_KEYS.includes(payload.key)) throw { code: "VALIDATION_ERROR", message: "setting key is not allowed" };
        if (new TextEncoder().encode(payload.value).length > 10_000) throw { code: "VALIDATION_ERROR", message: "value is too large" };
        const revision = advance("workspace", envelope.expectedRevision);
        repo.settings.set(payload.key, payload.value);
        return reply(revision, "setting.set", { key: payload.key });
      }
      default:
        throw `invalid args \`envelope\` for command \`execute_repository_command\`: unknown variant \`${payload.type}\``;
    }
  }

  function matterItem(m: FakeMatter) {
    const { type: _type, ...rest } = m as Record<string, unknown>;
    return { ...rest, workspaceId, revision: revisionOf(matterKey(m.id)) };
  }

  function query(a: Record<string, unknown>) {
    const envelope = a.envelope as { version: number; query: Record<string, any> };
    if (envelope.version !== 1) throw { code: "VALIDATION_ERROR", message: "query version must be 1" };
    const q = envelope.query;
    switch (q.type) {
      case "workspaceIdentity":
        return { revision: revisionOf("workspace"), data: { id: workspaceId } };
      case "matterList":
        return { revision: revisionOf("workspace"), items: repo.matters.map(matterItem) };
      case "matterGet": {
        const matter = repo.matters.find((m) => m.id === q.matterId);
        if (!matter) throw { code: "NOT_FOUND", entity: "matter" };
        return { revision: revisionOf(matterKey(matter.id)), data: matterItem(matter) };
      }
      case "documentList":
        return {
          revision: revisionOf(matterKey(q.matterId)),
          items: repo.documents
            .filter((d) => d.matterId === q.matterId)
            .map((d) => ({ id: d.id, matterId: d.matterId, currentVersionId: d.currentVersionId, name: d.name, kind: "source", createdAt: "2026-01-01 00:00:00", fingerprint: null })),
        };
      case "settingList":
        return {
          revision: revisionOf("workspace"),
          items: [...repo.settings.entries()].sort(([x], [y]) => (x < y ? -1 : 1)).map(([key, value]) => ({ key, value })),
        };
      default:
        throw `invalid args \`envelope\` for command \`execute_repository_query\`: unknown variant \`${q.type}\``;
    }
  }

  function importDocument(input: Record<string, any>) {
    const key = matterKey(input.matterId);
    const current = revisionOf(key);
    if (current !== input.expectedRevision) {
      throw { version: 1, code: "REVISION_CONFLICT", details: { currentRevision: current } };
    }
    const name = String(input.sourcePath).split("/").pop()!;
    const held = repo.documents.find((d) => d.matterId === input.matterId && d.sourcePath === input.sourcePath);
    repo.revisions.set(key, current + 1);
    if (held) {
      return { documentId: held.id, documentVersionId: held.currentVersionId, sourceHash: "h", custodyPath: "c", revision: current + 1, duplicate: true, jobId: null };
    }
    const id = `document:${++counter}`;
    repo.documents.push({ id, matterId: input.matterId, name, sourcePath: input.sourcePath, currentVersionId: `document-version:${counter}` });
    return { documentId: id, documentVersionId: `document-version:${counter}`, sourceHash: "h", custodyPath: "c", revision: current + 1, duplicate: false, jobId: `job:${counter}` };
  }

  return repo;
}
