// The research run's contracts: a legal research task bound to its request and within its budget, and a research
// result whose internal references all hold.
import { canonicalDigest } from "../canonical";
import { type Finding, require } from "./findings";

type Reference = { kind: string; digest: string };
interface ResearchRequest {
  sourceScope: string[];
  resourceLimits: {
    maxQueries: number;
    maxSources: number;
    maxEvidenceItems: number;
    maxExactPagesPerSource: number;
    maxDurationSeconds: number;
  };
}
export interface LegalResearchTask {
  inputReferences: Reference[];
  requestedSourceScope: string[];
  resourceBudget: Record<string, number | string>;
  researchRequest: ResearchRequest;
}

/** Throws "legal_research_request_binding_invalid" or "legal_research_task_resource_escalation", or passes. */
export function checkLegalResearchTask(task: LegalResearchTask): void {
  const requests = task.inputReferences.filter((reference) => reference.kind === "research_request");
  require(
    requests.length === 1 &&
      requests[0].digest === canonicalDigest(task.researchRequest) &&
      !task.inputReferences.some((reference) => reference.kind === "copilot_request"),
    "legal_research_request_binding_invalid",
  );
  const limits = task.researchRequest.resourceLimits;
  const budget = task.resourceBudget as Record<string, number>;
  const planned = limits.maxQueries + limits.maxSources * limits.maxExactPagesPerSource;
  const scope = task.researchRequest.sourceScope;
  require(
    task.requestedSourceScope.length === scope.length &&
      task.requestedSourceScope.every((source, i) => source === scope[i]) &&
      planned <= budget.maxToolCalls &&
      planned <= budget.maxWebQueries &&
      limits.maxSources <= budget.maxDocumentCount &&
      limits.maxEvidenceItems <= budget.maxPageCount &&
      limits.maxDurationSeconds <= budget.maxWorkerDurationSeconds,
    "legal_research_task_resource_escalation",
  );
}

interface IssueNode {
  issueId: string;
  children: IssueNode[];
}
interface Evidence {
  evidenceId: string;
  source: { sourceId: string; sourceVersionId: string };
  snapshot: { snapshotId: string; sourceId: string; sourceVersionId: string };
  passage: { passageId: string; snapshotId: string };
}
export interface ResearchResult {
  executionProvenance: { sourceSnapshotIds: string[] };
  issueTree: IssueNode[];
  researchPlan: { items: { issueIds: string[] }[] };
  evidenceBundle: { evidence: Evidence[] };
  propositionTable: { propositionId: string; supportingEvidenceIds: string[] }[];
  authorityTable: { authorityId: string; propositionIds: string[]; evidenceIds: string[] }[];
  coverageAssessment: { addressedIssueIds: string[]; unaddressedIssueIds: string[] };
  outstandingQuestions: { relatedIssueIds: string[] }[];
  researchLog: { evidenceIds: string[] }[];
  memo: { sections: { propositionIds: string[]; evidenceIds: string[] }[] };
}

/** Every broken internal reference of the result; empty when they all hold. */
export function findResearchResultProblems(result: ResearchResult): Finding[] {
  const findings: Finding[] = [];
  const add = (code: string, path: string, referenceId: string) => findings.push({ code, path, referenceId });

  const distinct = (items: { id: string; path: string }[], code: string): Set<string> => {
    const seen = new Set<string>();
    for (const { id, path } of items) {
      if (seen.has(id)) add(code, path, id);
      seen.add(id);
    }
    return seen;
  };
  const evidence = result.evidenceBundle.evidence;
  const evidenceIds = distinct(
    evidence.map((item, i) => ({ id: item.evidenceId, path: `evidenceBundle.evidence[${i}]` })),
    "duplicate_evidence_id",
  );
  const propositionIds = distinct(
    result.propositionTable.map((item, i) => ({ id: item.propositionId, path: `propositionTable[${i}]` })),
    "duplicate_proposition_id",
  );
  distinct(
    result.authorityTable.map((item, i) => ({ id: item.authorityId, path: `authorityTable[${i}]` })),
    "duplicate_authority_id",
  );
  const issueIds = distinct(issueNodesDepthFirst(result.issueTree), "duplicate_issue_id");

  const snapshotIds = new Set(result.executionProvenance.sourceSnapshotIds);
  evidence.forEach(({ source, snapshot, passage }, i) => {
    const at = `evidenceBundle.evidence[${i}]`;
    if (source.sourceId !== snapshot.sourceId || source.sourceVersionId !== snapshot.sourceVersionId) {
      add("source_snapshot_mismatch", `${at}.snapshot`, snapshot.snapshotId);
    }
    if (snapshot.snapshotId !== passage.snapshotId) add("snapshot_passage_mismatch", `${at}.passage`, passage.passageId);
    if (!snapshotIds.has(snapshot.snapshotId)) add("unbound_evidence_snapshot_id", `${at}.snapshot.snapshotId`, snapshot.snapshotId);
  });

  const resolve = (known: Set<string>, code: string, lists: [string, string[]][]) => {
    for (const [path, ids] of lists) ids.forEach((id, j) => known.has(id) || add(code, `${path}[${j}]`, id));
  };
  // Each item's list of ids, at "<path>[<i>].<member>".
  const lists = <T>(items: T[], path: string, member: string, pick: (item: T) => string[]): [string, string[]][] =>
    items.map((item, i) => [`${path}[${i}].${member}`, pick(item)]);
  const { authorityTable, memo, propositionTable, researchLog } = result;
  resolve(evidenceIds, "unsupported_evidence_id", [
    ...lists(propositionTable, "propositionTable", "supportingEvidenceIds", (p) => p.supportingEvidenceIds),
    ...lists(authorityTable, "authorityTable", "evidenceIds", (a) => a.evidenceIds),
    ...lists(researchLog, "researchLog", "evidenceIds", (e) => e.evidenceIds),
    ...lists(memo.sections, "memo.sections", "evidenceIds", (s) => s.evidenceIds),
  ]);
  resolve(propositionIds, "unsupported_proposition_id", [
    ...lists(authorityTable, "authorityTable", "propositionIds", (a) => a.propositionIds),
    ...lists(memo.sections, "memo.sections", "propositionIds", (s) => s.propositionIds),
  ]);
  resolve(issueIds, "unsupported_issue_id", [
    ...lists(result.researchPlan.items, "researchPlan.items", "issueIds", (item) => item.issueIds),
    ["coverageAssessment.addressedIssueIds", result.coverageAssessment.addressedIssueIds],
    ["coverageAssessment.unaddressedIssueIds", result.coverageAssessment.unaddressedIssueIds],
    ...lists(result.outstandingQuestions, "outstandingQuestions", "relatedIssueIds", (q) => q.relatedIssueIds),
  ]);
  return findings;
}

// The issue tree's nodes depth first, each with its path; one loop with its own stack, whatever the depth.
function issueNodesDepthFirst(roots: IssueNode[]): { id: string; path: string }[] {
  const nodes: { id: string; path: string }[] = [];
  const stack = roots.map((node, i) => ({ node, path: `issueTree[${i}]` })).reverse();
  while (stack.length > 0) {
    const { node, path } = stack.pop()!;
    nodes.push({ id: node.issueId, path });
    for (let j = node.children.length - 1; j >= 0; j--) stack.push({ node: node.children[j], path: `${path}.children[${j}]` });
  }
  return nodes;
}
