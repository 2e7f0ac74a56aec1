import { afterEach, describe, expect, it } from "vitest";
import { invoke, isDesktopHost } from "./core";

type Handler = { postMessage: (m: { cmd: string; args: unknown }) => Promise<unknown> };

function installHost(handler: Handler) {
  (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { ipc: handler } };
}

afterEach(() => {
  delete (window as unknown as { webkit?: unknown }).webkit;
});

describe("invoke", () => {
  it("rejects outside the desktop host", async () => {
    expect(isDesktopHost()).toBe(false);
    await expect(invoke("get_ocr_capabilities")).rejects.toBe("The desktop host is not available");
  });

  it("passes name and arguments and unwraps the answer", async () => {
    const seen: unknown[] = [];
    installHost({
      postMessage: async (m) => {
        seen.push(m);
        return { ok: true, value: [1, 2, 3] };
      },
    });
    await expect(invoke("scan_directory", { path: "/w" })).resolves.toEqual([1, 2, 3]);
    expect(seen).toEqual([{ cmd: "scan_directory", args: { path: "/w" } }]);
  });

  it.each([
    ["a text", "Command x not found"],
    ["an error value", { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: "x" } }],
  ])("rejects with the host's failure value itself (%s)", async (_kind, error) => {
    installHost({ postMessage: async () => ({ ok: false, error }) });
    await expect(invoke("x")).rejects.toEqual(error);
  });
});
