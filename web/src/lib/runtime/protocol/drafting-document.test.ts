// @vitest-environment node
import { describe, expect, it } from "vitest";
import { draftingKeys, draftingResult, draftingTask, priorBinding, priorReview, sealPrior } from "../../../test-support/controlled-drafting";
import { isDraftingMessage } from "../checks";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const key = draftingKeys().runtime;
const task = draftingTask(key);
const result = draftingResult(task, key);
const edit = <T extends Json>(value: T, change: (v: T) => void): T => {
  const copy = structuredClone(value);
  change(copy);
  return copy;
};

describe("the controlled drafting document", () => {
  it.each([
    ["a task", "controlledDraftingTask", task, true],
    ["a task with policy labels", "controlledDraftingTask", edit(task, (t) => (t.policyLabels = ["privileged"])), true],
    ["a task with a member of its own", "controlledDraftingTask", edit(task, (t) => (t.notes = "x")), false],
    ["a task with a reviewed bundle", "controlledDraftingTask", edit(task, (t) => {
      const prior = priorBinding("prior-bundle", "matter_intelligence_bundle", "matter.intelligence.analyze");
      prior.review = priorReview(prior);
      t.priorResults.push(sealPrior(prior));
    }), true],
    ["a receipt expiry in no RFC 3339 form", "controlledDraftingTask", edit(task, (t) => (t.authorizationReceipt.expiresAt = "2099-01-01")), false],
    ["a result", "controlledDraftingResult", result, true],
    ["a clause without support status", "controlledDraftingResult", edit(result, (r) => delete r.sections[0].clauses[0].supportStatus), false],
    ["a clause with a heading", "controlledDraftingResult", edit(result, (r) => (r.sections[0].clauses[0].heading = "Parties")), true],
    ["a redline without rationale", "controlledDraftingResult", edit(result, (r) => delete r.redlineProposals[0].rationale), false],
    ["a section given as an array", "controlledDraftingResult", edit(result, (r) => (r.sections[0] = [])), false],
    ["an upper-case digest", "controlledDraftingResult", edit(result, (r) => (r.resultDigest = r.resultDigest.toUpperCase())), false],
    ["the authorization receipt alone", "draftingAuthorizationReceipt", task.authorizationReceipt, true],
  ])("%s", (_name, definition, value, valid) => {
    expect(isDraftingMessage(definition, value)).toBe(valid);
  });
});
