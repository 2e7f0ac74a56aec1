import { describe, expect, it } from "vitest";
import { describeNativeFailure, isNativeFailure, NativeCommandFailure, toNativeError } from "./native-failure";

const approved = { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: "Path was not approved by the native picker" } };
const bare = { version: 1, code: "NATIVE_COMMAND_FAILED", details: {} };

describe("host failure values", () => {
  it.each([
    [approved, true],
    [bare, true],
    [{ ...approved, version: 2 }, false],
    [{ version: 1, code: "X" }, false],
    [{ version: 1, code: "X", details: null }, false],
    [{ version: 1, code: 7, details: {} }, false],
    ["Command x not found", false],
    [null, false],
  ])("isNativeFailure(%j) is %s", (value, expected) => {
    expect(isNativeFailure(value)).toBe(expected);
  });

  it.each([
    [approved, "Path was not approved by the native picker"],
    [bare, "NATIVE_COMMAND_FAILED"],
    [{ version: 1, code: "C", details: { message: 5 } }, "C"],
    ["invalid args `path` for command `x`: expected text", "invalid args `path` for command `x`: expected text"],
    [new Error("Native operation timed out: x"), "Native operation timed out: x"],
    [{ code: "REVISION_CONFLICT", message: "Matter changed" }, "Matter changed"],
    [{ version: 2, code: "X", details: {} }, '{"version":2,"code":"X","details":{}}'],
  ])("describeNativeFailure(%j) is %j", (value, expected) => {
    expect(describeNativeFailure(value)).toBe(expected);
  });

  it("toNativeError keeps errors, wraps host failures and turns the rest into plain errors", () => {
    const error = new Error("kept");
    expect(toNativeError(error)).toBe(error);

    const wrapped = toNativeError(approved);
    expect(wrapped).toBeInstanceOf(NativeCommandFailure);
    expect(wrapped).toMatchObject({ name: "NativeCommandFailure", message: approved.details.message, failure: approved });

    const version2 = toNativeError({ version: 2, code: "X", details: {} });
    expect(version2).not.toBeInstanceOf(NativeCommandFailure);
    expect(version2.message).toBe('{"version":2,"code":"X","details":{}}');
    expect(toNativeError("plain").message).toBe("plain");
  });
});
