// The one module through which the interface reaches the host.
export { isDesktop, runSerialized, NATIVE_TIMEOUT_MS } from "./invoker";
export { invokeCommand } from "./command-map";
export type {
  HostCommand,
  HostCommands,
  HostReply,
  OcrCapability,
  ScanEntry,
  ScanPage,
  WrittenExport,
  ForeignKeyViolation,
  IntegrityReport,
  EncryptionStatus,
  DraftRecovery,
  BackupResult,
  RepositoryEnvelope,
  RepositoryCommandReply,
  RepositoryQueryEnvelope,
  RepositoryQueryAnswer,
  DocumentReviewEntry,
  RepositoryErrorObject,
  RepositoryErrorRecord,
  LegacyMatterSnapshot,
  ImportedDocument,
  DocumentSpanHit,
  DocumentJob,
  DocumentRecoveryReport,
  DocumentVersionPreview,
  PreviewAnchor,
  DocumentVersionRecord,
  BackupSchedule,
  KeyProviderName,
  ProviderKeyFlags,
  WorkspaceTextExcerpt,
} from "./command-map";
export {
  isNativeFailure,
  nativeFailureMessage,
  describeNativeFailure,
  toNativeError,
  NativeCommandFailure,
} from "./native-failure";
export type { NativeFailure } from "./native-failure";
export type { BridgeResult } from "./result";
export * from "./commands";
export * from "./plugins";
export { normalizePath, formatFileSize, classifyFile } from "./files";
export type { FileKind } from "./files";
export { getApiUrl, getWebUrl, resolveApiUrl, configuredCloudRuntimeBase } from "./cloud-addresses";
export { desktopFetch } from "./desktop-fetch";
export { atTestServicePort } from "./test-service-address";
export { copyToClipboard } from "./clipboard";
export { sendNotification } from "./notifications";
export { checkForUpdate, installUpdateAndRelaunch, UPDATE_CHECK_LIMIT_MS } from "./updates";
export type { UpdateCheck, UpdateInstall, UpdateProgress } from "./updates";
export {
  onAuthSession,
  onDeepLinks,
  onImportProgress,
  onJobProgress,
  onPageDownload,
  pageDownloadNotice,
  AUTH_SESSION_EVENT,
  IMPORT_PROGRESS_EVENT,
  JOB_PROGRESS_EVENT,
} from "./host-events";
export type { ImportProgress, JobProgress, LoopbackTokens, UnlistenFn } from "./host-events";
export { textOf } from "./native-failure";
export { minimizeWindow, toggleMaximizeWindow, closeWindow, applicationVersion, exitApplication } from "./window-controls";
