import { afterEach, describe, expect, it } from "vitest";
import { CALL_PIECE_LENGTH, CALL_PIECE_LIMIT, invoke, isDesktopHost } from "./core";

type Handler = { postMessage: (message: string | string[]) => Promise<string> };

function installHost(handler: Handler, token?: string) {
  const w = window as unknown as { webkit: unknown; __TESSARON_BRIDGE_TOKEN__?: string };
  w.webkit = { messageHandlers: { ipc: handler } };
  if (token !== undefined) w.__TESSARON_BRIDGE_TOKEN__ = token;
}

afterEach(() => {
  const w = window as unknown as { webkit?: unknown; __TESSARON_BRIDGE_TOKEN__?: string };
  delete w.webkit;
  delete w.__TESSARON_BRIDGE_TOKEN__;
});

function deeply(levels: number): unknown {
  let value: unknown = 0;
  for (let i = 0; i < levels; i++) value = [value];
  return value;
}

describe("invoke", () => {
  it("rejects outside the desktop host", async () => {
    expect(isDesktopHost()).toBe(false);
    await expect(invoke("get_ocr_capabilities")).rejects.toBe("The desktop host is not available");
  });

  it("sends name, arguments and the page's token as JSON text and reads the answer's text", async () => {
    const seen: (string | string[])[] = [];
    installHost(
      {
        postMessage: async (text) => {
          seen.push(text);
          return '{"ok":true,"value":{"b":1,"a":2}}';
        },
      },
      "t0k3n",
    );
    const value = await invoke("scan_directory", { path: "/w", skipped: undefined });
    expect(JSON.stringify(value)).toBe('{"b":1,"a":2}');
    expect(seen).toEqual(['{"cmd":"scan_directory","args":{"path":"/w"},"token":"t0k3n"}']);
  });

  it("posts a text longer than a piece as its pieces in order, none ending inside a surrogate pair", async () => {
    const seen: (string | string[])[] = [];
    installHost({ postMessage: async (message) => (seen.push(message), '{"ok":true,"value":null}') }, "t0k3n");
    const head = '{"cmd":"save","args":{"text":"';
    // A pair across the first cut, quotes and line breaks that JSON escapes, and a text of exactly one piece.
    const text = "a".repeat(CALL_PIECE_LENGTH - head.length - 1) + "\u{1f600}\u00e9\u2019\"\n".repeat(40000);
    const whole = { text: "b".repeat(CALL_PIECE_LENGTH - head.length - '"},"token":"t0k3n"}'.length) };
    await invoke("save", { text });
    await invoke("save", whole);
    expect(seen[1]).toBe(JSON.stringify({ cmd: "save", args: whole, token: "t0k3n" }));
    const pieces = seen[0] as string[];
    expect(Array.isArray(pieces)).toBe(true);
    expect(pieces.join("")).toBe(JSON.stringify({ cmd: "save", args: { text }, token: "t0k3n" }));
    expect(pieces[0].length).toBe(CALL_PIECE_LENGTH - 1);
    for (const piece of pieces) {
      expect(piece.length).toBeLessThanOrEqual(CALL_PIECE_LENGTH);
      expect(piece.charCodeAt(piece.length - 1) >= 0xd800 && piece.charCodeAt(piece.length - 1) <= 0xdbff).toBe(false);
    }
  });

  it("posts a text too long for the host in no more pieces than the host takes", async () => {
    const seen: (string | string[])[] = [];
    installHost({ postMessage: async (message) => (seen.push(message), '{"ok":true,"value":null}') }, "t0k3n");
    const text = "x".repeat(CALL_PIECE_LIMIT * CALL_PIECE_LENGTH);
    await invoke("save", { text });
    const pieces = seen[0] as string[];
    expect(pieces.length).toBeLessThanOrEqual(CALL_PIECE_LIMIT);
    expect(pieces.reduce((sum, piece) => sum + piece.length, 0)).toBe(JSON.stringify({ cmd: "save", args: { text }, token: "t0k3n" }).length);
  });

  it.each([
    ["a text", "Command x not found"],
    ["an error value", { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: "x" } }],
  ])("rejects with the host's failure value itself (%s)", async (_kind, error) => {
    installHost({ postMessage: async () => JSON.stringify({ ok: false, error }) });
    await expect(invoke("x")).rejects.toEqual(error);
  });

  const cycle: Record<string, unknown> = {};
  cycle.self = cycle;
  it.each([
    ["a function", { run: () => 1 }, /it holds a function/],
    ["a function in an array", { list: [1, () => 1] }, /it holds a function/],
    ["a cycle", { cycle }, /it holds itself/],
    ["a cycle through toJSON", { v: { toJSON: () => cycle } }, /cyclic|circular/],
    ["a BigInt", { n: BigInt(1) }, /BigInt/],
    ["a throwing toJSON", { v: { toJSON: () => { throw new Error("no form"); } } }, /no form/],
    ["200,000 levels", { v: deeply(200_000) }, /nest more than 127 deep/],
    ["one level too deep", { v: deeply(127) }, /nest more than 127 deep/],
  ])("refuses %s at once and sends nothing", async (_kind, args, reason) => {
    let posted = 0;
    installHost({ postMessage: async () => (posted++, '{"ok":true,"value":null}') });
    const failure = await invoke("scan_directory", args as Record<string, unknown>).catch((e: unknown) => e);
    expect(typeof failure).toBe("string");
    expect(failure).toMatch(/^Command scan_directory was not sent: its arguments cannot be written as JSON \(/);
    expect(failure).toMatch(reason);
    expect(posted).toBe(0);
  });

  it("sends arguments nested as deep as the host reads", async () => {
    let posted = 0;
    installHost({ postMessage: async () => (posted++, '{"ok":true,"value":null}') });
    await expect(invoke("scan_directory", { v: deeply(126) })).resolves.toBeNull();
    expect(posted).toBe(1);
  });
});
