import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emitHostEvent, removeFakeHost } from "../../../test-support/fake-host";
import { installHandoffHost, type HandoffReply } from "../../../test-support/fake-handoff";
import { fakeAuthClient, sessionOf } from "../../../test-support/fake-auth-client";
import { AuthProvider, CREDENTIAL_STORE_MESSAGE, LOCAL_MODE_KEY, NOT_PENDING_MESSAGE, useAuth, type AuthContextValue } from "./AuthProvider";

const CODE = "c0de_0123456789-abcdefgh";

function hostWithHandoff(reply: (body: Record<string, string>) => HandoffReply) {
  const { requests, calls } = installHandoffHost((request) => reply(request.body));
  return { requests: requests as unknown as { path: string; body: Record<string, string> }[], calls };
}

function renderProvider(options: { clearStoredSession?: () => Promise<void> } = {}) {
  const fake = fakeAuthClient();
  const clearStoredSession = vi.fn(options.clearStoredSession ?? (async () => {}));
  let auth!: AuthContextValue;
  function Probe() {
    auth = useAuth();
    return null;
  }
  render(
    <AuthProvider client={fake.client} clearStoredSession={clearStoredSession}>
      <Probe />
    </AuthProvider>,
  );
  return { fakeAuth: fake.auth, emit: fake.emit, clearStoredSession, auth: () => auth };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  window.localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("AuthProvider: restoring the session", () => {
  it("turns 'loading' into 'unauthenticated' after 4000 ms when the client never answers", async () => {
    const fake = fakeAuthClient();
    fake.auth.getSession.mockReturnValue(new Promise(() => {}));
    let status = "";
    function Probe() {
      status = useAuth().status;
      return null;
    }
    render(
      <AuthProvider client={fake.client}>
        <Probe />
      </AuthProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(3999));
    expect(status).toBe("loading");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(status).toBe("unauthenticated");
  });

  it("lets a state change win over a later answer of getSession", async () => {
    const fake = fakeAuthClient();
    let answer!: (value: unknown) => void;
    fake.auth.getSession.mockReturnValue(new Promise((resolve) => (answer = resolve)) as never);
    let value!: AuthContextValue;
    function Probe() {
      value = useAuth();
      return null;
    }
    render(
      <AuthProvider client={fake.client}>
        <Probe />
      </AuthProvider>,
    );
    act(() => fake.emit("INITIAL_SESSION", sessionOf("restored")));
    expect(value.status).toBe("authenticated");
    answer({ data: { session: null }, error: null });
    await settle();
    expect(value.status).toBe("authenticated");
    expect(value.user?.email).toBe("restored@example.org");
  });

  it("fails outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Lost() {
      useAuth();
      return null;
    }
    expect(() => render(<Lost />)).toThrow("useAuth must be used within AuthProvider.");
  });
});

describe("AuthProvider: tokens apply only to the pending sign-in, and only once", () => {
  it.each([
    ["no attempt", () => {}],
    ["an attempt that was ended", (a: AuthContextValue) => a.endSignInAttempt(a.beginSignInAttempt().id)],
  ])("'auth-session' and a deep link with %s change nothing and send nothing", async (_name, prepare) => {
    const { requests } = hostWithHandoff(() => ({ status: 200, body: { accessToken: "evil", refreshToken: "r" } }));
    const provider = renderProvider();
    await settle();
    act(() => prepare(provider.auth()));
    act(() => emitHostEvent("auth-session", { access_token: "evil", refresh_token: "r" }));
    act(() => emitHostEvent("deep-link://new-url", [`ombra-workstation://auth?code=${CODE}`]));
    await settle();
    expect(provider.fakeAuth.setSession).not.toHaveBeenCalled();
    expect(provider.fakeAuth.exchangeCodeForSession).not.toHaveBeenCalled();
    expect(requests).toEqual([]);
    expect(provider.auth().status).toBe("unauthenticated");
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining(NOT_PENDING_MESSAGE));
  });

  it("takes the first pair of a pending attempt, which ends it, and drops the second", async () => {
    hostWithHandoff(() => ({ status: 500 }));
    const provider = renderProvider();
    await settle();
    const attempt = provider.auth().beginSignInAttempt();
    act(() => emitHostEvent("auth-session", { access_token: "first", refresh_token: "r1" }));
    await settle();
    expect(attempt.signal.aborted).toBe(true);
    act(() => emitHostEvent("auth-session", { access_token: "second", refresh_token: "r2" }));
    await settle();
    await expect(provider.auth().applyTokens({ accessToken: "third", refreshToken: "r3" }, attempt.id)).rejects.toThrow(
      NOT_PENDING_MESSAGE,
    );
    expect(provider.fakeAuth.setSession).toHaveBeenCalledTimes(1);
    expect(provider.fakeAuth.setSession).toHaveBeenCalledWith({ access_token: "first", refresh_token: "r1" });
    expect(provider.auth().session?.access_token).toBe("first");
  });

  it("drops a pair for an attempt that a newer one replaced", async () => {
    const provider = renderProvider();
    await settle();
    const older = provider.auth().beginSignInAttempt();
    const newer = provider.auth().beginSignInAttempt();
    expect(older.signal.aborted).toBe(true);
    await expect(provider.auth().applyTokens({ accessToken: "a", refreshToken: "r" }, older.id)).rejects.toThrow(NOT_PENDING_MESSAGE);
    await act(() => provider.auth().applyTokens({ accessToken: "a", refreshToken: "r" }, newer.id));
    expect(provider.auth().status).toBe("authenticated");
  });

  it("keeps an attempt pending for a pasted code after its polling stopped", async () => {
    const { requests } = hostWithHandoff(() => ({ status: 200, body: { accessToken: "pasted", refreshToken: "r" } }));
    const provider = renderProvider();
    await settle();
    const attempt = provider.auth().beginSignInAttempt();
    provider.auth().stopSignInPolling(attempt.id);
    expect(attempt.signal.aborted).toBe(true);
    await act(() => provider.auth().exchangeHandoffCode(`  ${CODE} `, attempt.id));
    expect(requests).toEqual([{ path: "/api/workstation/handoff/exchange", body: { code: CODE }, at: expect.any(Number) }]);
    expect(provider.auth().session?.access_token).toBe("pasted");
  });
});

describe("AuthProvider: deep links", () => {
  it("exchanges at most 10 links per registration, and a link in flight once", async () => {
    let hold = true;
    const { requests } = hostWithHandoff(() => (hold ? new Promise<never>(() => {}) : { status: 400 }));
    const provider = renderProvider();
    await settle();
    provider.auth().beginSignInAttempt();
    const link = (n: number) => `ombra-workstation://auth?code=${CODE}${n}`;
    act(() => emitHostEvent("deep-link://new-url", [link(0), link(0), "https://elsewhere.example/?code=x"]));
    await settle();
    expect(requests).toHaveLength(1);
    expect(console.warn).not.toHaveBeenCalledWith("Too many handoff exchange attempts, ignoring.");
    cleanup();

    hold = false;
    requests.length = 0;
    const second = renderProvider();
    await settle();
    second.auth().beginSignInAttempt();
    act(() => emitHostEvent("deep-link://new-url", Array.from({ length: 11 }, (_, n) => link(n))));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(requests).toHaveLength(10);
    expect(console.warn).toHaveBeenCalledWith("Too many handoff exchange attempts, ignoring.");
    expect(console.warn).toHaveBeenCalledWith("Failed to exchange workstation handoff:", "That sign-in code was refused.");
  });

  it("reports a link whose code is too short without asking the service", async () => {
    const { requests } = hostWithHandoff(() => ({ status: 200, body: {} }));
    const provider = renderProvider();
    await settle();
    provider.auth().beginSignInAttempt();
    act(() => emitHostEvent("deep-link://new-url", ["ombra-workstation://auth?code=short_code_19_chars"]));
    await settle();
    expect(requests).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith("Failed to exchange workstation handoff:", "That does not look like a sign-in code.");
  });
});

describe("AuthProvider: applying tokens", () => {
  it.each<[string, () => unknown, string]>([
    ["a keyring failure thrown by the store", () => Promise.reject(new Error("Secret Service: no keyring daemon")), CREDENTIAL_STORE_MESSAGE],
    ["the invoker's time-out as an error answer", () => ({ data: { session: null }, error: { message: "Native operation timed out: secure_auth_set" } }), CREDENTIAL_STORE_MESSAGE],
    ["a host secure storage failure", () => Promise.reject(new Error("Unable to write protected authentication state: secure storage is read-only")), CREDENTIAL_STORE_MESSAGE],
    ["another failure, passed on unchanged", () => Promise.reject(new Error("Invalid Refresh Token")), "Invalid Refresh Token"],
    ["an answer without a session", () => ({ data: { session: null }, error: null }), "Sign-in tokens were rejected. Please sign in again."],
  ])("%s", async (_name, answer, message) => {
    const provider = renderProvider();
    await settle();
    provider.fakeAuth.setSession.mockImplementation(answer as never);
    const attempt = provider.auth().beginSignInAttempt();
    await expect(provider.auth().applyTokens({ accessToken: "a", refreshToken: "r" }, attempt.id)).rejects.toThrow(message);
    expect(provider.auth().status).toBe("unauthenticated");
  });

  it("refuses an incomplete pair before it looks for an attempt", async () => {
    const provider = renderProvider();
    await settle();
    const attempt = provider.auth().beginSignInAttempt();
    await expect(provider.auth().applyTokens({ accessToken: "a", refreshToken: "" })).rejects.toThrow(
      "Sign-in response was incomplete. Please try again.",
    );
    expect(attempt.signal.aborted).toBe(false);
  });
});

describe("AuthProvider: local mode and sign-out", () => {
  async function signedIn() {
    const provider = renderProvider({
      clearStoredSession: async () => {
        if (storeBroken) throw new Error("Secret Service is not available");
      },
    });
    await settle();
    await act(() => provider.auth().applyTokens({ accessToken: "a", refreshToken: "r" }, provider.auth().beginSignInAttempt().id));
    return provider;
  }
  let storeBroken = false;

  it("signs out on this device when the service cannot be reached", async () => {
    storeBroken = false;
    const provider = await signedIn();
    act(() => provider.auth().enterLocalMode());
    provider.fakeAuth.signOut.mockResolvedValue({ error: new Error("Failed to fetch") });
    await act(() => provider.auth().signOut());
    expect(provider.clearStoredSession).toHaveBeenCalledTimes(1);
    expect(provider.auth().status).toBe("unauthenticated");
    expect(provider.auth().localMode).toBe(false);
    expect(window.localStorage.getItem(LOCAL_MODE_KEY)).toBeNull();
  });

  it("rejects and stays signed in when the host store cannot be cleared", async () => {
    storeBroken = true;
    const provider = await signedIn();
    await act(() => expect(provider.auth().signOut()).rejects.toThrow("Secret Service is not available"));
    expect(provider.auth().status).toBe("authenticated");
  });

  it("keeps local mode across providers and leaves it at the next sign-in", async () => {
    const first = renderProvider();
    await settle();
    act(() => first.auth().enterLocalMode());
    expect(window.localStorage.getItem(LOCAL_MODE_KEY)).toBe("true");
    cleanup();
    const second = renderProvider();
    await settle();
    expect(second.auth().localMode).toBe(true);
    await act(() => second.auth().applyTokens({ accessToken: "a", refreshToken: "r" }, second.auth().beginSignInAttempt().id));
    expect(second.auth().localMode).toBe(false);
    expect(window.localStorage.getItem(LOCAL_MODE_KEY)).toBeNull();
  });
});
