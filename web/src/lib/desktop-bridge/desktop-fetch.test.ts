import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type HostCall } from "../../test-support/fake-host";
import { desktopFetch } from "./desktop-fetch";
import { DEFAULT_CLOUD_BASE } from "./cloud-addresses";

let pageFetch: ReturnType<typeof vi.fn>;

beforeEach(() => {
  pageFetch = vi.fn(async () => new Response("from the page", { status: 200 }));
  vi.stubGlobal("fetch", pageFetch);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeFakeHost();
});

/** UTF-8 bytes as base64 text, as the host hands a body part and the page a request's body. */
const part = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

function host(overrides: Record<string, (call: HostCall) => unknown> = {}) {
  const chunks = [{ data: part("from "), done: false }, { data: part("the host § ✓"), done: true }];
  const answers: Record<string, (call: HostCall) => unknown> = {
    "plugin:http|fetch": () => 7,
    "plugin:http|fetch_send": () => ({ status: 201, statusText: "Created", url: "https://x.example/a", headers: [["x-a", "1"]], rid: 8 }),
    "plugin:http|fetch_read_body": () => chunks.shift(),
    ...overrides,
  };
  return installFakeHost((call) => answers[call.cmd]?.(call));
}

describe("desktopFetch", () => {
  it("sends through the host and reads the body as a stream", async () => {
    const calls = host();
    const response = await desktopFetch("/v1/runs", { method: "POST", body: "{}", headers: { "content-type": "application/json" } });
    expect(response.status).toBe(201);
    expect(response.headers.get("x-a")).toBe("1");
    expect(await response.text()).toBe("from the host § ✓");
    expect(calls[0]).toEqual({
      cmd: "plugin:http|fetch",
      args: {
        clientConfig: {
          method: "POST",
          url: `${DEFAULT_CLOUD_BASE}/v1/runs`,
          headers: [["content-type", "application/json"]],
          data: part("{}"),
        },
      },
    });
    expect(pageFetch).not.toHaveBeenCalled();
  });

  it.each<[string, Record<string, (call: HostCall) => unknown>, boolean]>([
    ["the plug-in is not granted", { "plugin:http|fetch": () => { throw "Command plugin:http|fetch not allowed by ACL"; } }, true],
    ["the allow-list refused the URL", { "plugin:http|fetch": () => { throw "url not allowed on the configured scope: https://x.example/a"; } }, false],
    ["sending failed", { "plugin:http|fetch_send": () => { throw "connection reset"; } }, false],
  ])("when %s, the page's own fetch is used: %s", async (_name, overrides, retried) => {
    host(overrides);
    const outcome = desktopFetch("https://x.example/a", { method: "POST", body: "x" });
    if (retried) {
      expect(await (await outcome).text()).toBe("from the page");
      expect(pageFetch).toHaveBeenCalledWith("https://x.example/a", { method: "POST", body: "x" });
    } else {
      await expect(outcome).rejects.toThrow();
      expect(pageFetch).not.toHaveBeenCalled();
    }
  });

  it("uses the page's fetch outside the desktop application", async () => {
    await desktopFetch("https://x.example/a");
    expect(pageFetch).toHaveBeenCalledWith("https://x.example/a", undefined);
  });

  it("cancels a request whose signal fires, with a plain message", async () => {
    const calls = host({ "plugin:http|fetch_send": () => new Promise(() => {}) });
    const abort = new AbortController();
    const outcome = desktopFetch("https://x.example/a", { signal: abort.signal });
    await vi.waitFor(() => expect(calls.map((c) => c.cmd)).toContain("plugin:http|fetch_send"));
    abort.abort();
    await expect(outcome).rejects.toThrow("Request cancelled");
    await vi.waitFor(() => expect(calls.at(-1)).toEqual({ cmd: "plugin:http|fetch_cancel", args: { rid: 7 } }));
    expect(pageFetch).not.toHaveBeenCalled();
  });
});
