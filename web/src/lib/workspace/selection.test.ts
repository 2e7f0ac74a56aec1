import { describe, expect, it, vi } from "vitest";
import { closeCaseFolder, importDocuments, selectCaseFolder } from "./selection";

const dialog = (data: string | string[] | null) => vi.fn(async () => ({ ok: true as const, data }));

describe("workspace selection notices", () => {
  it.each([
    [
      "one of three failed",
      [{ ok: true }, { ok: false, error: "Import source must be a non-symlink regular file" }, { ok: true, duplicate: true }],
      ["1 import failed: Import source must be a non-symlink regular file", "error"],
    ],
    ["two new and one held", [{ ok: true }, { ok: true }, { ok: true, duplicate: true }], ["2 imported, 1 already in secure custody", "success"]],
    ["one new", [{ ok: true }], ["Imported 1 document", "success"]],
    ["two failed", [{ ok: false, error: "first" }, { ok: false, error: "second" }], ["2 imports failed: first", "error"]],
  ])("importDocuments reports %s", async (_, results, notice) => {
    const showToast = vi.fn();
    const openFileDialog = dialog(results.map((_, i) => `/w/${i}.pdf`));
    await importDocuments({
      activeMatterId: "m",
      importDocuments: async () => results,
      isDesktopMode: true,
      openFileDialog,
      showToast,
      workspacePath: "/w",
    });
    expect(openFileDialog).toHaveBeenCalledWith({ multiple: true, title: "Import Documents" });
    expect(showToast.mock.calls).toEqual([notice]);
  });

  it("importDocuments refuses outside the desktop and without a matter", async () => {
    const showToast = vi.fn();
    const base = { importDocuments: async () => [], openFileDialog: dialog(null), showToast, workspacePath: "/w" };
    await importDocuments({ ...base, activeMatterId: "m", isDesktopMode: false });
    await importDocuments({ ...base, activeMatterId: "", isDesktopMode: true });
    expect(showToast.mock.calls).toEqual([
      ["Secure document custody requires the desktop application.", "error"],
      ["Select a workspace and matter before importing documents.", "error"],
    ]);
  });

  it("selectCaseFolder shows no success notice when the host refuses the folder", async () => {
    const showToast = vi.fn();
    const setWorkspace = vi.fn(async () => false);
    expect(await selectCaseFolder({ openFileDialog: dialog("/cases/smith"), setWorkspace, showToast })).toBe(false);
    expect(setWorkspace).toHaveBeenCalledWith("/cases/smith", { name: "smith" });
    expect(showToast).not.toHaveBeenCalled();
    setWorkspace.mockResolvedValueOnce(true);
    expect(await selectCaseFolder({ openFileDialog: dialog("/cases/smith"), setWorkspace, showToast })).toBe(true);
    expect(showToast).toHaveBeenCalledWith("Workspace folder set to: smith", "success");
  });

  it("closeCaseFolder clears the folder with an info notice, and reports a failure", async () => {
    const showToast = vi.fn();
    expect(await closeCaseFolder({ setWorkspace: async () => true, showToast })).toBe(true);
    expect(await closeCaseFolder({ setWorkspace: async () => Promise.reject(new Error("busy")), showToast })).toBe(false);
    expect(showToast.mock.calls).toEqual([
      ["Case folder closed", "info"],
      ["Error closing folder: busy", "error"],
    ]);
  });
});
