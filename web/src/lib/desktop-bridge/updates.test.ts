import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../test-support/fake-host";
import { checkForUpdate, installUpdateAndRelaunch } from "./updates";

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe("checkForUpdate and installUpdateAndRelaunch", () => {
  it("answer without the host outside the desktop web view", async () => {
    expect(await checkForUpdate()).toEqual({ available: false });
    expect(await installUpdateAndRelaunch()).toEqual({ ok: false, error: "Updates are only available in the desktop app." });
  });

  it("install only the update that the last check found", async () => {
    let update: unknown = null;
    const calls = installFakeHost(({ cmd }) => (cmd === "plugin:updater|check" ? update : null));
    expect(await checkForUpdate()).toEqual({ available: false });
    expect(await installUpdateAndRelaunch()).toEqual({ ok: false, error: "No active update package selected." });
    update = { version: "1.3.0", currentVersion: "1.2.9" };
    expect(await checkForUpdate()).toEqual({ available: true, version: "1.3.0", notes: "" });
    expect(await installUpdateAndRelaunch()).toEqual({ ok: true });
    expect(calls.map((c) => c.cmd)).toEqual([
      "plugin:updater|check",
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
  });

  it("answer a failed check with its text and log it", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    installFakeHost(() => {
      throw "no release published";
    });
    expect(await checkForUpdate()).toEqual({ available: false, error: "no release published" });
    expect(warn).toHaveBeenCalledWith("[Updater] Check failed:", "no release published");
  });
});
