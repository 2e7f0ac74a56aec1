// The human review of one saved draft version: its review rows read with its artefact, a pending review submitted
// with the local findings, and a decision recorded on an open request of that exact version. A revision conflict
// reloads the matter's versions and says so; any other failure is reported with its reason.
import { textOf } from "../desktop-bridge";
import type { ErrorReporter } from "../error-report";
import type { ReviewFinding, ReviewRecord, ReviewStatus } from "./artefact-repository";
import type { DraftStore } from "./draft-store";
import { isRevisionConflict, makeClientId } from "./repository";
import { matterStore, type DraftVersion, type Toast } from "./store";

export type ReviewOutcome = { ok: true } | { ok: false; error: string; conflict?: boolean };
export type DecisionStatus = Exclude<ReviewStatus, "pending">;

/** A review's status as words: "changes requested" for the stored "changes-requested". */
export const reviewStatusWords = (status: string): string => status.replace(/[-_]+/g, " ");
/** A local finding as a review carries it. */
export type FindingInput = Pick<ReviewFinding, "code" | "severity" | "message">;

export interface ReviewOperations {
  /** The rows of the version; none without a matter, a version or the workspace's draft store. */
  loadVersionReviews(version: DraftVersion | null): Promise<ReviewRecord[]>;
  submitReview(version: DraftVersion | null, findings: FindingInput[], note?: string): Promise<ReviewOutcome>;
  decideReview(version: DraftVersion | null, review: ReviewRecord, status: DecisionStatus, note?: string): Promise<ReviewOutcome>;
}

export const NO_REVIEW_VERSION = "Save a draft version before submitting a review.";
export const NO_PENDING_REVIEW = "Select a pending review for this exact saved version.";
export const REVIEW_UNAVAILABLE = "Draft artefact persistence is unavailable.";

/** A request stays open while it is pending and no decision row names it. */
export function isOpenReview(review: ReviewRecord, rows: ReviewRecord[]): boolean {
  return review.status === "pending" && !rows.some((row) => row.decisionOfReviewId === review.id);
}

export function createReviewOperations(deps: {
  drafts: DraftStore | null;
  reporter: ErrorReporter;
  showToast(message: string, type: Toast["type"]): void;
}): ReviewOperations {
  const { drafts, reporter, showToast } = deps;
  const activeMatterId = () => matterStore.getState().activeMatterId;

  async function write(matterId: string, run: () => Promise<unknown>, success: string): Promise<ReviewOutcome> {
    try {
      await run();
      showToast(success, "success");
      return { ok: true };
    } catch (failure) {
      const error = textOf(failure);
      if (isRevisionConflict(failure)) {
        await drafts?.load(matterId).catch(() => undefined);
        showToast("Review state changed elsewhere. Versions and reviews were reloaded.", "info");
        return { ok: false, error, conflict: true };
      }
      reporter.report({ code: "REVIEW_SAVE_FAILED", operation: "Review could not be saved" }, failure);
      showToast(`Review could not be saved: ${error}`, "error");
      return { ok: false, error, conflict: false };
    }
  }

  return {
    async loadVersionReviews(version) {
      const matterId = activeMatterId();
      if (!drafts || !matterId || !version?.artefactId) return [];
      try {
        return await drafts.reviewsOf(matterId, version.artefactId, version.id);
      } catch (failure) {
        reporter.report({ code: "REVIEW_LOAD_FAILED", operation: "Failed to load artefact reviews" }, failure);
        return [];
      }
    },

    async submitReview(version, findings, note = "") {
      if (!version) return { ok: false, error: NO_REVIEW_VERSION };
      const matterId = activeMatterId();
      if (!drafts || !matterId) return { ok: false, error: REVIEW_UNAVAILABLE };
      const { user, email } = matterStore.getState().userProfile;
      const review = {
        id: makeClientId("review"),
        artefactVersionId: version.id,
        reviewerId: user?.id ?? null,
        reviewerEmail: email || user?.email || null,
        findings,
        note,
      };
      return write(matterId, () => drafts.submitReview(matterId, review), `Review submitted for version ${version.versionNumber}`);
    },

    async decideReview(version, review, status, note = "") {
      if (!version || review.artefactVersionId !== version.id || review.status !== "pending") {
        return { ok: false, error: NO_PENDING_REVIEW };
      }
      const matterId = activeMatterId();
      if (!drafts || !matterId) return { ok: false, error: REVIEW_UNAVAILABLE };
      const { user, email } = matterStore.getState().userProfile;
      const decision = {
        id: makeClientId("review-decision"),
        reviewId: review.id,
        artefactVersionId: version.id,
        status,
        decidedBy: user?.id || email || "local-user",
        note,
      };
      return write(matterId, () => drafts.decideReview(matterId, decision), `Review marked ${reviewStatusWords(status)}`);
    },
  };
}
