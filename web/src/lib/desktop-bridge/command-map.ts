// Every host command that the interface calls, with its arguments, its answer and whether its work may take
// long. The answer types follow what the host's command bodies write (host/src/commands/); a change there is
// made here, and the compiler then points at every wrapper and view that reads the old shape.
import { invokeNative, invokeNativeUntimed } from "./invoker";
import type { AssembledContext, ContextAssemblyRequest, InputRevision } from "../runtime/messages";

type NoArgs = Record<string, never>;

/** How the document foundation treats one kind of document input. */
export interface OcrCapability {
  input: string;
  state: string;
  provider: string | null;
  outcome: string;
}

export interface ScanEntry {
  path: string;
  name: string;
  extension: string;
  size: number;
  is_dir: boolean;
  modified: string;
  fingerprint: string;
  depth: number;
}

/** One page of a workspace scan, as the host answers it. */
export interface ScanPage {
  root: string;
  entries: ScanEntry[];
  total_files: number;
  total_dirs: number;
  total_size: number;
  cursor: number;
  next_cursor: number | null;
  has_more: boolean;
  scan_duration_ms: number;
}

export interface WrittenExport {
  path: string;
  bytes_written: number;
  fingerprint: string;
}

/** One row of SQLite's foreign-key check: the row of `table` whose key `fkid` names no row of `parent`. */
export interface ForeignKeyViolation {
  table: string;
  rowid: number;
  parent: string;
  fkid: number;
}

export interface IntegrityReport {
  healthy: boolean;
  quickCheck: string;
  foreignKeyViolations: ForeignKeyViolation[];
  migrationCount: number;
  /** The highest applied schema version; 0 when none is applied. */
  latestMigration: number;
  tableCount: number;
}

export interface EncryptionStatus {
  encrypted: boolean;
  keyAvailable: boolean;
  unlockable: boolean;
  recoveryRequired: boolean;
}

export interface DraftRecovery {
  title: string;
  content: string;
  savedAt: string;
}

export interface BackupResult {
  backupPath: string;
  sourcePath: string;
  bytesWritten: number;
  createdAt: string;
}

type WorkspaceArgs = { workspacePath: string };
type DraftScope = { workspacePath: string; matterId: string; scopeKey: string };

/** The seven members of one repository write, in the order of their array form. */
export interface RepositoryEnvelope {
  commandId: string;
  commandVersion: 1;
  actor: { actorType: string; actorId?: string | null };
  scope: { scopeType: "matter" | "workspace"; scopeId: string };
  entity: { entityType: string; entityId?: string | null };
  expectedRevision: number;
  payload: { type: string } & Record<string, unknown>;
}

export interface RepositoryCommandReply {
  commandId: string;
  revision: number;
  event: { eventId: string; eventVersion: number; eventType: string; entityType: string; entityId: string | null };
  data: unknown;
}

export interface RepositoryQueryEnvelope {
  version: 1;
  query: { type: string } & Record<string, unknown>;
}

/** A list query answers `items`, a single-record query `data`; a few add members of their own. */
export interface RepositoryQueryAnswer {
  revision: number;
  items?: unknown[];
  data?: unknown;
  [member: string]: unknown;
}

/** One entry of a matter's document review queue. */
export interface DocumentReviewEntry {
  documentVersionId: string;
  documentId: string;
  documentName: string;
  reason: string;
  status: "open" | "resolved" | "dismissed";
  createdAt: string;
  resolvedAt: string | null;
}

/** What the two repository commands reject with (any other rejection is the bridge's argument text). */
/** The item of a payload list that a refusal or a failed write concerns: its list, its position from 0, its id. */
export interface RepositoryErrorRecord {
  list: string;
  index: number;
  id: string;
}

export type RepositoryErrorObject = (
  | { code: "REVISION_CONFLICT"; current_revision: number }
  | { code: "VALIDATION_ERROR"; message: string }
  | { code: "NOT_FOUND"; entity: string }
  | { code: "PERSISTENCE_ERROR"; message: string }
) & { record?: RepositoryErrorRecord };

export interface ImportedDocument {
  documentId: string;
  documentVersionId: string;
  sourceHash: string;
  custodyPath: string;
  revision: number;
  duplicate: boolean;
  jobId: string | null;
}

/** A document version copied out to the file that the save dialog gave: its normalised path and the verified hash. */
export interface ExportedDocumentVersion {
  destinationPath: string;
  sourceHash: string;
}

/** The custody audit of a workspace: healthy exactly when no problem was found. */
export interface DocumentConsistencyReport {
  healthy: boolean;
  problems: string[];
}

export interface DocumentSpanHit {
  documentId: string;
  documentVersionId: string;
  page: number | null;
  paragraph: number | null;
  sourceHash: string;
  snippet: string;
}

/** One extraction job as the host answers it. */
export interface DocumentJob {
  id: string;
  documentVersionId: string;
  status: "pending" | "running" | "completed" | "failed" | "cancelled";
  progress: number;
  cancelRequested: boolean;
  error: string | null;
}

/** What the recovery of a workspace's document operations settled, and the entries it left for the next call. */
export interface DocumentRecoveryReport {
  adopted: number;
  imports: number;
  jobs: number;
  /** "<document name>: <message>" for each entry left open (its id or path when it names no document). */
  skipped: string[];
}

/** The legacy matter file's parsed content and the SHA-256 of its bytes, once a verified backup of it is kept. */
export interface LegacyMatterSnapshot {
  jsonData: unknown;
  sourceHash: string;
}

/** A document version's extracted text: its spans joined under "[Page n]" headers, "" when it has none. */
export interface DocumentVersionPreview {
  documentVersionId: string;
  name: string;
  extension: string;
  sizeBytes: number;
  /** null until the version is in custody. */
  sourceHash: string | null;
  extractionState: string;
  text: string;
  /** Where each extracted span stands in `text`, in span order: [start, end) in UTF-16 code units. */
  anchors: PreviewAnchor[];
}

export interface PreviewAnchor {
  page: number;
  paragraph: number | null;
  start: number;
  end: number;
}

/** One version of a document, oldest first in the list; `sourceHash` is null until the version is in custody. */
export interface DocumentVersionRecord {
  id: string;
  documentId: string;
  versionNumber: number;
  name: string;
  sizeBytes: number;
  sourceHash: string | null;
  mimeType: string;
  predecessorVersionId: string | null;
  lifecycleState: string;
  extractionState: string;
  extractionQuality: string;
  language: string | null;
  pageCount: number | null;
  qualityReport: unknown;
  extractionGenerationId: string | null;
  extractionVersion: string | null;
  extractionCompletionDigest: string | null;
  extractionRevision: number;
  createdAt: string;
}

/** A document source or snapshot that a span belongs to. */
export interface ArtifactReference {
  digest: string;
  kind: "matter_document_source" | "matter_document_snapshot";
  mediaType: string;
  referenceId: string;
}

/**
 * One citable span of a matter's document, without its text: `extractionHash` is the digest of the text, and the
 * offsets run from 0 to the text's length in UTF-8 bytes.
 */
export interface ExactSpan {
  anchorId: string;
  matterReference: string;
  documentId: string;
  documentLifecycle: string;
  documentVersionId: string;
  versionLifecycle: "active" | "superseded";
  documentContentHash: string;
  sourceReference?: ArtifactReference;
  sourceSnapshotReference?: ArtifactReference;
  extractionGenerationId: string;
  extractionVersion: string;
  extractionHash: string;
  extractionCompletionDigest: string;
  spanOrdinal: number;
  offsetUnit: "utf8_byte";
  offsetEncoding: "utf-8";
  pageSemantics: "physical" | "logical";
  pageStart: number;
  pageEnd: number;
  paragraphStart: number;
  paragraphEnd: number;
  startOffset: number;
  endOffset: number;
}

/** A requested version that gives no span, and why. */
export interface DocumentOmission {
  matterReference: string;
  documentId: string;
  documentVersionId: string;
  documentContentHash: string;
  versionLifecycle: "active" | "superseded";
  extractionGenerationId?: string;
  reason: "needs_ocr" | "unsupported" | "extraction_incomplete";
}

export interface MatterSpanSelection {
  spans: ExactSpan[];
  omissions: DocumentOmission[];
}

export interface BackupSchedule {
  enabled: boolean;
  intervalHours: number;
  lastStartedAt: string | null;
  lastCompletedAt: string | null;
  lastStatus: string | null;
  lastError: string | null;
  nextDueAt: string | null;
  due: boolean;
}

/** The beginning of one plain-text file of the workspace folder. */
export interface WorkspaceTextExcerpt {
  /** "workspace:" and the relative path. */
  id: string;
  title: string;
  relativePath: string;
  text: string;
  truncated: boolean;
  sourceHash: string;
}

/** Which model providers have a key of the user's in the credential store. */
export type KeyProviderName = "gemini" | "nvidia" | "pinecone";
export interface ProviderKeyFlags {
  gemini: boolean;
  nvidia: boolean;
  pinecone: boolean;
}

/** One remote run as the run outbox keeps it: every member present, null where it has no value. */
export interface RunOutboxRecord {
  desktopRequestId: string;
  matterId: string;
  taskHash: string;
  contextHash: string;
  payloadHash: string;
  inputRevisions: InputRevision[];
  state: string;
  revision: number;
  cloudRunId: string | null;
  cloudState: string | null;
  cloudRevision: number | null;
  progressCursor: string | null;
  stagingReference: string | null;
  stagingHash: string | null;
  resultReference: string | null;
  resultHash: string | null;
  resultRunId: string | null;
  egressDecisionReference: string | null;
  egressDecisionHash: string | null;
  authorisedPayloadHash: string | null;
  retryCount: number;
  nextAttemptAt: string | null;
  cancellationRequested: boolean;
  stale: boolean;
  errorReference: string | null;
  acknowledgementReference: string | null;
  acknowledgementHash: string | null;
  negotiationReceipt: unknown;
  /** "YYYY-MM-DD HH:MM:SSZ", a blank between date and time. */
  createdAt: string;
  updatedAt: string;
}

/** What a run-outbox write answers; a repeated step answers `replayed` and the run as it stands. */
export interface OutboxWriteResult {
  desktopRequestId: string;
  state: string;
  revision: number;
  replayed: boolean;
}

interface OutboxStep {
  desktopRequestId: string;
  matterId: string;
  correlationId: string;
  causationId: string;
  idempotencyKey: string;
}

export interface CreateRunOutboxInput extends OutboxStep {
  taskHash: string;
  contextHash: string;
  payloadHash: string;
  inputRevisions: unknown;
  task: unknown;
  context: unknown;
  payload: unknown;
}

/** The values a step may record; an absent one keeps the stored value. */
export interface RunProgressFields {
  cloudState?: string;
  cloudRevision?: number;
  progressCursor?: string;
  resultReference?: string;
  resultHash?: string;
  resultRunId?: string;
  negotiationReceipt?: unknown;
  nextAttemptAt?: string;
  errorReference?: string;
}

export interface RunTransitionFields extends RunProgressFields {
  cloudRunId?: string;
  stagingReference?: string;
  stagingHash?: string;
  egressDecisionReference?: string;
  egressDecisionHash?: string;
  authorisedPayloadHash?: string;
  acknowledgementReference?: string;
  acknowledgementHash?: string;
  cancellationRequested?: boolean;
  stale?: boolean;
}

export interface TransitionRunOutboxInput extends OutboxStep, RunTransitionFields {
  expectedRevision: number;
  target: string;
}

export interface UpdateRunOutboxInput extends OutboxStep, RunProgressFields {
  expectedRevision: number;
  incrementRetry: boolean;
}

/** An unfinished run found again, with what it was created from. */
export interface RecoveredRun {
  record: RunOutboxRecord;
  task: unknown;
  context: AssembledContext;
}

/** One event of a run's hash-chained log. */
export interface OutboxEvent {
  sequence: number;
  eventId: string;
  outboxRevision: number;
  eventType: string;
  correlationId: string;
  causationId: string;
  idempotencyKey: string;
  classification: string;
  payload: unknown;
  previousHash: string | null;
  eventHash: string;
  createdAt: string;
}

type RunArgs = WorkspaceArgs & { desktopRequestId: string; matterId: string };

/**
 * A long command runs without the invoker's time limit: its work grows with the data, and a limit would report a
 * job that goes on to succeed as failed.
 */
export interface HostCommands {
  get_ocr_capabilities: { args: NoArgs; reply: OcrCapability[]; long: false };
  allow_workspace_path: { args: { path: string }; reply: string; long: false };
  get_default_workspace: { args: NoArgs; reply: string; long: false };
  write_selected_export: { args: { path: string; contents: string }; reply: WrittenExport; long: false };
  scan_directory_paginated: { args: { path: string; cursor: number; pageSize: number }; reply: ScanPage; long: false };
  // The beginnings of a few plain-text files of the approved workspace, for the copilot's context.
  list_workspace_text_excerpts: { args: { workspacePath: string }; reply: WorkspaceTextExcerpt[]; long: false };
  initialize_database: { args: WorkspaceArgs; reply: string; long: true };
  check_database_integrity: { args: WorkspaceArgs; reply: IntegrityReport; long: true };
  get_workspace_encryption_status: { args: WorkspaceArgs; reply: EncryptionStatus; long: false };
  // The one protected sign-in value of this user account: the stored text, or null when there is none.
  secure_auth_get: { args: NoArgs; reply: string | null; long: false };
  secure_auth_set: { args: { value: string }; reply: null; long: false };
  secure_auth_remove: { args: NoArgs; reply: null; long: false };
  // Null when the signed document egress policy verifies against the built-in trust bundle; else a rejection
  // with the check's message as a plain string.
  verify_document_egress_policy_signature: { args: { value: unknown }; reply: null; long: false };
  // The workspace's document egress policy bundle: a picked file checked and kept whole (the kept text is the
  // answer), and the kept text read back, or null when none was imported.
  import_document_egress_policy: { args: { workspacePath: string; sourcePath: string }; reply: string; long: false };
  read_document_egress_policy: { args: WorkspaceArgs; reply: string | null; long: false };
  // A draft's local checkpoint, one per scope and matter; failures are plain texts.
  save_draft_recovery: {
    args: DraftScope & { title: string; content: string };
    reply: { savedAt: string };
    long: false;
  };
  load_draft_recovery: { args: DraftScope; reply: DraftRecovery | null; long: false };
  remove_draft_recovery: { args: DraftScope; reply: null; long: false };
  // Spends a one-time controlled export capability (the token "authorization") into a new file that the save
  // dialog granted: the host writes its own rendering and answers the normalised path and the bytes' digest.
  // Failures are plain texts.
  consume_controlled_export: {
    args: { workspacePath: string; authorization: string; destinationPath: string };
    reply: { destinationPath: string; outputDigest: string };
    long: false;
  };

  create_database_backup: { args: WorkspaceArgs; reply: BackupResult; long: true };
  export_workspace_recovery_key: {
    args: WorkspaceArgs & { destinationPath: string; passphrase: string };
    reply: unknown;
    long: true;
  };
  import_workspace_recovery_key: {
    args: WorkspaceArgs & { recoveryPath: string; passphrase: string };
    reply: unknown;
    long: true;
  };
  schedule_database_restore: {
    args: WorkspaceArgs & { backupPath: string; recoveryPath: string; passphrase: string };
    reply: unknown;
    long: true;
  };
  execute_repository_command: { args: WorkspaceArgs & { envelope: RepositoryEnvelope }; reply: RepositoryCommandReply; long: false };
  execute_repository_query: { args: WorkspaceArgs & { envelope: RepositoryQueryEnvelope }; reply: RepositoryQueryAnswer; long: false };
  import_document: {
    args: {
      input: WorkspaceArgs & { matterId: string; sourcePath: string; documentId?: string; expectedRevision: number; displayName?: string };
    };
    reply: ImportedDocument;
    long: true;
  };
  tombstone_document_version: {
    args: { input: WorkspaceArgs & { documentVersionId: string; expectedRevision: number } };
    reply: number;
    long: false;
  };
  export_document_version: {
    args: { input: WorkspaceArgs & { documentVersionId: string; destinationPath: string | null } };
    reply: ExportedDocumentVersion;
    long: true;
  };
  // Query of 1 to 500 characters after trimming; limit 25 by default, 0 counts as 1, at most 100. Default mode: every
  // white-space-separated term must occur (no query syntax: AND, quotes, * are plain text), snippets mark matches
  // with [ ]; exact: an ASCII-case-insensitive substring, 240 characters around it. Tombstoned versions never match.
  search_document_spans: {
    args: { input: WorkspaceArgs & { matterId: string; query: string; exact: boolean; limit?: number } };
    reply: DocumentSpanHit[];
    long: false;
  };
  get_document_preview: { args: { input: WorkspaceArgs & { documentVersionId: string } }; reply: DocumentVersionPreview; long: false };
  list_document_versions: { args: { input: WorkspaceArgs & { documentId: string } }; reply: DocumentVersionRecord[]; long: false };
  // No documentVersionIds: the active versions' spans; listed ids (duplicates allowed): those versions', with one
  // omission check per element. Pages must be positive. Unknown members are refused.
  list_matter_intelligence_spans: {
    args: { input: WorkspaceArgs & { matterId: string; documentVersionIds?: string[]; pages?: number[] } };
    reply: MatterSpanSelection;
    long: false;
  };
  // Runs at most one extraction job and answers it, or null when none is pending: pump it every 50 ms until null or
  // a failure, and once after each import. "document-job-progress" {jobId, documentVersionId, pagesDone, pageCount}
  // comes after each PDF page (at most every 100 ms) and at the end. A cancel answers null; the runner ends the job
  // as "cancelled" at its next check.
  run_next_document_job: { args: WorkspaceArgs; reply: DocumentJob | null; long: true };
  get_document_job: { args: { input: WorkspaceArgs & { jobId: string } }; reply: DocumentJob; long: false };
  cancel_document_job: { args: { input: WorkspaceArgs & { jobId: string } }; reply: null; long: false };
  recover_document_operations: { args: WorkspaceArgs; reply: DocumentRecoveryReport; long: true };
  // The workspace's "matter.json" (null when there is none) after its backup under .tessaron/legacy-import verified;
  // finalize removes the file only while it and that backup still hash to sourceHash.
  prepare_legacy_matter_import: { args: WorkspaceArgs; reply: LegacyMatterSnapshot | null; long: true };
  finalize_legacy_matter_import: { args: WorkspaceArgs & { sourceHash: string }; reply: null; long: true };
  list_document_reviews: { args: { input: WorkspaceArgs & { matterId: string } }; reply: DocumentReviewEntry[]; long: false };
  resolve_document_review: {
    args: { input: WorkspaceArgs & { matterId: string; documentVersionId: string; status: "resolved" | "dismissed"; expectedRevision: number } };
    reply: number;
    long: false;
  };
  validate_document_consistency: { args: WorkspaceArgs; reply: DocumentConsistencyReport; long: true };
  get_backup_schedule: { args: WorkspaceArgs; reply: BackupSchedule; long: false };
  set_backup_schedule: {
    args: { input: WorkspaceArgs & { enabled: boolean; intervalHours: number } };
    reply: BackupSchedule;
    long: false;
  };

  // The run outbox: each write answers the step's outcome; the run itself is read back with get_run_outbox.
  create_run_outbox: { args: WorkspaceArgs & { input: CreateRunOutboxInput }; reply: OutboxWriteResult; long: false };
  transition_run_outbox: { args: WorkspaceArgs & { input: TransitionRunOutboxInput }; reply: OutboxWriteResult; long: false };
  update_run_outbox: { args: WorkspaceArgs & { input: UpdateRunOutboxInput }; reply: OutboxWriteResult; long: false };
  get_run_outbox: { args: RunArgs; reply: RunOutboxRecord; long: false };
  purge_run_outbox_private: { args: RunArgs; reply: null; long: false };
  recover_runtime_task: { args: WorkspaceArgs & { matterId: string; taskType: string }; reply: RecoveredRun | null; long: false };
  recover_controlled_drafting_run: { args: WorkspaceArgs & { matterId: string }; reply: RecoveredRun | null; long: false };
  list_run_outbox_events: { args: RunArgs; reply: OutboxEvent[]; long: false };
  verify_run_outbox_chain: { args: RunArgs; reply: boolean; long: false };

  // The local context of a run, and the current revisions of its inputs.
  assemble_local_context: { args: WorkspaceArgs & { request: ContextAssemblyRequest }; reply: AssembledContext; long: false };
  resolve_local_input_revisions: {
    args: WorkspaceArgs & { matterId: string; revisions: InputRevision[] };
    reply: InputRevision[];
    long: false;
  };
  // The user's own model-provider keys: stored and cleared in the credential store; the page learns only which
  // providers have one.
  store_provider_key: { args: { provider: KeyProviderName; key: string }; reply: ProviderKeyFlags; long: false };
  clear_provider_key: { args: { provider: KeyProviderName }; reply: ProviderKeyFlags; long: false };
  provider_keys_set: { args: NoArgs; reply: ProviderKeyFlags; long: false };
}

export type HostCommand = keyof HostCommands;
export type HostReply<K extends HostCommand> = HostCommands[K]["reply"];

// The long flags as values, for choosing the invoker at run time; the type makes this name every command of the
// map with the flag that the map gives it.
const LONG: { readonly [K in HostCommand]: HostCommands[K]["long"] } = {
  get_ocr_capabilities: false,
  allow_workspace_path: false,
  get_default_workspace: false,
  write_selected_export: false,
  scan_directory_paginated: false,
  list_workspace_text_excerpts: false,
  initialize_database: true,
  check_database_integrity: true,
  get_workspace_encryption_status: false,
  secure_auth_get: false,
  secure_auth_set: false,
  secure_auth_remove: false,
  store_provider_key: false,
  clear_provider_key: false,
  provider_keys_set: false,
  verify_document_egress_policy_signature: false,
  import_document_egress_policy: false,
  read_document_egress_policy: false,
  consume_controlled_export: false,
  save_draft_recovery: false,
  load_draft_recovery: false,
  remove_draft_recovery: false,
  create_database_backup: true,
  export_workspace_recovery_key: true,
  import_workspace_recovery_key: true,
  schedule_database_restore: true,
  execute_repository_command: false,
  execute_repository_query: false,
  import_document: true,
  tombstone_document_version: false,
  export_document_version: true,
  search_document_spans: false,
  get_document_preview: false,
  list_document_versions: false,
  list_matter_intelligence_spans: false,
  run_next_document_job: true,
  get_document_job: false,
  cancel_document_job: false,
  recover_document_operations: true,
  prepare_legacy_matter_import: true,
  finalize_legacy_matter_import: true,
  list_document_reviews: false,
  resolve_document_review: false,
  validate_document_consistency: true,
  get_backup_schedule: false,
  set_backup_schedule: false,
  create_run_outbox: false,
  transition_run_outbox: false,
  update_run_outbox: false,
  get_run_outbox: false,
  purge_run_outbox_private: false,
  recover_runtime_task: false,
  recover_controlled_drafting_run: false,
  list_run_outbox_events: false,
  verify_run_outbox_chain: false,
  assemble_local_context: false,
  resolve_local_input_revisions: false,
};

/**
 * Calls a host command: a long one through the untimed invoker, any other through the timed one. Rejects with
 * the host's failure value unchanged, or with the invoker's own error (time-out, no host).
 */
export async function invokeCommand<K extends HostCommand>(
  name: K,
  args: HostCommands[K]["args"],
): Promise<HostReply<K>> {
  const invoke = await (LONG[name] ? invokeNativeUntimed() : invokeNative());
  return invoke<HostReply<K>>(name, args as Record<string, unknown>);
}
