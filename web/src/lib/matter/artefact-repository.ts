// A matter's drafts over the repository: the three artefact queries and the nine artefact, review and controlled
// drafting commands, each payload with exactly the members that the host's payload tables list; and the
// `ArtefactService` that checks what it can before anything is sent.
import { buildMatterCommand, RepositoryFailure } from "./repository";
import { utf8Length, type MatterRecordsPort } from "./services";

export type ArtefactKind = "legal-draft" | "research-memo" | "chronology-synopsis" | "matter-intelligence";

export interface ArtefactRecord {
  id: string;
  matterId: string;
  kind: ArtefactKind;
  title: string;
  currentVersionId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface ArtefactVersionRecord {
  id: string;
  artefactId: string;
  versionNumber: number;
  title: string;
  content: string;
  contentFormat: "html" | "text";
  wordCount: number;
  /** Bare hexadecimal for the versions the host writes; other writers' forms pass through. */
  contentHash: string;
  metadata: Record<string, unknown>;
  createdBy: string | null;
  createdAt: string;
}

export interface ReviewFinding {
  code: string;
  severity: "blocking" | "warning" | "info";
  message: string;
  [member: string]: unknown;
}

export type ReviewStatus = "pending" | "approved" | "changes-requested" | "rejected";

export interface ReviewRecord {
  id: string;
  artefactVersionId: string;
  reviewer: { id: string | null; email: string | null } | null;
  status: ReviewStatus;
  findings: ReviewFinding[];
  note: string;
  submittedAt: string;
  decidedAt: string | null;
  /** Set on a decision row: the request it decides. */
  decisionOfReviewId: string | null;
}

export interface ArtefactDetail {
  revision: number;
  data: ArtefactRecord;
  versions: ArtefactVersionRecord[];
  reviews: ReviewRecord[];
}

export interface NewVersion {
  artefactId: string;
  title: string;
  content: string;
  contentFormat?: "html" | "text";
  metadata?: Record<string, unknown>;
  createdBy?: string | null;
}

export interface NewBundle {
  bundleDigest: string;
  title: string;
  content: string;
  metadata: unknown;
  createdBy?: string | null;
}

export interface NewReview {
  id: string;
  artefactVersionId: string;
  reviewerId?: string | null;
  reviewerEmail?: string | null;
  findings: unknown;
  note?: string;
}

export interface ReviewDecision {
  id: string;
  reviewId: string;
  artefactVersionId: string;
  status: Exclude<ReviewStatus, "pending">;
  decidedBy: string;
  note?: string;
}

export interface ControlledProposal {
  desktopRequestId: string;
  task: unknown;
  result: unknown;
  resultBytes: Uint8Array | number[];
}

export interface ControlledExportRequest {
  artefactId: string;
  artefactVersionId: string;
  contentHash: string;
  blockingLocalChecks: number;
  format: string;
  outputBytes: Uint8Array | number[];
}

export type ArtefactRepository = ReturnType<typeof createArtefactRepository>;

export function createArtefactRepository(port: MatterRecordsPort) {
  const send = (matterId: string, entityType: string, entityId: string, payload: { type: string } & Record<string, unknown>) =>
    port.command(matterId, (expected) => buildMatterCommand(matterId, expected, entityType, entityId, payload));

  return {
    list: (matterId: string) => port.list<ArtefactRecord>("artefactList", matterId),
    get: (matterId: string, artefactId: string) => port.query<Omit<ArtefactDetail, "revision">>("artefactGet", matterId, { artefactId }),
    listVersionReviews: (matterId: string, artefactVersionId: string) =>
      port.query<{ items: ReviewRecord[] }>("versionReview", matterId, { artefactVersionId }),

    ensureDefaultDraft: (matterId: string, title: string) =>
      send(matterId, "artefact", matterId, { type: "artefactEnsureDefaultLegalDraft", matterId, title }),
    ensureMatterIntelligence: (matterId: string, title: string) =>
      send(matterId, "artefact", matterId, { type: "artefactEnsureMatterIntelligence", matterId, title }),
    persistMatterIntelligenceBundle: (matterId: string, bundle: NewBundle) =>
      send(matterId, "matterIntelligenceBundle", bundle.bundleDigest, {
        type: "matterIntelligenceBundlePersist",
        matterId,
        bundleDigest: bundle.bundleDigest,
        title: bundle.title,
        content: bundle.content,
        metadata: bundle.metadata,
        createdBy: bundle.createdBy ?? null,
      }),
    persistControlledDraftingProposal: (matterId: string, proposal: ControlledProposal) =>
      send(matterId, "controlledDraftingProposal", proposal.desktopRequestId, {
        type: "controlledDraftingProposalPersist",
        matterId,
        desktopRequestId: proposal.desktopRequestId,
        task: proposal.task,
        result: proposal.result,
        resultBytes: Array.from(proposal.resultBytes),
      }),
    authorizeControlledExport: (matterId: string, request: ControlledExportRequest) =>
      send(matterId, "controlledDraftingExport", request.artefactId, {
        type: "controlledDraftingExportAuthorize",
        matterId,
        artefactId: request.artefactId,
        artefactVersionId: request.artefactVersionId,
        contentHash: request.contentHash,
        blockingLocalChecks: request.blockingLocalChecks,
        format: request.format,
        outputBytes: Array.from(request.outputBytes),
      }),
    approveControlledDraft: (matterId: string, receipt: { candidateVersionId: string } & Record<string, unknown>) =>
      send(matterId, "controlledDraftingApproval", receipt.candidateVersionId, {
        type: "controlledDraftingApprove",
        matterId,
        approvalReceipt: receipt,
      }),
    saveVersion: (matterId: string, version: NewVersion) =>
      send(matterId, "artefact", version.artefactId, {
        type: "artefactVersionSave",
        matterId,
        artefactId: version.artefactId,
        title: version.title,
        content: version.content,
        contentFormat: version.contentFormat ?? "html",
        metadata: version.metadata ?? {},
        createdBy: version.createdBy ?? null,
      }),
    submitReview: (matterId: string, review: NewReview) =>
      send(matterId, "review", review.id, {
        type: "reviewSubmit",
        id: review.id,
        matterId,
        artefactVersionId: review.artefactVersionId,
        reviewerId: review.reviewerId ?? null,
        reviewerEmail: review.reviewerEmail ?? null,
        findings: review.findings,
        note: review.note ?? "",
      }),
    decideReview: (matterId: string, decision: ReviewDecision) =>
      send(matterId, "reviewDecision", decision.id, {
        type: "reviewDecide",
        id: decision.id,
        matterId,
        reviewId: decision.reviewId,
        artefactVersionId: decision.artefactVersionId,
        status: decision.status,
        decidedBy: decision.decidedBy,
        note: decision.note ?? "",
      }),
  };
}

/** The host's caps, in UTF-8 bytes (version content) and bytes (deliverables). */
export const VERSION_CONTENT_LIMIT = 1_500_000;
export const DELIVERABLE_LIMIT = 10_485_760;
export const REVIEW_FINDINGS_LIMIT = 500;

const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";
const refuse = (message: string): Promise<never> => Promise.reject(new RepositoryFailure("VALIDATION_ERROR", message));
const DIGEST = /^sha256:[0-9a-f]{64}$/;

export type ArtefactService = ReturnType<typeof createArtefactService>;

/** The adapter behind the checks that need no database; a refusal sends nothing. */
export function createArtefactService(repository: ArtefactRepository) {
  return {
    list: repository.list,
    get: repository.get,
    listVersionReviews: repository.listVersionReviews,

    ensureDefaultDraft(matterId: string, title = "Legal draft") {
      if (blank(title)) return refuse("Artefact title is required");
      return repository.ensureDefaultDraft(matterId, title.trim());
    },
    ensureMatterIntelligence(matterId: string, title = "Matter intelligence") {
      if (blank(title)) return refuse("Artefact title is required");
      return repository.ensureMatterIntelligence(matterId, title.trim());
    },
    persistMatterIntelligenceBundle(matterId: string, bundle: NewBundle) {
      if (utf8Length(bundle.content) > DELIVERABLE_LIMIT) return refuse("Matter intelligence bundle exceeds the 10 MiB deliverable limit");
      return repository.persistMatterIntelligenceBundle(matterId, bundle);
    },
    persistControlledDraftingProposal(matterId: string, proposal: ControlledProposal) {
      if (proposal.resultBytes.length > DELIVERABLE_LIMIT) return refuse("Controlled drafting result exceeds the deliverable limit");
      return repository.persistControlledDraftingProposal(matterId, proposal);
    },
    authorizeControlledExport(matterId: string, request: ControlledExportRequest) {
      if (!DIGEST.test(request.contentHash)) return refuse("Controlled export content hash is invalid");
      return repository.authorizeControlledExport(matterId, request);
    },
    approveControlledDraft(matterId: string, receipt: { candidateVersionId: string; matterReference?: unknown } & Record<string, unknown>) {
      if (receipt.matterReference !== matterId) return refuse("Controlled approval matter mismatch");
      return repository.approveControlledDraft(matterId, receipt);
    },
    saveVersion(matterId: string, version: NewVersion) {
      if (blank(version.artefactId) || blank(version.title)) return refuse("Artefact id and title are required");
      if (utf8Length(version.content) > VERSION_CONTENT_LIMIT) return refuse("Artefact content is too large");
      return repository.saveVersion(matterId, { ...version, title: version.title.trim() });
    },
    submitReview(matterId: string, review: NewReview) {
      if (blank(review.id) || blank(review.artefactVersionId)) return refuse("Review id and artefact version are required");
      if (!Array.isArray(review.findings) || review.findings.length > REVIEW_FINDINGS_LIMIT) {
        return refuse("Review findings must be an array limited to 500 items");
      }
      if (review.findings.some((f) => typeof f !== "object" || f === null || blank(f.code) || blank(f.message))) {
        return refuse("Review finding code and message are required");
      }
      return repository.submitReview(matterId, review);
    },
    decideReview(matterId: string, decision: ReviewDecision) {
      if ([decision.id, decision.reviewId, decision.artefactVersionId, decision.decidedBy].some(blank)) {
        return refuse("Review decision identity is incomplete");
      }
      return repository.decideReview(matterId, decision);
    },
  };
}
