// The shapes of the runtime messages the client and the orchestrator read. The named checks of the protocol
// documents decide what a message holds; these types only name the members the code reads after a check.

export type Json = null | boolean | number | string | Json[] | { [member: string]: Json };
export type JsonObject = Record<string, unknown>;

export interface InputRevision {
  entityType: string;
  entityId: string;
  revision: number;
  versionReference?: { referenceId: string; kind: string; digest: string; mediaType?: string };
}

export interface ContextPolicyMetadata {
  sourceDomain: string;
  authorityClass: string;
  verificationState: string;
  sensitivity: string;
  instructionTrust: "data_only";
  policyApproved: true;
}

export interface ContextItem {
  itemId: string;
  referenceId: string;
  digest: string;
  tokenEstimate: number;
  policy: ContextPolicyMetadata;
}

export interface ContextManifest {
  protocolVersion: 1;
  manifestVersion: 1;
  runId: string;
  desktopRequestId: string;
  matterReference: string;
  inputRevisions: InputRevision[];
  items: ContextItem[];
  omissions: { itemId: string; reason: string }[];
  conflicts: { conflictId: string; itemIds: string[]; reason: string }[];
  payloadDigest: string;
  manifestDigest: string;
}

export interface ContextPayload {
  items: { itemId: string; content: string }[];
}

/** What the host's context assembly answers, and what a recovered run carries in its place. */
export interface AssembledContext {
  manifest: ContextManifest;
  payload: ContextPayload;
  omissions: unknown[];
  conflicts: unknown[];
}

export interface ContextAssemblyRequest {
  protocolVersion: 1;
  runId: string;
  desktopRequestId: string;
  matterId: string;
  documents: {
    documentVersionId: string;
    sourceHash: string;
    startPage: number;
    endPage: number;
    policy: ContextPolicyMetadata;
    /** Exact spans of a matter-intelligence run, with the extraction generation they were read from. */
    spanOrdinals?: number[];
    anchorIds?: string[];
    extractionGenerationId?: string | null;
    extractionCompletionDigest?: string | null;
  }[];
  entities: { entityType: string; entityId: string; revision: number; policy: ContextPolicyMetadata }[];
  limits: { maxItems: number; maxBytes: number; maxTokens: number; minItems: number };
}

/** A task contract, as far as the orchestrator reads one. */
export interface RuntimeTask extends JsonObject {
  taskType: string;
  taskVersion: string;
}

export interface UploadEnvelope {
  manifest: ContextManifest;
  payload: ContextPayload;
  task?: RuntimeTask;
}

export interface EgressGateInput {
  protocolVersion: 1;
  payload: { payloadHash: string; disclosureManifest: { referenceId: string; digest: string; sensitivity: string }[] };
  providerClass: string;
  orgPolicyDigest: string;
  userConfirmation?: { confirmationId: string; payloadHash: string; providerClass: string; expiresAt: string };
}

export interface EgressDecision {
  decisionVersion: 1;
  outcome: "allow" | "allow_with_redaction" | "require_confirmation" | "deny";
  originalPayloadHash: string;
  authorisedPayloadHash: string;
  disclosureManifest: { referenceId: string; digest: string; sensitivity: string }[];
  redactions: { referenceId: string; reasonCode: string }[];
  policyDigest: string;
  providerDigest: string;
  providerClass: string;
  expiresAt: string;
  decisionDigest: string;
  confirmationId?: string;
}

export interface NegotiationReceipt extends JsonObject {
  receiptId: string;
  desktopRequestId: string;
  taskType: string;
  taskVersion: string;
  requiredToolCapabilities: string[];
  enabledToolCapabilities: string[];
  capabilityDigest: string;
  receiptDigest: string;
}

export interface NegotiationResult {
  selectedVersion: 1;
  selectedWorkflowVersions: Record<string, string>;
  contextManifestVersion: number;
  enabledToolCapabilities: string[];
  artefactFormat: string;
  capabilityDigest: string;
  negotiationReceipt: NegotiationReceipt;
}

export interface AdmissionAnswer {
  runId: string;
  state: string;
  duplicate: boolean;
  resourceDecision: unknown;
}

export interface StagingAnswer {
  runId: string;
  state: string;
  inputReference: string;
  inputHash: string;
  cloudRevision: number;
}

export interface ResumeStagingAnswer {
  runId: string;
  state: string;
  uploadRequired: boolean;
  cloudRevision: number;
  inputReference?: string;
  inputHash?: string;
}

export interface ProgressEvent extends JsonObject {
  runId: string;
  sequence: number;
  cursor: string;
  state?: string;
  tokenUsage?: { input: number; output: number; total: number };
  cost?: { micros: number; currency: string };
  sourceCount?: number;
  elapsedMs?: number;
}

export interface ProgressPage {
  runId: string;
  events: ProgressEvent[];
  hasMore: boolean;
  nextCursor?: string;
}

export interface Reference {
  referenceId: string;
  kind: string;
  digest: string;
  mediaType?: string;
}

export interface RunReconciliation {
  runId: string;
  state: string;
  revision: number;
  resultReferences: Reference[];
  progressCursor?: string;
  deliverableReference?: Reference;
  errorReference?: string;
}

export type AdmissionLookup = { found: false } | { found: true; runId: string; state: string; revision: number };

export interface DeliveryAcknowledgement {
  referenceId: string;
  kind: "delivery_acknowledgement";
  digest: string;
}
