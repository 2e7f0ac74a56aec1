import { describe, expect, it } from "vitest";
import { controlledTaskOf } from "./prepare-controlled";

describe("the operation of the prepare-controlled-drafting event", () => {
  it.each<[unknown, string | null]>([
    [{ operation: "drafting.create" }, "controlled_drafting.create_proposal"],
    [{ operation: "drafting.review" }, "controlled_drafting.review_proposal"],
    [{ operation: "drafting.edit" }, "controlled_drafting.edit_proposal"],
    [{ operation: "drafting.delete" }, null],
    [{ operation: "toString" }, null],
    [{ operation: "__proto__" }, null],
    [{ operation: 7 }, null],
    ["drafting.create", null],
    ["controlled_drafting.create_proposal", null],
    [null, null],
    [undefined, null],
  ])("%j selects %s", (detail, taskType) => {
    expect(controlledTaskOf(detail)).toBe(taskType);
  });
});
