import { act, cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost, type HostCall } from "../../../test-support/fake-host";
import { ACTIVE_PATH_KEY, PROFILES_KEY } from "../../../lib/workspace";
import { useWorkspace, WorkspaceProvider, type WorkspaceContextValue } from "./WorkspaceProvider";

let calls: HostCall[];
let refused: Set<string>;
let totalFiles: number;

function page(path: string) {
  const truncated = totalFiles > 2000;
  return {
    root: path,
    entries: [{ path: `${path}/a.pdf`, name: "a.pdf", extension: "pdf", size: 1, is_dir: false, modified: "", fingerprint: "", depth: 1 }],
    total_files: totalFiles,
    total_dirs: 0,
    total_size: 1,
    cursor: 0,
    next_cursor: truncated ? 2000 : null,
    has_more: truncated,
    scan_duration_ms: 1,
  };
}

beforeEach(() => {
  localStorage.clear();
  refused = new Set();
  totalFiles = 1;
  calls = installFakeHost(({ cmd, args }) => {
    const a = args as { path?: string };
    if (cmd === "allow_workspace_path") {
      if (refused.has(a.path!)) throw "Approved workspace must be a directory";
      return a.path;
    }
    if (cmd === "get_default_workspace") return "/home/u/Documents/Tessaron";
    if (cmd === "scan_directory_paginated") return page(a.path!);
    return null;
  });
});
afterEach(() => {
  cleanup();
  removeFakeHost();
});

function mount() {
  const seen: { current: WorkspaceContextValue } = { current: null as unknown as WorkspaceContextValue };
  function Probe() {
    seen.current = useWorkspace();
    return null;
  }
  render(
    <WorkspaceProvider>
      <Probe />
    </WorkspaceProvider>,
  );
  return seen;
}

const approvals = () => calls.filter((c) => c.cmd === "allow_workspace_path").map((c) => (c.args as { path: string }).path);

describe("WorkspaceProvider start", () => {
  it.each([
    ["a stored path of an object", "[object Object]", false],
    ["a stored path the host refuses", "/gone/folder", true],
  ])("opens the default folder for %s", async (_, stored, sent) => {
    refused.add("/gone/folder");
    localStorage.setItem(ACTIVE_PATH_KEY, stored);
    const ws = mount();
    await waitFor(() => expect(ws.current.workspacePath).toBe("/home/u/Documents/Tessaron"));
    expect(approvals().includes(stored)).toBe(sent);
    expect(localStorage.getItem(ACTIVE_PATH_KEY)).toBe("/home/u/Documents/Tessaron");
    expect(JSON.parse(localStorage.getItem(PROFILES_KEY)!)).toMatchObject([{ name: "Default Workspace", shared: false }]);
  });

  it("reopens an approved stored path without touching the profiles", async () => {
    localStorage.setItem(ACTIVE_PATH_KEY, "/cases/smith");
    const ws = mount();
    await waitFor(() => expect(ws.current.fileTree).toHaveLength(1));
    expect(ws.current.workspacePath).toBe("/cases/smith");
    expect(localStorage.getItem(PROFILES_KEY)).toBeNull();
    expect(calls.some((c) => c.cmd === "get_default_workspace")).toBe(false);
  });
});

describe("WorkspaceProvider folders", () => {
  it("shows the truncation text after opening a large folder and not after a refresh", async () => {
    totalFiles = 2500;
    const ws = mount();
    await waitFor(() => expect(ws.current.error).toBe("Workspace has more than 2500 files. Showing first batch."));
    await act(() => ws.current.refreshWorkspace());
    expect(ws.current.error).toBeNull();
  });

  it("keeps its state when the host refuses a folder, and stores a set folder with forward slashes", async () => {
    const ws = mount();
    await waitFor(() => expect(ws.current.fileTree).toHaveLength(1));
    refused.add("C:/refused");
    await act(async () => expect(await ws.current.setWorkspace("C:\\refused\\")).toBe(false));
    expect(ws.current.workspacePath).toBe("/home/u/Documents/Tessaron");
    expect(ws.current.error).toBe("Approved workspace must be a directory");
    await act(async () => expect(await ws.current.setWorkspace("C:\\cases\\jones\\", { name: "Jones" })).toBe(true));
    expect(ws.current.workspacePath).toBe("C:/cases/jones");
    expect(localStorage.getItem(ACTIVE_PATH_KEY)).toBe("C:/cases/jones");
  });

  it("keeps one profile with its first id when a folder opens twice", async () => {
    const ws = mount();
    await waitFor(() => expect(ws.current.workspacePath).not.toBeNull());
    await act(() => ws.current.setWorkspace("/cases/jones", { name: "Jones", shared: true }));
    const first = ws.current.workspaceProfiles.find((p) => p.path === "/cases/jones")!;
    const stored = JSON.parse(localStorage.getItem(PROFILES_KEY)!);
    stored.find((p: { path: string }) => p.path === "/cases/jones").id = "ws_first";
    localStorage.setItem(PROFILES_KEY, JSON.stringify(stored));
    await act(() => ws.current.setWorkspace("/cases/jones/", { name: "Jones again" }));
    const profiles = ws.current.workspaceProfiles.filter((p) => p.path === "/cases/jones");
    expect(profiles).toHaveLength(1);
    expect(profiles[0]).toMatchObject({ id: "ws_first", name: "Jones again", shared: false });
    expect(first.id).toBe("ws_L2Nhc2VzL2pvbmVz");
  });

  it("ignores a folder entry in selectFile and turns a path into an entry", async () => {
    const ws = mount();
    act(() => ws.current.selectFile({ path: "/x/dir", name: "dir", extension: "", is_dir: true }));
    expect(ws.current.selectedFile).toBeNull();
    act(() => ws.current.selectFile("/x/brief.final.pdf"));
    expect(ws.current.selectedFile).toEqual({ path: "/x/brief.final.pdf", name: "brief.final.pdf", extension: "pdf" });
  });
});
