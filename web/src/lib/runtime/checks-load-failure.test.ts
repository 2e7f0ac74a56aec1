// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { loadRuntimeValidators } from "virtual:runtime-validators";
import { runtimeValidatorsModule } from "../../../scripts/runtime-validators";
import * as m from "../../test-support/runtime-protocol";
import { getSchemaValidator, isContextMessage } from "./checks";
import { stripNullMembers } from "./null-members";

vi.mock("virtual:runtime-validators", () => ({
  loadRuntimeValidators: vi.fn(() => {
    throw new Error("the generated validators could not be built");
  }),
}));

describe("a failed load of the validators", () => {
  it("answers false for every check, valid values included, and is not retried", () => {
    expect(getSchemaValidator()).toBeNull();
    expect(isContextMessage("runOutboxRecord", stripNullMembers(m.hostRunRecord()))).toBe(false);
    expect(isContextMessage("contextAssemblyResult", m.contextAssemblyResult())).toBe(false);
    expect(loadRuntimeValidators).toHaveBeenCalledTimes(1);
  });
});

describe("the generated module", () => {
  it("compiles nothing when it loads: no eval and no Function constructor", () => {
    const text = runtimeValidatorsModule();
    expect(text).not.toMatch(/\beval\s*\(|\bnew Function\b|\bFunction\s*\(/);
  });
});
