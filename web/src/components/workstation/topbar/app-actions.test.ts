import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../../test-support/fake-host";
import { EXIT_SETTLE_LIMIT_MS, exitWhenSettled } from "./app-actions";
import { pasteText } from "./editing";

afterEach(() => {
  removeFakeHost();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("Exit App", () => {
  it("waits for the queued commands, and ends after five seconds when they do not settle", async () => {
    vi.useFakeTimers();
    const calls = installFakeHost(() => null);
    let settle!: () => void;
    const exited = exitWhenSettled(() => new Promise<void>((resolve) => (settle = resolve)));
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual([]);
    settle();
    await exited;
    expect(calls.map((c) => c.cmd)).toEqual(["plugin:process|exit"]);

    const stuck = exitWhenSettled(() => new Promise<void>(() => {}));
    await vi.advanceTimersByTimeAsync(EXIT_SETTLE_LIMIT_MS - 1);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await stuck;
    expect(calls).toHaveLength(2);
  });
});

describe("Paste", () => {
  it.each([
    ["text", async () => "bail", ["insertText", false, "bail"]],
    ["an empty clipboard", async () => "", ["paste"]],
    ["a refused read", async () => Promise.reject(new Error("denied")), ["paste"]],
  ] as [string, () => Promise<string>, unknown[]][])("with %s runs %j", async (_name, readText, expected) => {
    Object.defineProperty(navigator, "clipboard", { value: { readText }, configurable: true });
    const exec = vi.fn(() => true);
    document.execCommand = exec as unknown as typeof document.execCommand;
    await pasteText();
    expect(exec.mock.calls).toEqual([expected]);
  });
});
