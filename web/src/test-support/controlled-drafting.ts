// A controlled drafting run that every check passes: a base version, two exact spans, a research result and a
// citation report as prior results, a template and policy, a task under a signed drafting authorization, and a
// result with one section, its assertions, an authority, a redline and a signed receipt graph. A case changes
// one thing and reseals what covers the change, so that the rule under test is the first to see it.
import { bytesDigest, canonicalDigest, digestWithout } from "../lib/runtime/canonical";
import { editableTextDigest } from "../lib/controlled-drafting/editable-text";
import { expectedInputReferences } from "../lib/controlled-drafting/checks";
import { matterSpan, signReceipt, testSigningKey, type TestSigningKey } from "./matter-intelligence";
import { digestOf, resourceEnvelope } from "./runtime-protocol";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export const ISSUED = "2026-01-01T00:00:00Z";
export const EXPIRES = "2099-01-01T00:00:00Z";
/** A time inside every validity window of the documents. */
export const CHECK_TIME = Date.UTC(2026, 5, 1);
export const BASE_HTML = "<h1>Claim</h1><p>Smith &amp; Jones&#39;s claim</p>";
/** The bare hexadecimal SHA-256 of the base content, as the version row stores it. */
export const BASE_CONTENT_HASH = bytesDigest(new TextEncoder().encode(BASE_HTML)).slice(7);
const parties = { tenantId: "tenant-1", principalId: "principal-1", organizationId: "organization-1", matterReference: "matter:1" };
const SIGNED_WITHOUT = ["signedPayloadDigest", "signature", "receiptDigest"];

/** Signs a runtime or approval receipt in place: names, signed payload digest, signature, own digest. */
export const sealSigned = (receipt: Json, key: TestSigningKey): Json => {
  signReceipt(receipt, key, "receiptDigest", SIGNED_WITHOUT);
  return receipt;
};

export function baseVersion(html = BASE_HTML, contentHash = `sha256:${BASE_CONTENT_HASH}`): Json {
  return {
    documentId: "draft-1",
    documentVersionId: "draft-1-v2",
    revision: 2,
    contentHash,
    lifecycle: "active",
    editableTextDigest: editableTextDigest(html),
    editableTextEncoding: "utf-8",
    offsetUnit: "unicode_code_point",
  };
}

export const draftingSpan = (ordinal: number): Json => ({ ...matterSpan(ordinal), anchorId: `anchor-${ordinal}` });

/** A prior result of the task's parties, terminal, acknowledged and sealed. */
export function priorBinding(referenceId: string, kind = "research_result", sourceTaskType = "legal.research"): Json {
  const digest = canonicalDigest({ referenceId });
  const terminalReceiptDigest = canonicalDigest({ terminal: referenceId });
  const acknowledgement: Json = {
    acknowledgementVersion: 1, acknowledgementId: `ack-${referenceId}`, referenceId, resultDigest: digest, receiptDigest: terminalReceiptDigest,
    ...parties, authorizationReceiptId: "authorization-0", authorizationReceiptDigest: digestOf(32), acknowledged: true,
    issuedAt: ISSUED, expiresAt: EXPIRES, issuerCapabilityDigest: digestOf(10), signingKeyId: "key-1", signature: "s".repeat(64),
  };
  sealPrior({ acknowledgement });
  return {
    referenceId, kind, digest, ...parties, sourceRunId: `run-${referenceId}`, sourceWorkflowId: "workflow-1", sourceWorkflowVersion: "1",
    sourceTaskType, sourceTaskVersion: "1", sourceExecutionManifestDigest: digestOf(33), terminalReceiptId: `terminal-${referenceId}`,
    terminalReceiptDigest, terminalReceiptIssuedAt: ISSUED, terminalReceiptExpiresAt: EXPIRES, terminalReceiptIssuer: "cloud",
    terminalReceiptIssuerCapabilityDigest: digestOf(10), terminalReceiptSigningKeyId: "key-1", terminalReceiptSignatureAlgorithm: "ed25519",
    terminalReceiptSignedPayloadDigest: digestOf(34), terminalReceiptSignature: "s".repeat(64), terminal: true, acknowledgement,
  };
}

/** A review of the prior result, sealed. */
export function priorReview(prior: Json): Json {
  return {
    referenceId: prior.referenceId, reviewerId: "reviewer-1", issuer: "cloud", signingKeyId: "key-1", resultDigest: prior.digest,
    terminalReceiptDigest: prior.terminalReceiptDigest, issuerCapabilityDigest: digestOf(10), signedPayloadDigest: "", reviewReceiptDigest: "",
    reviewStatus: "reviewed", reviewedAt: ISSUED, expiresAt: EXPIRES, signatureAlgorithm: "ed25519", signature: "s".repeat(64),
  };
}

/** Recomputes the digests of a prior result's acknowledgement and review. */
export function sealPrior(prior: Json): Json {
  const ack = prior.acknowledgement;
  ack.signedPayloadDigest = digestWithout(ack, ["signature", "acknowledgementDigest", "signedPayloadDigest"]);
  ack.acknowledgementDigest = digestWithout(ack, ["acknowledgementDigest"]);
  if (prior.review) {
    prior.review.signedPayloadDigest = digestWithout(prior.review, ["signedPayloadDigest", "signature", "reviewReceiptDigest"]);
    prior.review.reviewReceiptDigest = digestWithout(prior.review, ["reviewReceiptDigest"]);
  }
  return prior;
}

export function draftingTemplate(): Json {
  return { templateId: "template-1", templateVersionId: "template-1-v1", templateDigest: digestOf(40), schemaVersion: "1", revision: 1, lifecycle: "active" };
}

export function draftingPolicy(): Json {
  return {
    policyVersion: "1", policyDigest: "", maximumSections: 10, maximumClauses: 100, maximumCharacters: 100_000, maximumAuthorities: 10,
    maximumModelAttempts: 3, allowUnverifiedAuthorities: false, forbiddenPrivacyTerms: ["Secret Client"], forbiddenPlaceholderPatterns: ["\\bXX+\\b"],
  };
}

/** The task as it stands, its inputs listed and every bound digest and signature made again. */
export function sealTask(task: Json, key: TestSigningKey, rebind = true): Json {
  if (rebind) task.inputReferences = expectedInputReferences(task);
  task.policy.policyDigest = digestWithout(task.policy, ["policyDigest"]);
  const receipt = task.authorizationReceipt;
  receipt.policyDigest = task.policy.policyDigest;
  receipt.selectionDigest = digestWithout(task, ["authorizationReceipt"]);
  return sealSigned(receipt, key) && task;
}

export function draftingTask(key: TestSigningKey, change: (task: Json) => void = () => {}): Json {
  const base = baseVersion();
  const template = draftingTemplate();
  const task: Json = {
    protocolVersion: 1, taskType: "controlled_drafting.create_proposal", taskVersion: "1", ...parties, matterRevision: 3,
    inputRevisions: [
      { entityType: "matter", entityId: "matter:1", revision: 3 },
      { entityType: "document_version", entityId: base.documentVersionId, revision: base.revision },
      { entityType: "template_version", entityId: template.templateVersionId, revision: template.revision },
    ],
    requestedSourceScope: ["matter_document"], inputReferences: [], resourceBudget: resourceEnvelope(), documentType: "pleading",
    proposalOnly: true, noCanonicalMutation: true, baseVersion: base, sourceSpans: [draftingSpan(0), draftingSpan(1)],
    priorResults: [priorBinding("prior-research"), priorBinding("prior-citation", "citation_verification_report", "citation.verify_research_result")],
    template, draftingInstructions: "Draft the claim.", policy: draftingPolicy(),
    authorizationReceipt: {
      receiptVersion: 1, receiptId: "authorization-1", ...parties, matterRevision: 3, taskType: "controlled_drafting.create_proposal",
      taskVersion: "1", selectionDigest: "", policyDigest: "", issuedAt: ISSUED, expiresAt: EXPIRES,
    },
  };
  change(task);
  return sealTask(task, key);
}

export function provenanceOf(task: Json): Json {
  return {
    sourceSpanIds: task.sourceSpans.map((s: Json) => s.anchorId),
    priorResultIds: task.priorResults.map((p: Json) => p.referenceId),
    evidenceSlices: [{ anchorId: task.sourceSpans[0].anchorId, relativeStart: 0, relativeEnd: 5, exactQuote: "Smith", exactQuoteHash: digestOf(50), extractionCompletionDigest: digestOf(3) }],
    priorEvidencePaths: task.priorResults.map((p: Json) => ({ referenceId: p.referenceId, jsonPointer: "/findings/0", valueDigest: digestOf(51) })),
    templateVersionId: task.template.templateVersionId,
    baseDocumentVersionId: task.baseVersion.documentVersionId,
    matterRevision: task.matterRevision,
  };
}

const confidence = () => ({ score: 0.82, band: "high", uncertainty: "limited", rationale: "Drawn from the record." });

/** The result's receipts for its sections, subject and terminal, all issued by the key. */
function receiptFor(task: Json, result: Json, runId: string, kind: string, subjectId: string, subjectDigest: string, parents: string[], n: number): Json {
  return {
    receiptVersion: 1, receiptId: `receipt-${kind}-${n}`, receiptKind: kind, subjectId, subjectDigest, taskDigest: result.taskDigest,
    executionManifestDigest: result.executionManifestDigest, parentReceiptDigests: parents, modelOperationDigest: result.modelOperation.operationDigest,
    tenantId: task.tenantId, principalId: task.principalId, organizationId: task.organizationId, matterReference: task.matterReference,
    runId, terminal: kind === "terminal", issuedAt: "2026-01-01T00:10:00Z",
  };
}

/** The result as it stands with its task, model operation, result digest and receipt graph made again. */
export function sealResult(task: Json, result: Json, key: TestSigningKey, runId = "cloud-run-1"): Json {
  result.taskDigest = canonicalDigest(task);
  const m = result.modelOperation;
  m.usageDigest = canonicalDigest(Object.fromEntries(["inputTokens", "outputTokens", "costMicros", "latencyMs"].map((n) => [n, m[n] ?? null])));
  m.proposalDigest = canonicalDigest(
    Object.fromEntries(["sections", "assertions", "authorities", "verificationStatus", "provenance", "confidence", "outstandingIssues", "redlineProposals"].map((n) => [n, result[n] ?? null])),
  );
  m.operationDigest = digestWithout(m, ["operationDigest"]);
  result.resultDigest = digestWithout(result, ["resultDigest", "componentReceipts", "subjectReceipt", "terminalReceipt"]);
  return sealReceipts(task, result, key, runId);
}

/** Only the receipt graph over the result as it stands. */
export function sealReceipts(task: Json, result: Json, key: TestSigningKey, runId = "cloud-run-1"): Json {
  result.componentReceipts = result.sections.map((s: Json, i: number) => sealSigned(receiptFor(task, result, runId, "component", s.sectionId, canonicalDigest(s), [], i), key));
  const parents = result.componentReceipts.map((r: Json) => r.receiptDigest);
  result.subjectReceipt = sealSigned(receiptFor(task, result, runId, "subject", result.resultId, result.resultDigest, parents, 0), key);
  result.terminalReceipt = sealSigned(receiptFor(task, result, runId, "terminal", result.resultId, result.resultDigest, [result.subjectReceipt.receiptDigest], 0), key);
  return result;
}

export function draftingResult(task: Json, key: TestSigningKey, change: (result: Json) => void = () => {}, runId = "cloud-run-1"): Json {
  const provenance = provenanceOf(task);
  const statement = "Smith and Jones hold the claim jointly.";
  const result: Json = {
    protocolVersion: 1, resultVersion: 1, resultId: "result-1", taskType: task.taskType, documentType: task.documentType, proposalOnly: true,
    noCanonicalMutation: true, matterReference: task.matterReference, matterRevision: task.matterRevision, baseVersion: structuredClone(task.baseVersion),
    template: structuredClone(task.template), taskDigest: "", executionManifestDigest: digestOf(60),
    modelOperation: {
      operationId: "operation-1", attempt: 1, requestDigest: digestOf(61), egressDecisionDigest: digestOf(62), outputDigest: digestOf(63),
      proposalDigest: "", usageDigest: "", inputTokens: 1200, outputTokens: 800, costMicros: 4500, latencyMs: 2100, operationDigest: "",
    },
    sections: [
      {
        sectionId: "section-1", heading: "Claim",
        clauses: [
          { clauseId: "clause-1", text: statement, assertionIds: ["assertion-1"], authorityIds: [], provenance, confidence: confidence(), supportStatus: "supported" },
          { clauseId: "clause-2", text: "The claim is timely.", assertionIds: [], authorityIds: ["authority-1"], provenance, confidence: confidence(), supportStatus: "unresolved" },
        ],
      },
    ],
    assertions: [
      { assertionId: "assertion-1", statement, supportType: "source", sourceSpanIds: ["anchor-0"], authorityIds: [], provenance },
      { assertionId: "assertion-2", statement: "The limitation period runs six years.", supportType: "authority", sourceSpanIds: [], authorityIds: ["authority-1"], provenance },
    ],
    authorities: [
      { authorityId: "authority-1", citation: "Limitation Act s 5", verificationStatus: "verified", proposition: "Six years.", provenance, verificationReportId: "prior-citation" },
    ],
    verificationStatus: "verified",
    provenance,
    confidence: confidence(),
    outstandingIssues: ["unresolved:clause-2"],
    redlineProposals: [
      {
        editId: "edit-1", operation: "replace", baseDocumentVersionId: task.baseVersion.documentVersionId, baseEditableTextDigest: task.baseVersion.editableTextDigest,
        offsetUnit: "unicode_code_point", startOffset: 0, endOffset: 5, proposedText: "Claims", rationale: "Plural.", sourceClauseIds: ["clause-1"],
      },
    ],
    componentReceipts: [], subjectReceipt: {}, terminalReceipt: {}, completedAt: "2026-01-01T00:30:00Z", resultDigest: "",
  };
  change(result);
  return sealResult(task, result, key, runId);
}

/** The keys of one test run: a runtime key of each algorithm and an approval authority key. */
export function draftingKeys() {
  return {
    runtime: testSigningKey("ed25519", "runtime-key"),
    runtimeP256: testSigningKey("ecdsa-p256-sha256", "runtime-p256"),
    approval: { ...testSigningKey("ecdsa-p256-sha256", "approval-key"), issuer: "authority" },
  };
}

/** A signed approval receipt deciding the candidate. */
export function approvalReceipt(key: TestSigningKey, change: (receipt: Json) => void = () => {}): Json {
  const receipt: Json = {
    receiptVersion: 1, receiptId: "approval-1", tenantId: "tenant-1", principalId: "partner-1", organizationId: "organization-1",
    matterReference: "matter:1", candidateArtefactId: "draft-1", candidateVersionId: "draft-1-v3", candidateContentHash: digestOf(70),
    baseArtefactId: "draft-1", baseVersionId: "draft-1-v2", baseContentHash: `sha256:${BASE_CONTENT_HASH}`, resultId: "result-1",
    resultDigest: digestOf(71), runId: "cloud-run-1", reviewId: "review-1", role: "partner", entitlement: "controlled_drafting.approve",
    decision: "approved", selfApprovalAllowed: false, issuedAt: ISSUED, expiresAt: EXPIRES,
  };
  change(receipt);
  return sealSigned(receipt, key);
}

export function approvalRequest(change: (request: Json) => void = () => {}): Json {
  const request: Json = {
    requestVersion: 1, approvalRequestId: "7d8f1c7e-4a8b-4c55-9a77-0b9d2d6b1e11", tenantId: "tenant-1", organizationId: "organization-1",
    matterReference: "matter:1", candidateArtefactId: "draft-1", candidateVersionId: "draft-1-v3", candidateContentHash: digestOf(70),
    baseArtefactId: "draft-1", baseVersionId: "draft-1-v2", baseContentHash: `sha256:${BASE_CONTENT_HASH}`, resultId: "result-1",
    resultDigest: digestOf(71), runId: "cloud-run-1", reviewId: "review-1", draftAuthorPrincipalId: "principal-1", requiredReviewerRole: "partner",
    entitlement: "controlled_drafting.approve", decision: "approved", separationPolicy: { selfApprovalAllowed: false, policyDigest: digestOf(72) },
    expiresAt: EXPIRES,
  };
  change(request);
  return request;
}
