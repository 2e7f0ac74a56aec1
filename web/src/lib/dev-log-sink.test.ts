import { describe, expect, it, vi } from "vitest";
import { DEV_LOG_SINK_URL, formatLogArgument, installDevelopmentLogForwarding } from "./dev-log-sink";

function setup(hostname: string) {
  const listeners = new Map<string, (event: Event) => void>();
  const target = { location: { hostname }, addEventListener: (type: string, l: (e: Event) => void) => listeners.set(type, l) };
  const sink = { warn: vi.fn(), error: vi.fn() };
  const original = { ...sink };
  const send = vi.fn(async () => undefined);
  const installed = installDevelopmentLogForwarding(target, sink, send);
  const bodies = () => send.mock.calls.map((call) => (call as unknown as [string, RequestInit])[1].body);
  return { installed, listeners, sink, original, send, bodies };
}

describe("development log forwarding", () => {
  it.each([
    ["localhost", true],
    ["127.0.0.1", true],
    ["app.localhost", false],
    ["localhost.evil.example", false],
  ])("on host %s it is installed: %s", (hostname, expected) => {
    expect(setup(hostname).installed).toBe(expected);
  });

  it("posts warnings, errors, rejections other than aborts and window errors", () => {
    const { listeners, sink, original, send, bodies } = setup("localhost");
    sink.warn("slow", { ms: 5 });
    sink.error("failed", 3);
    listeners.get("unhandledrejection")!(Object.assign(new Event("unhandledrejection"), { reason: "lost" }));
    const abort = new DOMException("stopped", "AbortError");
    listeners.get("unhandledrejection")!(Object.assign(new Event("unhandledrejection"), { reason: abort }));
    listeners.get("error")!(Object.assign(new Event("error"), { message: "Script error." }));
    expect(original.warn).toHaveBeenCalledWith("slow", { ms: 5 });
    expect(bodies()).toEqual([
      '[WARN] slow {"ms":5}',
      "[ERROR] failed 3",
      "[UNHANDLEDREJECTION] lost",
      "[WINDOW.ERROR] Script error.",
    ]);
    expect(send.mock.calls[0]).toEqual([
      DEV_LOG_SINK_URL,
      { method: "POST", headers: { "Content-Type": "text/plain" }, body: '[WARN] slow {"ms":5}' },
    ]);
  });

  it("writes an error as its name, message and stack", () => {
    const error = new TypeError("bad");
    expect(formatLogArgument(error)).toBe(`TypeError: bad\n${error.stack}`);
  });
});
