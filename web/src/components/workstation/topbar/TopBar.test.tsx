import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { matterStore } from "../../../lib/matter";
import { installFakeHost, removeFakeHost, type HostCall } from "../../../test-support/fake-host";
import { MatterProvider } from "../matter";
import { WorkstationShell } from "../shell";
import { WorkspaceProvider } from "../workspace";
import { WindowControls } from "./WindowControls";

const auth = vi.hoisted(() => ({
  user: null as { id: string; email: string } | null,
  signOut: async () => {},
}));
vi.mock("../auth", () => ({
  useAuth: () => ({ user: auth.user, status: auth.user ? "authenticated" : "unauthenticated", localMode: !auth.user, signOut: auth.signOut }),
}));

beforeEach(() => {
  localStorage.clear();
  auth.user = null;
  auth.signOut = async () => {};
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function mount() {
  return render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={null}>
        <WorkstationShell />
      </MatterProvider>
    </WorkspaceProvider>,
  );
}

const trigger = (name: string) => screen.getByRole("menuitem", { name });
const key = (element: Element, k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(element, { key: k, ...init });
const focused = () => document.activeElement as HTMLElement;
const flushFrame = () => act(() => new Promise((r) => setTimeout(r, 20)));

describe("the application menu", () => {
  it("moves from Help to File with Arrow Right, skips the disabled Close Case Folder and gives focus back on Escape", async () => {
    mount();
    const help = trigger("Help");
    help.focus();
    key(help, "ArrowRight");
    expect(focused()).toBe(trigger("File"));
    expect(trigger("File").getAttribute("aria-expanded")).toBe("true");
    key(focused(), "ArrowDown");
    expect(focused().textContent).toContain("New Case Matter...");
    key(focused(), "ArrowDown");
    expect(focused().textContent).toContain("Open Case Folder...");
    expect(screen.getByRole("menuitem", { name: /Close Case Folder/ }).hasAttribute("disabled")).toBe(true);
    key(focused(), "ArrowDown");
    expect(focused().textContent).toContain("Import Documents & Evidence...");
    key(focused(), "End");
    expect(focused().textContent).toContain("Exit App");
    key(focused(), "ArrowDown");
    expect(focused().textContent).toContain("New Case Matter...");
    key(focused(), "ArrowLeft");
    expect(screen.getByRole("menu").id).toBe("ws-menu-help");
    expect(focused().textContent).toContain("Keyboard Shortcuts Guide");
    key(focused(), "Escape");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(focused()).toBe(trigger("Help"));
  });

  it("opens by click, follows the pointer to another trigger, and closes on a press outside", () => {
    mount();
    fireEvent.click(trigger("View"));
    expect(screen.getByRole("menu").id).toBe("ws-menu-view");
    fireEvent.mouseEnter(trigger("Edit"));
    expect(screen.getByRole("menu").id).toBe("ws-menu-edit");
    fireEvent.mouseDown(screen.getByRole("main"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes the menu and then runs the item: the View item switches the view", () => {
    mount();
    fireEvent.click(trigger("View"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Court Calendar & Deadlines" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("main").getAttribute("aria-label")).toBe("Calendar");
  });

  it("words the update check's three outcomes and the About box with the host's version", async () => {
    let check: () => unknown = () => null;
    installFakeHost(({ cmd }) => {
      if (cmd === "plugin:app|version") return "1.2.9";
      if (cmd === "plugin:updater|check") return check();
      throw `Command ${cmd} not found`;
    });
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    mount();
    const choose = async (label: string) => {
      fireEvent.click(trigger("Help"));
      fireEvent.click(screen.getByRole("menuitem", { name: label }));
      await waitFor(() => expect(alert).toHaveBeenCalled());
      const text = alert.mock.calls[0][0];
      alert.mockClear();
      return text;
    };
    expect(await choose("Check for Updates...")).toBe(
      "You are running the latest version of Tessaron Workstation (v1.2.9). All modules are up to date.",
    );
    check = () => ({ version: "1.3.0", currentVersion: "1.2.9", body: "Faster search" });
    expect(await choose("Check for Updates...")).toBe("Tessaron Workstation 1.3.0 is available (this is v1.2.9).\n\nFaster search");
    check = () => {
      throw "error sending request";
    };
    expect(await choose("Check for Updates...")).toBe("Could not check for updates: error sending request");
    expect(await choose("About Tessaron Workstation")).toBe(
      "Tessaron Workstation\nLocal-first legal intelligence workstation\nVersion 1.2.9\nPowered by Google Gemini 3.1 Flash.",
    );
  });

  it("ends the process with exit code 0 from Exit App", async () => {
    const calls = installFakeHost(() => null);
    mount();
    fireEvent.click(trigger("File"));
    fireEvent.click(screen.getByRole("menuitem", { name: /Exit App/ }));
    await waitFor(() => expect(calls.some((c) => c.cmd === "plugin:process|exit")).toBe(true));
    expect(calls.find((c) => c.cmd === "plugin:process|exit")!.args).toEqual({ code: 0 });
  });
});

describe("the shell's keys", () => {
  const dialog = () => screen.queryByRole("dialog", { name: "Keyboard Shortcuts" });

  it.each([
    ["? on the page", () => document.body, { key: "?" }, true],
    ["? typed into a text field", () => screen.getByRole("textbox", { name: "probe" }), { key: "?" }, false],
    ["Ctrl+/ in a text field", () => screen.getByRole("textbox", { name: "probe" }), { key: "/", ctrlKey: true }, false],
    ["Ctrl+/ during a composition", () => document.body, { key: "/", ctrlKey: true, isComposing: true }, false],
    ["Ctrl+/ on a button", () => screen.getByRole("button", { name: "Toggle Copilot" }), { key: "/", ctrlKey: true }, true],
  ] as [string, () => Element, KeyboardEventInit, boolean][])("%s", (_name, target, init, shown) => {
    mount();
    const probe = document.createElement("input");
    probe.setAttribute("aria-label", "probe");
    document.body.append(probe);
    const element = target();
    if (element instanceof HTMLElement) element.focus();
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => {
      element.dispatchEvent(event);
    });
    expect(Boolean(dialog())).toBe(shown);
    expect(event.defaultPrevented).toBe(shown);
    probe.remove();
  });

  it("shows the Keyboard Shortcuts dialog, which Escape and its close button close", () => {
    mount();
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "/", ctrlKey: true }));
    });
    expect(dialog()!.textContent).toContain("Ctrl+1 / Ctrl+B: Toggle Explorer");
    fireEvent.click(screen.getByRole("button", { name: "Close keyboard shortcuts" }));
    expect(dialog()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Keyboard shortcuts and accessibility guide" }));
    expect(dialog()).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(dialog()).toBeNull();
  });

  it("leaves the copilot open after Ctrl+Shift+C twice; the top bar toggle closes it", () => {
    mount();
    const root = document.querySelector(".ws-root")!;
    const toggle = screen.getByRole("button", { name: "Toggle Copilot" });
    fireEvent.click(toggle);
    expect(root.getAttribute("data-copilot-open")).toBe("false");
    const press = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "C", ctrlKey: true, shiftKey: true })));
    press();
    press();
    expect(root.getAttribute("data-copilot-open")).toBe("true");
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(toggle);
    expect(root.getAttribute("data-copilot-open")).toBe("false");
  });
});

describe("the top bar", () => {
  it("shows the offline guest: O, the guest texts, Saved and no Sync", async () => {
    mount();
    const button = screen.getByRole("button", { name: "Profile Offline Workspace (Guest)" });
    expect(button.textContent).toBe("O");
    expect(button.getAttribute("title")).toBe("Offline Workspace (Guest)");
    expect(screen.getByText("Saved")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Sync workspace files" })).toBeNull();
    key(button, "ArrowDown");
    await flushFrame();
    const menu = screen.getByRole("menu", { name: "User profile" });
    expect(menu.textContent).toContain("Offline WorkspaceLocal Guest ModeCloud sync disconnected");
    expect(focused().textContent).toBe("Settings Control Center");
    key(focused(), "ArrowDown");
    expect(focused().textContent).toBe("Exit to Sign In Screen");
    key(focused(), "ArrowDown");
    expect(focused().textContent).toBe("Settings Control Center");
    key(focused(), "Escape");
    expect(screen.queryByRole("menu", { name: "User profile" })).toBeNull();
    expect(focused()).toBe(button);
  });

  it("shows the signed-in user and keeps them signed in with a toast when signing out fails", async () => {
    auth.user = { id: "u1", email: "asha@firm.in" };
    auth.signOut = () => Promise.reject(new Error("The stored session could not be cleared"));
    mount();
    const button = await screen.findByRole("button", { name: "Profile asha@firm.in" });
    expect(button.textContent).toBe("A");
    fireEvent.click(button);
    const menu = screen.getByRole("menu", { name: "User profile" });
    expect(menu.textContent).toContain("asha@firm.inLegal Practitioner");
    fireEvent.click(screen.getByRole("menuitem", { name: "Sign Out Profile" }));
    await waitFor(() => expect(matterStore.getState().toast).toEqual({ message: "The stored session could not be cleared", type: "error" }));
  });

  it("names the theme it switches to and switches it", async () => {
    mount();
    fireEvent.click(screen.getByRole("button", { name: "Switch to dark theme" }));
    await waitFor(() => expect(document.documentElement.getAttribute("data-theme")).toBe("dark"));
    expect(screen.getByRole("button", { name: "Switch to light theme" })).toBeTruthy();
  });

  it("opens the palette from the search trigger", async () => {
    mount();
    fireEvent.click(screen.getByRole("button", { name: "Search files, matters, or commands" }));
    expect(await screen.findByRole("combobox")).toBeTruthy();
  });
});

describe("the window controls", () => {
  it.each([
    [false, ["plugin:window|is_maximized", "plugin:window|maximize"]],
    [true, ["plugin:window|is_maximized", "plugin:window|unmaximize"]],
  ])("ask whether the window is maximized (%s) before toggling", async (maximized, expected) => {
    const calls: HostCall[] = installFakeHost(({ cmd }) => (cmd === "plugin:window|is_maximized" ? maximized : null));
    render(<WindowControls />);
    fireEvent.click(screen.getByRole("button", { name: "Toggle maximize application window" }));
    await waitFor(() => expect(calls.map((c) => c.cmd)).toEqual(expected));
    fireEvent.click(screen.getByRole("button", { name: "Minimize application window" }));
    fireEvent.click(screen.getByRole("button", { name: "Close application window" }));
    await waitFor(() => expect(calls.slice(2).map((c) => c.cmd)).toEqual(["plugin:window|minimize", "plugin:window|close"]));
    expect(calls[0].args).toEqual({ label: "main" });
  });

  it("do nothing outside the desktop and show nothing for a failure", async () => {
    render(<WindowControls />);
    fireEvent.click(screen.getByRole("button", { name: "Close application window" }));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    installFakeHost(() => {
      throw "window not found";
    });
    fireEvent.click(screen.getByRole("button", { name: "Minimize application window" }));
    await waitFor(() => expect(warn).toHaveBeenCalled());
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
