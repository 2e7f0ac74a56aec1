// The citation verification report check: everything in a report that can be derived is derived again here and
// must agree (the bindings to the task and its pinned corpus, every cross-reference, each citation's label and
// confidence, the summaries, the overall status and the receipts) before the report is shown or stored. Lookups
// are maps built once, so a report of the largest size is checked in time linear in its size.
import { canonicalDigest, digestWithout } from "../canonical";
import { CITATION_FACETS, type CitationLabel } from "../protocol/citation-document.ts";
import {
  calibrateCitationConfidence,
  citationAggregateLabel,
  type FacetSet,
  type FacetStatus,
  strongestLabel,
} from "./citation-labels";
import { ContractViolation, type Finding, require, sameCanonical, sameSet } from "./findings";

type Json = Record<string, unknown>;
interface Reference {
  referenceId: string;
  kind: string;
  digest: string;
}
interface Policy {
  policyDigest: string;
  minimumConfidence: number;
}
interface PinnedCorpus {
  corpusId: string;
  manifestId: string;
  manifestDigest: string;
  corpusVersion: string;
  snapshotBinding: string;
  snapshotIds: string[];
}
export interface CitationVerificationTask {
  inputReferences: Reference[];
  corpusManifestId: string;
  researchResultReference: Reference;
  pinnedCorpus: PinnedCorpus;
  verificationPolicy: Policy;
  researchPropositionIds: string[];
}
interface Occurrence {
  occurrenceId: string;
  propositionId: string;
  normalizedCitationId: string;
  extraction: { researchResultDigest: string; startOffset: number; endOffset: number };
}
interface CitationVerification {
  normalizedCitationId: string;
  occurrenceIds: string[];
  facets: FacetSet;
  aggregateLabel: CitationLabel;
  confidence: unknown;
}
interface PropositionFinding {
  propositionId: string;
  occurrenceIds: string[];
  status: string;
  passageIds: string[];
  verifierKind: string;
}
interface Receipt {
  receiptId: string;
  subjectType: string;
  subjectId: string;
  subjectDigest: string;
  reportDigest: string;
  policyDigest: string;
  corpusManifestDigest: string;
  receiptDigest: string;
  tenantId: string;
  principalId: string;
  matterReference: string;
  verificationRunId: string;
  verifierKind: string;
}
export interface CitationVerificationReport {
  taskDigest: string;
  researchResultReference: Reference;
  policy: Policy;
  verificationStatus: CitationLabel;
  verifiedAuthorities: string[];
  unsupportedAuthorities: string[];
  missingCitations: string[];
  fabricatedCitations: string[];
  quoteAccuracy: unknown;
  propositionCoverage: unknown;
  corpusReferences: Omit<PinnedCorpus, never> & { passageIds: string[] };
  confidence: { score: number };
  occurrences: Occurrence[];
  normalizedCitations: { normalizedCitationId: string; resolution: { status: string } }[];
  citationVerifications: CitationVerification[];
  quoteFindings: { occurrenceIds: string[]; passageIds: string[]; status: string }[];
  propositionFindings: PropositionFinding[];
  integrityFindings: { findingId: string; kind: string; subjectId: string; status: string }[];
  duplicateGroups: { normalizedCitationId: string; occurrenceIds: string[] }[];
  provenance: {
    tenantId: string;
    principalId: string;
    matterReference: string;
    verificationRunId: string;
    corpusId: string;
    corpusManifestId: string;
    corpusManifestDigest: string;
    sources: { sourceId: string; sourceVersionId: string }[];
    snapshots: { snapshotId: string; sourceId: string }[];
    passages: { passageId: string; snapshotId: string }[];
  };
  receipts: Receipt[];
  repairCandidates: { subjectType: string; subjectId: string; occurrenceIds: string[]; sourceId: string; passageIds: string[] }[];
  reportDigest: string;
}

export const citationTaskDigest = (task: CitationVerificationTask): string => canonicalDigest(task);

/** The digest of the report without its own digest and with every receipt stripped of its two digests. */
export function citationReportDigest(report: CitationVerificationReport): string {
  const receipts = report.receipts.map((receipt) => {
    const { reportDigest: _report, receiptDigest: _receipt, ...rest } = receipt;
    return rest;
  });
  return digestWithout({ ...(report as unknown as Json), receipts }, ["reportDigest"]);
}

export const citationReceiptDigest = (receipt: Receipt): string =>
  digestWithout(receipt as unknown as Json, ["receiptDigest"]);

/** Throws "citation_verification_task_result_binding_invalid" or "…_corpus_binding_invalid", or passes. */
export function checkCitationVerificationTask(task: CitationVerificationTask): void {
  const [only] = task.inputReferences;
  require(
    task.inputReferences.length === 1 && only.kind === "research_result" && sameCanonical(only, task.researchResultReference),
    "citation_verification_task_result_binding_invalid",
  );
  const { pinnedCorpus, researchPropositionIds } = task;
  require(
    task.corpusManifestId === pinnedCorpus.manifestId &&
      pinnedCorpus.snapshotBinding === "exact" &&
      pinnedCorpus.snapshotIds.length > 0 &&
      new Set(pinnedCorpus.snapshotIds).size === pinnedCorpus.snapshotIds.length &&
      researchPropositionIds.length > 0 &&
      new Set(researchPropositionIds).size === researchPropositionIds.length,
    "citation_verification_task_corpus_binding_invalid",
  );
}

const UNSUPPORTED: ReadonlySet<CitationLabel> = new Set([
  "misgrounded", "adverse treatment", "jurisdiction mismatch", "temporal mismatch", "rejected",
]);
const SUPPORTED = new Set(["supported", "supported_with_qualification"]);

function groupBy<T>(items: readonly T[], key: (item: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const k = key(item);
    const group = groups.get(k);
    if (group) group.push(item);
    else groups.set(k, [item]);
  }
  return groups;
}

/** Every finding of the report against its task, in the order of the rules; never throws for a checked shape. */
export function findCitationReportProblems(task: CitationVerificationTask, report: CitationVerificationReport): Finding[] {
  const findings: Finding[] = [];
  const add = (code: string, path: string, referenceId?: string) =>
    findings.push(referenceId === undefined ? { code, path } : { code, path, referenceId });
  const { provenance, occurrences, normalizedCitations, citationVerifications, propositionFindings, receipts } = report;
  const pinned = task.pinnedCorpus;
  const policy = task.verificationPolicy;

  // 1-2. The task and the report's own digest.
  if (
    !sameCanonical(report.researchResultReference, task.researchResultReference) ||
    !sameCanonical(report.policy, task.verificationPolicy) ||
    report.taskDigest !== citationTaskDigest(task)
  ) {
    add("task_result_binding_invalid", "researchResultReference");
  }
  if (report.reportDigest !== citationReportDigest(report)) add("report_digest_invalid", "reportDigest");

  // 3. No repeated id.
  const distinct = (list: string, ids: readonly string[]): Set<string> => {
    const seen = new Set<string>();
    ids.forEach((id, i) => {
      if (seen.has(id)) add("duplicate_id", `${list}[${i}]`, id);
      seen.add(id);
    });
    return seen;
  };
  const occurrenceIds = distinct("occurrences", occurrences.map((o) => o.occurrenceId));
  const citationIds = distinct("normalizedCitations", normalizedCitations.map((c) => c.normalizedCitationId));
  const propositionIds = distinct("propositionFindings", propositionFindings.map((p) => p.propositionId));
  const passageIds = distinct("provenance.passages", provenance.passages.map((p) => p.passageId));
  distinct("provenance.sources.sourceVersionId", provenance.sources.map((s) => s.sourceVersionId));
  const snapshotIds = distinct("provenance.snapshots", provenance.snapshots.map((s) => s.snapshotId));
  distinct("citationVerifications", citationVerifications.map((v) => v.normalizedCitationId));
  const receiptSubjects = distinct("receipts.subject", receipts.map((r) => `${r.subjectType}:${r.subjectId}`));
  distinct("receipts.receiptId", receipts.map((r) => r.receiptId));

  // 4. The pinned corpus.
  const references = report.corpusReferences;
  if (
    provenance.corpusId !== pinned.corpusId ||
    provenance.corpusManifestId !== pinned.manifestId ||
    provenance.corpusManifestDigest !== pinned.manifestDigest ||
    references.corpusId !== pinned.corpusId ||
    references.corpusVersion !== pinned.corpusVersion ||
    references.manifestId !== pinned.manifestId ||
    references.manifestDigest !== pinned.manifestDigest ||
    references.snapshotBinding !== pinned.snapshotBinding ||
    !sameSet(references.snapshotIds, pinned.snapshotIds) ||
    !sameSet(references.passageIds, [...passageIds])
  ) {
    add("task_corpus_binding_invalid", "corpusReferences");
  }
  const pinnedSnapshots = new Set(pinned.snapshotIds);
  const strange = provenance.snapshots.find((snapshot) => !pinnedSnapshots.has(snapshot.snapshotId));
  if (strange) add("task_corpus_binding_invalid", "provenance.snapshots", strange.snapshotId);

  // 5. Every subject covered.
  if (!sameSet([...propositionIds], task.researchPropositionIds)) add("incomplete_subject_coverage", "propositionFindings");
  if (!sameSet(citationVerifications.map((v) => v.normalizedCitationId), [...citationIds])) {
    add("incomplete_subject_coverage", "citationVerifications");
  }

  // 6. Occurrences.
  const taskPropositions = new Set(task.researchPropositionIds);
  const occurrenceById = new Map(occurrences.map((o) => [o.occurrenceId, o]));
  occurrences.forEach((occurrence, r) => {
    const at = `occurrences[${r}]`;
    if (!citationIds.has(occurrence.normalizedCitationId)) add("unknown_reference", `${at}.normalizedCitationId`, occurrence.normalizedCitationId);
    if (!taskPropositions.has(occurrence.propositionId)) add("unknown_reference", `${at}.propositionId`, occurrence.propositionId);
    const { extraction } = occurrence;
    if (extraction.researchResultDigest !== task.researchResultReference.digest || extraction.endOffset <= extraction.startOffset) {
      add("provenance_binding_invalid", `${at}.extraction`, occurrence.occurrenceId);
    }
  });

  // 7. Each citation verification.
  const resolutionOf = new Map(normalizedCitations.map((c) => [c.normalizedCitationId, c.resolution.status]));
  const labelOf = new Map<string, CitationLabel>();
  const coverage = new Map<string, number>();
  citationVerifications.forEach((verification, a) => {
    const at = `citationVerifications[${a}]`;
    labelOf.set(verification.normalizedCitationId, verification.aggregateLabel);
    verification.occurrenceIds.forEach((id, o) => {
      coverage.set(id, (coverage.get(id) ?? 0) + 1);
      const occurrence = occurrenceById.get(id);
      if (occurrence === undefined) add("unknown_reference", `${at}.occurrenceIds[${o}]`, id);
      else if (occurrence.normalizedCitationId !== verification.normalizedCitationId) {
        add("occurrence_coverage_invalid", `${at}.occurrenceIds[${o}]`, id);
      }
    });
    let citesPassage = false;
    for (const facet of CITATION_FACETS) {
      const finding = verification.facets[facet];
      if (finding.facet !== facet) add("facet_identity_invalid", `${at}.facets.${facet}.facet`, verification.normalizedCitationId);
      finding.passageIds.forEach((id, p) => {
        citesPassage = true;
        if (!passageIds.has(id)) add("unknown_reference", `${at}.facets.${facet}.passageIds[${p}]`, id);
      });
    }
    const resolution = resolutionOf.get(verification.normalizedCitationId) ?? "resolved";
    if (verification.aggregateLabel !== citationAggregateLabel(verification, resolution)) {
      add("aggregate_precedence_invalid", `${at}.aggregateLabel`, verification.normalizedCitationId);
    }
    const statuses = CITATION_FACETS.map((facet) => verification.facets[facet].status);
    if (!sameCanonical(verification.confidence, calibrateCitationConfidence(statuses, citesPassage ? 1 : 0))) {
      add("confidence_override_invalid", `${at}.confidence`, verification.normalizedCitationId);
    } else if (verification.aggregateLabel === "Verified" && (verification.confidence as { score: number }).score < policy.minimumConfidence) {
      add("confidence_override_invalid", `${at}.confidence.score`, verification.normalizedCitationId);
    }
  });

  // 8. Each occurrence in exactly one citation verification.
  for (const occurrence of occurrences) {
    if (coverage.get(occurrence.occurrenceId) !== 1) add("occurrence_coverage_invalid", "citationVerifications", occurrence.occurrenceId);
  }

  // 9. Cross-references.
  const known = (ids: Set<string>, list: readonly string[], path: string) =>
    list.forEach((id, j) => ids.has(id) || add("unknown_reference", `${path}[${j}]`, id));
  report.quoteFindings.forEach((finding, i) => {
    known(occurrenceIds, finding.occurrenceIds, `quoteFindings[${i}].occurrenceIds`);
    known(passageIds, finding.passageIds, `quoteFindings[${i}].passageIds`);
  });
  propositionFindings.forEach((finding, i) => {
    known(occurrenceIds, finding.occurrenceIds, `propositionFindings[${i}].occurrenceIds`);
    known(passageIds, finding.passageIds, `propositionFindings[${i}].passageIds`);
  });
  const occurrencesOf = groupBy(occurrences, (o) => o.normalizedCitationId);
  const grouped = new Set<string>();
  report.duplicateGroups.forEach((group, i) => {
    const at = `duplicateGroups[${i}]`;
    grouped.add(group.normalizedCitationId);
    if (!citationIds.has(group.normalizedCitationId)) add("unknown_reference", `${at}.normalizedCitationId`, group.normalizedCitationId);
    known(occurrenceIds, group.occurrenceIds, `${at}.occurrenceIds`);
    const own = (occurrencesOf.get(group.normalizedCitationId) ?? []).map((o) => o.occurrenceId);
    if (!sameSet(group.occurrenceIds, own)) add("incomplete_subject_coverage", `${at}.occurrenceIds`, group.normalizedCitationId);
  });
  for (const [citation, list] of occurrencesOf) {
    if (list.length > 1 && !grouped.has(citation)) add("incomplete_subject_coverage", "duplicateGroups", citation);
  }
  report.integrityFindings.forEach((finding, i) => {
    const { kind, subjectId } = finding;
    const ok =
      kind === "missing_citation"
        ? taskPropositions.has(subjectId)
        : kind === "hallucinated_authority"
          ? citationIds.has(subjectId)
          : citationIds.has(subjectId) || occurrenceIds.has(subjectId);
    if (!ok) add("unknown_reference", `integrityFindings[${i}].subjectId`, subjectId);
  });
  const sourceIds = new Set(provenance.sources.map((s) => s.sourceId));
  const findingById = new Map(propositionFindings.map((p) => [p.propositionId, p]));
  const repairable = new Set(
    report.integrityFindings
      .filter((f) => f.status === "confirmed" && (f.kind === "fabricated_citation" || f.kind === "hallucinated_authority"))
      .map((f) => f.findingId),
  );
  report.repairCandidates.forEach((candidate, r) => {
    const at = `repairCandidates[${r}]`;
    if (!sourceIds.has(candidate.sourceId)) add("unknown_reference", `${at}.sourceId`, candidate.sourceId);
    known(occurrenceIds, candidate.occurrenceIds, `${at}.occurrenceIds`);
    known(passageIds, candidate.passageIds, `${at}.passageIds`);
    const subjectHolds =
      candidate.subjectType === "citation" ? labelOf.get(candidate.subjectId) === "rejected" : repairable.has(candidate.subjectId);
    const backed = candidate.occurrenceIds.some((id) => {
      const finding = findingById.get(occurrenceById.get(id)?.propositionId ?? "");
      if (finding === undefined || !SUPPORTED.has(finding.status)) return false;
      const cited = new Set(finding.passageIds);
      return candidate.passageIds.every((passage) => cited.has(passage));
    });
    if (!subjectHolds || !backed) add("repair_subject_invalid", `${at}.subjectId`, candidate.subjectId);
  });
  provenance.snapshots.forEach((snapshot, i) => {
    if (!sourceIds.has(snapshot.sourceId)) add("unknown_reference", `provenance.snapshots[${i}].sourceId`, snapshot.sourceId);
  });
  provenance.passages.forEach((passage, i) => {
    if (!snapshotIds.has(passage.snapshotId)) add("unknown_reference", `provenance.passages[${i}].snapshotId`, passage.snapshotId);
  });

  // 10. Summaries.
  const labelled = (test: (label: CitationLabel) => boolean) =>
    citationVerifications.filter((v) => test(v.aggregateLabel)).map((v) => v.normalizedCitationId);
  const confirmed = (...kinds: string[]) =>
    report.integrityFindings.filter((f) => f.status === "confirmed" && kinds.includes(f.kind)).map((f) => f.subjectId);
  if (
    !sameSet(report.verifiedAuthorities, labelled((label) => label === "Verified")) ||
    !sameSet(report.unsupportedAuthorities, labelled((label) => UNSUPPORTED.has(label))) ||
    !sameSet(report.missingCitations, confirmed("missing_citation")) ||
    !sameSet(report.fabricatedCitations, confirmed("fabricated_citation", "hallucinated_authority"))
  ) {
    add("summary_invalid", "authoritySummaries");
  }
  const quotes = tally(report.quoteFindings.map((q) => q.status));
  const quoteTotal = report.quoteFindings.length;
  const judged = quoteTotal - quotes("unresolved");
  const propositions = tally(propositionFindings.map((p) => p.status));
  const propositionTotal = propositionFindings.length;
  const quoteAccuracy = {
    total: quoteTotal,
    exact: quotes("exact"),
    normalizedEquivalent: quotes("normalized_equivalent"),
    mismatch: quotes("mismatch"),
    missing: quotes("missing"),
    unresolved: quotes("unresolved"),
    accuracy: judged === 0 ? 0 : quotes("exact") / judged,
  };
  const propositionCoverage = {
    total: propositionTotal,
    supported: propositions("supported"),
    supportedWithQualification: propositions("supported_with_qualification"),
    unsupported: propositions("unsupported"),
    rejected: propositions("rejected"),
    unresolved: propositions("unresolved"),
    coverage:
      propositionTotal === 0
        ? 0
        : (propositions("supported") + propositions("supported_with_qualification")) / propositionTotal,
  };
  if (!sameCanonical(report.quoteAccuracy, quoteAccuracy) || !sameCanonical(report.propositionCoverage, propositionCoverage)) {
    add("summary_invalid", "coverageSummaries");
  }

  // 11. The overall status.
  const collected: CitationLabel[] = citationVerifications.map((v) => v.aggregateLabel);
  if (confirmed("missing_citation", "fabricated_citation", "hallucinated_authority").length > 0) collected.push("rejected");
  const byProposition: Record<string, CitationLabel> = {
    unsupported: "misgrounded",
    rejected: "rejected",
    unresolved: "unresolved",
    supported_with_qualification: "supported with qualification",
  };
  const byQuote: Record<string, CitationLabel> = {
    mismatch: "misgrounded",
    missing: "misgrounded",
    unresolved: "unresolved",
    normalized_equivalent: "supported with qualification",
  };
  for (const finding of propositionFindings) if (Object.hasOwn(byProposition, finding.status)) collected.push(byProposition[finding.status]);
  for (const finding of report.quoteFindings) if (Object.hasOwn(byQuote, finding.status)) collected.push(byQuote[finding.status]);
  if (report.verificationStatus !== strongestLabel(collected)) add("summary_invalid", "verificationStatus");
  if (report.verificationStatus === "Verified" && report.confidence.score < policy.minimumConfidence) {
    add("confidence_override_invalid", "confidence.score");
  }

  // 12. Receipts.
  const expectedSubjects = [
    ...normalizedCitations.map((c) => `citation:${c.normalizedCitationId}`),
    ...propositionFindings.map((p) => `proposition:${p.propositionId}`),
  ];
  if (!sameSet([...receiptSubjects], expectedSubjects)) add("incomplete_subject_coverage", "receipts");
  const verificationOf = new Map(citationVerifications.map((v) => [v.normalizedCitationId, v]));
  receipts.forEach((receipt, r) => {
    const subject: CitationVerification | PropositionFinding | undefined =
      receipt.subjectType === "citation" ? verificationOf.get(receipt.subjectId) : findingById.get(receipt.subjectId);
    const kind =
      subject === undefined ? undefined : "facets" in subject ? subject.facets.support.verifierKind : subject.verifierKind;
    if (
      subject === undefined ||
      receipt.reportDigest !== report.reportDigest ||
      receipt.policyDigest !== policy.policyDigest ||
      receipt.corpusManifestDigest !== pinned.manifestDigest ||
      receipt.subjectDigest !== canonicalDigest(subject) ||
      receipt.tenantId !== provenance.tenantId ||
      receipt.principalId !== provenance.principalId ||
      receipt.matterReference !== provenance.matterReference ||
      receipt.verificationRunId !== provenance.verificationRunId ||
      receipt.verifierKind !== kind
    ) {
      add("receipt_binding_invalid", `receipts[${r}]`, receipt.receiptId);
    }
    if (receipt.receiptDigest !== citationReceiptDigest(receipt)) add("receipt_digest_invalid", `receipts[${r}].receiptDigest`, receipt.receiptId);
  });

  // 13. The report's confidence over every facet and proposition.
  const statuses: FacetStatus[] = citationVerifications.flatMap((v) => CITATION_FACETS.map((facet) => v.facets[facet].status));
  for (const finding of propositionFindings) {
    statuses.push(
      finding.status === "supported"
        ? "passed"
        : finding.status === "unresolved" || finding.status === "supported_with_qualification"
          ? "unresolved"
          : "failed",
    );
  }
  if (!sameCanonical(report.confidence, calibrateCitationConfidence(statuses, 1))) add("confidence_override_invalid", "confidence");
  return findings;
}

function tally(statuses: readonly string[]): (status: string) => number {
  const counts = new Map<string, number>();
  for (const status of statuses) counts.set(status, (counts.get(status) ?? 0) + 1);
  return (status) => counts.get(status) ?? 0;
}

/** The task check, then the report check; the first finding raises "citation_verification_report_invalid:<code>:<path>". */
export function validateCitationVerificationReport(task: CitationVerificationTask, report: CitationVerificationReport): void {
  checkCitationVerificationTask(task);
  const [first] = findCitationReportProblems(task, report);
  if (first) throw new ContractViolation(`citation_verification_report_invalid:${first.code}:${first.path}`);
}
