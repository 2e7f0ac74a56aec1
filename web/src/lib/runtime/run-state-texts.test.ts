import { describe, expect, it } from "vitest";
import { STORED_RUN_STATES } from "./protocol/context-document.ts";
import { RUN_STATE_TEXTS, runStateText, stepWords, UNKNOWN_RUN_STATE } from "./run-state-texts";

describe("the words for a run's state", () => {
  it("has words for every state the run outbox stores", () => {
    expect(STORED_RUN_STATES.filter((state) => !Object.hasOwn(RUN_STATE_TEXTS, state))).toEqual([]);
  });

  it.each([
    ["cloud_running", "Running in the Cloud Runtime"],
    ["result_ready", "Result ready"],
    ["awaiting_approval", "Awaiting approval"],
    ["error", "Stopped; the message below says why"],
    ["running", "Running"],
    ["some_new_state", UNKNOWN_RUN_STATE],
    ["toString", UNKNOWN_RUN_STATE],
    [null, UNKNOWN_RUN_STATE],
  ])("%s reads as %j", (state, text) => {
    expect(runStateText(state)).toBe(text);
  });

  it("writes no state's name in its words", () => {
    const named = Object.entries(RUN_STATE_TEXTS).filter(([, text]) => /[a-z]+_[a-z]+/.test(text));
    expect(named).toEqual([]);
  });

  it.each([
    ["entity_extraction", "entity extraction"],
    ["draft.model_call", "draft model call"],
    ["extracting", "extracting"],
  ])("the step %s reads as %j", (name, words) => {
    expect(stepWords(name)).toBe(words);
  });
});
