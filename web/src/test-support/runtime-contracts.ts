// Valid tasks, results and reports of the research, copilot and citation verification runs, each bound to the
// other as the contract checks demand, so that a case changes one thing and shows which rule it breaks.
import { canonicalDigest } from "../lib/runtime/canonical";
import { calibrateCitationConfidence } from "../lib/runtime/contracts/citation-labels";
import {
  citationReceiptDigest,
  citationReportDigest,
  citationTaskDigest,
  type CitationVerificationReport,
  type CitationVerificationTask,
} from "../lib/runtime/contracts/citation-report";
import { capabilityAvailabilityDigest, COPILOT_ROUTE_TABLE } from "../lib/runtime/contracts/copilot";
import { CITATION_FACETS } from "../lib/runtime/protocol/citation-document.ts";
import { COPILOT_ROUTE_TASK_TYPES, type CopilotRoute } from "../lib/runtime/protocol/research-document.ts";
import { artifactReference, digestOf, inputRevision, legalResearchRequest, resourceEnvelope } from "./runtime-protocol";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const range = (n: number) => Array.from({ length: n }, (_, i) => i);
const when = "2025-03-01T09:30:00Z";

// ---- Legal research -------------------------------------------------------------------------------------------

/** A research task whose request plans 10 + 5 × 4 = 30 tool calls against a budget of exactly 30. */
export function researchTask(): Json {
  const request = {
    ...legalResearchRequest(),
    resourceLimits: {
      maxQueries: 10,
      maxSources: 5,
      maxEvidenceItems: 200,
      maxPassagesPerSource: 5,
      maxExactPagesPerSource: 4,
      maxDurationSeconds: 600,
    },
  };
  return {
    protocolVersion: 1,
    taskType: "legal.research",
    taskVersion: "1",
    matterReference: "matter:1",
    inputRevisions: [inputRevision()],
    requestedSourceScope: [...request.sourceScope],
    inputReferences: [{ referenceId: "research-request-1", kind: "research_request", digest: canonicalDigest(request) }],
    resourceBudget: { ...resourceEnvelope(), maxToolCalls: 30, maxWebQueries: 30 },
    corpusManifestId: "corpus-1",
    researchRequest: request,
  };
}

const evidenceItem = (i: number) => ({
  evidenceId: `evidence-${i}`,
  planItemId: "plan-item-0",
  objective: i % 2 === 0 ? "supporting" : "contrary_authority",
  source: {
    receiptId: `receipt-${i}`,
    manifestId: "manifest-1",
    manifestIntegrityHash: digestOf(11),
    policyReference: "policy-1",
    policyDigest: digestOf(12),
    sourceId: `source-${i}`,
    sourceVersionId: `source-version-${i}`,
    canonicalLegalDocumentId: `document-${i}`,
    sourceHash: digestOf(13),
    sourceClass: "first_party_corpus",
    origin: "first_party",
    authorityClass: "binding",
    freshnessClass: "live",
    effectiveFrom: when,
    revalidationDeadline: "2026-03-01T00:00:00Z",
    freshnessStatus: "current",
  },
  snapshot: { snapshotId: `snapshot-${i}`, sourceId: `source-${i}`, sourceVersionId: `source-version-${i}`, snapshotContentHash: digestOf(14) },
  passage: {
    passageId: `passage-${i}`,
    snapshotId: `snapshot-${i}`,
    locator: { scheme: "paragraph", start: 1, end: 2 },
    passageContentHash: digestOf(15),
  },
  passageText: "The limitation period runs from the date of knowledge.",
  instructionTrust: "data_only",
});

/** A research result whose references all hold; `size` items of each list (1,024 is the largest of most). */
export function researchResult(size = 1, logEntries = size): Json {
  const evidenceIds = range(size).map((i) => `evidence-${i}`);
  const propositionIds = range(size).map((i) => `proposition-${i}`);
  const issues = Math.min(size, 128);
  return {
    protocolVersion: 1,
    resultVersion: 1,
    runId: "run-1",
    executionProvenance: {
      workflowId: "workflow-1",
      workflowVersion: "1",
      executablePlanDigest: digestOf(16),
      corpusManifestId: "corpus-1",
      retrievalConfigurationId: "retrieval-1",
      sourceSnapshotIds: range(size).map((i) => `snapshot-${i}`),
    },
    clarifiedQuestion: { question: "When does the period start?", jurisdiction: "England and Wales", asOfDate: "2025-03-01" },
    issueTree: range(issues).map((i) => ({ issueId: `issue-${i}`, question: "Which date?", children: [] })),
    researchPlan: {
      planId: "plan-1",
      policy: (({ sourceScope: _scope, question: _question, ...policy }) => policy)(legalResearchRequest()),
      items: [{ planItemId: "plan-item-0", objective: "supporting", issueIds: ["issue-0"], query: "date of knowledge", sourceScope: ["legislation"] }],
    },
    evidenceBundle: { bundleId: "bundle-1", evidence: range(size).map(evidenceItem), bundleDigest: digestOf(17) },
    propositionTable: range(size).map((i) => ({ propositionId: propositionIds[i], statement: "It runs from knowledge.", supportingEvidenceIds: [evidenceIds[i]] })),
    authorityTable: range(size).map((i) => ({
      authorityId: `authority-${i}`,
      canonicalLegalDocumentId: `document-${i}`,
      authorityClass: "binding",
      role: "supporting",
      propositionIds: [propositionIds[i]],
      evidenceIds: [evidenceIds[i]],
    })),
    coverageAssessment: { status: "complete", addressedIssueIds: ["issue-0"], unaddressedIssueIds: [], rationale: "All issues addressed." },
    confidence: { level: "high", rationale: "Binding authority on point." },
    missingInformation: [],
    outstandingQuestions: [{ questionId: "question-1", question: "Was notice served?", relatedIssueIds: ["issue-0"] }],
    stopCondition: { reason: "plan_completed", detail: "Every plan item searched.", reachedAt: when },
    researchLog: range(logEntries).map((i) => ({ sequence: i + 1, timestamp: when, action: "search", detail: "Searched.", evidenceIds: [evidenceIds[i % size]] })),
    memo: {
      title: "Limitation",
      summary: "The period runs from knowledge.",
      sections: [{ heading: "Analysis", content: "See the authorities.", propositionIds: [propositionIds[0]], evidenceIds: [evidenceIds[0]] }],
    },
    completedAt: when,
    resultDigest: digestOf(18),
  };
}

// ---- Copilot --------------------------------------------------------------------------------------------------

export const copilotTurns = (...roles: ("user" | "copilot")[]) =>
  roles.map((role, i) => ({ turn: i + 1, role, content: role === "user" ? "Which citations need checking?" : "The draft cites three cases." }));

/** A copilot task of one user turn, one context reference and the routes research and draft. */
export function copilotTask(turns = copilotTurns("user"), routes: CopilotRoute[] = ["research", "draft"]): Json {
  const contextReferences = [artifactReference("context-1", "context_item")];
  return {
    protocolVersion: 1,
    taskType: "copilot.propose_runtime_task",
    taskVersion: "1",
    interactionId: "interaction-1",
    matterReference: "matter:1",
    inputRevisions: [inputRevision("matter", "matter:1", 3)],
    requestedSourceScope: ["matter_documents"],
    inputReferences: [...contextReferences, { referenceId: "copilot-request-1", kind: "copilot_request", digest: canonicalDigest(turns) }],
    resourceBudget: resourceEnvelope(),
    corpusManifestId: "corpus-1",
    acceptedResultVersions: [2],
    availableProposalRoutes: routes,
    capabilityAvailabilityDigest: capabilityAvailabilityDigest(routes),
    policyLabels: ["privileged"],
    proposalOnly: true,
    retention: "none",
    turnLimit: 4,
    turns,
    contextReferences,
  };
}

const resultHead = (task: Json) => ({
  protocolVersion: 1,
  resultVersion: 2,
  interactionId: task.interactionId,
  proposalOnly: true,
  retention: "none",
  turnsUsed: task.turns.length + 1,
});

/** A proposal of the route, bound to the task as its route table row demands. */
export function copilotProposal(task: Json, route: CopilotRoute = "research"): Json {
  const row = COPILOT_ROUTE_TABLE[route];
  return {
    ...resultHead(task),
    outcome: "proposed",
    proposal: {
      proposalVersion: 1,
      proposalId: `proposal:${task.interactionId}`,
      summary: "Research the limitation period.",
      intent: { intentVersion: 1, route, targetTaskType: COPILOT_ROUTE_TASK_TYPES[route], targetTaskVersion: "1", objective: "Find the start of the period." },
      requirements: {
        requirementsVersion: 1,
        preparationOwner: row.preparationOwner,
        matterReference: task.matterReference,
        inputRevisions: structuredClone(task.inputRevisions),
        requestedSourceScope: [...task.requestedSourceScope],
        contextReferences: structuredClone(task.contextReferences),
        corpusManifestId: task.corpusManifestId,
        resourceBudget: structuredClone(task.resourceBudget),
        policyLabels: [...(task.policyLabels ?? [])],
        requiredInputs: row.requiredInputs.map((requirement) => ({ requirement, status: "desktop_resolution_required" })),
        approvalGates: [...row.approvalGates],
      },
    },
  };
}

export const copilotRefusal = (task: Json): Json => ({
  ...resultHead(task),
  outcome: "no_proposal",
  route: "ambiguous",
  reason: "The question names no draft.",
  missingInformation: ["Which draft should be checked?"],
});

export const copilotAnswer = (task: Json): Json => ({
  ...resultHead(task),
  outcome: "natural_answer",
  route: "ask",
  answerKind: "matter_grounded",
  answer: "The draft cites three cases.",
  provenance: { status: "provided", sources: [{ referenceId: task.contextReferences[0].referenceId, digest: task.contextReferences[0].digest }] },
});

// ---- Citation verification ------------------------------------------------------------------------------------

export interface ReportSize {
  citations: number;
  occurrencesPerCitation: number;
  propositions: number;
  passages: number;
}
const SMALL: ReportSize = { citations: 2, occurrencesPerCitation: 2, propositions: 2, passages: 4 };
/** The largest report the document allows: 4,096 occurrences, 2,048 citations, 8,192 passages. */
export const LARGEST_REPORT: ReportSize = { citations: 2_048, occurrencesPerCitation: 2, propositions: 2_048, passages: 8_192 };

export function citationTask(size: ReportSize = SMALL): Json {
  const researchResultReference = { referenceId: "research-result-1", kind: "research_result", digest: digestOf(21) };
  return {
    protocolVersion: 1,
    taskType: "citation.verify_research_result",
    taskVersion: "1",
    matterReference: "matter:1",
    inputRevisions: [inputRevision()],
    requestedSourceScope: ["pinned_corpus"],
    inputReferences: [{ ...researchResultReference }],
    resourceBudget: resourceEnvelope(),
    corpusManifestId: "manifest-1",
    researchResultReference,
    pinnedCorpus: {
      corpusId: "corpus-1",
      manifestId: "manifest-1",
      manifestDigest: digestOf(22),
      corpusVersion: "2025.03",
      snapshotBinding: "exact",
      snapshotIds: range(size.citations).map((i) => `snapshot-${i}`),
    },
    verificationPolicy: {
      policyVersion: "1",
      policyDigest: digestOf(23),
      asOfDate: "2025-03-01",
      jurisdiction: "England and Wales",
      minimumConfidence: 0.8,
      requireIndependentVerifier: false,
      semanticSupport: "disabled",
      historicalReplay: false,
    },
    researchPropositionIds: range(size.propositions).map((i) => `proposition-${i}`),
  };
}

export const facetFinding = (facet: string, status = "passed", extra: Json = {}): Json => ({
  facet,
  status,
  rationale: `The ${facet} holds.`,
  passageIds: [],
  detail: {},
  verifierKind: "deterministic",
  ...extra,
});

/** Recomputes every value a report derives (labels excepted): subject, receipt and report digests. */
export function sealReport(task: Json, report: Json): Json {
  report.taskDigest = citationTaskDigest(task as CitationVerificationTask);
  const subjects = new Map<string, unknown>([
    ...report.citationVerifications.map((v: Json) => [`citation:${v.normalizedCitationId}`, v] as const),
    ...report.propositionFindings.map((p: Json) => [`proposition:${p.propositionId}`, p] as const),
  ]);
  for (const receipt of report.receipts) {
    const subject = subjects.get(`${receipt.subjectType}:${receipt.subjectId}`);
    if (subject !== undefined) receipt.subjectDigest = canonicalDigest(subject);
  }
  report.reportDigest = citationReportDigest(report as CitationVerificationReport);
  for (const receipt of report.receipts) {
    receipt.reportDigest = report.reportDigest;
    receipt.receiptDigest = citationReceiptDigest(receipt);
  }
  return report;
}

/** A report that verifies every citation of the task: every facet passed, each support facet citing its passages. */
export function citationReport(task: Json, size: ReportSize = SMALL): Json {
  const { citations, occurrencesPerCitation, propositions, passages } = size;
  const citationId = (c: number) => `citation-${c}`;
  const occurrenceId = (c: number, m: number) => `occurrence-${c}-${m}`;
  const passagesOf = (c: number) => range(passages).filter((j) => j % citations === c).map((j) => `passage-${j}`);
  const statuses = CITATION_FACETS.map(() => "passed" as const);
  const provenance = {
    tenantId: "tenant-1",
    principalId: "principal-1",
    matterReference: "matter:1",
    verificationRunId: "verification-run-1",
    executionManifestDigest: digestOf(24),
    corpusId: task.pinnedCorpus.corpusId,
    corpusManifestId: task.pinnedCorpus.manifestId,
    corpusManifestDigest: task.pinnedCorpus.manifestDigest,
    sources: range(citations).map((c) => ({
      sourceId: `source-${c}`,
      sourceVersionId: `source-version-${c}`,
      canonicalLegalDocumentId: `document-${c}`,
      sourceClass: "first_party_corpus",
      sourceHash: digestOf(25),
    })),
    snapshots: range(citations).map((c) => ({ snapshotId: `snapshot-${c}`, sourceId: `source-${c}`, snapshotHash: digestOf(26) })),
    passages: range(passages).map((j) => ({
      passageId: `passage-${j}`,
      snapshotId: `snapshot-${j % citations}`,
      locator: { scheme: "paragraph", start: j, end: j + 1 },
      passageHash: digestOf(27),
      normalizedTextHash: digestOf(28),
      spanHashes: [digestOf(29)],
      normalizationVersion: "1",
      extractionMapVersion: "1",
      extractionMapHash: digestOf(30),
      treatmentDataVersion: "1",
      treatmentAsOf: "2025-03-01",
      treatmentRecordDigest: digestOf(31),
    })),
    ...Object.fromEntries(
      [
        "requestEvidenceDigests", "resultEvidenceDigests", "egressEvidenceDigests", "resolutionRequestDigests",
        "resolutionResultDigests", "resolutionEgressDigests", "modelRequestDigests", "modelResultDigests",
        "modelEgressDigests",
      ].map((name) => [name, []]),
    ),
  };
  const citationVerifications = range(citations).map((c) => ({
    normalizedCitationId: citationId(c),
    occurrenceIds: range(occurrencesPerCitation).map((m) => occurrenceId(c, m)),
    facets: Object.fromEntries(
      CITATION_FACETS.map((facet) => [facet, facetFinding(facet, "passed", facet === "support" ? { passageIds: passagesOf(c) } : {})]),
    ),
    aggregateLabel: "Verified",
    confidence: calibrateCitationConfidence(statuses, 1),
  }));
  const propositionFindings = range(propositions).map((p) => ({
    propositionId: `proposition-${p}`,
    occurrenceIds: [],
    status: "supported",
    passageIds: [],
    rationale: "The passage supports it.",
    verifierKind: "deterministic",
  }));
  const receipt = (subjectType: string, subjectId: string, verifierKind: string) => ({
    receiptVersion: 1,
    receiptId: `receipt:${subjectType}:${subjectId}`,
    subjectType,
    subjectId,
    subjectDigest: digestOf(0),
    reportDigest: digestOf(0),
    policyDigest: task.verificationPolicy.policyDigest,
    verifierVersion: "verifier-1",
    verifierCapabilityDigest: digestOf(32),
    corpusManifestDigest: task.pinnedCorpus.manifestDigest,
    issuedAt: when,
    receiptDigest: digestOf(0),
    tenantId: provenance.tenantId,
    principalId: provenance.principalId,
    matterReference: provenance.matterReference,
    verificationRunId: provenance.verificationRunId,
    verifierKind,
  });
  const report: Json = {
    protocolVersion: 1,
    reportVersion: 1,
    reportId: "report-1",
    taskDigest: digestOf(0),
    researchResultReference: { ...task.researchResultReference },
    policy: { ...task.verificationPolicy },
    verificationStatus: "Verified",
    verifiedAuthorities: range(citations).map(citationId),
    unsupportedAuthorities: [],
    missingCitations: [],
    fabricatedCitations: [],
    quoteAccuracy: { total: citations, exact: citations, normalizedEquivalent: 0, mismatch: 0, missing: 0, unresolved: 0, accuracy: citations ? 1 : 0 },
    propositionCoverage: { total: propositions, supported: propositions, supportedWithQualification: 0, unsupported: 0, rejected: 0, unresolved: 0, coverage: 1 },
    corpusReferences: { ...task.pinnedCorpus, snapshotIds: [...task.pinnedCorpus.snapshotIds], passageIds: provenance.passages.map((p) => p.passageId) },
    confidence: calibrateCitationConfidence([...citationVerifications.flatMap(() => statuses), ...propositionFindings.map(() => "passed" as const)], 1),
    occurrences: range(citations).flatMap((c) =>
      range(occurrencesPerCitation).map((m) => ({
        occurrenceId: occurrenceId(c, m),
        citationText: `Case ${c} [2020] UKSC ${c}`,
        propositionId: `proposition-${(c * occurrencesPerCitation + m) % propositions}`,
        normalizedCitationId: citationId(c),
        linkageStatus: "structured",
        evidenceIds: [],
        extraction: {
          researchResultDigest: task.researchResultReference.digest,
          sectionIndex: 0,
          startOffset: 0,
          endOffset: 10,
          extractorVersion: "1",
          extractionDigest: digestOf(33),
        },
      })),
    ),
    normalizedCitations: range(citations).map((c) => ({
      normalizedCitationId: citationId(c),
      canonicalText: `Case ${c} [2020] UKSC ${c}`,
      facets: { jurisdiction: "England and Wales", authorityType: "case", issuingBody: "UKSC", documentIdentifier: `[2020] UKSC ${c}` },
      resolution: { status: "resolved", canonicalLegalDocumentId: `document-${c}`, sourceId: `source-${c}`, rationale: "Found in the corpus." },
    })),
    citationVerifications,
    quoteFindings: range(citations).map((c) => ({
      findingId: `quote-${c}`,
      occurrenceIds: [occurrenceId(c, 0)],
      status: "exact",
      passageIds: passagesOf(c).slice(0, 1),
      rationale: "Quoted exactly.",
      verifierKind: "deterministic",
    })),
    propositionFindings,
    integrityFindings: [],
    duplicateGroups:
      occurrencesPerCitation > 1
        ? range(citations).map((c) => ({
            groupId: `group-${c}`,
            normalizedCitationId: citationId(c),
            occurrenceIds: range(occurrencesPerCitation).map((m) => occurrenceId(c, m)),
          }))
        : [],
    remainingUncertainty: [],
    provenance,
    receipts: [
      ...range(citations).map((c) => receipt("citation", citationId(c), "deterministic")),
      ...propositionFindings.map((p) => receipt("proposition", p.propositionId, p.verifierKind)),
    ],
    repairCandidates: [],
    completedAt: when,
    reportDigest: digestOf(0),
  };
  return sealReport(task, report);
}
