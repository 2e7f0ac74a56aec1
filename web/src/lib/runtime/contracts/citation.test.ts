// @vitest-environment node
import { describe, expect, it } from "vitest";
import { citationReport, citationTask, facetFinding, LARGEST_REPORT, sealReport } from "../../../test-support/runtime-contracts";
import { digestOf } from "../../../test-support/runtime-protocol";
import { isCitationMessage } from "../checks";
import { CITATION_FACETS } from "../protocol/citation-document.ts";
import {
  calibrateCitationConfidence,
  checkCitationVerificationTask,
  citationAggregateLabel,
  type CitationVerificationReport,
  type CitationVerificationTask,
  type FacetSet,
  findCitationReportProblems,
  validateCitationVerificationReport,
} from ".";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
type Facet = (typeof CITATION_FACETS)[number];

const facets = (changes: Partial<Record<Facet, Json>> = {}): FacetSet =>
  Object.fromEntries(CITATION_FACETS.map((facet) => [facet, facetFinding(facet, "passed", changes[facet] ?? {})])) as unknown as FacetSet;
const failed = (reason?: string) => ({ status: "failed", ...(reason ? { reason } : {}) });
const unresolved = (reason?: string, detail: Json = {}) => ({ status: "unresolved", detail, ...(reason ? { reason } : {}) });

describe("citationAggregateLabel", () => {
  it.each([
    ["all passed, resolved as rejected", facets(), "rejected", "rejected"],
    ["existence not found", facets({ existence: failed("not_found") }), "resolved", "rejected"],
    ["support failed", facets({ support: failed("unsupported") }), "resolved", "misgrounded"],
    ["support failed with adverse treatment", facets({ support: failed(), currentness: failed("adverse_treatment") }), "resolved", "misgrounded"],
    ["adverse treatment", facets({ currentness: failed("adverse_treatment") }), "resolved", "adverse treatment"],
    ["authority of another jurisdiction", facets({ authority: failed("jurisdiction_mismatch") }), "resolved", "jurisdiction mismatch"],
    ["applicability of another jurisdiction", facets({ applicability: failed("jurisdiction_mismatch") }), "resolved", "jurisdiction mismatch"],
    ["currentness out of time", facets({ currentness: failed("temporal_mismatch") }), "resolved", "temporal mismatch"],
    ["passage failed", facets({ passage: failed("passage_mismatch") }), "resolved", "misgrounded"],
    ["treatment unknown by reason", facets({ currentness: unresolved("unknown_treatment") }), "resolved", "treatment unknown"],
    ["treatment unknown by detail", facets({ currentness: unresolved(undefined, { treatment: "unknown" }) }), "resolved", "treatment unknown"],
    ["a source unavailable", facets({ authority: unresolved("source_unavailable") }), "resolved", "unresolved"],
    ["existence only", facets({ passage: unresolved(), support: unresolved() }), "resolved", "existence verified only"],
    ["support passed, authority unresolved", facets({ authority: unresolved() }), "resolved", "supported with qualification"],
    ["all passed with a qualification", facets({ applicability: { detail: { qualification: "Only for leases." } } }), "resolved", "supported with qualification"],
    ["all passed, resolution unresolved", facets(), "unresolved", "unresolved"],
    ["existence, passage and support unresolved", facets({ passage: unresolved(), support: unresolved(), existence: unresolved() }), "resolved", "unresolved"],
    ["all passed", facets(), "resolved", "Verified"],
  ])("%s: %s", (_name, set, resolution, label) => {
    expect(citationAggregateLabel({ facets: set }, resolution)).toBe(label);
  });
});

describe("calibrateCitationConfidence", () => {
  it.each([
    [["failed", "failed", "unresolved", "passed", "passed", "passed"], 1, 0.38, "low", "Confidence is capped by failed verification facets."],
    [["unresolved", "passed", "passed", "passed", "passed", "passed"], 1, 0.88, "high", "Confidence is reduced by unresolved verification facets."],
    [["unresolved", "unresolved", "unresolved", "passed", "passed", "passed"], 1, 0.64, "medium", "Confidence is reduced by unresolved verification facets."],
    [["passed", "passed", "passed", "passed", "passed", "passed"], 0, 0, "low", "All evaluated facets passed with source-backed evidence."],
    [["failed", "failed", "failed", "failed", "failed", "passed"], 1, 0, "low", "Confidence is capped by failed verification facets."],
  ] as const)("%j × %d gives %d", (statuses, factor, score, band, rationale) => {
    expect(calibrateCitationConfidence(statuses, factor)).toEqual({
      calibrationVersion: "citation-calibration-1",
      score,
      band,
      facetFailureOverride: false,
      rationale,
    });
  });
});

const run = (task: Json, report: Json) =>
  findCitationReportProblems(task as CitationVerificationTask, report as CitationVerificationReport).map((f) => [f.code, f.path]);

describe("checkCitationVerificationTask", () => {
  it.each([
    ["two input references", (t: Json) => t.inputReferences.push({ ...t.inputReferences[0], referenceId: "x" }), "citation_verification_task_result_binding_invalid"],
    ["a reference other than its research result", (t: Json) => (t.inputReferences[0].digest = digestOf(99)), "citation_verification_task_result_binding_invalid"],
    ["a manifest other than the pinned one", (t: Json) => (t.corpusManifestId = "manifest-2"), "citation_verification_task_corpus_binding_invalid"],
    ["a snapshot pinned twice", (t: Json) => t.pinnedCorpus.snapshotIds.push("snapshot-0"), "citation_verification_task_corpus_binding_invalid"],
    ["a proposition named twice", (t: Json) => t.researchPropositionIds.push("proposition-0"), "citation_verification_task_corpus_binding_invalid"],
  ])("refuses %s", (_name, edit, code) => {
    const task = citationTask();
    edit(task);
    expect(() => checkCitationVerificationTask(task as CitationVerificationTask)).toThrow(code);
  });
});

describe("findCitationReportProblems", () => {
  it("finds nothing in a report bound to its task, of the smallest and the largest sizes", () => {
    for (const size of [undefined, LARGEST_REPORT]) {
      const task = citationTask(size);
      const report = citationReport(task, size);
      if (size) expect(report.occurrences).toHaveLength(4_096);
      expect(isCitationMessage("citationVerificationTask", task)).toBe(true);
      expect(isCitationMessage("citationVerificationReport", report)).toBe(true);
      expect(run(task, report)).toEqual([]);
      expect(() => validateCitationVerificationReport(task as CitationVerificationTask, report as CitationVerificationReport)).not.toThrow();
    }
    // The largest report is built and checked several times over; a busy machine needs more than the usual wait.
  }, 120_000);

  // Each case breaks one thing; unless it breaks a digest, the report is sealed again so only that rule speaks.
  const cases: [string, (task: Json, report: Json) => void, boolean, [string, string][]][] = [
    ["another policy", (_t, r) => (r.policy.minimumConfidence = 0.5), true, [["task_result_binding_invalid", "researchResultReference"]]],
    ["a member changed after the digest", (_t, r) => (r.reportId = "report-2"), false, [["report_digest_invalid", "reportDigest"]]],
    ["an occurrence repeated", (_t, r) => r.occurrences.push(structuredClone(r.occurrences[0])), true, [["duplicate_id", "occurrences[4]"]]],
    ["a passage repeated", (_t, r) => r.provenance.passages.push(structuredClone(r.provenance.passages[0])), true, [["duplicate_id", "provenance.passages[4]"]]],
    ["a receipt subject repeated", (_t, r) => r.receipts.push({ ...structuredClone(r.receipts[0]), receiptId: "receipt-again" }), true, [["duplicate_id", "receipts.subject[4]"]]],
    ["another corpus in the provenance", (_t, r) => (r.provenance.corpusId = "corpus-2"), true, [["task_corpus_binding_invalid", "corpusReferences"]]],
    ["a snapshot not pinned", (_t, r) => r.provenance.snapshots.push({ snapshotId: "snapshot-x", sourceId: "source-0", snapshotHash: digestOf(1) }), true, [["task_corpus_binding_invalid", "provenance.snapshots"]]],
    ["a research proposition without a finding", (t) => t.researchPropositionIds.push("proposition-9"), true, [["incomplete_subject_coverage", "propositionFindings"]]],
    ["an occurrence of an unknown proposition", (_t, r) => (r.occurrences[0].propositionId = "proposition-x"), true, [["unknown_reference", "occurrences[0].propositionId"]]],
    ["an extraction that ends where it starts", (_t, r) => (r.occurrences[1].extraction.endOffset = 0), true, [["provenance_binding_invalid", "occurrences[1].extraction"]]],
    ["a support facet named passage", (_t, r) => (r.citationVerifications[0].facets.support.facet = "passage"), true, [["facet_identity_invalid", "citationVerifications[0].facets.support.facet"]]],
    ["a facet citing an unknown passage", (_t, r) => r.citationVerifications[1].facets.existence.passageIds.push("passage-x"), true, [["unknown_reference", "citationVerifications[1].facets.existence.passageIds[0]"]]],
    ["a confidence the facets do not give", (_t, r) => (r.citationVerifications[0].confidence.score = 0.9), true, [["confidence_override_invalid", "citationVerifications[0].confidence"]]],
    ["Verified below the policy's minimum", (_t, r) => {
      const verification = r.citationVerifications[0];
      verification.facets.support.passageIds = [];
      verification.confidence = calibrateCitationConfidence(CITATION_FACETS.map(() => "passed"), 0);
    }, true, [["confidence_override_invalid", "citationVerifications[0].confidence.score"]]],
    ["an occurrence no verification covers", (_t, r) => r.citationVerifications[0].occurrenceIds.pop(), true, [["occurrence_coverage_invalid", "citationVerifications"]]],
    ["a quote of an unknown occurrence", (_t, r) => (r.quoteFindings[0].occurrenceIds = ["occurrence-x"]), true, [["unknown_reference", "quoteFindings[0].occurrenceIds[0]"]]],
    ["a group of another citation's occurrences", (_t, r) => (r.duplicateGroups[0].occurrenceIds = ["occurrence-0-0", "occurrence-1-0"]), true, [["incomplete_subject_coverage", "duplicateGroups[0].occurrenceIds"]]],
    ["a repeated citation without its group", (_t, r) => r.duplicateGroups.pop(), true, [["incomplete_subject_coverage", "duplicateGroups"]]],
    ["a missing citation whose subject is no proposition", (_t, r) => r.integrityFindings.push({ findingId: "integrity-1", kind: "missing_citation", subjectId: "citation-0", status: "rejected", rationale: "No.", verifierKind: "model" }), true, [["unknown_reference", "integrityFindings[0].subjectId"]]],
    ["a repair of a citation that is not rejected", (_t, r) => r.repairCandidates.push({ candidateId: "repair-1", subjectType: "citation", subjectId: "citation-0", occurrenceIds: ["occurrence-0-0"], proposalOnly: true, sourceBacked: true, replacementCitation: "[2021] UKSC 1", sourceId: "source-0", passageIds: ["passage-0"], rationale: "Better." }), true, [["repair_subject_invalid", "repairCandidates[0].subjectId"]]],
    ["a passage of an unknown snapshot", (_t, r) => (r.provenance.passages[0].snapshotId = "snapshot-x"), true, [["unknown_reference", "provenance.passages[0].snapshotId"]]],
    ["a verified citation left out of the summary", (_t, r) => r.verifiedAuthorities.pop(), true, [["summary_invalid", "authoritySummaries"]]],
    ["an accuracy of 0.6667 for 2 of 3", (_t, r) => quotes(r, 0.6667), true, [["summary_invalid", "coverageSummaries"]]],
    ["an overall status the findings do not give", (_t, r) => (r.verificationStatus = "unresolved"), true, [["summary_invalid", "verificationStatus"]]],
    ["Verified overall below the minimum", (_t, r) => (r.confidence.score = 0.5), true, [["confidence_override_invalid", "confidence.score"], ["confidence_override_invalid", "confidence"]]],
    ["a proposition without its receipt", (_t, r) => r.receipts.pop(), true, [["incomplete_subject_coverage", "receipts"]]],
    ["a receipt of another verifier kind", (_t, r) => (r.propositionFindings[0].verifierKind = "model"), true, [["receipt_binding_invalid", "receipts[2]"]]],
    ["a receipt digest that is not its own", (_t, r) => (r.receipts[1].receiptDigest = digestOf(99)), false, [["receipt_digest_invalid", "receipts[1].receiptDigest"]]],
    ["a report confidence of another rationale", (_t, r) => (r.confidence.rationale = "Trust me."), true, [["confidence_override_invalid", "confidence"]]],
  ];

  it.each(cases)("%s", (_name, edit, reseal, expected) => {
    const task = citationTask();
    const report = citationReport(task);
    edit(task, report);
    if (reseal) sealReport(task, report);
    expect(run(task, report)).toEqual(expected);
  });

  // Four quote findings exact, exact, mismatch and unresolved: an accuracy of 2 ÷ 3, and a mismatch makes the report misgrounded.
  function quotes(report: Json, accuracy: number) {
    const [first] = report.quoteFindings;
    report.quoteFindings = ["exact", "exact", "mismatch", "unresolved"].map((status, i) => ({ ...structuredClone(first), findingId: `quote-${i}`, status }));
    report.quoteAccuracy = { total: 4, exact: 2, normalizedEquivalent: 0, mismatch: 1, missing: 0, unresolved: 1, accuracy };
    report.verificationStatus = "misgrounded";
  }

  it("takes an accuracy of 2 ÷ 3 as that very double", () => {
    const task = citationTask();
    const report = citationReport(task);
    quotes(report, 2 / 3);
    sealReport(task, report);
    expect(run(task, report)).toEqual([]);
  });

  it("names only the first finding in the error: a repeated occurrence before a wrong summary", () => {
    const task = citationTask();
    const report = citationReport(task);
    report.occurrences.push(structuredClone(report.occurrences[0]));
    report.verifiedAuthorities = [];
    sealReport(task, report);
    expect(run(task, report)).toEqual([
      ["duplicate_id", "occurrences[4]"],
      ["summary_invalid", "authoritySummaries"],
    ]);
    expect(() => validateCitationVerificationReport(task as CitationVerificationTask, report as CitationVerificationReport)).toThrow(
      "citation_verification_report_invalid:duplicate_id:occurrences[4]",
    );
  });
});
