// The matter data layer: the one store all views share, its services and the repository door.
export {
  RepositoryFailure,
  isRevisionConflict,
  toRepositoryFailure,
  executeRepositoryCommand,
  executeRepositoryQuery,
  buildMatterCommand,
  buildWorkspaceCommand,
  makeClientId,
  makeClockId,
  NO_REPOSITORY,
} from "./repository";
export { matterNameForFile, GENERAL_MATTER_NAME } from "./names";
export type { NamedFile } from "./names";
export { ScopeQueues } from "./scope-queue";
export {
  createWorkstationServices,
  NO_CUSTODY,
  DOCUMENT_SEARCH_LIMIT,
  SETTING_KEYS,
  SETTING_VALUE_LIMIT,
  utf8Length,
} from "./services";
export type {
  WorkstationServices,
  MatterRecordsPort,
  MatterRecord,
  DocumentRecord,
  NewMatter,
  MatterChanges,
  RevisionScope,
  SettingKey,
} from "./services";
export {
  matterStore,
  resetMatterStore,
  updateIfCurrent,
  setMatterRevision,
  setUserProfile,
  selectActiveMatter,
  recordsOf,
  EMPTY_RECORDS,
  DEFAULT_SETTINGS,
} from "./store";
export { extractionText, recoverySkippedText } from "./extraction";
export type { MatterState, DocumentExtraction, MatterRecords, MatterFile, DraftVersion, AppSettings, UserProfile, Toast } from "./store";
export { createMatterController, showToast, TOAST_MS, DRAFTING_UNAVAILABLE } from "./controller";
export type { MatterController, ImportResult, ScannedFile, SaveDraftResult, DraftingPort } from "./controller";
export { sanitizeDraftHtml } from "../drafting/sanitize";
export { buildLegacyImportPayload, importLegacyMatter, LEGACY_NOTICE_MS, LEGACY_PENDING_TEXT } from "./legacy-import";
export type { LeftOutRecord, LegacyImportMapping, LegacyImportOutcome } from "./legacy-import";
export type { LegacyImportPayload, LegacyMatterPort } from "./legacy-port";
export { createTimelineRepository } from "./timeline-repository";
export type { TimelineRepository, ChronologyEntry, Citation, Deadline, DeadlineType } from "./timeline-repository";
export { createResearchWorkflowRepository, createResearchWorkflowService, MAX_WORKFLOW_TASKS } from "./workflow-repository";
export type { ResearchWorkflowRepository, ResearchWorkflowService, ResearchNote, WorkflowTask, NewResearchNote } from "./workflow-repository";
export { workflowTemplates, templateTasks, templateTaskId, activeWorkflowIdOf, nextTaskStatus } from "./workflow-templates";
export type { WorkflowTemplate, TemplateTask, TaskInput, TaskStatus } from "./workflow-templates";
export { createSettingsGraphService } from "./graph-service";
export type { SettingsGraphService, StoredGraph, StoredGraphNode, StoredGraphEdge, GraphScope } from "./graph-service";
export type {
  NewPinnedResearch,
  RecordOperations,
  RecordResult,
  NewChronologyEntry,
  ChronologyChanges,
  NewCitation,
  NewDeadline,
  DeadlineChanges,
  DeadlineRef,
} from "./record-operations";
export { HEALTH_DELAY_MS } from "./health";
export {
  createClientBillingRepository,
  createClientBillingService,
  BILLING_STATUSES,
  INVOICE_STATUSES,
} from "./client-billing-repository";
export type { ClientBillingRepository, ClientRecord, BillingEntry, BillingEntryType, Invoice, ClientChangeData } from "./client-billing-repository";
export type { ClientBillingOperations, ClientFormValues, NewBillingEntry, NewInvoice, OperationResult, Created } from "./client-billing-operations";
export { toPaise, productPaise, withTaxPaise, sumPaise, rupeesOf, formatPaise, formatRupees } from "./money";
export { isOpenReview, NO_PENDING_REVIEW, NO_REVIEW_VERSION, reviewStatusWords } from "./review-operations";
export type { DecisionStatus, FindingInput, ReviewOperations, ReviewOutcome } from "./review-operations";
