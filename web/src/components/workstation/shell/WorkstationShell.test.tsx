import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { matterStore, recordsOf, type DraftingPort, type DraftVersion } from "../../../lib/matter";
import { MatterProvider } from "../matter";
import { WorkspaceProvider } from "../workspace";
import { WorkstationShell } from "./WorkstationShell";

vi.mock("../auth", () => ({ useAuth: () => ({ user: null, status: "unauthenticated", localMode: true, signOut: async () => {} }) }));

const V2 = "tessaron.ui.workstation.v2.973byo";
let width = 1400;
const listeners = new Set<() => void>();

function setWidth(next: number) {
  width = next;
  Object.defineProperty(window, "innerWidth", { value: next, configurable: true });
  for (const listener of listeners) listener();
  window.dispatchEvent(new Event("resize"));
}

beforeEach(() => {
  localStorage.clear();
  width = 1400;
  Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
  window.matchMedia = ((query: string) => {
    const max = Number(/max-width:\s*(\d+)px/.exec(query)?.[1] ?? Infinity);
    return {
      get matches() {
        return width <= max;
      },
      media: query,
      addEventListener: (_: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
    };
  }) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  listeners.clear();
});

const stored = () => JSON.parse(localStorage.getItem(V2) ?? "null")?.layout;
const store = (layout: Record<string, unknown>) => localStorage.setItem(V2, JSON.stringify({ version: 2, layout }));

function mount(drafting: DraftingPort | null = null) {
  return render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={null} drafting={drafting}>
        <WorkstationShell />
      </MatterProvider>
    </WorkspaceProvider>,
  );
}

const separator = (name: string) => screen.getByRole("separator", { name });
const flush = () => act(() => vi.advanceTimersByTimeAsync(200));

describe("shell layout", () => {
  it.each([
    [{ leftWidth: 500, rightWidth: 340 }, 1400, 360, 340],
    [{ leftWidth: 0, rightWidth: 340 }, 1400, 260, 340],
    [{ leftWidth: 260, rightWidth: 600 }, 1300, 260, 380],
  ])("applies %j at %i px as %i and %i", async (layout, atWidth, left, right) => {
    setWidth(atWidth);
    store(layout);
    mount();
    await waitFor(() => expect(separator("Resize explorer sidebar").getAttribute("aria-valuenow")).toBe(String(left)));
    expect(separator("Resize Copilot sidebar").getAttribute("aria-valuenow")).toBe(String(right));
  });

  it("narrows an open 450 px copilot to 280 px 50 ms after the window shrinks to 1,150 px", async () => {
    store({ leftWidth: 260, rightWidth: 450 });
    mount();
    await waitFor(() => expect(separator("Resize Copilot sidebar").getAttribute("aria-valuenow")).toBe("450"));
    vi.useFakeTimers();
    act(() => {
      Object.defineProperty(window, "innerWidth", { value: 1150, configurable: true });
      window.dispatchEvent(new Event("resize"));
    });
    await act(() => vi.advanceTimersByTimeAsync(40));
    expect(separator("Resize Copilot sidebar").getAttribute("aria-valuenow")).toBe("450");
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(separator("Resize Copilot sidebar").getAttribute("aria-valuenow")).toBe("280");
  });

  it("writes a burst of changes once, 150 ms after the last, and moves separators by key", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    mount();
    await flush();
    expect(stored()).toEqual({ leftWidth: 260, rightWidth: 340, leftCollapsed: false, rightCollapsed: false });
    // From here the clock moves only when the test moves it, so a loaded machine cannot pass the 150 ms early.
    vi.useRealTimers();
    vi.useFakeTimers();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const left = separator("Resize explorer sidebar");
    const right = separator("Resize Copilot sidebar");
    fireEvent.keyDown(left, { key: "ArrowRight" });
    await act(() => vi.advanceTimersByTimeAsync(100));
    fireEvent.keyDown(left, { key: "ArrowRight" });
    fireEvent.keyDown(right, { key: "ArrowRight" });
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(setItem).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(60));
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(stored()).toMatchObject({ leftWidth: 280, rightWidth: 330 });
    fireEvent.keyDown(left, { key: "End" });
    fireEvent.keyDown(right, { key: "Home" });
    expect([left.getAttribute("aria-valuenow"), right.getAttribute("aria-valuenow")]).toEqual(["360", "480"]);
    fireEvent.keyDown(left, { key: "Home" });
    fireEvent.keyDown(right, { key: "End" });
    fireEvent.keyDown(left, { key: "ArrowLeft" });
    expect([left.getAttribute("aria-valuenow"), right.getAttribute("aria-valuenow")]).toEqual(["220", "280"]);
    setItem.mockRestore();
  });

  it("opens the copilot for the view 'copilot' and keeps the current view", async () => {
    store({ leftWidth: 260, rightWidth: 340, rightCollapsed: true });
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Research notebook" }, { timeout: 10000 }));
    await screen.findByText("Compliance Checker", { selector: "h2" });
    expect(document.querySelector(".ws-root")!.getAttribute("data-copilot-open")).toBe("false");
    act(() => {
      window.dispatchEvent(new CustomEvent("ombra-set-view", { detail: "copilot" }));
    });
    expect(document.querySelector(".ws-root")!.getAttribute("data-copilot-open")).toBe("true");
    expect(screen.getByRole("main").getAttribute("aria-label")).toBe("Research");
  });

  it("gives a drawer at 850 px whose open state is not stored, and an overlay sidebar at 700 px", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    setWidth(850);
    store({ leftWidth: 260, rightWidth: 340, rightCollapsed: true });
    mount();
    const root = document.querySelector(".ws-root")!;
    expect(root.getAttribute("data-copilot-mode")).toBe("drawer");
    fireEvent.click(screen.getByRole("button", { name: "Toggle Copilot" }));
    expect(root.getAttribute("data-copilot-open")).toBe("true");
    await flush();
    expect(stored()).toMatchObject({ rightCollapsed: true });
    expect(screen.queryByRole("separator", { name: "Resize Copilot sidebar" })).toBeNull();
    // The drawer is modal: it is closed before the rest of the window is used again.
    fireEvent.click(await screen.findByRole("button", { name: "Close Copilot" }));
    expect(root.getAttribute("data-copilot-open")).toBe("false");
    act(() => setWidth(700));
    expect(root.classList.contains("ws-root--narrow")).toBe(true);
    expect(screen.queryByRole("separator", { name: "Resize explorer sidebar" })).toBeNull();
    expect(screen.getByRole("button", { name: "Close explorer sidebar" })).toBeTruthy();
    fireEvent.click(await screen.findByRole("button", { name: "Court Calendar" }));
    expect(screen.queryByRole("button", { name: "Close explorer sidebar" })).toBeNull();
  });
});

function version(id: string, versionNumber: number | undefined, content: string): DraftVersion {
  return { id, title: `Title ${id}`, content, versionNumber: versionNumber as number, metadata: { from: id } };
}

function giveVersions(versions: DraftVersion[]) {
  const state = matterStore.getState();
  const id = state.matters[0].id;
  matterStore.setState({ records: { ...state.records, [id]: { ...recordsOf(state, id), draftVersions: versions, loaded: true } } });
}

async function withMatter(drafting: DraftingPort | null) {
  mount(drafting);
  await waitFor(() => expect(matterStore.getState().status).toBe("ready"));
  await act(async () => {
    matterStore.setState({ matters: [] });
  });
  const { createMatterController } = await import("../../../lib/matter");
  await act(() => createMatterController(null, { generation: matterStore.getState().generation }).createMatterNow({ id: "m-1", name: "Smith v. Jones" }));
}

describe("draft holder", () => {
  it("loads the highest version once (the first among equals) and keeps the edits after later versions", async () => {
    await withMatter(null);
    act(() => giveVersions([version("a", 2, "<p>two</p>"), version("b", 3, "<p>three <script>x</script></p>"), version("c", 3, "<p>other</p>")]));
    fireEvent.click(await screen.findByRole("button", { name: "Drafting" }));
    await screen.findByText("Title b", { selector: "h2" }, { timeout: 15000 });
    act(() => giveVersions([version("a", 2, ""), version("b", 3, ""), version("d", 9, "<p>nine</p>")]));
    expect(screen.getByText("Title b", { selector: "h2" })).toBeTruthy();
  });

  function port(results: ("ok" | Error)[]) {
    const saves: { content: string; title: string; metadata: Record<string, unknown> }[] = [];
    const drafting: DraftingPort = {
      saveDraft: async (_matter, draft) => {
        saves.push(draft);
        const next = results.shift() ?? "ok";
        if (next instanceof Error) throw next;
        return { id: `v-${saves.length}`, title: draft.title, content: draft.content, versionNumber: saves.length, metadata: draft.metadata };
      },
    };
    return { drafting, saves };
  }

  const generated = { content: "## Facts\nA < B", title: "Bail plea", documentType: "bail", artifactId: "art-1", qualityStatus: "ok" };
  const send = (detail: unknown) =>
    act(async () => {
      window.dispatchEvent(new CustomEvent("ombra-open-generated-draft", { detail }));
      await new Promise((r) => setTimeout(r, 10));
    });

  it("drops a generated draft without an active matter", async () => {
    const { drafting, saves } = port([]);
    mount(drafting);
    await send(generated);
    expect(saves).toEqual([]);
    expect(screen.getByRole("main").getAttribute("aria-label")).toBe("Overview");
  });

  it("saves with Ctrl+S, then takes a generated draft over the saved one without a second save", async () => {
    const { drafting, saves } = port([]);
    await withMatter(drafting);
    act(() => giveVersions([version("a", 1, "<p>loaded</p>")]));
    fireEvent.click(await screen.findByRole("button", { name: "Drafting" }));
    await screen.findByText("Title a", { selector: "h2" });
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true }));
      await new Promise((r) => setTimeout(r, 10));
    });
    expect(saves.map((s) => s.content)).toEqual(["<p>loaded</p>"]);
    saves.length = 0;
    await send(generated);
    expect(saves.map((s) => s.title)).toEqual(["Bail plea"]);
    expect(saves[0]).toMatchObject({
      content: "<h2>Facts</h2><p>A &lt; B</p>",
      metadata: { from: "a", generatedBy: "ombra-agent", reviewStatus: "pending", legalDocumentType: "bail", sourceArtifactId: "art-1", qualityFindings: [] },
    });
    expect(screen.getByRole("main").getAttribute("aria-label")).toBe("Drafting");
  });
});
