import { afterEach, describe, expect, it, vi } from "vitest";

// The host's command-call function fails to load: the timed invoker is still made and each of its calls fails,
// while a request for the untimed invoker fails at once.
vi.mock("../../host-api/core", () => ({
  isDesktopHost: () => true,
  get invoke(): never {
    throw new Error("bridge script missing");
  },
}));

afterEach(() => vi.restoreAllMocks());

describe("invokers without the host's call function", () => {
  it("timed calls fail with the unavailable text; the untimed request fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { invokeNative, invokeNativeUntimed } = await import("./invoker");
    const invoke = await invokeNative();
    await expect(invoke("get_default_workspace")).rejects.toThrow(
      "Desktop native feature is not available: get_default_workspace",
    );
    await expect(invokeNativeUntimed()).rejects.toThrow("bridge script missing");
  });
});
