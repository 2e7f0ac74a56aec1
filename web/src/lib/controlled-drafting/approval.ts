// A controlled candidate becomes the draft's current version only through a signed decision of the organisation's
// approval authority, checked here and applied by the host. The decision comes from the authority for a request
// built from the candidate, or from a receipt file the user imports.
import type { RepositoryCommandReply } from "../desktop-bridge";
import type { ReceiptVerifier } from "../runtime/receipts";
import { APPROVAL_ENTITLEMENT, checkApprovalReceipt, checkApprovalRequest } from "./checks";
import { digestText } from "./editable-text";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface ApprovalAuthority {
  request(request: Json): Promise<Json>;
}

export interface ApprovalArtefacts {
  approveControlledDraft(matterId: string, receipt: { candidateVersionId: string } & Record<string, unknown>): Promise<RepositoryCommandReply>;
}

export interface ApprovalContext {
  matterId: string;
  matterRevision?: number;
}

export interface ApprovalOutcome {
  receipt: Json;
  promotion: RepositoryCommandReply;
}

/** What the services are given about the reviewer and the organisation's separation policy. */
export interface ApprovalPolicy {
  policyDigest: string;
  reviewerRole: string;
  selfApprovalAllowed: boolean;
  entitlements: string[];
  ttlMs?: number;
}

export const APPROVAL_TTL_MS = 15 * 60_000;
/** The largest receipt file read. */
export const RECEIPT_FILE_LIMIT = 1_048_576;
const DIGEST = /^sha256:[0-9a-f]{64}$/;

const REPEATED = [
  "tenantId", "organizationId", "matterReference", "candidateArtefactId", "candidateVersionId", "candidateContentHash", "baseArtefactId",
  "baseVersionId", "baseContentHash", "resultId", "resultDigest", "runId", "reviewId", "entitlement", "decision", "expiresAt",
];

const fail = (code: string): never => {
  throw new Error(code);
};

export class ControlledApprovalClient {
  constructor(
    private readonly authority: ApprovalAuthority,
    private readonly verifier: Pick<ReceiptVerifier, "verify">,
    private readonly artefacts: ApprovalArtefacts,
    private readonly now: () => number = Date.now,
  ) {}

  async requestAndApply(context: ApprovalContext, request: Json): Promise<ApprovalOutcome> {
    checkApprovalRequest(request, this.now());
    const receipt = await this.authority.request(request);
    if (
      REPEATED.some((name) => receipt?.[name] !== request[name]) ||
      receipt.role !== request.requiredReviewerRole ||
      receipt.selfApprovalAllowed !== request.separationPolicy.selfApprovalAllowed
    ) {
      fail("controlled_approval_response_binding_mismatch");
    }
    return this.apply(context, receipt);
  }

  importAndApply(context: ApprovalContext, receipt: Json): Promise<ApprovalOutcome> {
    return this.apply(context, receipt);
  }

  private async apply(context: ApprovalContext, receipt: Json): Promise<ApprovalOutcome> {
    checkApprovalReceipt(receipt, this.now());
    if (receipt.matterReference !== context.matterId) fail("controlled_approval_matter_mismatch");
    if (!(await this.verifier.verify(receipt))) fail("controlled_approval_signature_untrusted");
    const promotion = await this.artefacts.approveControlledDraft(context.matterId, receipt as Json & { candidateVersionId: string });
    return { receipt, promotion };
  }
}

/** The receipt of an imported file: at most 1 MiB of JSON text. */
export async function readReceiptFile(file: Pick<Blob, "size" | "text">): Promise<Json> {
  if (file.size > RECEIPT_FILE_LIMIT) fail("controlled_approval_receipt_too_large");
  try {
    const value = JSON.parse(await file.text());
    if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error();
    return value;
  } catch {
    return fail("controlled_approval_receipt_invalid");
  }
}

/** The reviewer's role and whether they may decide, from the signed-in profile and else the policy. */
export function reviewerStanding(profile: { controlledDraftingRole?: unknown; role?: unknown; entitlements?: unknown } | null | undefined, policy: ApprovalPolicy | null) {
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : undefined);
  const role = text(profile?.controlledDraftingRole) ?? text(profile?.role) ?? text(policy?.reviewerRole) ?? "";
  const entitlements = Array.isArray(profile?.entitlements) ? profile.entitlements : (policy?.entitlements ?? []);
  return { role, entitled: entitlements.includes(APPROVAL_ENTITLEMENT) && role !== "" };
}

export interface CandidateVersion {
  id: string;
  artefactId: string;
  contentHash: string;
  metadata: Json;
}

/**
 * The request for a decision on the candidate under its first open review request; null when something it needs
 * is missing or a digest it names is not a digest text (the stored content hash counts with "sha256:" in front).
 */
export function approvalRequestFor(
  input: { matterId: string; version: CandidateVersion; reviewId: string; role: string; decision: "approved" | "rejected"; policy: ApprovalPolicy },
  newId: () => string = () => crypto.randomUUID(),
  now: () => number = Date.now,
): Json | null {
  const { version, policy } = input;
  const m = version.metadata ?? {};
  const base = m.baseVersion;
  if (!input.matterId || !input.reviewId || !base || typeof version.contentHash !== "string") return null;
  const candidateContentHash = digestText(version.contentHash);
  if (![candidateContentHash, base.contentHash, m.resultDigest, policy.policyDigest].every((d) => typeof d === "string" && DIGEST.test(d))) return null;
  return {
    requestVersion: 1,
    approvalRequestId: newId(),
    tenantId: m.tenantId,
    organizationId: m.organizationId,
    matterReference: input.matterId,
    candidateArtefactId: version.artefactId,
    candidateVersionId: version.id,
    candidateContentHash,
    baseArtefactId: base.documentId,
    baseVersionId: base.documentVersionId,
    baseContentHash: base.contentHash,
    resultId: m.resultId,
    resultDigest: m.resultDigest,
    runId: m.runId,
    reviewId: input.reviewId,
    draftAuthorPrincipalId: m.draftAuthorPrincipalId,
    requiredReviewerRole: input.role,
    entitlement: APPROVAL_ENTITLEMENT,
    decision: input.decision,
    separationPolicy: { selfApprovalAllowed: policy.selfApprovalAllowed, policyDigest: policy.policyDigest },
    expiresAt: new Date(now() + (policy.ttlMs ?? APPROVAL_TTL_MS)).toISOString(),
  };
}
