// The text extraction of the open workspace's documents as the store shows it: each version queued by an import,
// extracting page n of m while its job runs, then done or needing review. The host runs the jobs only when asked:
// the workspace's interrupted operations are settled first, then the queue is run.
import { onJobProgress, textOf, type DocumentJob } from "../desktop-bridge";
import type { WorkstationServices } from "./services";
import { matterStore, updateIfCurrent, type DocumentExtraction } from "./store";

export function extractionText(extraction: DocumentExtraction): string {
  switch (extraction.stage) {
    case "queued":
      return "Queued";
    case "extracting":
      return `Extracting page ${Math.max(1, Math.min(extraction.pagesDone, extraction.pageCount))} of ${extraction.pageCount}`;
    case "done":
      return "Done";
    case "needsReview":
      return "Needs review";
  }
}

/** The one notice for the entries a recovery left open. */
export function recoverySkippedText(skipped: string[]): string {
  return `Document recovery left ${skipped.length} item${skipped.length === 1 ? "" : "s"} for later: ${skipped.join("; ")}`;
}

export interface ExtractionTracker {
  /** Settles the workspace once, then runs the queue; failures become notices. */
  start(): Promise<void>;
  dispose(): void;
}

export function createExtractionTracker(
  services: WorkstationServices,
  options: {
    generation: number;
    notify(message: string, type: "error" | "info"): void;
    /** Called when the recovery changed what the matters hold (adopted or settled documents). */
    reload(): Promise<void>;
  },
): ExtractionTracker {
  const { generation } = options;
  const current = () => matterStore.getState().generation === generation;
  const set = (versionId: string, extraction: DocumentExtraction | null) =>
    updateIfCurrent(generation, (state) => {
      const next = { ...state.extraction };
      if (extraction) next[versionId] = extraction;
      else delete next[versionId];
      return { extraction: next };
    });

  // The matter of each version an import queued; a job may end before the matter's list is read again.
  const queuedIn = new Map<string, string>();
  /** The matter the version was imported into, else the one whose files hold it as their current version. */
  const matterOf = (versionId: string) =>
    queuedIn.get(versionId) ??
    Object.entries(matterStore.getState().records).find(([, records]) => records.files.some((f) => f.currentVersionId === versionId))?.[0] ??
    null;

  async function finished(job: DocumentJob) {
    const matterId = matterOf(job.documentVersionId);
    queuedIn.delete(job.documentVersionId);
    if (job.status === "cancelled") return set(job.documentVersionId, null);
    if (job.status === "failed") return set(job.documentVersionId, { stage: "needsReview" });
    // A completed job may still have opened a review entry (a scan without text, an unsupported format).
    let open = false;
    if (matterId) {
      try {
        const entries = await services.documents.listReviews(matterId);
        open = entries.some((e) => e.documentVersionId === job.documentVersionId && e.status === "open");
      } catch {
        // Without the review list the job's own answer stands.
      }
    }
    if (current()) set(job.documentVersionId, { stage: open ? "needsReview" : "done" });
  }

  const unsubscribe = services.documents.onJob((job, matterId) => {
    if (!current()) return;
    if (matterId) queuedIn.set(job.documentVersionId, matterId);
    if (job.status === "pending") set(job.documentVersionId, { stage: "queued" });
    else if (job.status !== "running") void finished(job);
  });
  let unlisten: (() => void) | null = null;
  let disposed = false;
  const listening = onJobProgress((progress) => {
    if (!current() || progress.pageCount < 1) return;
    const held = matterStore.getState().extraction[progress.documentVersionId];
    // The last event of a job may come after its answer; a finished version stays finished.
    if (held && held.stage !== "queued" && held.stage !== "extracting") return;
    set(progress.documentVersionId, { stage: "extracting", pagesDone: progress.pagesDone, pageCount: progress.pageCount });
  }).then(
    (stop) => {
      if (disposed) stop();
      else unlisten = stop;
    },
    () => undefined,
  );

  return {
    async start() {
      await listening;
      try {
        const report = await services.documents.recover();
        if (current() && report.skipped.length) options.notify(recoverySkippedText(report.skipped), "info");
        if (current() && (report.adopted > 0 || report.imports > 0)) await options.reload().catch(() => undefined);
      } catch (failure) {
        if (current()) options.notify(`Document recovery failed: ${textOf(failure)}`, "error");
      }
      if (!current()) return;
      const failure = await services.documents.runJobs();
      if (failure && current()) options.notify(`Document extraction stopped: ${failure}`, "error");
    },
    dispose() {
      disposed = true;
      unsubscribe();
      unlisten?.();
    },
  };
}
