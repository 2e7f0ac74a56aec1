import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { useState, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository } from "../../../test-support/fake-host";
import { createWorkstationServices, matterStore, TOAST_MS, type WorkstationServices } from "../../../lib/matter";
import { WorkspaceProvider } from "../workspace";
import {
  MatterProvider,
  useMatter,
  useMatterCommands,
  useMatterProjection,
  useNotifications,
  useServicePorts,
  type MatterValue,
} from "./MatterProvider";
import { useModalDialog } from "./useModalDialog";

let repo: FakeRepository;

beforeEach(() => {
  localStorage.clear();
  repo = createFakeRepository();
  repo.others = {
    allow_workspace_path: (a) => a.path,
    get_default_workspace: () => "/cases",
    scan_directory_paginated: (a) => ({
      root: a.path,
      entries: [
        { path: "/cases/Smith v Jones - Plaint.pdf", name: "Smith v Jones - Plaint.pdf", extension: "pdf", size: 1, is_dir: false, modified: "", fingerprint: "", depth: 1 },
        { path: "/cases/notes.txt", name: "notes.txt", extension: "txt", size: 1, is_dir: false, modified: "", fingerprint: "", depth: 1 },
      ],
      total_files: 2, total_dirs: 0, total_size: 2, cursor: 0, next_cursor: null, has_more: false, scan_duration_ms: 1,
    }),
  };
  installFakeHost((call) => repo.answer(call));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeFakeHost();
});

describe("hooks outside the provider", () => {
  it.each([
    ["useMatter", () => useMatter()],
    ["useMatterCommands", () => useMatterCommands()],
    ["useServicePorts", () => useServicePorts()],
    ["useNotifications", () => useNotifications()],
    ["useMatterProjection", () => useMatterProjection((s) => s.matters)],
  ] as [string, () => unknown][])("%s fails", (name, hook) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(hook)).toThrow(`${name} must be used within a <MatterProvider>`);
  });
});

function mountWith(services: WorkstationServices | null, children?: ReactNode) {
  const seen: { current: MatterValue } = { current: null as unknown as MatterValue };
  function Probe() {
    seen.current = useMatter();
    return null;
  }
  render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={services}>
        <Probe />
        {children}
      </MatterProvider>
    </WorkspaceProvider>,
  );
  return seen;
}

describe("MatterProvider", () => {
  it("creates a matter through the wizard with the name filled in and selected, then imports the ticked files", async () => {
    const services = createWorkstationServices("/cases");
    const m = mountWith(services);
    await waitFor(() => expect(m.current.loadStatus).toBe("ready"));
    await screen.findByText("notes.txt").catch(() => undefined);
    await act(() => m.current.createMatter("Smith v. Jones"));
    const dialog = await screen.findByRole("dialog", { name: "New Matter" });
    const name = screen.getByLabelText("Matter name") as HTMLInputElement;
    expect(name).toHaveProperty("value", "Smith v. Jones");
    expect(document.activeElement).toBe(name);
    expect([name.selectionStart, name.selectionEnd]).toEqual([0, "Smith v. Jones".length]);
    expect(screen.getByLabelText("Status")).toHaveProperty("value", "Active");
    fireEvent.change(screen.getByLabelText("Client"), { target: { value: "R. Smith" } });
    fireEvent.click(await screen.findByLabelText("Smith v Jones - Plaint.pdf"));
    fireEvent.click(screen.getByRole("button", { name: "Create Matter" }));
    await waitFor(() => expect(m.current.activeMatter?.files.map((f) => f.name)).toEqual(["Smith v Jones - Plaint.pdf"]));
    expect(dialog.isConnected).toBe(false);
    expect(m.current.activeMatter).toMatchObject({ name: "Smith v. Jones", client: "R. Smith", revision: 1 });
    expect(repo.commands[0].envelope).toMatchObject({ scope: { scopeType: "workspace" }, payload: { type: "matterCreate", clientName: "R. Smith" } });
  });

  it("resets the store on a workspace change and drops the old workspace's late answers", async () => {
    let releaseList!: () => void;
    const slow = createFakeRepository();
    const held = new Promise<void>((resolve) => (releaseList = resolve));
    installFakeHost(async (call) => {
      const path = (call.args as { workspacePath?: string }).workspacePath;
      if (path === "/old" && call.cmd === "execute_repository_query") await held;
      return (path === "/old" ? slow : repo).answer(call);
    });
    await slow.answer({ cmd: "execute_repository_command", args: { workspacePath: "/old", envelope: { commandId: "c", commandVersion: 1, actor: { actorType: "local-user" }, scope: { scopeType: "workspace", scopeId: slow.workspaceId }, entity: { entityType: "matter", entityId: "old-matter" }, expectedRevision: 0, payload: { type: "matterCreate", id: "old-matter", name: "Old" } } } });
    function Switcher() {
      const [services, setServices] = useState(() => createWorkstationServices("/old"));
      return (
        <WorkspaceProvider>
          <MatterProvider workstationServices={services}>
            <button onClick={() => setServices(createWorkstationServices("/new"))}>switch</button>
          </MatterProvider>
        </WorkspaceProvider>
      );
    }
    render(<Switcher />);
    fireEvent.click(screen.getByText("switch"));
    await waitFor(() => expect(matterStore.getState()).toMatchObject({ workspacePath: "/new", status: "ready" }));
    releaseList();
    await new Promise((r) => setTimeout(r, 20));
    expect(matterStore.getState().matters).toEqual([]);
  });

  it("replaces a toast with a newer one and clears it 3 s after the last", async () => {
    vi.useFakeTimers();
    const m = mountWith(null);
    act(() => m.current.showToast("first", "success"));
    act(() => vi.advanceTimersByTime(TOAST_MS - 100));
    act(() => m.current.showToast("second"));
    expect(matterStore.getState().toast).toEqual({ message: "second", type: "info" });
    act(() => vi.advanceTimersByTime(TOAST_MS - 100));
    expect(matterStore.getState().toast).not.toBeNull();
    act(() => vi.advanceTimersByTime(100));
    expect(matterStore.getState().toast).toBeNull();
  });

  it("saves a setting through settingSet and refuses an unknown key", async () => {
    const m = mountWith(createWorkstationServices("/cases"));
    await waitFor(() => expect(m.current.loadStatus).toBe("ready"));
    await expect(m.current.saveAppSetting("theme", "dark")).resolves.toEqual({ ok: true });
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("ombra_theme")).toBe("dark");
    expect(m.current.appSettings.theme).toBe("dark");
    await expect(m.current.saveAppSetting("colour", "x")).resolves.toEqual({ ok: false, error: "Unsupported local setting" });
    await expect(m.current.saveAppSetting("lawyerName", "é".repeat(5001))).resolves.toEqual({ ok: false, error: "Setting value is too large" });
    expect(repo.commands.map((c) => (c.envelope.payload as { type: string }).type)).toEqual(["settingSet"]);
  });
});

function Dialog({ label, open, onClose, children }: { label: string; open: boolean; onClose(): void; children?: ReactNode }) {
  const ref = useModalDialog<HTMLDivElement>(open, onClose);
  if (!open) return null;
  return (
    <div ref={ref} role="dialog" aria-label={label}>
      <button>{label} first</button>
      <button>{label} last</button>
      {children}
    </div>
  );
}

describe("useModalDialog", () => {
  function Page() {
    const [outer, setOuter] = useState(false);
    const [inner, setInner] = useState(false);
    return (
      <>
        <main>
          <button onClick={() => setOuter(true)}>open</button>
        </main>
        <Dialog label="Outer" open={outer} onClose={() => setOuter(false)}>
          <button onClick={() => setInner(true)}>nest</button>
          <Dialog label="Inner" open={inner} onClose={() => setInner(false)} />
        </Dialog>
      </>
    );
  }

  it("moves focus in, wraps Tab, closes the top dialog on Escape and restores marks and focus", () => {
    render(<Page />);
    const opener = screen.getByText("open");
    opener.focus();
    fireEvent.click(opener);
    const main = screen.getByRole("main", { hidden: true });
    expect(document.activeElement).toBe(screen.getByText("Outer first"));
    expect(main.getAttribute("aria-hidden")).toBe("true");
    expect(main.hasAttribute("inert")).toBe(true);
    screen.getByText("nest").focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByText("Outer first"));
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText("nest"));
    fireEvent.click(screen.getByText("nest"));
    expect(document.activeElement).toBe(screen.getByText("Inner first"));
    expect(screen.getByText("Outer first").hasAttribute("inert")).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByText("Inner first")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText("nest"));
    expect(screen.getByText("Outer first").hasAttribute("inert")).toBe(false);
    expect(main.hasAttribute("inert")).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(main.hasAttribute("inert")).toBe(false);
    expect(main.hasAttribute("aria-hidden")).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  it("does nothing on Tab in a dialog without focusable elements", () => {
    function Empty() {
      const ref = useModalDialog<HTMLDivElement>(true, () => {});
      return <div ref={ref} role="dialog" aria-label="Empty">text</div>;
    }
    render(<Empty />);
    const dialog = screen.getByRole("dialog");
    const tab = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    dialog.dispatchEvent(tab);
    expect(tab.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(dialog);
  });
});
