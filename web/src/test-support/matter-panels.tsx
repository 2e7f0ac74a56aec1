// Mounts a matter panel inside the workspace and matter providers over the fake host, with one matter "m-1"
// ("Recovery suit") whose records the test seeds into the fake repository first.
import { render, waitFor } from "@testing-library/react";
import { expect } from "vitest";
import type { ReactNode } from "react";
import { WorkspaceProvider } from "../components/workstation/workspace";
import { MatterProvider } from "../components/workstation/matter";
import { createWorkstationServices, matterStore, recordsOf } from "../lib/matter";
import { createFakeRepository, installFakeHost, type FakeRepository, type HostCall } from "./fake-host";

export interface MountedPanel {
  repo: FakeRepository;
  calls: HostCall[];
  /** The text of the store's toast, or null. */
  toast(): { message: string; type: string } | null;
}

export async function mountMatterPanel(ui: ReactNode, seed: (repo: FakeRepository) => void = () => {}, options: { delayMs?: number; gate?: (call: HostCall) => Promise<void> | void; waitLoaded?: boolean } = {}): Promise<MountedPanel> {
  const repo = createFakeRepository({ delayMs: options.delayMs ?? 1 });
  repo.matters.push({ id: "m-1", name: "Recovery suit", clientName: "A. Rao", category: "Civil", status: "Active", clientId: null, court: "", caseNumber: "", outcome: "None", opposingCounsel: "", judgeNotes: "", createdAt: "2026-01-01 00:00:00", updatedAt: "2026-01-01 00:00:00" });
  repo.revisions.set("matter:m-1", 0);
  repo.others = {
    allow_workspace_path: (a) => a.path,
    get_default_workspace: () => "/cases",
    scan_directory_paginated: (a) => ({ root: a.path, entries: [], total_files: 0, total_dirs: 0, total_size: 0, cursor: 0, next_cursor: null, has_more: false, scan_duration_ms: 1 }),
    "plugin:notification|notify": () => null,
    "plugin:clipboard-manager|write_text": () => null,
  };
  seed(repo);
  const calls = installFakeHost(async (call) => {
    await options.gate?.(call);
    return repo.answer(call);
  });
  render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={createWorkstationServices("/cases")}>{ui}</MatterProvider>
    </WorkspaceProvider>,
  );
  if (options.waitLoaded ?? true) await waitFor(() => expect(recordsOf(matterStore.getState(), "m-1").loaded).toBe(true));
  else await waitFor(() => expect(matterStore.getState().activeMatterId).toBe("m-1"));
  return { repo, calls, toast: () => matterStore.getState().toast };
}
