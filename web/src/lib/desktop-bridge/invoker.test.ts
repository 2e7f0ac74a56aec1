import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../test-support/fake-host";
import { invokeNative, invokeNativeUntimed, NATIVE_TIMEOUT_MS, runSerialized } from "./invoker";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

function later<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("invokers", () => {
  it.each([
    ["timed", () => invokeNative()],
    ["untimed", () => invokeNativeUntimed()],
  ])("%s invoker is refused in a plain browser", async (_kind, request) => {
    await expect(request()).rejects.toThrow("Desktop features are not available in the browser.");
  });

  it("answers within 20,000 ms; after that it times out and ignores the late answer", async () => {
    vi.useFakeTimers();
    const answer = later<string>();
    installFakeHost(() => answer.promise);
    const invoke = await invokeNative();
    const call = invoke("get_default_workspace");
    const outcome = call.then(
      (value) => ({ value }),
      (error: Error) => ({ error: error.message }),
    );
    await vi.advanceTimersByTimeAsync(NATIVE_TIMEOUT_MS - 1);
    answer.resolve("/in/time");
    expect(await outcome).toEqual({ value: "/in/time" });

    const stuck = later<string>();
    installFakeHost(() => stuck.promise);
    const timedOut = invoke("scan_directory_paginated").catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(NATIVE_TIMEOUT_MS);
    stuck.resolve("/late");
    expect(await timedOut).toBe("Native operation timed out: scan_directory_paginated");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("rejects with the host's failure value unchanged and logs the command", async () => {
    const failure = { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: "Denied" } };
    installFakeHost(() => {
      throw failure;
    });
    await expect(invokeNative("allow_workspace_path", { path: "/w" })).rejects.toEqual(failure);
    expect(String(vi.mocked(console.warn).mock.calls[0][0])).toMatch(/allow_workspace_path failed after \d+ ms: Denied/);
  });
});

describe("runSerialized", () => {
  it("starts each task after the earlier ones settle, in order, past a failure", async () => {
    const events: string[] = [];
    const first = later<void>();
    const a = runSerialized(async () => {
      events.push("a start");
      await first.promise;
      events.push("a fails");
      throw new Error("a failed");
    });
    const b = runSerialized(async () => {
      events.push("b start");
      return "b";
    });
    await Promise.resolve();
    expect(events).toEqual(["a start"]);
    first.resolve();
    await expect(a).rejects.toThrow("a failed");
    await expect(b).resolves.toBe("b");
    expect(events).toEqual(["a start", "a fails", "b start"]);
  });
});
