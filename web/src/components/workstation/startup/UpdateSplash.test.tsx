import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emitHostEvent, installFakeHost, removeFakeHost, type HostCall } from "../../../test-support/fake-host";
import { UpdateSplash } from "./UpdateSplash";

const UPDATE = { version: "1.3.0", currentVersion: "1.2.9", body: "Faster search" };
const status = () => screen.getByRole("status").textContent;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function showSplash(answer: (call: HostCall) => unknown) {
  const calls = installFakeHost(answer);
  const onComplete = vi.fn();
  render(<UpdateSplash onComplete={onComplete} />);
  return { calls, onComplete };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("UpdateSplash", () => {
  it("keeps a quick 'no update' for 1500 ms, then shows it for 800 ms", async () => {
    const { onComplete } = showSplash(() => null);
    await advance(1499);
    expect(status()).toBe("Looking for updates...");
    await advance(1);
    expect(status()).toBe("Workstation is up to date!");
    await advance(799);
    expect(onComplete).not.toHaveBeenCalled();
    await advance(1);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("decides a check that never answers at 3500 ms and completes 400 ms later", async () => {
    const { onComplete } = showSplash(() => new Promise(() => {}));
    await advance(3499);
    expect(status()).toBe("Looking for updates...");
    await advance(1);
    expect(status()).toBe("Workstation is up to date!");
    expect(console.warn).toHaveBeenCalledWith("[Updater] Check failed (no release or offline):", "Update check timed out.");
    await advance(399);
    expect(onComplete).not.toHaveBeenCalled();
    await advance(1);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("ignores the answer of a check that lost the race", async () => {
    let answerCheck!: (update: unknown) => void;
    const { calls, onComplete } = showSplash((call) =>
      call.cmd === "plugin:updater|check" ? new Promise((resolve) => (answerCheck = resolve)) : null,
    );
    await advance(3500);
    answerCheck(UPDATE);
    await advance(400);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(calls.map((c) => c.cmd)).toEqual(["plugin:updater|check"]);
    expect(status()).toBe("Workstation is up to date!");
  });

  it("shows 0 % while the length is unknown, at most 99 % until Finished, then installing", async () => {
    let finish!: () => void;
    showSplash((call) => {
      if (call.cmd === "plugin:updater|check") return UPDATE;
      if (call.cmd === "plugin:updater|download_and_install") return new Promise<null>((resolve) => (finish = () => resolve(null)));
      return new Promise(() => {});
    });
    await advance(1500);
    expect(status()).toBe("Downloading update (0%)");
    const download = (payload: unknown) => act(() => emitHostEvent("updater://download", payload));
    download({ event: "Started", data: { contentLength: 0 } });
    download({ event: "Progress", data: { chunkLength: 5000 } });
    expect(status()).toBe("Downloading update (0%)");
    download({ event: "Started", data: { contentLength: 1000 } });
    download({ event: "Progress", data: { chunkLength: 500 } });
    expect(status()).toBe("Downloading update (50%)");
    download({ event: "Progress", data: { chunkLength: 499 } });
    download({ event: "Progress", data: { chunkLength: 300 } });
    expect(status()).toBe("Downloading update (99%)");
    download({ event: "Finished" });
    expect(status()).toBe("Installing update...");
    finish();
    await advance(10_000);
    expect(status()).toBe("Installing update...");
  });

  it("shows an install failure with the host's text for 2000 ms, then completes", async () => {
    const text = "The update 1.3.0 was downloaded and verified, but installing updates is not available on this platform.";
    const { onComplete, calls } = showSplash((call) => {
      if (call.cmd === "plugin:updater|check") return UPDATE;
      if (call.cmd === "plugin:updater|download_and_install") throw text;
      return null;
    });
    await advance(1500);
    expect(status()).toBe("Update failed. Starting workstation...");
    expect(screen.getByText(text)).toBeTruthy();
    await advance(1999);
    expect(onComplete).not.toHaveBeenCalled();
    await advance(1);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(calls.map((c) => c.cmd)).not.toContain("plugin:process|restart");
  });

  it("restarts after a successful install and keeps showing 'Installing update...'", async () => {
    const { calls, onComplete } = showSplash((call) => (call.cmd === "plugin:updater|check" ? UPDATE : null));
    await advance(5000);
    expect(calls.map((c) => c.cmd)).toEqual(["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"]);
    expect(onComplete).not.toHaveBeenCalled();
  });

  it("completes at once on 'Skip Check & Launch', and nothing happens after that", async () => {
    const { onComplete } = showSplash(() => null);
    fireEvent.click(screen.getByRole("button", { name: "Skip Check & Launch" }));
    expect(onComplete).toHaveBeenCalledTimes(1);
    await advance(5000);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("completes at once outside the desktop web view", () => {
    const onComplete = vi.fn();
    render(<UpdateSplash onComplete={onComplete} />);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });
});
