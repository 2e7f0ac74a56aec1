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
  documents: { id: string; matterId: string; name: string; sourcePath: string; currentVersionId: string; createdAt?: string; extractionState?: string }[];
  settings: Map<string, string>;
  /** The matters' working records by kind, each row as the host's list answers it. */
  records: Record<RecordKind, Record<string, unknown>[]>;
  /** The workspace's client directory, each row as "clientList" answers it. */
  clients: Record<string, unknown>[];
  /** Drafts: artefacts, their versions and their reviews, each row as the artefact queries answer it. */
  artefacts: { artefacts: Record<string, any>[]; versions: Record<string, any>[]; reviews: Record<string, any>[] };
  /** Document review entries, each with its matter. */
  reviews: { matterId: string; documentVersionId: string; documentId: string; documentName: string; reason: string; status: string; createdAt: string; resolvedAt: string | null }[];
  /** Extraction jobs in queue order; a run ends the first pending one with its `outcome` ("completed" if none). */
  jobs: { id: string; documentVersionId: string; status: string; outcome?: "completed" | "failed" }[];
  /** What recover_document_operations answers. */
  recovery: { adopted: number; imports: number; jobs: number; skipped: string[] };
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

type RecordKind = "chronology" | "citations" | "deadlines" | "researchNotes" | "tasks" | "graphNodes" | "graphEdges" | "billingEntries" | "invoices";

// The members of each working-record payload, in wire order; the optional ones may be absent or null.
const PAYLOAD_MEMBERS: Record<string, { members: string[]; optional?: string[] }> = {
  chronologyAdd: { members: ["id", "matterId", "documentId", "date", "event", "sourceReference"], optional: ["documentId"] },
  chronologyUpdate: { members: ["id", "matterId", "documentId", "date", "event", "sourceReference"], optional: ["documentId"] },
  chronologyRemove: { members: ["id", "matterId"] },
  chronologyClear: { members: ["matterId"] },
  citationAdd: {
    members: ["id", "matterId", "legalPropositionId", "documentId", "sourceSnapshotId", "section", "act", "status", "equivalent", "changeNote", "sourceReference"],
    optional: ["legalPropositionId", "documentId", "sourceSnapshotId"],
  },
  citationRemove: { members: ["id", "matterId"] },
  deadlineAdd: { members: ["id", "matterId", "label", "date", "deadlineType", "notified"] },
  deadlineUpdate: { members: ["id", "matterId", "label", "date", "deadlineType", "notified"] },
  deadlineRemove: { members: ["id", "matterId"] },
  researchNoteAdd: { members: ["id", "matterId", "content", "citations", "source"] },
  researchNoteRemove: { members: ["id", "matterId"] },
  workflowReplace: { members: ["matterId", "tasks"] },
  taskAdd: { members: ["matterId", "task"] },
  taskSetStatus: { members: ["id", "matterId", "status"] },
  taskSetActive: { members: ["matterId", "taskId"], optional: ["taskId"] },
  manualGraphAddNode: { members: ["id", "matterId", "nodeType", "label", "summary", "details", "x", "y"] },
  manualGraphAddEdge: { members: ["id", "matterId", "sourceNodeId", "targetNodeId", "relationshipType", "label"] },
  clientLinkMatter: { members: ["matterId", "clientId"], optional: ["clientId"] },
  billingEntryCreate: { members: ["id", "matterId", "description", "entryType", "quantity", "rate", "totalAmount", "entryDate", "status"] },
  billingEntryRemove: { members: ["id", "matterId"] },
  billingEntrySetStatus: { members: ["id", "matterId", "status"] },
  invoiceCreate: { members: ["id", "matterId", "invoiceNumber", "issueDate", "dueDate", "taxRate", "discount", "totalBilled", "status"] },
  invoiceRemove: { members: ["id", "matterId"] },
  invoiceSetStatus: { members: ["id", "matterId", "status"] },
};
const ARTEFACT_MEMBERS: Record<string, { members: string[]; optional?: string[] }> = {
  artefactEnsureDefaultLegalDraft: { members: ["matterId", "title"] },
  artefactEnsureMatterIntelligence: { members: ["matterId", "title"] },
  matterIntelligenceBundlePersist: { members: ["matterId", "bundleDigest", "title", "content", "metadata", "createdBy"], optional: ["createdBy"] },
  artefactVersionSave: { members: ["matterId", "artefactId", "title", "content", "contentFormat", "metadata", "createdBy"], optional: ["createdBy"] },
  reviewSubmit: { members: ["id", "matterId", "artefactVersionId", "reviewerId", "reviewerEmail", "findings", "note"], optional: ["reviewerId", "reviewerEmail"] },
  reviewDecide: { members: ["id", "matterId", "reviewId", "artefactVersionId", "status", "decidedBy", "note"] },
};
const TASK_MEMBERS = ["id", "phase", "title", "description", "status", "isActive"];
const DECODE = "invalid args `envelope` for command `execute_repository_command`: ";

/** The decoder's refusal of a payload with a member it does not list or without one it requires. */
function decodeRefusal(payload: Record<string, unknown>): string | null {
  const table = PAYLOAD_MEMBERS[payload.type as string] ?? ARTEFACT_MEMBERS[payload.type as string];
  if (!table) return null;
  for (const name of Object.keys(payload).sort()) {
    if (name !== "type" && !table.members.includes(name)) {
      return `${DECODE}unknown field \`${name}\`, expected one of ${table.members.map((m) => `\`${m}\``).join(", ")}`;
    }
  }
  const missing = table.members.find((m) => !(m in payload) && !table.optional?.includes(m));
  if (missing) return `${DECODE}missing field \`${missing}\``;
  return null;
}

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
        if (payload.type in PAYLOAD_MEMBERS) return recordCommand(envelope, payload, reply);
        if (payload.type in ARTEFACT_MEMBERS) return artefactCommand(envelope, payload, reply);
        throw `invalid args \`envelope\` for command \`execute_repository_command\`: unknown variant \`${payload.type}\``;
    }
  }

  const invalid = (message: string) => ({ code: "VALIDATION_ERROR", message });
  const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";
  const persistence = { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" };

  const CLIENT_MEMBERS = ["id", "name", "email", "phone", "company", "address"];

  /** The three client commands of the workspace scope; an update or delete reaches every linked matter. */
  function clientCommand(envelope: Record<string, any>, payload: Record<string, any>, reply: (revision: number, eventType: string, data: unknown) => unknown) {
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

  const bytesOf = (text: string) => new TextEncoder().encode(text).length;
  const hexDigest = async (text: string) =>
    Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text))), (b) => b.toString(16).padStart(2, "0")).join("");
  const wordsOf = (text: string) => text.split(/[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/u).filter(Boolean).length;
  const sortedJson = (value: unknown): unknown =>
    Array.isArray(value)
      ? value.map(sortedJson)
      : value && typeof value === "object"
        ? Object.fromEntries(Object.keys(value).sort().map((k) => [k, sortedJson((value as Record<string, unknown>)[k])]))
        : value;
  const now = () => new Date(Date.now()).toISOString().slice(0, 19).replace("T", " ");

  /** The artefact and review commands: the host's checks in its order (the main ones), then their rows. */
  async function artefactCommand(envelope: Record<string, any>, payload: Record<string, any>, reply: (revision: number, eventType: string, data: unknown) => unknown) {
    const refusal = decodeRefusal(payload);
    if (refusal) throw refusal;
    const type = payload.type as string;
    const matterId = payload.matterId as string;
    const bound: Record<string, unknown> = {
      artefactEnsureDefaultLegalDraft: matterId, artefactEnsureMatterIntelligence: matterId,
      matterIntelligenceBundlePersist: payload.bundleDigest, artefactVersionSave: payload.artefactId,
    };
    const scope = envelope.scope as { scopeType: string; scopeId: string };
    if (scope.scopeType !== "matter" || scope.scopeId !== matterId || envelope.entity?.entityId !== (type in bound ? bound[type] : payload.id)) {
      throw invalid("command envelope does not match its payload");
    }
    const key = matterKey(matterId);
    if (!repo.revisions.has(key)) throw { code: "NOT_FOUND", entity: "scope" };
    if (repo.revisions.get(key) !== envelope.expectedRevision) throw { code: "REVISION_CONFLICT", current_revision: repo.revisions.get(key) };
    const { artefacts, versions, reviews } = repo.artefacts;
    const versionInMatter = (id: string) => {
      const version = versions.find((v) => v.id === id);
      if (!version || !artefacts.some((a) => a.id === version.artefactId && a.matterId === matterId)) throw { code: "NOT_FOUND", entity: "artefactVersion" };
    };
    const id = () => `${++counter}`.padStart(32, "0");
    switch (type) {
      case "artefactEnsureDefaultLegalDraft":
      case "artefactEnsureMatterIntelligence": {
        if (blank(payload.title)) throw invalid("title is invalid");
        const kind = type === "artefactEnsureDefaultLegalDraft" ? "legal-draft" : "matter-intelligence";
        const found = artefacts.find((a) => a.matterId === matterId && a.kind === kind);
        let artefactId = found?.id;
        if (!found) {
          artefactId = `artefact:${id()}`;
          artefacts.push({ id: artefactId, matterId, kind, title: payload.title, currentVersionId: null, createdAt: now(), updatedAt: now() });
        }
        const event = kind === "legal-draft" ? "artefact.defaultEnsured" : "artefact.matterIntelligenceEnsured";
        return reply(advance(key, envelope.expectedRevision), event, { created: !found, id: artefactId });
      }
      case "artefactVersionSave": {
        if (blank(payload.title)) throw invalid("title is invalid");
        if (bytesOf(payload.content) > 1_500_000) throw invalid("content is too large");
        if (!["html", "text"].includes(payload.contentFormat)) throw invalid("contentFormat is invalid");
        if (!payload.metadata || typeof payload.metadata !== "object" || Array.isArray(payload.metadata)) throw invalid("metadata must be an object");
        const artefact = artefacts.find((a) => a.id === payload.artefactId && a.matterId === matterId);
        if (!artefact) throw { code: "NOT_FOUND", entity: "artefact" };
        const versionNumber = versions.filter((v) => v.artefactId === artefact.id).reduce((n, v) => Math.max(n, v.versionNumber), 0) + 1;
        const version = {
          id: `artefact-version:${id()}`, artefactId: artefact.id, versionNumber, title: payload.title, content: payload.content,
          contentFormat: payload.contentFormat, wordCount: wordsOf(payload.content), contentHash: await hexDigest(payload.content),
          metadata: sortedJson(payload.metadata), createdBy: payload.createdBy ?? null, createdAt: now(),
        };
        versions.push(version);
        Object.assign(artefact, { title: payload.title, currentVersionId: version.id, updatedAt: now() });
        const data = { artefactId: artefact.id, contentHash: version.contentHash, id: version.id, versionNumber, wordCount: version.wordCount };
        return reply(advance(key, envelope.expectedRevision), "artefact.versionSaved", data);
      }
      case "reviewSubmit": {
        if (blank(payload.id)) throw invalid("id is invalid");
        versionInMatter(payload.artefactVersionId);
        if (!Array.isArray(payload.findings)) throw invalid("findings must be an array");
        if (payload.findings.length > 500) throw invalid("findings has too many items");
        for (const f of payload.findings) {
          if (!f || typeof f !== "object" || ["code", "severity", "message"].some((m) => typeof f[m] !== "string")) throw invalid("finding is invalid");
          if (!["blocking", "warning", "info"].includes(f.severity)) throw invalid("finding severity is invalid");
        }
        if (reviews.some((r) => r.id === payload.id)) throw persistence;
        reviews.push({
          id: payload.id, artefactVersionId: payload.artefactVersionId,
          reviewer: payload.reviewerId == null && payload.reviewerEmail == null ? null : { id: payload.reviewerId ?? null, email: payload.reviewerEmail ?? null },
          status: "pending", findings: sortedJson(payload.findings), note: payload.note, submittedAt: now(), decidedAt: null, decisionOfReviewId: null,
        });
        return reply(advance(key, envelope.expectedRevision), "review.submitted", { artefactVersionId: payload.artefactVersionId, id: payload.id });
      }
      case "reviewDecide": {
        if (blank(payload.id)) throw invalid("id is invalid");
        if (blank(payload.decidedBy)) throw invalid("decidedBy is invalid");
        if (!["changes-requested", "approved", "rejected"].includes(payload.status)) throw invalid("review decision is invalid");
        versionInMatter(payload.artefactVersionId);
        const request = reviews.find((r) => r.id === payload.reviewId && r.artefactVersionId === payload.artefactVersionId && r.status === "pending" && !r.decisionOfReviewId);
        if (!request) throw { code: "NOT_FOUND", entity: "pendingReview" };
        if (reviews.some((r) => r.decisionOfReviewId === payload.reviewId)) throw invalid("review has already been decided");
        if (reviews.some((r) => r.id === payload.id)) throw persistence;
        reviews.push({
          id: payload.id, artefactVersionId: payload.artefactVersionId, reviewer: { id: payload.decidedBy, email: null }, status: payload.status,
          findings: request.findings, note: payload.note, submittedAt: now(), decidedAt: now(), decisionOfReviewId: payload.reviewId,
        });
        const data = {
          approvalId: payload.status === "approved" ? `approval:${id()}` : null, artefactVersionId: payload.artefactVersionId,
          id: payload.id, reviewId: payload.reviewId, status: payload.status,
        };
        return reply(advance(key, envelope.expectedRevision), "review.decided", data);
      }
      default: {
        // matterIntelligenceBundlePersist: the matter's matter-intelligence artefact gets a text version with a
        // pending review, both named after the digest.
        if (bytesOf(payload.content) > 10_485_760) throw invalid("content is too large");
        const digits = String(payload.bundleDigest).slice(7);
        const versionId = `matter-intelligence-version:${digits}`;
        const reviewId = `matter-intelligence-review:${digits}`;
        const filed = versions.find((v) => v.id === versionId);
        if (filed) {
          const owner = artefacts.find((a) => a.id === filed.artefactId);
          if (owner?.matterId !== matterId) throw persistence;
          return reply(revisionOf(key), "matterIntelligence.bundlePersisted", { artefactId: owner.id, artefactVersionId: versionId, created: false, reviewId });
        }
        let artefact = artefacts.find((a) => a.matterId === matterId && a.kind === "matter-intelligence");
        if (!artefact) {
          artefact = { id: `artefact:${id()}`, matterId, kind: "matter-intelligence", title: payload.title, currentVersionId: null, createdAt: now(), updatedAt: now() };
          artefacts.push(artefact);
        }
        const versionNumber = versions.filter((v) => v.artefactId === artefact.id).length + 1;
        versions.push({
          id: versionId, artefactId: artefact.id, versionNumber, title: payload.title, content: payload.content, contentFormat: "text",
          wordCount: wordsOf(payload.content), contentHash: await hexDigest(payload.content), metadata: sortedJson(payload.metadata),
          createdBy: payload.createdBy ?? null, createdAt: now(),
        });
        reviews.push({
          id: reviewId, artefactVersionId: versionId, reviewer: payload.createdBy ? { id: payload.createdBy, email: null } : null, status: "pending",
          findings: [], note: "Pending matter-intelligence review", submittedAt: now(), decidedAt: null, decisionOfReviewId: null,
        });
        Object.assign(artefact, { title: payload.title, currentVersionId: versionId, updatedAt: now() });
        const data = { artefactId: artefact.id, artefactVersionId: versionId, created: true, reviewId };
        return reply(advance(key, envelope.expectedRevision), "matterIntelligence.bundlePersisted", data);
      }
    }
  }

  /** The timeline and workflow commands: checks in the host's order, then one change of the kind's rows. */
  function recordCommand(envelope: Record<string, any>, payload: Record<string, any>, reply: (revision: number, eventType: string, data: unknown) => unknown) {
    const refusal = decodeRefusal(payload);
    if (refusal) throw refusal;
    const type = payload.type as string;
    const matterId = payload.matterId as string;
    const bound: Record<string, unknown> = { workflowReplace: matterId, taskSetActive: matterId, chronologyClear: matterId, clientLinkMatter: matterId, taskAdd: payload.task?.id };
    const entityId = type in bound ? bound[type] : payload.id;
    const scope = envelope.scope as { scopeType: string; scopeId: string };
    if (scope.scopeType !== "matter" || scope.scopeId !== matterId || envelope.entity?.entityId !== entityId) {
      throw invalid("command envelope does not match its payload");
    }
    const key = matterKey(matterId);
    if (!repo.revisions.has(key)) throw { code: "NOT_FOUND", entity: "scope" };
    if (repo.revisions.get(key) !== envelope.expectedRevision) throw { code: "REVISION_CONFLICT", current_revision: repo.revisions.get(key) };
    const rows = repo.records;
    const taken = (id: unknown) => Object.values(rows).some((list) => list.some((row) => row.id === id));
    const removeOne = (kind: RecordKind, entity: string) => {
      const at = rows[kind].findIndex((row) => row.id === payload.id && row.matterId === matterId);
      if (at < 0) throw { code: "NOT_FOUND", entity };
      rows[kind].splice(at, 1);
    };
    const updateOne = (kind: RecordKind, entity: string, values: Record<string, unknown>) => {
      const row = rows[kind].find((r) => r.id === payload.id && r.matterId === matterId);
      if (!row) throw { code: "NOT_FOUND", entity };
      Object.assign(row, values);
    };
    const checkTask = (task: Record<string, unknown>) => {
      for (const name of TASK_MEMBERS.slice(0, 5)) if (typeof task[name] !== "string") throw `${DECODE}missing field \`${name}\``;
      for (const name of ["id", "phase", "title"]) if (blank(task[name])) throw invalid(`${name} is invalid`);
      if (!["pending", "in-progress", "completed"].includes(task.status as string)) throw invalid("status is invalid");
    };
    const taskRow = (task: Record<string, any>) => ({
      id: task.id, matterId, phase: task.phase, title: task.title, description: task.description, status: task.status, isActive: task.isActive === true,
    });
    let event = "";
    let data: unknown = { id: payload.id };
    switch (type) {
      case "chronologyAdd":
      case "chronologyUpdate": {
        for (const name of ["id", "matterId", "date", "event"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
        const values = { documentId: payload.documentId ?? null, date: payload.date, event: payload.event, sourceReference: payload.sourceReference };
        if (type === "chronologyAdd") {
          if (taken(payload.id)) throw persistence;
          rows.chronology.push({ id: payload.id, matterId, ...values, createdAt: "2026-01-01 00:00:00" });
          event = "chronology.added";
        } else {
          updateOne("chronology", "chronology", values);
          event = "chronology.updated";
        }
        break;
      }
      case "chronologyRemove":
        removeOne("chronology", "chronology");
        event = "chronology.removed";
        break;
      case "chronologyClear": {
        const before = rows.chronology.length;
        rows.chronology = rows.chronology.filter((row) => row.matterId !== matterId);
        event = "chronology.cleared";
        data = { matterId, removed: before - rows.chronology.length };
        break;
      }
      case "citationAdd": {
        for (const name of ["id", "matterId", "section", "act"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
        if (taken(payload.id)) throw persistence;
        const { type: _tag, ...row } = payload;
        rows.citations.push({ legalPropositionId: null, documentId: null, sourceSnapshotId: null, ...row, createdAt: "2026-01-01 00:00:00" });
        event = "citation.added";
        break;
      }
      case "citationRemove":
        removeOne("citations", "citation");
        event = "citation.removed";
        break;
      case "deadlineAdd":
      case "deadlineUpdate": {
        for (const name of ["id", "matterId", "label", "date"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
        if (!["hearing", "limitation", "filing", "other"].includes(payload.deadlineType)) throw invalid("type is invalid");
        const values = { label: payload.label, date: payload.date, type: payload.deadlineType, notified: payload.notified === true };
        if (type === "deadlineAdd") {
          if (taken(payload.id)) throw persistence;
          rows.deadlines.push({ id: payload.id, matterId, ...values });
          event = "deadline.added";
        } else {
          updateOne("deadlines", "deadline", values);
          event = "deadline.updated";
        }
        break;
      }
      case "deadlineRemove":
        removeOne("deadlines", "deadline");
        event = "deadline.removed";
        break;
      case "researchNoteAdd":
        for (const name of ["id", "matterId", "content", "source"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
        if (!Array.isArray(payload.citations)) throw invalid("citations must be an array");
        if (taken(payload.id)) throw persistence;
        rows.researchNotes.push({ id: payload.id, matterId, content: payload.content, citationsJson: payload.citations, source: payload.source, createdAt: "2026-01-01 00:00:00" });
        event = "researchNote.added";
        break;
      case "researchNoteRemove":
        removeOne("researchNotes", "researchNote");
        event = "researchNote.removed";
        break;
      case "workflowReplace": {
        const tasks = payload.tasks as Record<string, any>[];
        if (tasks.length > 500) throw invalid("workflow has too many tasks");
        const seen = new Set<string>();
        for (const task of tasks) {
          checkTask(task);
          if (seen.has(task.id)) throw invalid("task ids must be unique");
          seen.add(task.id);
        }
        const others = rows.tasks.filter((row) => row.matterId !== matterId);
        if (tasks.some((task) => others.some((row) => row.id === task.id))) throw persistence;
        rows.tasks = [...others, ...tasks.map(taskRow)];
        event = "workflow.replaced";
        data = { matterId, taskCount: tasks.length };
        break;
      }
      case "taskAdd":
        checkTask(payload.task);
        if (taken(payload.task.id)) throw persistence;
        rows.tasks.push(taskRow(payload.task));
        event = "task.added";
        data = { id: payload.task.id };
        break;
      case "taskSetStatus":
        if (!["pending", "in-progress", "completed"].includes(payload.status)) throw invalid("status is invalid");
        updateOne("tasks", "task", { status: payload.status });
        event = "task.statusSet";
        data = { id: payload.id, status: payload.status };
        break;
      case "taskSetActive": {
        const taskId = payload.taskId ?? null;
        if (taskId !== null && !rows.tasks.some((row) => row.id === taskId && row.matterId === matterId)) throw { code: "NOT_FOUND", entity: "task" };
        for (const row of rows.tasks) if (row.matterId === matterId) row.isActive = row.id === taskId;
        event = "task.activeSet";
        data = { taskId };
        break;
      }
      case "manualGraphAddNode":
        for (const name of ["id", "matterId", "nodeType", "label"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
        if (!Number.isFinite(payload.x) || !Number.isFinite(payload.y)) throw invalid("node position is invalid");
        if (taken(payload.id)) throw persistence;
        rows.graphNodes.push({ id: payload.id, matterId, nodeType: payload.nodeType, label: payload.label, summary: payload.summary, details: payload.details, x: payload.x, y: payload.y, createdAt: "2026-01-01 00:00:00" });
        event = "manualGraph.nodeAdded";
        break;
      case "manualGraphAddEdge":
        for (const name of ["id", "matterId", "sourceNodeId", "targetNodeId", "relationshipType"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
        if (payload.sourceNodeId === payload.targetNodeId) throw invalid("graph edge cannot reference itself");
        if (taken(payload.id)) throw persistence;
        rows.graphEdges.push({ id: payload.id, matterId, sourceNodeId: payload.sourceNodeId, targetNodeId: payload.targetNodeId, relationshipType: payload.relationshipType, label: payload.label, createdAt: "2026-01-01 00:00:00" });
        event = "manualGraph.edgeAdded";
        break;
      case "clientLinkMatter": {
        const clientId = payload.clientId ?? null;
        const client = clientId === null ? null : repo.clients.find((c) => c.id === clientId);
        if (client === undefined) throw { code: "NOT_FOUND", entity: "client" };
        const matter = repo.matters.find((m) => m.id === matterId);
        if (!matter) throw { code: "NOT_FOUND", entity: "matter" };
        Object.assign(matter, { clientId, clientName: client ? client.name : "" });
        event = "matter.clientLinked";
        data = { clientId, matterId };
        break;
      }
      case "billingEntryCreate":
      case "invoiceCreate": {
        const entry = type === "billingEntryCreate";
        const texts = entry ? ["id", "matterId", "description", "entryDate"] : ["id", "matterId", "invoiceNumber", "issueDate", "dueDate"];
        for (const name of texts) if (blank(payload[name])) throw invalid(`${name} is invalid`);
        if (entry && !["Time", "Expense", "FlatFee"].includes(payload.entryType)) throw invalid("entryType is invalid");
        if (!(entry ? ["Unbilled", "Billed", "Paid"] : ["Draft", "Sent", "Paid", "Overdue"]).includes(payload.status)) throw invalid("status is invalid");
        const amounts = entry ? ["quantity", "rate", "totalAmount"] : ["taxRate", "discount", "totalBilled"];
        if (amounts.some((name) => typeof payload[name] !== "number" || !Number.isFinite(payload[name]) || payload[name] < 0)) throw invalid("amount is invalid");
        if (taken(payload.id) || (!entry && rows.invoices.some((row) => row.invoiceNumber === payload.invoiceNumber))) throw persistence;
        const { type: _tag, ...row } = payload;
        rows[entry ? "billingEntries" : "invoices"].push({ ...row, createdAt: "2026-01-01 00:00:00" });
        event = entry ? "billingEntry.created" : "invoice.created";
        break;
      }
      case "billingEntryRemove":
        removeOne("billingEntries", "billingEntry");
        event = "billingEntry.removed";
        break;
      case "invoiceRemove":
        removeOne("invoices", "invoice");
        event = "invoice.removed";
        break;
      case "billingEntrySetStatus":
      case "invoiceSetStatus": {
        const entry = type === "billingEntrySetStatus";
        if (!(entry ? ["Unbilled", "Billed", "Paid"] : ["Draft", "Sent", "Paid", "Overdue"]).includes(payload.status)) throw invalid("status is invalid");
        updateOne(entry ? "billingEntries" : "invoices", entry ? "billingEntry" : "invoice", { status: payload.status });
        event = entry ? "billingEntry.statusSet" : "invoice.statusSet";
        data = { id: payload.id, status: payload.status };
        break;
      }
    }
    return reply(advance(key, envelope.expectedRevision), event, data);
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
