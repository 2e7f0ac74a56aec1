// The workstation services of one workspace: matters, documents and settings over the repository and the
// document commands. Each revision scope (one per matter, one for the workspace) runs its commands one at a time;
// a command takes its expected revision when its turn comes and stores the answer's before the next starts. A
// revision conflict re-reads the scope's revision, tells the listeners and fails: nothing is sent again.
import {
  initializeDb,
  invokeCommand,
  isDesktop,
  type BackupSchedule,
  type DocumentJob,
  type DocumentRecoveryReport,
  type DocumentReviewEntry,
  type DocumentSpanHit,
  type ImportedDocument,
  type RepositoryCommandReply,
  type RepositoryEnvelope,
} from "../desktop-bridge";
import {
  buildMatterCommand,
  buildWorkspaceCommand,
  executeRepositoryCommand,
  executeRepositoryQuery,
  isRevisionConflict,
  RepositoryFailure,
  toRepositoryFailure,
} from "./repository";
import type { LegacyMatterPort } from "./legacy-port";
import { ScopeQueues } from "./scope-queue";

/** The most hits one document search asks the host for, unless it says otherwise. */
export const DOCUMENT_SEARCH_LIMIT = 50;
export const NO_CUSTODY = "Secure document custody requires the desktop application";
/** The pause between two runs of the extraction queue. */
export const JOB_INTERVAL_MS = 50;
export const SETTING_KEYS = ["theme", "lawyerName", "barEnrollment", "defaultJurisdiction"] as const;
export type SettingKey = (typeof SETTING_KEYS)[number];
/** The host's limit for a setting's value, in UTF-8 bytes. */
export const SETTING_VALUE_LIMIT = 10_000;

export interface MatterRecord {
  id: string;
  workspaceId: string;
  revision: number;
  name: string;
  clientId: string | null;
  clientName: string;
  court: string;
  caseNumber: string;
  category: string;
  status: string;
  outcome: string;
  opposingCounsel: string;
  judgeNotes: string;
  createdAt: string;
  updatedAt: string;
}

export interface DocumentRecord {
  id: string;
  matterId: string;
  currentVersionId: string | null;
  name: string;
  kind: string;
  createdAt: string;
  fingerprint: string | null;
  /** The current version's lifecycle state ("active", "superseded", "archived", "tombstoned"); null without one. */
  lifecycleState?: string | null;
  /** The current version's extraction state as the workspace keeps it ("pending" ... "complete"); null without one. */
  extractionState?: string | null;
}

export interface NewMatter {
  id?: string;
  name: string;
  clientName?: string;
  /** The client to link the new matter to, once it exists (the create command itself carries only the name). */
  clientId?: string;
  category?: string;
  status?: string;
}

export interface MatterChanges {
  court?: string;
  caseNumber?: string;
  client?: string;
}

export type RevisionScope = { scopeType: "matter"; scopeId: string } | { scopeType: "workspace" };

const scopeKey = (scope: RevisionScope) => (scope.scopeType === "matter" ? `matter:${scope.scopeId}` : "workspace");

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

function listOf<T>(answer: { items?: unknown[] }): T[] {
  return Array.isArray(answer.items) ? (answer.items as T[]) : [];
}

export interface MatterRecordsPort {
  /** Sends the envelope that `build` makes from the matter's expected revision, when the matter's turn comes. */
  command(matterId: string, build: (expected: number) => RepositoryEnvelope): Promise<RepositoryCommandReply>;
  /** Runs a matter's list query ({type, matterId}) and records the revision it answers. */
  list<T>(type: string, matterId: string): Promise<{ revision: number; items: T[] }>;
  /** Runs a matter's query with members of its own ({type, matterId, ...members}) and records its revision. */
  query<T>(type: string, matterId: string, members: Record<string, unknown>): Promise<T & { revision: number }>;
}

export interface WorkspaceRecordsPort {
  /** Sends the envelope that `build` makes from the workspace's scope id and expected revision, in its turn. */
  command(build: (workspaceId: string, expected: number) => RepositoryEnvelope): Promise<RepositoryCommandReply>;
  /** Runs a workspace list query ({type}) and records the revision it answers. */
  list<T>(type: string): Promise<{ revision: number; items: T[] }>;
}

export interface WorkstationServices {
  readonly workspacePath: string;
  readonly secureCustody: boolean;
  initialize(): Promise<void>;
  workspace: { identity(): Promise<{ id: string; revision: number }> };
  matters: {
    list(): Promise<{ revision: number; items: MatterRecord[] }>;
    get(matterId: string): Promise<MatterRecord>;
    create(input: NewMatter): Promise<{ id: string; reply: RepositoryCommandReply }>;
    update(matter: MatterRecord, changes: MatterChanges): Promise<RepositoryCommandReply>;
  };
  documents: {
    list(matterId: string): Promise<{ revision: number; items: DocumentRecord[] }>;
    /** `displayName`: the name to list the document under (a move keeps the name it had); the file's own otherwise. */
    import(input: { matterId: string; sourcePath: string; expectedRevision?: number; displayName?: string }): Promise<ImportedDocument>;
    tombstone(matterId: string, documentVersionId: string): Promise<number>;
    search(matterId: string, query: string, options?: { limit?: number; exact?: boolean }): Promise<DocumentSpanHit[]>;
    getPreview(documentVersionId: string): Promise<unknown>;
    listVersions(documentId: string): Promise<unknown[]>;
    validateConsistency(): Promise<{ healthy: boolean; problems: string[] }>;
    listReviews(matterId: string): Promise<DocumentReviewEntry[]>;
    resolveReview(matterId: string, documentVersionId: string, status: "resolved" | "dismissed"): Promise<number>;
    getBackupSchedule(): Promise<BackupSchedule>;
    setBackupSchedule(enabled: boolean, intervalHours: number): Promise<BackupSchedule>;
    /** Settles the workspace's interrupted document operations; asked of the host once per workspace. */
    recover(): Promise<DocumentRecoveryReport>;
    /**
     * Runs the extraction queue, one job per call 50 ms apart, until the host answers null or fails; resolves
     * with the failure's text or null. A call while the queue runs makes it go once more round after the null.
     */
    runJobs(): Promise<string | null>;
    /** Listeners learn of each job an import queued (as pending, with the matter) and of each job a run ended. */
    onJob(listener: (job: DocumentJob, matterId: string | null) => void): () => void;
  };
  legacy: LegacyMatterPort;
  settings: {
    list(): Promise<{ revision: number; items: { key: string; value: string }[] }>;
    set(key: string, value: string): Promise<RepositoryCommandReply>;
  };
  revisions: {
    of(scope: RevisionScope): number;
    /** Stores a revision that a read answered; a revision is never lowered. */
    record(scope: RevisionScope, revision: number): void;
    subscribe(listener: (scope: RevisionScope, revision: number) => void): () => void;
  };
  /** The matter's working records: commands through the matter's queue, list queries that record the revision. */
  records: MatterRecordsPort;
  /** The workspace's own records (the client directory), through the workspace's queue. */
  workspaceRecords: WorkspaceRecordsPort;
  /** Listeners learn of each conflict after the scope's revision was read again. */
  onConflict(listener: (scope: RevisionScope) => void): () => void;
  /** Resolves once the commands queued so far have settled. */
  settled(): Promise<void>;
  dispose(): void;
}

export function createWorkstationServices(workspacePath: string, _options: { accountId?: string | null } = {}): WorkstationServices {
  const secureCustody = isDesktop();
  const queues = new ScopeQueues();
  const revisions = new Map<string, number>();
  const revisionListeners = new Set<(scope: RevisionScope, revision: number) => void>();
  const conflictListeners = new Set<(scope: RevisionScope) => void>();
  const jobListeners = new Set<(job: DocumentJob, matterId: string | null) => void>();
  let recovery: Promise<DocumentRecoveryReport> | null = null;
  let pumping: Promise<string | null> | null = null;
  let pumpAgain = false;
  let workspaceId: Promise<string> | null = null;
  // The matter records as this set's own updates last wrote them.
  const written = new Map<string, MatterRecord>();
  let disposed = false;

  const alive = () => {
    if (disposed) throw new RepositoryFailure("PERSISTENCE_ERROR", "The workspace was closed");
  };

  function record(scope: RevisionScope, revision: number) {
    if (disposed || !Number.isInteger(revision)) return;
    const key = scopeKey(scope);
    if ((revisions.get(key) ?? -1) >= revision) return;
    revisions.set(key, revision);
    for (const listener of revisionListeners) listener(scope, revision);
  }

  async function identity() {
    const answer = await executeRepositoryQuery(workspacePath, { type: "workspaceIdentity" });
    const id = (answer.data as { id?: unknown } | undefined)?.id;
    if (typeof id !== "string") throw new RepositoryFailure("PERSISTENCE_ERROR", "The workspace identity is unreadable");
    record({ scopeType: "workspace" }, answer.revision);
    return { id, revision: answer.revision };
  }

  function workspaceScopeId(): Promise<string> {
    if (!workspaceId) {
      const asked = identity().then((value) => value.id);
      workspaceId = asked;
      asked.catch(() => {
        if (workspaceId === asked) workspaceId = null;
      });
    }
    return workspaceId;
  }

  async function rereadRevision(scope: RevisionScope) {
    if (scope.scopeType === "workspace") await identity();
    else {
      const answer = await executeRepositoryQuery(workspacePath, { type: "matterGet", matterId: scope.scopeId });
      record(scope, answer.revision);
    }
  }

  /** Runs one revision-taking step in its scope's queue. */
  function inScope<T>(scope: RevisionScope, step: (expected: number) => Promise<T>, revisionOf: (answer: T) => number): Promise<T> {
    return queues.run(scopeKey(scope), async () => {
      alive();
      try {
        const answer = await step(revisions.get(scopeKey(scope)) ?? 0);
        record(scope, revisionOf(answer));
        return answer;
      } catch (rejection) {
        const failure = toRepositoryFailure(rejection);
        if (isRevisionConflict(failure) && !disposed) {
          if (failure.currentRevision !== null) record(scope, failure.currentRevision);
          await rereadRevision(scope).catch(() => undefined);
          for (const listener of conflictListeners) listener(scope);
        }
        throw failure;
      }
    });
  }

  const command = (scope: RevisionScope, build: (expected: number) => Promise<RepositoryEnvelope> | RepositoryEnvelope) =>
    inScope(
      scope,
      async (expected) => executeRepositoryCommand(workspacePath, await build(expected)),
      (reply) => reply.revision,
    );

  const tellJob = (job: DocumentJob, matterId: string | null = null) => {
    if (disposed) return;
    for (const listener of jobListeners) listener(job, matterId);
  };

  async function pumpJobs(): Promise<string | null> {
    do {
      pumpAgain = false;
      for (let first = true; ; first = false) {
        if (!first) await new Promise((resolve) => setTimeout(resolve, JOB_INTERVAL_MS));
        if (disposed) return null;
        let job: DocumentJob | null;
        try {
          job = await invokeCommand("run_next_document_job", { workspacePath });
        } catch (rejection) {
          return toRepositoryFailure(rejection).message;
        }
        if (job === null) break;
        tellJob(job);
      }
    } while (pumpAgain && !disposed);
    return null;
  }

  function runJobs(): Promise<string | null> {
    if (!secureCustody) return Promise.resolve(NO_CUSTODY);
    if (pumping) {
      pumpAgain = true;
      return pumping;
    }
    const run = pumpJobs().finally(() => {
      if (pumping === run) pumping = null;
    });
    pumping = run;
    return run;
  }

  async function custody<T>(run: () => Promise<T>): Promise<T> {
    if (!secureCustody) throw new Error(NO_CUSTODY);
    try {
      return await run();
    } catch (rejection) {
      throw toRepositoryFailure(rejection);
    }
  }

  const services: WorkstationServices = {
    workspacePath,
    secureCustody,
    async initialize() {
      const result = await initializeDb(workspacePath);
      if (!result.ok) throw new RepositoryFailure("PERSISTENCE_ERROR", result.error);
    },
    workspace: { identity },
    matters: {
      async list() {
        const answer = await executeRepositoryQuery(workspacePath, { type: "matterList" });
        const items = listOf<MatterRecord>(answer);
        record({ scopeType: "workspace" }, answer.revision);
        for (const item of items) {
          record({ scopeType: "matter", scopeId: item.id }, item.revision);
          if ((written.get(item.id)?.revision ?? -1) <= item.revision) written.delete(item.id);
        }
        return { revision: answer.revision, items };
      },
      async get(matterId) {
        const answer = await executeRepositoryQuery(workspacePath, { type: "matterGet", matterId });
        record({ scopeType: "matter", scopeId: matterId }, answer.revision);
        return answer.data as MatterRecord;
      },
      async create(input) {
        const name = input.name.trim();
        if (!name) throw new RepositoryFailure("VALIDATION_ERROR", "Matter name is required");
        const id = input.id ?? `matter-${crypto.randomUUID()}`;
        const payload = {
          type: "matterCreate",
          id,
          name,
          clientName: input.clientName?.trim() ?? "",
          category: input.category?.trim() || "General",
          status: input.status ?? "Active",
        };
        const reply = await command({ scopeType: "workspace" }, async (expected) =>
          buildWorkspaceCommand(await workspaceScopeId(), expected, "matter", id, payload),
        );
        record({ scopeType: "matter", scopeId: id }, 0);
        return { id, reply };
      },
      update(matter, changes) {
        // The payload rewrites every member, so it is built when its turn comes, over what the commands before
        // it in this matter's queue wrote: two quick changes of one matter both stay.
        const scope: RevisionScope = { scopeType: "matter", scopeId: matter.id };
        return inScope(
          scope,
          (expected) => {
            // What this set wrote stands only while nothing newer reached the store (a client change or a
            // link moves the matter's revision and its client fields on).
            const own = written.get(matter.id);
            const base = own && own.revision >= matter.revision ? own : matter;
            const payload = {
              type: "matterUpdate",
              id: matter.id,
              name: base.name,
              clientId: base.clientId,
              clientName: changes.client ?? base.clientName,
              court: changes.court ?? base.court,
              caseNumber: changes.caseNumber ?? base.caseNumber,
              category: base.category,
              status: base.status,
              outcome: base.outcome || "None",
              opposingCounsel: base.opposingCounsel ?? "",
              judgeNotes: base.judgeNotes ?? "",
            };
            return executeRepositoryCommand(workspacePath, buildMatterCommand(matter.id, expected, "matter", matter.id, payload)).then(
              (reply) => {
                written.set(matter.id, { ...base, ...payload, revision: reply.revision });
                return reply;
              },
            );
          },
          (reply) => reply.revision,
        );
      },
    },
    documents: {
      async list(matterId) {
        const answer = await executeRepositoryQuery(workspacePath, { type: "documentList", matterId });
        record({ scopeType: "matter", scopeId: matterId }, answer.revision);
        return { revision: answer.revision, items: listOf<DocumentRecord>(answer) };
      },
      import({ matterId, sourcePath, expectedRevision, displayName }) {
        if (!secureCustody) return Promise.reject(new Error(NO_CUSTODY));
        if (!matterId || !sourcePath) return Promise.reject(new Error("Document import requires a matter and source path"));
        const scope: RevisionScope = { scopeType: "matter", scopeId: matterId };
        if (expectedRevision !== undefined) record(scope, expectedRevision);
        const imported = inScope(
          scope,
          (expected) =>
            invokeCommand("import_document", {
              input: { workspacePath, matterId, sourcePath, expectedRevision: expected, ...(displayName ? { displayName } : {}) },
            }),
          (answer) => answer.revision,
        );
        return imported.then((answer) => {
          if (answer.jobId) {
            const queued: DocumentJob = { id: answer.jobId, documentVersionId: answer.documentVersionId, status: "pending", progress: 0, cancelRequested: false, error: null };
            tellJob(queued, matterId);
          }
          return answer;
        });
      },
      tombstone(matterId, documentVersionId) {
        if (!secureCustody) return Promise.reject(new Error(NO_CUSTODY));
        return inScope(
          { scopeType: "matter", scopeId: matterId },
          (expected) =>
            invokeCommand("tombstone_document_version", {
              input: { workspacePath, documentVersionId, expectedRevision: expected },
            }),
          (revision) => revision,
        );
      },
      search(matterId, query, options = {}) {
        const limit = options.limit ?? DOCUMENT_SEARCH_LIMIT;
        if (!matterId || !query.trim()) return Promise.reject(new Error("Document search requires a matter and query"));
        if (!Number.isInteger(limit) || limit < 1 || limit > 250) return Promise.reject(new Error("Document search limit is invalid"));
        return custody(() =>
          invokeCommand("search_document_spans", {
            input: { workspacePath, matterId, query, exact: options.exact ?? false, limit },
          }),
        );
      },
      getPreview(documentVersionId) {
        if (!documentVersionId) return Promise.reject(new Error("Document version is required"));
        return custody(() => invokeCommand("get_document_preview", { input: { workspacePath, documentVersionId } }));
      },
      listVersions(documentId) {
        if (!documentId) return Promise.reject(new Error("Document is required"));
        return custody(() => invokeCommand("list_document_versions", { input: { workspacePath, documentId } }));
      },
      listReviews(matterId) {
        return custody(() => invokeCommand("list_document_reviews", { input: { workspacePath, matterId } }));
      },
      resolveReview(matterId, documentVersionId, status) {
        if (!secureCustody) return Promise.reject(new Error(NO_CUSTODY));
        return inScope(
          { scopeType: "matter", scopeId: matterId },
          (expected) =>
            invokeCommand("resolve_document_review", {
              input: { workspacePath, matterId, documentVersionId, status, expectedRevision: expected },
            }),
          (revision) => revision,
        );
      },
      validateConsistency() {
        return custody(() => invokeCommand("validate_document_consistency", { workspacePath }));
      },
      getBackupSchedule() {
        return custody(() => invokeCommand("get_backup_schedule", { workspacePath }));
      },
      setBackupSchedule(enabled, intervalHours) {
        if (!Number.isInteger(intervalHours) || intervalHours < 1 || intervalHours > 8760) {
          return Promise.reject(new Error("Backup interval must be between 1 and 8760 hours"));
        }
        return custody(() => invokeCommand("set_backup_schedule", { input: { workspacePath, enabled, intervalHours } }));
      },
      recover() {
        if (!recovery) {
          const asked = custody(() => invokeCommand("recover_document_operations", { workspacePath }));
          recovery = asked;
          // A failed call may be tried again; a settled one is not repeated for this workspace.
          asked.catch(() => {
            if (recovery === asked) recovery = null;
          });
        }
        return recovery;
      },
      runJobs,
      onJob(listener) {
        jobListeners.add(listener);
        return () => jobListeners.delete(listener);
      },
    },
    legacy: {
      async prepare() {
        if (!secureCustody) return null;
        return custody(() => invokeCommand("prepare_legacy_matter_import", { workspacePath }));
      },
      async importMatter(payload) {
        const reply = await command({ scopeType: "workspace" }, async (expected) =>
          buildWorkspaceCommand(await workspaceScopeId(), expected, "matter", payload.id, payload),
        );
        record({ scopeType: "matter", scopeId: payload.id }, 0);
        return reply;
      },
      async finalize(sourceHash) {
        await custody(() => invokeCommand("finalize_legacy_matter_import", { workspacePath, sourceHash }));
      },
    },
    settings: {
      async list() {
        const answer = await executeRepositoryQuery(workspacePath, { type: "settingList" });
        record({ scopeType: "workspace" }, answer.revision);
        return { revision: answer.revision, items: listOf<{ key: string; value: string }>(answer) };
      },
      set(key, value) {
        if (!(SETTING_KEYS as readonly string[]).includes(key)) {
          return Promise.reject(new RepositoryFailure("VALIDATION_ERROR", "Unsupported local setting"));
        }
        if (utf8Length(value) > SETTING_VALUE_LIMIT) {
          return Promise.reject(new RepositoryFailure("VALIDATION_ERROR", "Setting value is too large"));
        }
        return command({ scopeType: "workspace" }, async (expected) =>
          buildWorkspaceCommand(await workspaceScopeId(), expected, "setting", key, { type: "settingSet", key, value }),
        );
      },
    },
    records: {
      command: (matterId, build) => command({ scopeType: "matter", scopeId: matterId }, build),
      async list<T>(type: string, matterId: string) {
        const answer = await executeRepositoryQuery(workspacePath, { type, matterId });
        record({ scopeType: "matter", scopeId: matterId }, answer.revision);
        return { revision: answer.revision, items: listOf<T>(answer) };
      },
      async query<T>(type: string, matterId: string, members: Record<string, unknown>) {
        const answer = await executeRepositoryQuery(workspacePath, { ...members, type, matterId });
        record({ scopeType: "matter", scopeId: matterId }, answer.revision);
        return answer as unknown as T & { revision: number };
      },
    },
    workspaceRecords: {
      command: (build) => command({ scopeType: "workspace" }, async (expected) => build(await workspaceScopeId(), expected)),
      async list<T>(type: string) {
        const answer = await executeRepositoryQuery(workspacePath, { type });
        record({ scopeType: "workspace" }, answer.revision);
        return { revision: answer.revision, items: listOf<T>(answer) };
      },
    },
    revisions: {
      of: (scope) => revisions.get(scopeKey(scope)) ?? 0,
      record,
      subscribe(listener) {
        revisionListeners.add(listener);
        return () => revisionListeners.delete(listener);
      },
    },
    onConflict(listener) {
      conflictListeners.add(listener);
      return () => conflictListeners.delete(listener);
    },
    settled: () => queues.settled(),
    dispose() {
      disposed = true;
      revisionListeners.clear();
      conflictListeners.clear();
      jobListeners.clear();
      revisions.clear();
      written.clear();
    },
  };
  return services;
}
