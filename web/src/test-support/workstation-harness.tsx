// Renders a workstation part inside the workspace and matter providers, over the fake repository of the fake
// host, with the workspace "/cases" open and the seeded matters loaded.
import { cleanup, render, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, expect } from "vitest";
import { MatterProvider, type MatterProviderProps } from "../components/workstation/matter";
import { WorkspaceProvider } from "../components/workstation/workspace";
import { createWorkstationServices, matterStore } from "../lib/matter";
import { createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository, type HostCall } from "./fake-host";

export const WORKSPACE = "/cases";

export interface Harness {
  repo: FakeRepository;
  calls: HostCall[];
  seed(id: string, name: string, fields?: Record<string, unknown>): void;
  mount(ui: ReactNode, props?: Partial<MatterProviderProps>): Promise<ReturnType<typeof render>>;
}

export function workstationHarness(): Harness {
  const repo = createFakeRepository();
  repo.others = {
    allow_workspace_path: (a) => a.path,
    get_default_workspace: () => WORKSPACE,
    scan_directory_paginated: (a) => ({ root: a.path, entries: [], total_files: 0, total_dirs: 0, total_size: 0, cursor: 0, next_cursor: null, has_more: false, scan_duration_ms: 1 }),
  };
  const calls = installFakeHost((call) => repo.answer(call));
  return {
    repo,
    calls,
    seed(id, name, fields = {}) {
      repo.matters.push({ id, name, clientName: "", category: "General", status: "Active", court: "", caseNumber: "", createdAt: "", updatedAt: "", ...fields });
      repo.revisions.set(`matter:${id}`, 0);
    },
    async mount(ui, props = {}) {
      const services = createWorkstationServices(WORKSPACE);
      const rendered = render(
        <WorkspaceProvider>
          <MatterProvider workstationServices={services} {...props}>
            {ui}
          </MatterProvider>
        </WorkspaceProvider>,
      );
      const count = repo.matters.length;
      await waitFor(() => expect(matterStore.getState().matters).toHaveLength(count));
      await waitFor(() => expect(matterStore.getState().status).toBe("ready"));
      return rendered;
    },
  };
}

/** A fresh harness (and empty local storage) for each test of the file; the page is cleaned up after each. */
export function eachWorkstationHarness(): () => Harness {
  let current: Harness;
  beforeEach(() => {
    localStorage.clear();
    matterStore.setState({ toast: null });
    current = workstationHarness();
  });
  afterEach(() => {
    cleanup();
    removeFakeHost();
  });
  return () => current;
}
