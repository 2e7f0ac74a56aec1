import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { handoffPollDelay } from "../../../lib/auth";
import { removeFakeHost } from "../../../test-support/fake-host";
import { installHandoffHost, type HandoffReply, type HandoffRequest } from "../../../test-support/fake-handoff";
import { fakeAuthClient } from "../../../test-support/fake-auth-client";
import { AuthProvider, useAuth } from "../auth";
import { SignInScreen } from "./SignInScreen";

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const click = (name: string) => act(() => void fireEvent.click(screen.getByRole("button", { name })));
const sessionIdOf = (address: string) => new URL(address).searchParams.get("session_id");
const polls = (requests: HandoffRequest[]) => requests.filter((r) => r.path === "/api/workstation/handoff/poll");

function Status() {
  return <output data-testid="status">{useAuth().status}</output>;
}

function showScreen(reply: (request: HandoffRequest) => HandoffReply, options: { openFails?: boolean } = {}) {
  const host = installHandoffHost(reply, options);
  const fake = fakeAuthClient();
  const onContinueOffline = vi.fn();
  const view = render(
    <AuthProvider client={fake.client} clearStoredSession={async () => {}}>
      <Status />
      <SignInScreen onContinueOffline={onContinueOffline} />
    </AuthProvider>,
  );
  return { ...host, fake, onContinueOffline, view };
}

const pending = () => ({ status: 200, body: { status: "pending" } });

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("SignInScreen", () => {
  it("opens the sign-in page and polls its session id 1000 ms later, then on the slowing schedule", async () => {
    const { requests, opened } = showScreen(pending);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome to Tessaron");
    await click("Sign in with your browser");
    const startedAt = Date.now();
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(/^http:\/\/127\.0\.0\.1:47810\/workstation-login\?session_id=[A-Za-z0-9_-]{43}$/);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Complete sign-in in your browser");
    expect(screen.queryByRole("button", { name: "Open local workspace offline" })).toBeNull();
    await advance(999);
    expect(polls(requests)).toHaveLength(0);
    await advance(1);
    expect(polls(requests)).toHaveLength(1);
    await advance(90_000);
    const times = polls(requests).map((r) => r.at - startedAt);
    expect(times[0]).toBe(1000);
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBe(handoffPollDelay(times[i - 1]));
    expect(new Set(times.slice(1).map((t, i) => t - times[i]))).toEqual(new Set([1200, 2500, 5000]));
    expect(polls(requests).every((r) => r.body.sessionId === sessionIdOf(opened[0]))).toBe(true);
  });

  it("stays waiting while the service is unreachable, then times out after five minutes and stops polling", async () => {
    const { requests } = showScreen(() => ({ status: 500 }));
    await click("Sign in with your browser");
    await advance(299_999);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Complete sign-in in your browser");
    await advance(1);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Let's try that again");
    expect(screen.getByRole("alert").textContent).toBe("The sign-in timed out. Please try again.");
    const count = polls(requests).length;
    await advance(60_000);
    expect(polls(requests)).toHaveLength(count);
    expect(screen.getByRole("button", { name: "Open local workspace offline" })).toBeTruthy();
  });

  it("signs in with the tokens of a poll", async () => {
    const { fake } = showScreen(() => ({ status: 200, body: { status: "authenticated", accessToken: "at", refreshToken: "rt" } }));
    await click("Sign in with your browser");
    await advance(1000);
    expect(fake.auth.setSession).toHaveBeenCalledWith({ access_token: "at", refresh_token: "rt" });
    expect(screen.getByTestId("status").textContent).toBe("authenticated");
  });

  it.each([
    ["Open browser again", true],
    ["Cancel and go back", false],
  ])("drops the answer of a poll in flight after '%s'", async (button, pollsAgain) => {
    let answer!: () => void;
    const { requests, opened, fake } = showScreen((request) =>
      polls([request]).length && !answer
        ? new Promise<never>((_, reject) => (answer = () => reject("late")))
        : pending(),
    );
    await click("Sign in with your browser");
    await advance(1000);
    expect(polls(requests)).toHaveLength(1);
    await click(button);
    answer();
    await advance(999);
    expect(polls(requests)).toHaveLength(1);
    await advance(1);
    expect(polls(requests)).toHaveLength(pollsAgain ? 2 : 1);
    if (pollsAgain) {
      expect(opened).toHaveLength(2);
      expect(sessionIdOf(opened[1])).not.toBe(sessionIdOf(opened[0]));
      expect(polls(requests)[1].body.sessionId).toBe(sessionIdOf(opened[1]));
    } else {
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome to Tessaron");
      expect(screen.queryByRole("alert")).toBeNull();
    }
    expect(fake.auth.setSession).not.toHaveBeenCalled();
  });

  it("drops tokens that a poll brings after its attempt was cancelled", async () => {
    let answer!: () => void;
    const { fake } = showScreen(
      () =>
        new Promise((resolve) => {
          answer = () => resolve({ status: 200, body: { status: "authenticated", accessToken: "late", refreshToken: "r" } });
        }),
    );
    await click("Sign in with your browser");
    await advance(1000);
    await click("Cancel and go back");
    answer();
    await advance(5000);
    expect(fake.auth.setSession).not.toHaveBeenCalled();
    expect(screen.getByTestId("status").textContent).toBe("unauthenticated");
  });

  it("stops polling for a pasted code and shows a failed exchange under the form", async () => {
    const { requests } = showScreen((request) =>
      request.path.endsWith("/exchange") ? { status: 410 } : pending(),
    );
    await click("Sign in with your browser");
    await advance(1000);
    const field = screen.getByPlaceholderText("Paste sign-in code or URL here");
    expect((screen.getByRole("button", { name: "Connect" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  c0de_0123456789-abcdefgh  " } });
    expect((field as HTMLInputElement).value).toBe("c0de_0123456789-abcdefgh");
    await click("Connect");
    await advance(0);
    expect(screen.getByRole("alert").textContent).toBe(
      "That sign-in code has expired or was already used. Please sign in again.",
    );
    const count = polls(requests).length;
    await advance(30_000);
    expect(polls(requests)).toHaveLength(count);
    fireEvent.change(field, { target: { value: "c".repeat(19) } });
    await click("Connect");
    expect(screen.getByRole("alert").textContent).toBe("That does not look like a sign-in code.");
  });

  it("shows the error phase when the browser cannot be opened, and offers offline work", async () => {
    const { requests, onContinueOffline } = showScreen(pending, { openFails: true });
    await click("New to Tessaron? Create an account in browser");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Let's try that again");
    expect(screen.getByRole("alert").textContent).toBe("Could not open your browser. Please try again.");
    await advance(5000);
    expect(requests).toHaveLength(0);
    await click("Open local workspace offline");
    expect(onContinueOffline).toHaveBeenCalledTimes(1);
  });

  it("stops polling when the screen goes away", async () => {
    const { requests, view } = showScreen(pending);
    await click("Sign in with your browser");
    await advance(1000);
    view.unmount();
    await advance(30_000);
    expect(polls(requests)).toHaveLength(1);
  });
});
