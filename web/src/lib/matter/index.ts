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
  NO_REPOSITORY,
} from "./repository";
export { matterNameForFile, GENERAL_MATTER_NAME } from "./names";
export type { NamedFile } from "./names";
export { ScopeQueues } from "./scope-queue";
export {
  createWorkstationServices,
  NO_CUSTODY,
  SETTING_KEYS,
  SETTING_VALUE_LIMIT,
  utf8Length,
} from "./services";
export type {
  WorkstationServices,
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
export type { MatterState, MatterRecords, MatterFile, DraftVersion, AppSettings, UserProfile, Toast } from "./store";
export { createMatterController, showToast, TOAST_MS, DRAFTING_UNAVAILABLE } from "./controller";
export type { MatterController, ImportResult, ScannedFile, SaveDraftResult, DraftingPort } from "./controller";
export { sanitizeDraftHtml } from "./sanitize";
