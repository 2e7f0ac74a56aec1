import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../test-support/fake-host";
import { DEFAULT_OPEN_FILTERS, DEFAULT_SAVE_FILTERS, openExternalUrl, openFileDialog, saveFileDialog } from "./plugins";

let opened: unknown[][];

beforeEach(() => {
  opened = [];
  vi.spyOn(window, "open").mockImplementation((...args: unknown[]) => {
    opened.push(args);
    return null;
  });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeHost();
});

describe("openExternalUrl", () => {
  it("hands the address to the system handler inside the desktop application", async () => {
    const calls = installFakeHost();
    await expect(openExternalUrl("https://example.org/terms")).resolves.toEqual({ ok: true, data: undefined });
    expect(calls).toEqual([{ cmd: "plugin:shell|open", args: { path: "https://example.org/terms" } }]);
    expect(opened).toEqual([]);
  });

  it("does not open a refused address inside the application", async () => {
    installFakeHost(() => {
      throw "Command plugin:shell|open not allowed by ACL";
    });
    await expect(openExternalUrl("https://example.org")).resolves.toEqual({
      ok: false,
      error: "Command plugin:shell|open not allowed by ACL",
    });
    expect(opened).toEqual([]);
  });

  it("opens a new browser window outside the desktop application", async () => {
    await expect(openExternalUrl("https://example.org/help")).resolves.toEqual({ ok: true, data: undefined });
    expect(opened).toEqual([["https://example.org/help", "_blank", "noopener,noreferrer"]]);
  });

  it.each(["javascript:alert(1)", "file:///etc/passwd", "not a url", "mailto:help@example.org", "tel:5551234", "./index.html"])("refuses %j", async (url) => {
    const calls = installFakeHost();
    const result = await openExternalUrl(url);
    expect(result.ok).toBe(false);
    expect(calls).toEqual([]);
  });
});

describe("dialogs", () => {
  it.each([
    [{}, { multiple: false, directory: false, title: "Select File", filters: DEFAULT_OPEN_FILTERS }],
    [{ directory: true }, { multiple: false, directory: true, title: "Select Case Folder" }],
    [
      { multiple: true, title: "Pick", filters: [{ name: "PDF", extensions: ["pdf"] }] },
      { multiple: true, directory: false, title: "Pick", filters: [{ name: "PDF", extensions: ["pdf"] }] },
    ],
  ])("open dialog with %j sends %j", async (options, expected) => {
    const calls = installFakeHost(() => "/picked");
    await expect(openFileDialog(options)).resolves.toEqual({ ok: true, data: "/picked" });
    expect(calls).toEqual([{ cmd: "plugin:dialog|open", args: { options: expected } }]);
  });

  it("a cancelled dialog answers null; a failed one its text", async () => {
    installFakeHost(() => null);
    await expect(openFileDialog()).resolves.toEqual({ ok: true, data: null });
    await expect(saveFileDialog()).resolves.toEqual({ ok: true, data: null });
    installFakeHost(() => {
      throw "dialog failed";
    });
    await expect(openFileDialog()).resolves.toEqual({ ok: false, error: "dialog failed" });
  });

  it("save dialog: defaults inside the desktop application, refused outside it", async () => {
    await expect(saveFileDialog()).resolves.toEqual({ ok: false, error: "Save dialogs are only available in the desktop app." });
    const calls = installFakeHost(() => "/out.pdf");
    await expect(saveFileDialog({ defaultPath: "brief.pdf" })).resolves.toEqual({ ok: true, data: "/out.pdf" });
    expect(calls).toEqual([
      { cmd: "plugin:dialog|save", args: { options: { title: "Save File", defaultPath: "brief.pdf", filters: DEFAULT_SAVE_FILTERS } } },
    ]);
  });
});
