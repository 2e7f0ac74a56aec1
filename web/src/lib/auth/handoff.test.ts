import { afterEach, describe, expect, it, vi } from "vitest";
import { handoffPageUrl, handoffPollDelay, newHandoffSessionId, pollHandoff, redeemHandoffCode, type HandoffResult } from "./handoff";

const SESSION_ID = "A".repeat(43);
const CODE = "c0de_0123456789-abcdefgh";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

type Reply = { status: number; body?: unknown; raw?: string };

function stubFetch(reply: Reply | "never" | Error) {
  const fetch = vi.fn((_url: string, init: RequestInit) => {
    if (reply instanceof Error) return Promise.reject(reply);
    if (reply === "never") {
      return new Promise<Response>((_, reject) =>
        init.signal!.addEventListener("abort", () => reject(init.signal!.reason)),
      );
    }
    const text = reply.raw ?? (reply.body === undefined ? "" : JSON.stringify(reply.body));
    return Promise.resolve(new Response(text || null, { status: reply.status }));
  });
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

describe("pollHandoff and redeemHandoffCode", () => {
  const tokens = { accessToken: "at", refreshToken: "rt" };
  it.each<[string, "poll" | "exchange", Reply | Error, HandoffResult]>([
    ["pending", "poll", { status: 200, body: { status: "pending" } }, { state: "pending" }],
    ["authenticated", "poll", { status: 200, body: { status: "authenticated", access_token: "at", refreshToken: "rt" } }, { state: "authenticated", tokens }],
    ["no refresh token", "poll", { status: 200, body: { status: "authenticated", accessToken: "at" } }, { state: "unreachable", message: "Sign-in response was missing tokens." }],
    ["403 with an error text", "poll", { status: 403, body: { error: "Session belongs to another device." } }, { state: "rejected", message: "Session belongs to another device." }],
    ["404 without a body", "poll", { status: 404 }, { state: "rejected", message: "Sign-in session was refused." }],
    ["503 without a body", "poll", { status: 503 }, { state: "unreachable", message: "Sign-in service returned 503." }],
    ["a body that is not JSON", "poll", { status: 200, raw: "<html>" }, { state: "pending" }],
    ["a network failure", "poll", new TypeError("Failed to fetch"), { state: "unreachable", message: "Cannot reach the sign-in service: Failed to fetch" }],
    ["exchange with tokens", "exchange", { status: 200, body: { accessToken: "at", refresh_token: "rt" } }, { state: "authenticated", tokens }],
    ["exchange 410", "exchange", { status: 410, body: { error: "gone" } }, { state: "rejected", message: "That sign-in code has expired or was already used. Please sign in again." }],
    ["exchange 400 without a body", "exchange", { status: 400 }, { state: "rejected", message: "That sign-in code was refused." }],
    ["exchange 500 with an error text", "exchange", { status: 500, body: { error: "Try later." } }, { state: "unreachable", message: "Try later." }],
    ["exchange without tokens", "exchange", { status: 200, body: {} }, { state: "unreachable", message: "Sign-in response was missing tokens." }],
  ])("%s", async (_name, kind, reply, expected) => {
    const fetch = stubFetch(reply);
    const result = kind === "poll" ? await pollHandoff(SESSION_ID) : await redeemHandoffCode(CODE);
    expect(result).toEqual(expected);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe(`http://127.0.0.1:47810/api/workstation/handoff/${kind}`);
    expect(init).toMatchObject({ method: "POST", headers: { "Content-Type": "application/json" } });
    expect(JSON.parse(init.body as string)).toEqual(kind === "poll" ? { sessionId: SESSION_ID } : { code: CODE });
  });

  it.each([
    ["a 19-character id", () => pollHandoff("A".repeat(19)), "Malformed sign-in session id."],
    ["an id with a plus sign", () => pollHandoff(`${"A".repeat(30)}+`), "Malformed sign-in session id."],
    ["a 19-character code", () => redeemHandoffCode("c".repeat(19)), "That does not look like a sign-in code."],
  ])("%s is rejected and nothing is sent", async (_name, call, message) => {
    const fetch = stubFetch({ status: 200, body: {} });
    expect(await call()).toEqual({ state: "rejected", message });
    expect(fetch).not.toHaveBeenCalled();
  });

  it("gives up after 10 s: a poll as timed out, an exchange with the abort's message", async () => {
    vi.useFakeTimers();
    stubFetch("never");
    const poll = pollHandoff(SESSION_ID);
    const exchange = redeemHandoffCode(CODE);
    await vi.advanceTimersByTimeAsync(9_999);
    let settled = false;
    void Promise.race([poll, exchange]).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await poll).toEqual({ state: "unreachable", message: "Sign-in service timed out." });
    expect(await exchange).toEqual({
      state: "unreachable",
      message: "Cannot reach the sign-in service: The sign-in request took longer than 10 seconds.",
    });
  });

  it("aborts a poll in flight when its attempt's signal aborts", async () => {
    stubFetch("never");
    const controller = new AbortController();
    const poll = pollHandoff(SESSION_ID, { signal: controller.signal });
    controller.abort(new Error("attempt ended"));
    expect(await poll).toEqual({ state: "unreachable", message: "Cannot reach the sign-in service: attempt ended" });
  });
});

describe("the hand-off session and schedule", () => {
  it.each([
    [0, 1200],
    [19_999, 1200],
    [20_000, 2500],
    [59_999, 2500],
    [60_000, 5000],
    [600_000, 5000],
  ])("handoffPollDelay(%i) = %i", (elapsed, delay) => {
    expect(handoffPollDelay(elapsed)).toBe(delay);
  });

  it("makes 43-character base64url ids, new each time, that pass the well-formedness test", () => {
    const ids = new Set(Array.from({ length: 50 }, newHandoffSessionId));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[A-Za-z0-9_-]{43}$/);
  });

  it("addresses the sign-in page with the session id, and the intent only for sign-up", () => {
    expect(handoffPageUrl(SESSION_ID)).toBe(`http://127.0.0.1:47810/workstation-login?session_id=${SESSION_ID}`);
    expect(handoffPageUrl("a b", { intent: "sign-up" })).toBe(
      "http://127.0.0.1:47810/workstation-login?session_id=a+b&intent=sign-up",
    );
  });
});
