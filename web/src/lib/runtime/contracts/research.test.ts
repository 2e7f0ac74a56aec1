// @vitest-environment node
import { describe, expect, it } from "vitest";
import { researchResult, researchTask } from "../../../test-support/runtime-contracts";
import { canonicalDigest } from "../canonical";
import { isResearchMessage } from "../checks";
import { checkLegalResearchTask, findResearchResultProblems, type LegalResearchTask, type ResearchResult } from ".";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const edited = (edit: (task: Json) => void): Json => {
  const task = researchTask();
  edit(task);
  return task;
};
const rebind = (task: Json) => (task.inputReferences[0].digest = canonicalDigest(task.researchRequest));

describe("checkLegalResearchTask", () => {
  it("passes the bound task, which the definition accepts too", () => {
    expect(isResearchMessage("legalResearchTask", researchTask())).toBe(true);
    expect(() => checkLegalResearchTask(researchTask() as LegalResearchTask)).not.toThrow();
  });

  it.each([
    ["a request reference of another digest", (t: Json) => (t.inputReferences[0].digest = canonicalDigest({})), "legal_research_request_binding_invalid"],
    ["two request references", (t: Json) => t.inputReferences.push({ ...t.inputReferences[0], referenceId: "again" }), "legal_research_request_binding_invalid"],
    ["no request reference", (t: Json) => (t.inputReferences = []), "legal_research_request_binding_invalid"],
    ["a copilot request beside it", (t: Json) => t.inputReferences.push({ referenceId: "c", kind: "copilot_request", digest: canonicalDigest([]) }), "legal_research_request_binding_invalid"],
    ["the source scope in another order", (t: Json) => t.requestedSourceScope.reverse(), "legal_research_task_resource_escalation"],
    ["a source scope of one more source", (t: Json) => t.requestedSourceScope.push("commentary"), "legal_research_task_resource_escalation"],
    ["30 planned calls against maxToolCalls 29", (t: Json) => (t.resourceBudget.maxToolCalls = 29), "legal_research_task_resource_escalation"],
    ["30 planned calls against maxWebQueries 29", (t: Json) => (t.resourceBudget.maxWebQueries = 29), "legal_research_task_resource_escalation"],
    ["more sources than documents", (t: Json) => (t.resourceBudget.maxDocumentCount = 4), "legal_research_task_resource_escalation"],
    ["more evidence items than pages", (t: Json) => ((t.researchRequest.resourceLimits.maxEvidenceItems = 1_001), rebind(t)), "legal_research_task_resource_escalation"],
    ["a longer duration than the worker's", (t: Json) => (t.resourceBudget.maxWorkerDurationSeconds = 599), "legal_research_task_resource_escalation"],
  ])("refuses %s", (_name, edit, code) => {
    expect(() => checkLegalResearchTask(edited(edit) as LegalResearchTask)).toThrow(code);
  });

  it("takes 30 planned calls against maxToolCalls 30 (10 queries + 5 sources × 4 pages)", () => {
    const task = researchTask();
    expect(task.researchRequest.resourceLimits).toMatchObject({ maxQueries: 10, maxSources: 5, maxExactPagesPerSource: 4 });
    expect(task.resourceBudget.maxToolCalls).toBe(30);
    expect(() => checkLegalResearchTask(task as LegalResearchTask)).not.toThrow();
  });
});

describe("findResearchResultProblems", () => {
  it("finds nothing in a bound result, and the definition accepts one of the largest sizes", () => {
    expect(findResearchResultProblems(researchResult(3) as ResearchResult)).toEqual([]);
    const largest = researchResult(1_024, 4_096);
    expect(isResearchMessage("researchResult", largest)).toBe(true);
    expect(findResearchResultProblems(largest as ResearchResult)).toEqual([]);
  });

  it("reports an issue id used at two depths once, at its second place", () => {
    const result = researchResult(2);
    result.issueTree[0].children = [{ issueId: "issue-9", question: "Deeper?", children: [{ issueId: "issue-1", question: "Again?", children: [] }] }];
    expect(findResearchResultProblems(result as ResearchResult)).toEqual([
      { code: "duplicate_issue_id", path: "issueTree[1]", referenceId: "issue-1" },
    ]);
  });

  it("reports each broken rule once, in rule order, with its path and id", () => {
    const result = researchResult(2);
    const again = <T>(list: T[]) => list.push(structuredClone(list[0]));
    again(result.evidenceBundle.evidence);
    again(result.propositionTable);
    again(result.authorityTable);
    again(result.issueTree);
    const [first] = result.evidenceBundle.evidence;
    first.snapshot.sourceVersionId = "other-version";
    first.passage.snapshotId = "snapshot-x";
    result.executionProvenance.sourceSnapshotIds = ["snapshot-0"];
    result.propositionTable[0].supportingEvidenceIds = ["evidence-x"];
    result.memo.sections[0].propositionIds = ["proposition-x"];
    result.outstandingQuestions[0].relatedIssueIds = ["issue-x"];
    expect(findResearchResultProblems(result as ResearchResult)).toEqual([
      { code: "duplicate_evidence_id", path: "evidenceBundle.evidence[2]", referenceId: "evidence-0" },
      { code: "duplicate_proposition_id", path: "propositionTable[2]", referenceId: "proposition-0" },
      { code: "duplicate_authority_id", path: "authorityTable[2]", referenceId: "authority-0" },
      { code: "duplicate_issue_id", path: "issueTree[2]", referenceId: "issue-0" },
      { code: "source_snapshot_mismatch", path: "evidenceBundle.evidence[0].snapshot", referenceId: "snapshot-0" },
      { code: "snapshot_passage_mismatch", path: "evidenceBundle.evidence[0].passage", referenceId: "passage-0" },
      { code: "unbound_evidence_snapshot_id", path: "evidenceBundle.evidence[1].snapshot.snapshotId", referenceId: "snapshot-1" },
      { code: "unsupported_evidence_id", path: "propositionTable[0].supportingEvidenceIds[0]", referenceId: "evidence-x" },
      { code: "unsupported_proposition_id", path: "memo.sections[0].propositionIds[0]", referenceId: "proposition-x" },
      { code: "unsupported_issue_id", path: "outstandingQuestions[0].relatedIssueIds[0]", referenceId: "issue-x" },
    ]);
  });

  it("walks an issue tree deeper than the stack would allow a recursion", () => {
    const result = researchResult(1);
    let node = result.issueTree[0];
    for (let i = 0; i < 20_000; i++) {
      const child = { issueId: `deep-${i}`, question: "Deeper?", children: [] };
      node.children = [child];
      node = child;
    }
    expect(findResearchResultProblems(result as ResearchResult)).toEqual([]);
  });
});
