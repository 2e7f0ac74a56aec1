// The review rows of the selected saved version, reloaded when another version is selected and after each write;
// an answer for a version no longer selected is dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import type { DecisionStatus, DraftVersion, FindingInput, ReviewOutcome } from "../../../lib/matter";
import type { ReviewRecord } from "../../../lib/matter/artefact-repository";
import { useMatter } from "../matter";

export function useVersionReview(version: DraftVersion | null) {
  const matter = useMatter();
  const [reviews, setReviews] = useState<ReviewRecord[]>([]);
  const [isSaving, setSaving] = useState(false);
  const sequence = useRef(0);
  const { loadVersionReviews, submitReview, decideReview } = matter;

  // Keyed on the version's identity, not on its object: a reload puts the artefact's versions into the store
  // again, which makes new objects of the same versions.
  const latest = useRef(version);
  latest.current = version;
  const versionId = version?.id ?? null;
  const artefactId = version?.artefactId ?? null;
  const reload = useCallback(async () => {
    const mine = ++sequence.current;
    const rows = versionId && artefactId ? await loadVersionReviews(latest.current) : [];
    if (mine === sequence.current) setReviews(rows);
  }, [versionId, artefactId, loadVersionReviews]);

  useEffect(() => {
    void reload();
  }, [reload, matter.activeMatterId]);

  const run = useCallback(
    async (write: () => Promise<ReviewOutcome>) => {
      setSaving(true);
      try {
        const outcome = await write();
        if (outcome.ok || outcome.conflict) await reload();
        return outcome;
      } finally {
        setSaving(false);
      }
    },
    [reload],
  );

  return {
    reviews,
    isSaving,
    reload,
    submit: (findings: FindingInput[], note = "") => run(() => submitReview(version, findings, note)),
    decide: (review: ReviewRecord, status: DecisionStatus, note = "") => run(() => decideReview(version, review, status, note)),
  };
}
