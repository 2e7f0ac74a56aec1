// @vitest-environment node
import { describe, expect, it } from "vitest";
import { draftingKeys, draftingResult, draftingTask } from "../../test-support/controlled-drafting";
import { resultIssues } from "./checks";
import { resultDigestsInSlices } from "./result-slices";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const key = draftingKeys().runtime;
const task = draftingTask(key);
const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("a result's verification in slices", () => {
  it.each<[string, (r: Json) => void]>([
    ["a result every check passes", () => {}],
    ["a clause changed after signing", (r) => (r.sections[0].clauses[0].text = "Smith alone holds the claim.")],
    ["a placeholder and a forbidden term in the text", (r) => (r.outstandingIssues = ["[insert date] for Secret Client", "XXX"])],
    ["a section that is not an object", (r) => (r.sections = [5])],
    ["no sections at all", (r) => delete r.sections],
    ["a section with a lone surrogate", (r) => (r.sections[0].heading = "\uD800")],
  ])("finds the issues of one pass: %s", async (_name, change) => {
    const result = draftingResult(task, key);
    change(result);
    expect(resultIssues(task, result, await resultDigestsInSlices(task, result, pause))).toEqual(resultIssues(task, result));
  });
});
