// The fake desktop host for the tests. It lives in host-api/, the one folder that touches window.webkit.
export { installFakeHost, removeFakeHost, emitHostEvent, type HostCall } from "../host-api/fake-host";

// A fake workspace repository behind the fake host: it keeps matters, documents and settings in memory and
// enforces the revisions as the host does (one per matter, one for the workspace, compare-and-set from the
// expected value). Answers wait `delayMs` so that tests can overlap calls.
import { artefactCommand } from "./fake-artefact-commands";
import { recordCommand } from "./fake-record-commands";
import { ARTEFACT_MEMBERS, blank, DECODE, invalid, PAYLOAD_MEMBERS, persistence } from "./fake-repository-checks";
import type { FakeMatter, FakeRepository, FakeRepositoryContext, RecordKind, Reply } from "./fake-repository-types";

export type { FakeRepository } from "./fake-repository-types";

const SETTING_KEYS = ["theme", "lawyerName", "barEnrollment", "defaultJurisdiction"];

/** Creates the matter through the fake's write door at the workspace's revision, as a matterCreate of the page. */
export function createFakeMatter(repo: FakeRepository, id: string, workspacePath = "/cases"): Promise<unknown> {
  return repo.answer({
    cmd: "execute_repository_command",
    args: {
      workspacePath,
      envelope: {
        commandId: `c-${id}`, commandVersion: 1, actor: { actorType: "local-user" },
        scope: { scopeType: "workspace", scopeId: repo.workspaceId }, entity: { entityType: "matter", entityId: id },
        expectedRevision: repo.revisions.get("workspace")!, payload: { type: "matterCreate", id, name: `Matter ${id}` },
      },
    },
  });
}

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
    records: { chronology: [], citations: [], deadlines: [], researchNotes: [], tasks: [], graphNodes: [], graphEdges: [], billingEntries: [], invoices: [] },
    clients: [],
    artefacts: { artefacts: [], versions: [], reviews: [] },
    reviews: [],
    jobs: [],
    recovery: { adopted: 0, imports: 0, jobs: 0, skipped: [] },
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
      if (cmd === "list_document_reviews") return listReviews(a.input as Record<string, string>);
      if (cmd === "resolve_document_review") return resolveReview(a.input as Record<string, any>);
      if (cmd === "recover_document_operations") return repo.recovery;
      if (cmd === "prepare_legacy_matter_import" && !repo.others[cmd]) return null;
      if (cmd === "run_next_document_job" && !repo.others[cmd]) return runNextJob();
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
  const context: FakeRepositoryContext = { repo, matterKey, revisionOf, advance, next: () => ++counter };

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
    if (payload.type === "matterCreate" || payload.type === "legacyMatterImport" || payload.type === "settingSet") {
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
      case "legacyMatterImport": {
        // The matter alone: the lists are the host's to check and write.
        if (entityId !== payload.id) throw { code: "VALIDATION_ERROR", message: "matter create envelope does not match its payload" };
        if (repo.revisions.has(matterKey(payload.id))) throw { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" };
        const revision = advance("workspace", envelope.expectedRevision);
        const now = new Date(Date.now() + counter).toISOString();
        const { id, name, clientId, clientName, court, caseNumber, category, status, outcome, opposingCounsel, judgeNotes } = payload;
        repo.matters.unshift({ id, name, clientId, clientName, court, caseNumber, category, status, outcome, opposingCounsel, judgeNotes, createdAt: now, updatedAt: now });
        repo.revisions.set(matterKey(payload.id), 0);
        return reply(revision, "matter.imported", { id: payload.id, documents: [] });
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
      case "clientCreate":
      case "clientUpdate":
      case "clientDelete":
        return clientCommand(envelope, payload, reply);
      default:
        if (payload.type in PAYLOAD_MEMBERS) return recordCommand(context, envelope, payload, reply);
        if (payload.type in ARTEFACT_MEMBERS) return artefactCommand(context, envelope, payload, reply);
        throw `invalid args \`envelope\` for command \`execute_repository_command\`: unknown variant \`${payload.type}\``;
    }
  }

  const CLIENT_MEMBERS = ["id", "name", "email", "phone", "company", "address"];

  /** The three client commands of the workspace scope; an update or delete reaches every linked matter. */
  function clientCommand(envelope: Record<string, any>, payload: Record<string, any>, reply: Reply) {
    const members = payload.type === "clientDelete" ? ["id"] : CLIENT_MEMBERS;
    for (const name of Object.keys(payload).sort()) {
      if (name !== "type" && !members.includes(name)) throw `${DECODE}unknown field \`${name}\`, expected one of ${members.map((m) => `\`${m}\``).join(", ")}`;
    }
    const missing = members.find((m) => typeof payload[m] !== "string");
    if (missing) throw `${DECODE}missing field \`${missing}\``;
    const scope = envelope.scope as { scopeType: string; scopeId: string };
    if (scope.scopeType !== "workspace" || envelope.entity?.entityId !== payload.id) throw invalid("command envelope does not match its payload");
    if (scope.scopeId !== workspaceId) throw { code: "NOT_FOUND", entity: "scope" };
    if (revisionOf("workspace") !== envelope.expectedRevision) throw { code: "REVISION_CONFLICT", current_revision: revisionOf("workspace") };
    for (const name of members.slice(0, 2)) if (blank(payload[name])) throw invalid(`${name} is invalid`);
    const at = repo.clients.findIndex((c) => c.id === payload.id);
    if (payload.type === "clientCreate") {
      if (at >= 0) throw persistence;
      repo.clients.push({ ...Object.fromEntries(CLIENT_MEMBERS.map((m) => [m, payload[m]])), createdAt: "2026-01-01 00:00:00" });
      return reply(advance("workspace", envelope.expectedRevision), "client.created", { id: payload.id });
    }
    if (at < 0) throw { code: "NOT_FOUND", entity: "client" };
    const update = payload.type === "clientUpdate";
    const linked = repo.matters.filter((m) => m.clientId === payload.id).sort((x, y) => (x.id < y.id ? -1 : 1));
    const affectedMatters = linked.map((m) => {
      Object.assign(m, update ? { clientName: payload.name } : { clientId: null, clientName: "" });
      repo.bump(matterKey(m.id));
      return { id: m.id, revision: revisionOf(matterKey(m.id)) };
    });
    if (update) Object.assign(repo.clients[at], Object.fromEntries(CLIENT_MEMBERS.map((m) => [m, payload[m]])));
    else repo.clients.splice(at, 1);
    const data = { affectedMatters, clientId: update ? payload.id : null, clientName: update ? payload.name : "", id: payload.id };
    return reply(advance("workspace", envelope.expectedRevision), update ? "client.updated" : "client.deleted", data);
  }

  const LIST_KINDS: Record<string, RecordKind> = {
    chronologyList: "chronology",
    citationList: "citations",
    deadlineList: "deadlines",
    researchNoteList: "researchNotes",
    taskList: "tasks",
    billingEntryList: "billingEntries",
    invoiceList: "invoices",
  };
  // Newest first by date text, then by id.
  const LIST_DATES: Partial<Record<RecordKind, string>> = { billingEntries: "entryDate", invoices: "issueDate" };

  function listReviews(input: Record<string, string>) {
    return repo.reviews.filter((r) => r.matterId === input.matterId).map(({ matterId: _m, ...entry }) => ({ ...entry }));
  }

  function resolveReview(input: Record<string, any>) {
    const key = matterKey(input.matterId);
    const current = revisionOf(key);
    if (current !== input.expectedRevision) throw { version: 1, code: "REVISION_CONFLICT", details: { currentRevision: current } };
    const entry = repo.reviews.find((r) => r.matterId === input.matterId && r.documentVersionId === input.documentVersionId);
    if (!entry) throw { version: 1, code: "NOT_FOUND", details: { message: "review entry not found" } };
    entry.status = input.status;
    entry.resolvedAt = "2026-01-02 00:00:00";
    repo.revisions.set(key, current + 1);
    return current + 1;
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
            .map((d) => ({
              id: d.id, matterId: d.matterId, currentVersionId: d.currentVersionId, name: d.name, kind: "source",
              createdAt: d.createdAt ?? "2026-01-01 00:00:00", fingerprint: null, extractionState: d.extractionState ?? "pending",
            })),
        };
      case "manualGraphList": {
        const mine = (kind: RecordKind) => repo.records[kind].filter((row) => row.matterId === q.matterId).map((row) => ({ ...row }));
        return { revision: revisionOf(matterKey(q.matterId)), nodes: mine("graphNodes"), edges: mine("graphEdges") };
      }
      case "artefactList":
        return { revision: revisionOf(matterKey(q.matterId)), items: repo.artefacts.artefacts.filter((a) => a.matterId === q.matterId).map((a) => ({ ...a })) };
      case "artefactGet": {
        const artefact = repo.artefacts.artefacts.find((a) => a.id === q.artefactId && a.matterId === q.matterId);
        if (!artefact) throw { code: "NOT_FOUND", entity: "artefact" };
        const versions = repo.artefacts.versions.filter((v) => v.artefactId === artefact.id).sort((x, y) => x.versionNumber - y.versionNumber);
        const ids = new Set(versions.map((v) => v.id));
        return {
          revision: revisionOf(matterKey(q.matterId)),
          data: { ...artefact },
          versions: versions.map((v) => ({ ...v })),
          reviews: repo.artefacts.reviews.filter((r) => ids.has(r.artefactVersionId)).map((r) => ({ ...r })),
        };
      }
      case "versionReview": {
        const version = repo.artefacts.versions.find((v) => v.id === q.artefactVersionId);
        if (!version || !repo.artefacts.artefacts.some((a) => a.id === version.artefactId && a.matterId === q.matterId)) {
          throw { code: "NOT_FOUND", entity: "artefactVersion" };
        }
        return { revision: revisionOf(matterKey(q.matterId)), items: repo.artefacts.reviews.filter((r) => r.artefactVersionId === q.artefactVersionId).map((r) => ({ ...r })) };
      }
      case "clientList":
        return {
          revision: revisionOf("workspace"),
          items: repo.clients.map((c) => ({ ...c })).sort((x, y) => (`${x.name}\u0000${x.id}` < `${y.name}\u0000${y.id}` ? -1 : 1)),
        };
      case "settingList":
        return {
          revision: revisionOf("workspace"),
          items: [...repo.settings.entries()].sort(([x], [y]) => (x < y ? -1 : 1)).map(([key, value]) => ({ key, value })),
        };
      default: {
        const kind = LIST_KINDS[q.type];
        if (kind) {
          const items = repo.records[kind].filter((row) => row.matterId === q.matterId).map((row) => ({ ...row }));
          const dated = LIST_DATES[kind];
          if (dated) items.sort((x, y) => (x[dated] !== y[dated] ? (String(x[dated]) < String(y[dated]) ? 1 : -1) : String(x.id) < String(y.id) ? -1 : 1));
          if (kind === "chronology" || kind === "deadlines") items.sort((x, y) => (String(x.date) < String(y.date) ? -1 : String(x.date) > String(y.date) ? 1 : 0));
          return { revision: revisionOf(matterKey(q.matterId)), items };
        }
        throw `invalid args \`envelope\` for command \`execute_repository_query\`: unknown variant \`${q.type}\``;
      }
    }
  }

  function runNextJob() {
    const job = repo.jobs.find((j) => j.status === "pending");
    if (!job) return null;
    job.status = job.outcome ?? "completed";
    const error = job.status === "failed" ? "deterministic extraction failed" : null;
    return { id: job.id, documentVersionId: job.documentVersionId, status: job.status, progress: 100, cancelRequested: false, error };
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
    repo.jobs.push({ id: `job:${counter}`, documentVersionId: `document-version:${counter}`, status: "pending" });
    return { documentId: id, documentVersionId: `document-version:${counter}`, sourceHash: "h", custodyPath: "c", revision: current + 1, duplicate: false, jobId: `job:${counter}` };
  }

  return repo;
}
