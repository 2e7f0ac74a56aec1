// The browser sign-in hand-off on the maker's cloud: the sign-in page for a random session id, the poll that
// waits for the browser to finish, and the exchange of a sign-in code. Every answer is a HandoffResult; nothing
// here throws.
import { desktopFetch, getWebUrl, textOf } from "../desktop-bridge";
import { tokenPairOf, type TokenPair } from "./sign-in-input";

export type HandoffResult =
  | { state: "pending" }
  | { state: "authenticated"; tokens: TokenPair }
  | { state: "unreachable" | "rejected"; message: string };

export const HANDOFF_REQUEST_TIMEOUT_MS = 10_000;
const WELL_FORMED = /^[A-Za-z0-9_-]{20,128}$/;

export const isWellFormedHandoffValue = (value: string) => WELL_FORMED.test(value);

/** 32 random bytes as unpadded base64url: 43 characters. */
export function newHandoffSessionId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export function handoffPageUrl(sessionId: string, { intent = "sign-in" }: { intent?: "sign-in" | "sign-up" } = {}): string {
  const query = new URLSearchParams({ session_id: sessionId });
  if (intent === "sign-up") query.set("intent", "sign-up");
  return `${getWebUrl("/workstation-login")}?${query.toString()}`;
}

/** The time between polls, by the time since polling began. */
export function handoffPollDelay(elapsedMs: number): number {
  if (elapsedMs < 20_000) return 1200;
  if (elapsedMs < 60_000) return 2500;
  return 5000;
}

type Posted = { ok: true; status: number; body: unknown } | { ok: false; timedOut: boolean; failure: unknown };

// POSTs the JSON body and reads the answer as JSON (a body that is not JSON counts as none). The request is aborted
// after 10 s, or as soon as `signal` aborts.
async function post(path: string, body: unknown, signal?: AbortSignal): Promise<Posted> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort(new DOMException("The sign-in request took longer than 10 seconds.", "TimeoutError"));
  }, HANDOFF_REQUEST_TIMEOUT_MS);
  const forward = () => controller.abort(signal?.reason);
  if (signal?.aborted) forward();
  signal?.addEventListener("abort", forward, { once: true });
  try {
    const response = await desktopFetch(getWebUrl(path), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      signal: controller.signal,
    });
    let parsed: unknown = null;
    try {
      parsed = await response.json();
    } catch {
      parsed = null;
    }
    // The limit also covers the body; a body read cut short by it counts as a timed-out request.
    if (timedOut) return { ok: false, timedOut, failure: controller.signal.reason };
    return { ok: true, status: response.status, body: parsed };
  } catch (failure) {
    return { ok: false, timedOut, failure };
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", forward);
  }
}

function errorText(body: unknown): string | null {
  if (typeof body !== "object" || body === null) return null;
  const error = (body as { error?: unknown }).error;
  return typeof error === "string" && error ? error : null;
}

const cannotReach = (failure: unknown) => {
  const message = failure === undefined || failure === null ? "" : textOf(failure);
  return `Cannot reach the sign-in service: ${message || "network error"}`;
};

const MISSING_TOKENS = "Sign-in response was missing tokens.";

export async function pollHandoff(sessionId: string, { signal }: { signal?: AbortSignal } = {}): Promise<HandoffResult> {
  if (typeof sessionId !== "string" || !isWellFormedHandoffValue(sessionId)) {
    return { state: "rejected", message: "Malformed sign-in session id." };
  }
  const answer = await post("/api/workstation/handoff/poll", { sessionId }, signal);
  if (!answer.ok) {
    return {
      state: "unreachable",
      message: answer.timedOut ? "Sign-in service timed out." : cannotReach(answer.failure),
    };
  }
  const { status, body } = answer;
  if (status >= 400 && status <= 499) {
    return { state: "rejected", message: errorText(body) ?? "Sign-in session was refused." };
  }
  if (status < 200 || status > 299) {
    return { state: "unreachable", message: errorText(body) ?? `Sign-in service returned ${status}.` };
  }
  if (typeof body === "object" && body !== null && (body as { status?: unknown }).status === "authenticated") {
    const tokens = tokenPairOf(body);
    return tokens ? { state: "authenticated", tokens } : { state: "unreachable", message: MISSING_TOKENS };
  }
  return { state: "pending" };
}

export async function redeemHandoffCode(code: string, { signal }: { signal?: AbortSignal } = {}): Promise<HandoffResult> {
  if (typeof code !== "string" || !isWellFormedHandoffValue(code)) {
    return { state: "rejected", message: "That does not look like a sign-in code." };
  }
  const answer = await post("/api/workstation/handoff/exchange", { code }, signal);
  if (!answer.ok) return { state: "unreachable", message: cannotReach(answer.failure) };
  const { status, body } = answer;
  if (status === 410) {
    return {
      state: "rejected",
      message: "That sign-in code has expired or was already used. Please sign in again.",
    };
  }
  if (status >= 400 && status <= 499) {
    return { state: "rejected", message: errorText(body) ?? "That sign-in code was refused." };
  }
  if (status < 200 || status > 299) {
    return { state: "unreachable", message: errorText(body) ?? `Sign-in service returned ${status}.` };
  }
  const tokens = tokenPairOf(body);
  return tokens ? { state: "authenticated", tokens } : { state: "unreachable", message: MISSING_TOKENS };
}
