import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createWorkstationServices } from "../../../lib/matter";
import { createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository, type HostCall } from "../../../test-support/fake-host";
import { MatterProvider, useMatter } from "../matter";
import { WorkspaceProvider } from "../workspace";
import { RecordsLoadFailure } from "./RecordsLoadFailure";

const KEY_GONE = "RECOVERY_REQUIRED: The workspace is encrypted but its OS-protected key is unavailable";
const refusal = (message: string) => ({ version: 1, code: "NATIVE_COMMAND_FAILED", details: { message } });

let repo: FakeRepository;
let calls: HostCall[];
let keyInKeyring: boolean;

beforeEach(() => {
  keyInKeyring = false;
  repo = createFakeRepository();
  repo.matters.push({ id: "m-1", name: "Sharma bail", clientName: "", category: "General", status: "Active", court: "", caseNumber: "", createdAt: "", updatedAt: "" } as never);
  repo.others = {
    allow_workspace_path: (a) => a.path,
    get_default_workspace: () => "/cases",
    scan_directory_paginated: (a) => ({ root: a.path, entries: [], total_files: 0, total_dirs: 0, total_size: 0, cursor: 0, next_cursor: null, has_more: false, scan_duration_ms: 1 }),
    "plugin:dialog|open": () => "/keys/sharma.tessaron-recovery",
    import_workspace_recovery_key: (a) => {
      if (a.passphrase !== "the right passphrase") throw refusal("Recovery key could not be decrypted: wrong passphrase or damaged file");
      keyInKeyring = true;
      return null;
    },
  };
  // Without the key every read of the workspace fails as the host says it.
  calls = installFakeHost((call) => {
    if (!keyInKeyring && call.cmd === "initialize_database") throw refusal(KEY_GONE);
    return repo.answer(call);
  });
});
afterEach(() => {
  cleanup();
  removeFakeHost();
});

function Centre() {
  const matter = useMatter();
  if (matter.loadStatus === "failed") return <RecordsLoadFailure reason={matter.loadError} onRetry={matter.reload} onOpenFolder={null} />;
  return <p>Matters: {matter.matters.map((m) => m.name).join(", ")}</p>;
}

function mount() {
  render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={createWorkstationServices("/cases")}>
        <Centre />
      </MatterProvider>
    </WorkspaceProvider>,
  );
}

describe("the failed load of a workspace whose key is gone", () => {
  it("says it in words and leads to the recovery-key restore, after which the records load", async () => {
    mount();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).not.toMatch(/RECOVERY_REQUIRED|[A-Z]+_[A-Z_]+/);
    expect(alert.textContent).toContain("The workspace is encrypted but its OS-protected key is unavailable. Restore it with the recovery-key file");
    const restore = screen.getByRole("button", { name: "Restore Workspace Key" }) as HTMLButtonElement;
    expect(restore.disabled).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Choose Recovery-Key File..." }));
    await screen.findByText("sharma.tessaron-recovery");
    const passphrase = screen.getByLabelText("Recovery-key passphrase");
    fireEvent.change(passphrase, { target: { value: "a wrong one" } });
    fireEvent.click(restore);
    expect((await screen.findByText(/wrong passphrase or damaged file/)).textContent).not.toContain("NATIVE_COMMAND_FAILED");

    fireEvent.change(passphrase, { target: { value: "the right passphrase" } });
    fireEvent.click(restore);
    await screen.findByText("Matters: Sharma bail");
    const imported = calls.filter((c) => c.cmd === "import_workspace_recovery_key").map((c) => c.args);
    expect(imported.at(-1)).toEqual({ workspacePath: "/cases", recoveryPath: "/keys/sharma.tessaron-recovery", passphrase: "the right passphrase" });
  });

  it("offers no key restore for another failure", async () => {
    repo.others.import_workspace_recovery_key = () => null;
    removeFakeHost();
    installFakeHost((call) => {
      if (call.cmd === "initialize_database") throw refusal("Database is locked by another process");
      return repo.answer(call);
    });
    mount();
    expect((await screen.findByRole("alert")).textContent).toContain("Database is locked by another process");
    expect(screen.queryByRole("button", { name: "Restore Workspace Key" })).toBeNull();
  });
});
