import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../../test-support/fake-host";
import { fakeAuthClient } from "../../../test-support/fake-auth-client";
import { AuthProvider } from "../auth";
import { AppRoot, UPDATE_MARKER_KEY } from "./AppRoot";

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function start(fake = fakeAuthClient()) {
  render(
    <AuthProvider client={fake.client} clearStoredSession={async () => {}}>
      <AppRoot />
    </AuthProvider>,
  );
  return fake;
}

beforeEach(() => {
  vi.useFakeTimers();
  window.sessionStorage.clear();
  window.localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("AppRoot", () => {
  it("shows the update splash once per web view session, then the loading screen and the sign-in screen", async () => {
    const calls = installFakeHost(() => null);
    const fake = fakeAuthClient();
    let restore!: () => void;
    fake.auth.getSession.mockReturnValue(new Promise((resolve) => (restore = () => resolve({ data: { session: null }, error: null }))));
    start(fake);
    expect(screen.getByText("Looking for updates...")).toBeTruthy();
    await advance(2299);
    expect(window.sessionStorage.getItem(UPDATE_MARKER_KEY)).toBeNull();
    await advance(1);
    expect(window.sessionStorage.getItem(UPDATE_MARKER_KEY)).toBe("true");
    expect(screen.getByText("Opening Workspace")).toBeTruthy();
    restore();
    await advance(0);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome to Tessaron");

    cleanup();
    start();
    expect(screen.queryByText("Looking for updates...")).toBeNull();
    expect(calls.filter((c) => c.cmd === "plugin:updater|check")).toHaveLength(1);
  });

  it("opens the workstation offline, and signing out from it returns to the sign-in screen", async () => {
    // The workstation's module loads on first need, which takes real time.
    vi.useRealTimers();
    window.sessionStorage.setItem(UPDATE_MARKER_KEY, "true");
    start();
    fireEvent.click(await screen.findByRole("button", { name: "Open local workspace offline" }));
    expect(await screen.findByRole("button", { name: "Profile Offline Workspace (Guest)" }, { timeout: 20000 })).toBeTruthy();
    expect(window.localStorage.getItem("tessaron_local_mode")).toBe("true");

    cleanup();
    start();
    fireEvent.click(await screen.findByRole("button", { name: "Profile Offline Workspace (Guest)" }, { timeout: 20000 }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Exit to Sign In Screen" }));
    expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("Welcome to Tessaron");
  });
});
