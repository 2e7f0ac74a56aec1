// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  copilotAnswer,
  copilotProposal,
  copilotRefusal,
  copilotTask,
  copilotTurns,
} from "../../../test-support/runtime-contracts";
import { canonicalDigest } from "../canonical";
import { isResearchMessage } from "../checks";
import { capabilityAvailabilityDigest, checkCopilotResult, checkCopilotTask, type CopilotResult, type CopilotTask, holdsLink } from ".";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const task = (turns = copilotTurns("user")) => copilotTask(turns) as Json;
const withTurns = (turns: Json[]): Json => {
  const t = task();
  t.turns = turns;
  t.inputReferences[1].digest = canonicalDigest(turns);
  return t;
};
const check = (t: Json) => () => checkCopilotTask(t as CopilotTask);
const checkResult = (t: Json, result: Json) => () => checkCopilotResult(t as CopilotTask, result as CopilotResult);

describe("checkCopilotTask", () => {
  it.each([
    ["user", copilotTurns("user"), null],
    ["user, copilot, user", copilotTurns("user", "copilot", "user"), null],
    ["user, user", copilotTurns("user", "user"), "copilot_task_turn_sequence_invalid"],
    ["user, copilot", copilotTurns("user", "copilot"), "copilot_task_must_end_with_user"],
    ["a turn numbered 2 first", [{ turn: 2, role: "user", content: "Hi" }], "copilot_task_turn_sequence_invalid"],
    ["a blank turn", [{ turn: 1, role: "user", content: " \n\t" }], "copilot_task_turn_sequence_invalid"],
    ["16,384 code units", [{ turn: 1, role: "user", content: "\u{1F600}".repeat(8_192) }], null],
    ["16,385 code units", [{ turn: 1, role: "user", content: `${"\u{1F600}".repeat(8_192)}x` }], "copilot_task_turn_sequence_invalid"],
    ["more turns than the limit", copilotTurns("user", "copilot", "user", "copilot", "user"), "copilot_task_turn_bounds_invalid"],
  ])("turns %s", (_name, turns, code) => {
    if (code === null) expect(check(withTurns(turns as Json[]))).not.toThrow();
    else expect(check(withTurns(turns as Json[]))).toThrow(code);
  });

  it("passes the bound task, which the definition accepts", () => {
    expect(isResearchMessage("copilotProposalTask", task())).toBe(true);
    expect(check(task())).not.toThrow();
  });

  it.each([
    ["a task that keeps its turns", (t: Json) => (t.retention = "thirty_days"), "copilot_task_turn_bounds_invalid"],
    ["result version 2 not accepted", (t: Json) => (t.acceptedResultVersions = [1]), "copilot_capability_availability_invalid"],
    ["a route offered twice", (t: Json) => ((t.availableProposalRoutes = ["research", "research"]), (t.capabilityAvailabilityDigest = capabilityAvailabilityDigest(t.availableProposalRoutes))), "copilot_capability_availability_invalid"],
    ["the routes' digest in another order", (t: Json) => (t.capabilityAvailabilityDigest = capabilityAvailabilityDigest(["draft", "research"])), "copilot_capability_availability_invalid"],
    ["a request digest of other turns", (t: Json) => (t.inputReferences[1].digest = canonicalDigest([])), "copilot_task_request_binding_invalid"],
    ["the request before the context", (t: Json) => t.inputReferences.reverse(), "copilot_task_context_binding_invalid"],
    ["a context reference the inputs lack", (t: Json) => t.contextReferences.push({ referenceId: "context-2", kind: "context_item", digest: canonicalDigest(2) }), "copilot_task_context_binding_invalid"],
    ["no revision of its matter", (t: Json) => (t.inputRevisions[0].entityId = "matter:2"), "copilot_task_context_binding_invalid"],
  ])("refuses %s", (_name, edit, code) => {
    const t = task();
    edit(t);
    expect(check(t)).toThrow(code);
  });
});

describe("checkCopilotResult", () => {
  it("passes each form bound to its task, which the definition accepts", () => {
    for (const result of [copilotProposal(task()), copilotProposal(task(), "draft"), copilotRefusal(task()), copilotAnswer(task())]) {
      expect(isResearchMessage("copilotProposalResult", result)).toBe(true);
      expect(checkResult(task(), result)).not.toThrow();
    }
  });

  it.each([
    ["another interaction", copilotRefusal, (r: Json) => (r.interactionId = "interaction-2"), "copilot_result_interaction_binding_invalid"],
    ["turns used not one more than the task's", copilotAnswer, (r: Json) => (r.turnsUsed = 1), "copilot_result_interaction_binding_invalid"],
    ["an ambiguous refusal without missing information", copilotRefusal, (r: Json) => (r.missingInformation = []), "copilot_ambiguity_requirements_missing"],
    ["a refusal naming www.", copilotRefusal, (r: Json) => (r.reason = "See www.example.org for the form."), "copilot_generated_url_forbidden"],
    ["missing information with a Markdown link", copilotRefusal, (r: Json) => (r.missingInformation = ["Upload [the lease](lease.pdf)"]), "copilot_generated_url_forbidden"],
    ["a matter-grounded answer that needs no provenance", copilotAnswer, (r: Json) => ((r.provenance.status = "not_required"), (r.provenance.sources = [])), "copilot_answer_provenance_invalid"],
    ["provided provenance without a source", copilotAnswer, (r: Json) => (r.provenance.sources = []), "copilot_answer_provenance_invalid"],
    ["a source of another digest", copilotAnswer, (r: Json) => (r.provenance.sources[0].digest = canonicalDigest(0)), "copilot_answer_provenance_invalid"],
    ["a source named twice", copilotAnswer, (r: Json) => r.provenance.sources.push({ ...r.provenance.sources[0] }), "copilot_answer_provenance_invalid"],
    ["an answer with javascript:", copilotAnswer, (r: Json) => (r.answer = "Run javascript:alert(1) to see it."), "copilot_generated_url_forbidden"],
    ["a route not offered", (t: Json) => copilotProposal(t, "edit"), () => {}, "copilot_result_requirements_binding_invalid"],
    ["a proposal id of another interaction", copilotProposal, (r: Json) => (r.proposal.proposalId = "proposal:interaction-2"), "copilot_result_requirements_binding_invalid"],
    ["another preparation owner", copilotProposal, (r: Json) => (r.proposal.requirements.preparationOwner = "controlled_drafting_task_preparation"), "copilot_result_requirements_binding_invalid"],
    ["the required inputs in another order", copilotProposal, (r: Json) => r.proposal.requirements.requiredInputs.reverse(), "copilot_result_requirements_binding_invalid"],
    ["a gate left out", copilotProposal, (r: Json) => r.proposal.requirements.approvalGates.pop(), "copilot_result_requirements_binding_invalid"],
    ["another budget", copilotProposal, (r: Json) => (r.proposal.requirements.resourceBudget.maxToolCalls = 31), "copilot_result_requirements_binding_invalid"],
    ["policy labels the task lacks", copilotProposal, (r: Json) => (r.proposal.requirements.policyLabels = []), "copilot_result_requirements_binding_invalid"],
    ["a summary with https://", copilotProposal, (r: Json) => (r.proposal.summary = "Read https://example.org first."), "copilot_generated_url_forbidden"],
    ["an objective with mailto:", copilotProposal, (r: Json) => (r.proposal.intent.objective = "Ask mailto:clerk@example.org"), "copilot_generated_url_forbidden"],
  ])("refuses %s", (_name, build, edit, code) => {
    const t = task();
    const result = build(t);
    edit(result);
    expect(checkResult(t, result)).toThrow(code);
  });

  it("counts absent policy labels as an empty list", () => {
    const t = task();
    delete t.policyLabels;
    const result = copilotProposal(t);
    expect(result.proposal.requirements.policyLabels).toEqual([]);
    expect(checkResult(t, result)).not.toThrow();
  });
});

describe("holdsLink", () => {
  it.each([
    ["https://example.org", true],
    ["see HTTP://EXAMPLE.ORG", true],
    ["www.example.org", true],
    ["MAILTO:clerk@example.org", true],
    ["file:///etc/passwd", true],
    ["data:text/html,x", true],
    ["javascript:void(0)", true],
    ["[text](target)", true],
    ["the bare word https", false],
    ["a ratio 3:4 and [brackets] (apart)", false],
  ])("%s: %s", (text, expected) => {
    expect(holdsLink(text)).toBe(expected);
    expect(holdsLink(text)).toBe(expected); // the same text twice answers the same
  });
});
