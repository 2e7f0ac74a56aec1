// What a citation's facets make of it: the aggregate label by fixed precedence, and the calibrated confidence.
import { CITATION_FACETS, type CitationFacet, type CitationLabel } from "../protocol/citation-document.ts";

export type FacetStatus = "passed" | "failed" | "unresolved";
export interface FacetFinding {
  facet: string;
  status: FacetStatus;
  reason?: string;
  passageIds: string[];
  detail: { treatment?: string; qualification?: string };
  verifierKind: string;
}
export type FacetSet = Record<CitationFacet, FacetFinding>;

/** The labels, strongest first. */
export const LABEL_PRECEDENCE: readonly CitationLabel[] = [
  "rejected", "misgrounded", "adverse treatment", "jurisdiction mismatch", "temporal mismatch", "unresolved",
  "treatment unknown", "existence verified only", "supported with qualification", "Verified",
];

/** The strongest of the labels by precedence, "Verified" for none. */
export function strongestLabel(labels: Iterable<CitationLabel>): CitationLabel {
  let rank = LABEL_PRECEDENCE.length - 1;
  for (const label of labels) rank = Math.min(rank, LABEL_PRECEDENCE.indexOf(label));
  return LABEL_PRECEDENCE[rank];
}

/** The label of a citation from its six facets and the resolution of its normalised citation; the first rule that applies. */
export function citationAggregateLabel(verification: { facets: FacetSet }, resolution = "resolved"): CitationLabel {
  const f = verification.facets;
  const all = CITATION_FACETS.map((facet) => f[facet]);
  const failed = (finding: FacetFinding, reason?: string) =>
    finding.status === "failed" && (reason === undefined || finding.reason === reason);
  const unresolved = (finding: FacetFinding) => finding.status === "unresolved";
  if (resolution === "rejected" || failed(f.existence, "not_found")) return "rejected";
  if (failed(f.support)) return "misgrounded";
  if (failed(f.currentness, "adverse_treatment")) return "adverse treatment";
  if (failed(f.authority, "jurisdiction_mismatch") || failed(f.applicability, "jurisdiction_mismatch")) return "jurisdiction mismatch";
  if (failed(f.currentness, "temporal_mismatch") || failed(f.applicability, "temporal_mismatch")) return "temporal mismatch";
  if (all.some((finding) => failed(finding))) return "misgrounded";
  if (unresolved(f.currentness) && (f.currentness.reason === "unknown_treatment" || f.currentness.detail.treatment === "unknown")) {
    return "treatment unknown";
  }
  if (all.some((finding) => unresolved(finding) && (finding.reason === "operational_unavailable" || finding.reason === "source_unavailable"))) {
    return "unresolved";
  }
  if (f.existence.status === "passed" && unresolved(f.passage) && unresolved(f.support)) return "existence verified only";
  if (f.support.status === "passed" && all.some((finding) => unresolved(finding) || finding.detail.qualification !== undefined)) {
    return "supported with qualification";
  }
  if (resolution === "unresolved" || all.some((finding) => finding.status !== "passed")) return "unresolved";
  return "Verified";
}

export interface CalibratedConfidence {
  calibrationVersion: string;
  score: number;
  band: "high" | "medium" | "low";
  facetFailureOverride: false;
  rationale: string;
}

/** The calibrated confidence of the statuses; the factor (0 or 1) says whether source-backed evidence was cited. */
export function calibrateCitationConfidence(statuses: readonly FacetStatus[], factor: number): CalibratedConfidence {
  const failed = statuses.filter((status) => status === "failed").length;
  const unresolved = statuses.filter((status) => status === "unresolved").length;
  const base = Math.min(1, Math.max(0, 1 - 0.25 * failed - 0.12 * unresolved));
  const score = Math.round(base * factor * 1000) / 1000; // halves round up
  return {
    calibrationVersion: "citation-calibration-1",
    score,
    band: score >= 0.85 ? "high" : score >= 0.6 ? "medium" : "low",
    facetFailureOverride: false,
    rationale:
      failed > 0
        ? "Confidence is capped by failed verification facets."
        : unresolved > 0
          ? "Confidence is reduced by unresolved verification facets."
          : "All evaluated facets passed with source-backed evidence.",
  };
}
