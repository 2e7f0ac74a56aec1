// validateCitationVerificationReport on a report of the largest size (4,096 occurrences, 2,048 citations, 8,192
// passages) and on one a quarter that size, each against canonicalJson of the same report in the same run: the
// check digests the report and each of its subjects and receipts, so its cost is a near constant multiple of
// writing the report's canonical text, and the two ratios agree while the check stays linear.
import { bench, describe } from "vitest";
import { citationReport, citationTask, LARGEST_REPORT, type ReportSize } from "../../../test-support/runtime-contracts";
import { canonicalJson } from "../canonical";
import { type CitationVerificationReport, type CitationVerificationTask, validateCitationVerificationReport } from ".";

const OPTIONS = { time: 2_000, warmupTime: 500 };
const quarter: ReportSize = {
  citations: LARGEST_REPORT.citations / 4,
  occurrencesPerCitation: LARGEST_REPORT.occurrencesPerCitation,
  propositions: LARGEST_REPORT.propositions / 4,
  passages: LARGEST_REPORT.passages / 4,
};

for (const [name, size] of [["the largest report", LARGEST_REPORT], ["a quarter of it", quarter]] as const) {
  const task = citationTask(size) as CitationVerificationTask;
  const report = citationReport(task as never, size) as unknown as CitationVerificationReport;
  validateCitationVerificationReport(task, report); // the benchmark checks a valid report
  describe(`${name}: ${report.occurrences.length} occurrences, ${report.citationVerifications.length} citations, ${report.provenance.passages.length} passages`, () => {
    bench("canonicalJson of the report (baseline)", () => void canonicalJson(report), OPTIONS);
    bench("validateCitationVerificationReport", () => validateCitationVerificationReport(task, report), OPTIONS);
  });
}
