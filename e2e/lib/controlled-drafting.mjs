// The cloud's side of a controlled drafting run for the end-to-end tests, computed in Node rather than in the
// page: the drafting authorization the runtime signs for a task, a runtime approval request of the run and its
// decision, the signed result of a task (one section of a supported and an unresolved clause, a redline of the
// base's first word, the receipt graph), and the approval authority's signed decision on a request.
import { signText } from "./fake-cloud.mjs";
import { digest, digestWithout } from "./matter-intelligence.mjs";

const SIGNED_WITHOUT = ["signedPayloadDigest", "signature", "receiptDigest"];
const fixedDigest = (n) => `sha256:${n.toString(16).padStart(64, "0")}`;
const at = (offsetMs) => new Date(Date.now() + offsetMs).toISOString();

/** Signs in place: the signer's names, the signed payload digest, the signature, then the receipt digest. */
export function sealReceipt(receipt, key) {
  Object.assign(receipt, { issuer: key.issuer, issuerCapabilityDigest: key.issuerCapabilityDigest, signingKeyId: key.signingKeyId, signatureAlgorithm: key.signatureAlgorithm });
  receipt.signedPayloadDigest = digestWithout(receipt, SIGNED_WITHOUT);
  receipt.signature = signText(receipt.signedPayloadDigest, key);
  receipt.receiptDigest = digestWithout(receipt, ["receiptDigest"]);
  return receipt;
}

/** The drafting authorization of the task as sent (without a receipt), valid for an hour. */
export function draftingAuthorization(task, key, receiptId = "drafting-authorization-e2e") {
  const receipt = {
    receiptVersion: 1, receiptId, tenantId: task.tenantId, principalId: task.principalId, organizationId: task.organizationId,
    matterReference: task.matterReference, matterRevision: task.matterRevision, taskType: task.taskType, taskVersion: task.taskVersion,
    selectionDigest: digest(task), policyDigest: task.policy.policyDigest, issuedAt: at(-60_000), expiresAt: at(3_600_000),
  };
  return sealReceipt(receipt, key);
}

/** One runtime approval request of the cloud run at its revision. */
export function runtimeApproval(run, matterReference, { approvalId = "approval-e2e-1", stepId = "draft.model_call" } = {}) {
  return {
    approvalId, tenantId: "tenant-1", matterReference, runId: run.runId, stepId, runRevision: run.revision,
    actionDigest: fixedDigest(0xa1), inputRevisions: [], artefactRevisions: [], policyDigest: fixedDigest(5), expiresAt: at(3_600_000),
  };
}

/** The cloud's record of a decision on the approval. */
export function approvalDecision(approval, body) {
  return {
    protocolVersion: 1, decisionRequestId: body.decisionRequestId, approvalId: approval.approvalId, runId: approval.runId, stepId: approval.stepId,
    approver: "principal-approver", expiresAt: approval.expiresAt, decision: body.decision, policyDigest: approval.policyDigest,
    actionDigest: body.actionDigest, inputRevisions: [], artefactRevisions: [], recordId: `decision-${approval.approvalId}`,
    outcome: body.decision === "approve" ? "approved" : "rejected", decidedAt: at(0),
  };
}

const confidence = () => ({ score: 0.82, band: "high", uncertainty: "limited", rationale: "Drawn from the record." });

/**
 * The signed result of the task for the cloud run: `statement` is the supported clause; `change(result)` alters it
 * after signing (a tampered result) when given.
 */
export function draftingResult(task, key, runId, { statement = "The lease binds both parties.", change } = {}) {
  const anchors = task.sourceSpans.map((s) => s.anchorId);
  const provenance = {
    sourceSpanIds: anchors, priorResultIds: [],
    evidenceSlices: [{ anchorId: anchors[0], relativeStart: 0, relativeEnd: 5, exactQuote: "lease", exactQuoteHash: fixedDigest(50), extractionCompletionDigest: task.sourceSpans[0].extractionCompletionDigest }],
    priorEvidencePaths: [], templateVersionId: task.template.templateVersionId, baseDocumentVersionId: task.baseVersion.documentVersionId,
    matterRevision: task.matterRevision,
  };
  const result = {
    protocolVersion: 1, resultVersion: 1, resultId: `result-${runId}`, taskType: task.taskType, documentType: task.documentType, proposalOnly: true,
    noCanonicalMutation: true, matterReference: task.matterReference, matterRevision: task.matterRevision, baseVersion: structuredClone(task.baseVersion),
    template: structuredClone(task.template), taskDigest: digest(task), executionManifestDigest: fixedDigest(60),
    modelOperation: {
      operationId: "operation-1", attempt: 1, requestDigest: fixedDigest(61), egressDecisionDigest: fixedDigest(62), outputDigest: fixedDigest(63),
      proposalDigest: "", usageDigest: "", inputTokens: 1200, outputTokens: 800, costMicros: 4500, latencyMs: 2100, operationDigest: "",
    },
    sections: [{
      sectionId: "section-1", heading: "Claim",
      clauses: [
        { clauseId: "clause-1", text: statement, assertionIds: ["assertion-1"], authorityIds: [], provenance, confidence: confidence(), supportStatus: "supported" },
        { clauseId: "clause-2", text: "Rent is due monthly.", assertionIds: [], authorityIds: [], provenance, confidence: confidence(), supportStatus: "unresolved" },
      ],
    }],
    assertions: [{ assertionId: "assertion-1", statement, supportType: "source", sourceSpanIds: [anchors[0]], authorityIds: [], provenance }],
    authorities: [],
    verificationStatus: "not_applicable",
    provenance,
    confidence: confidence(),
    outstandingIssues: ["unresolved:clause-2"],
    redlineProposals: [{
      editId: "edit-1", operation: "replace", baseDocumentVersionId: task.baseVersion.documentVersionId, baseEditableTextDigest: task.baseVersion.editableTextDigest,
      offsetUnit: "unicode_code_point", startOffset: 0, endOffset: 7, proposedText: "Ground", rationale: "Singular.", sourceClauseIds: ["clause-1"],
    }],
    componentReceipts: [], subjectReceipt: {}, terminalReceipt: {}, completedAt: at(-60_000), resultDigest: "",
  };
  const m = result.modelOperation;
  m.usageDigest = digest(Object.fromEntries(["inputTokens", "outputTokens", "costMicros", "latencyMs"].map((n) => [n, m[n] ?? null])));
  m.proposalDigest = digest(Object.fromEntries(
    ["sections", "assertions", "authorities", "verificationStatus", "provenance", "confidence", "outstandingIssues", "redlineProposals"].map((n) => [n, result[n] ?? null]),
  ));
  m.operationDigest = digestWithout(m, ["operationDigest"]);
  result.resultDigest = digestWithout(result, ["resultDigest", "componentReceipts", "subjectReceipt", "terminalReceipt"]);
  const receipt = (kind, subjectId, subjectDigest, parents, n) => sealReceipt({
    receiptVersion: 1, receiptId: `receipt-${kind}-${n}`, receiptKind: kind, subjectId, subjectDigest, taskDigest: result.taskDigest,
    executionManifestDigest: result.executionManifestDigest, parentReceiptDigests: parents, modelOperationDigest: m.operationDigest,
    tenantId: task.tenantId, principalId: task.principalId, organizationId: task.organizationId, matterReference: task.matterReference,
    runId, terminal: kind === "terminal", issuedAt: at(-90_000 + n),
  }, key);
  result.componentReceipts = result.sections.map((s, i) => receipt("component", s.sectionId, digest(s), [], i));
  result.subjectReceipt = receipt("subject", result.resultId, result.resultDigest, result.componentReceipts.map((r) => r.receiptDigest), 100);
  result.terminalReceipt = receipt("terminal", result.resultId, result.resultDigest, [result.subjectReceipt.receiptDigest], 200);
  change?.(result);
  return result;
}

const REPEATED = [
  "tenantId", "organizationId", "matterReference", "candidateArtefactId", "candidateVersionId", "candidateContentHash", "baseArtefactId",
  "baseVersionId", "baseContentHash", "resultId", "resultDigest", "runId", "reviewId", "entitlement", "decision", "expiresAt",
];

/** The approval authority's signed decision on the request, by a reviewer other than the author. */
export function approvalReceiptFor(request, key, principalId = "partner-1") {
  const receipt = {
    receiptVersion: 1, receiptId: `approval-${request.approvalRequestId}`, principalId,
    ...Object.fromEntries(REPEATED.map((name) => [name, request[name]])),
    role: request.requiredReviewerRole, selfApprovalAllowed: request.separationPolicy.selfApprovalAllowed, issuedAt: at(-60_000),
  };
  return sealReceipt(receipt, key);
}
