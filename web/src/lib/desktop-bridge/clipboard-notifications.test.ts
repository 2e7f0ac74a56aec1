import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../test-support/fake-host";
import { copyToClipboard } from "./clipboard";
import { sendNotification } from "./notifications";

const shown: unknown[][] = [];

function stubBrowserNotifications(permission: NotificationPermission, asked: NotificationPermission = permission) {
  class FakeNotification {
    static permission = permission;
    static requestPermission = vi.fn(async () => asked);
    constructor(...args: unknown[]) {
      shown.push(args);
    }
  }
  vi.stubGlobal("Notification", FakeNotification);
}

afterEach(() => {
  shown.length = 0;
  vi.unstubAllGlobals();
  removeFakeHost();
});

describe("copyToClipboard", () => {
  it("writes through the clipboard plug-in in the desktop application", async () => {
    const calls = installFakeHost();
    await expect(copyToClipboard("citation")).resolves.toEqual({ ok: true, data: undefined });
    expect(calls).toEqual([{ cmd: "plugin:clipboard-manager|write_text", args: { text: "citation" } }]);
  });

  it("answers a failure as a text, never an exception", async () => {
    installFakeHost(() => {
      throw "clipboard busy";
    });
    await expect(copyToClipboard("x")).resolves.toEqual({ ok: false, error: "clipboard busy" });
    removeFakeHost();
    vi.stubGlobal("navigator", { clipboard: { writeText: async () => Promise.reject(new Error("denied")) } });
    await expect(copyToClipboard("x")).resolves.toEqual({ ok: false, error: "denied" });
  });
});

describe("sendNotification", () => {
  it.each<[NotificationPermission, NotificationPermission, boolean]>([
    ["granted", "granted", true],
    ["default", "granted", true],
    ["default", "denied", false],
    ["denied", "denied", false],
  ])("in a browser with permission %s (asked: %s) shows it: %s", async (permission, asked, expected) => {
    stubBrowserNotifications(permission, asked);
    const result = await sendNotification("Saved", "Draft saved");
    expect(result).toEqual(expected ? { ok: true, data: undefined } : { ok: false, error: "Notifications not supported" });
    expect(shown).toEqual(expected ? [["Saved", { body: "Draft saved" }]] : []);
  });

  it("uses the plug-in in the desktop application and the browser only as a granted fallback", async () => {
    const calls = installFakeHost();
    await expect(sendNotification("T", "B")).resolves.toEqual({ ok: true, data: undefined });
    expect(calls).toEqual([{ cmd: "plugin:notification|notify", args: { options: { title: "T", body: "B" } } }]);

    installFakeHost(() => {
      throw "notifier missing";
    });
    stubBrowserNotifications("default");
    await expect(sendNotification("T", "B")).resolves.toEqual({ ok: false, error: "notifier missing" });
    stubBrowserNotifications("granted");
    await expect(sendNotification("T", "B")).resolves.toEqual({ ok: true, data: undefined });
    expect(shown).toEqual([["T", { body: "B" }]]);
  });
});
