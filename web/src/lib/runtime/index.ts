// The runtime client's face: the canonical text and digests that bind a run, the named checks every cloud
// message and host run record must pass, and the contracts of the research, copilot and citation runs.
export { bytesDigest, canonicalDigest, canonicalJson, CANONICAL_DEPTH_LIMIT, digestWithout } from "./canonical";
export { DRAFTING_DIGEST_FORMS, draftingDigest, type DraftingDigestForm } from "./digest-forms";
export { stripNullMembers } from "./null-members";
export {
  getSchemaValidator,
  isCitationMessage,
  isContextMessage,
  isDraftingMessage,
  isMatterIntelligenceMessage,
  isResearchMessage,
  type SchemaValidator,
} from "./checks";
export { STORED_RUN_STATES } from "./protocol/context-document.ts";
export { definitionAddress, PROTOCOL_ORIGIN } from "./protocol/notation.ts";
export * from "./contracts";
export { CloudError, type CloudErrorCode, ABORT_MESSAGE, STREAM_UNAVAILABLE, isAbortError } from "./cloud-error";
export { CloudRuntimeClient, type CloudClientOptions, type CloudCredentials, type ControlledApprovalChecks } from "./cloud-client";
export { RedactionApplier, REDACTION_REASONS } from "./redaction";
export { DocumentEgressPolicy, EgressPolicySignatureVerifier, parsePolicyBundle } from "./egress-policy";
export { ReceiptVerifier, decodeBase64Url, type ReceiptKey } from "./receipts";
export type * from "./messages";
export { RunOutboxClient, type HostInvoker } from "./outbox-client";
export {
  RunOrchestrator,
  assertContextIntegrity,
  classifyRunError,
  uploadEnvelope,
  DESKTOP_VERSION,
  type CreatedRun,
  type OrchestratorOptions,
  type PreparedEgress,
  type RunCloud,
  type RunOutbox,
  type RunRecord,
} from "./orchestrator";
export { cloudStateToRunState, runStateRank, retryWaitMs, recordTimeMs, TERMINAL_RUN_STATES } from "./run-states";
export { foldProgressSummary, mergeProgressEvents, newProgressEvents, KEPT_PROGRESS_EVENTS, type ProgressSummary } from "./progress";
export { composeRuntime, type RuntimeServices } from "./composition";
export * from "./matter-intelligence";
