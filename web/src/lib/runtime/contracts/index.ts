// The contracts of the research, copilot and citation verification runs: pure checks that bind a task to its
// request and a result or report to its task, run after the named definition checks and before anything is shown
// or stored.
export { ContractViolation, type Finding } from "./findings";
export { checkLegalResearchTask, findResearchResultProblems, type LegalResearchTask, type ResearchResult } from "./research";
export {
  capabilityAvailabilityDigest,
  checkCopilotResult,
  checkCopilotTask,
  COPILOT_ROUTE_TABLE,
  type CopilotResult,
  type CopilotTask,
  holdsLink,
} from "./copilot";
export {
  calibrateCitationConfidence,
  citationAggregateLabel,
  LABEL_PRECEDENCE,
  type CalibratedConfidence,
  type FacetSet,
} from "./citation-labels";
export {
  checkCitationVerificationTask,
  citationReceiptDigest,
  citationReportDigest,
  citationTaskDigest,
  findCitationReportProblems,
  validateCitationVerificationReport,
  type CitationVerificationReport,
  type CitationVerificationTask,
} from "./citation-report";
