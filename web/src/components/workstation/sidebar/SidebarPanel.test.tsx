import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { matterStore } from "../../../lib/matter";
import { WORKSPACE, eachWorkstationHarness, type Harness } from "../../../test-support/workstation-harness";
import { useWorkspace } from "../workspace";
import {
  buildTree,
  flattenTree,
  navigate,
  parsePreferences,
  preferencesKey,
  recentMatters,
  togglePin,
  treeKey,
  type NavigationState,
} from "./model";
import { SidebarPanel } from "./SidebarPanel";

let h: Harness;
let shown: { view: string; open: boolean; selected: unknown };

const harness = eachWorkstationHarness();
beforeEach(() => {
  h = harness();
});

function Column({ view: initialView = "overview", open: initialOpen = true }: { view?: string; open?: boolean }) {
  const [view, setView] = useState(initialView);
  const [open, setOpen] = useState(initialOpen);
  const workspace = useWorkspace();
  shown = { view, open, selected: workspace.selectedFile };
  return (
    <SidebarPanel
      currentView={view}
      setCurrentView={setView}
      isOpen={open}
      setIsOpen={setOpen}
      onOpenSettings={() => {}}
      narrow={false}
      workspaceId={workspace.workspacePath ?? "browser"}
      principalId="offline"
    />
  );
}

const activity = (name: string) => within(screen.getByRole("navigation", { name: "Workspace activities" })).getByRole("button", { name });

describe("the activity bar", () => {
  const start: NavigationState = { tab: "explorer", open: true, view: "drafting" };
  it.each<[string, NavigationState, string, NavigationState]>([
    ["explorer on the open explorer closes it", start, "explorer", { tab: "explorer", open: false, view: "drafting" }],
    ["search on the open explorer shows the search tab", start, "search", { tab: "search", open: true, view: "drafting" }],
    ["explorer on a closed panel opens it", { ...start, open: false }, "explorer", { tab: "explorer", open: true, view: "drafting" }],
    ["a utility view falls back to the overview", { ...start, open: false, view: "calendar" }, "explorer", { tab: "explorer", open: true, view: "overview" }],
    ["recents is a utility view too", { ...start, view: "recents" }, "search", { tab: "search", open: true, view: "overview" }],
    ["another item closes the panel and switches", start, "calendar", { tab: "explorer", open: false, view: "calendar" }],
    ["copilot is handed to the view switch", { ...start, tab: "search" }, "copilot", { tab: "search", open: false, view: "copilot" }],
  ])("%s", (_name, state, target, expected) => {
    expect(navigate(state, target)).toEqual(expected);
  });

  it("opens the explorer from the calendar, closes on Court Calendar, and never presses Hearing", async () => {
    h.seed("m1", "Sharma bail");
    await h.mount(<Column view="calendar" open={false} />);
    const items = within(screen.getByRole("navigation", { name: "Workspace activities" })).getAllByRole("button");
    expect(items).toHaveLength(13);
    expect((activity("Hearing Mode is being rebuilt for grounded matter use") as HTMLButtonElement).disabled).toBe(true);
    expect(activity("Court Calendar").getAttribute("aria-current")).toBe("page");
    fireEvent.click(activity("Explorer (Files)"));
    expect(shown).toMatchObject({ open: true, view: "overview" });
    expect(screen.getByRole("complementary", { name: "Workspace sidebar" })).toBeTruthy();
    expect(activity("Explorer (Files)").getAttribute("aria-current")).toBe("page");
    fireEvent.click(activity("Search workspace"));
    expect(screen.getByRole("complementary", { name: "Search workspace sidebar" })).toBeTruthy();
    fireEvent.click(activity("Court Calendar"));
    expect(shown).toMatchObject({ open: false, view: "calendar" });
    act(() => void window.dispatchEvent(new CustomEvent("ombra-set-sidebar-tab", { detail: "nonsense" })));
    expect(shown).toMatchObject({ open: true, view: "overview" });
    expect(screen.getByRole("heading", { name: "Workspace" })).toBeTruthy();
  });
});

describe("pins and preferences", () => {
  const ids = (n: number) => Array.from({ length: n }, (_, i) => `m${i + 1}`);
  it.each<[string, string | null, { compact: boolean; pinnedMatterIds: string[] }]>([
    ["nothing stored", null, { compact: false, pinnedMatterIds: [] }],
    ["version 2", JSON.stringify({ version: 2, compact: true, pinnedMatterIds: ["a"] }), { compact: false, pinnedMatterIds: [] }],
    ["pins not an array", JSON.stringify({ version: 1, compact: true, pinnedMatterIds: "a" }), { compact: false, pinnedMatterIds: [] }],
    ["malformed", "{", { compact: false, pinnedMatterIds: [] }],
    [
      "161 characters, empty, numeric and repeated ids",
      JSON.stringify({ version: 1, compact: true, pinnedMatterIds: ["x".repeat(161), "", 7, "a", "x".repeat(160), "a"] }),
      { compact: true, pinnedMatterIds: ["a", "x".repeat(160)] },
    ],
    ["more than twelve", JSON.stringify({ version: 1, pinnedMatterIds: ids(14) }), { compact: false, pinnedMatterIds: ids(12) }],
  ])("%s", (_name, stored, expected) => {
    expect(parsePreferences(stored)).toEqual(expected);
  });

  it("puts a new pin first, drops the earliest beyond twelve and unpins a pinned id", () => {
    let pins: string[] = [];
    for (const id of ids(13)) pins = togglePin(pins, id);
    expect(pins).toEqual(ids(13).slice(1).reverse());
    expect(togglePin(pins, "m5")).not.toContain("m5");
  });

  it("pins from the recent list, stores the record under the scope's key and shows it pinned", async () => {
    h.seed("m1", "Sharma bail", { updatedAt: "2026-01-02" });
    h.seed("m2", "Mehta Textiles", { updatedAt: "2026-01-01" });
    await h.mount(<Column />);
    await waitFor(() => expect(screen.getByRole("button", { name: "Pin Mehta Textiles" })).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Pin Mehta Textiles" }));
    const stored = JSON.parse(localStorage.getItem(preferencesKey(WORKSPACE, "offline"))!);
    expect(stored).toEqual({ version: 1, compact: false, pinnedMatterIds: ["m2"] });
    expect(screen.getAllByRole("button", { name: "Unpin Mehta Textiles" })).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Enable compact sidebar mode" }));
    expect(screen.getByRole("button", { name: "Disable compact sidebar mode" }).getAttribute("aria-pressed")).toBe("true");
    expect(JSON.parse(localStorage.getItem(preferencesKey(WORKSPACE, "offline"))!).compact).toBe(true);
  });
});

describe("recent matters", () => {
  it("keeps the more recently updated of two names that differ in case and a trailing blank, at most eight", () => {
    const matters = [
      { id: "a", name: "Sharma Bail ", updatedAt: "2026-01-01" },
      { id: "b", name: "sharma bail", updatedAt: "2026-02-01" },
      ...Array.from({ length: 9 }, (_, i) => ({ id: `n${i}`, name: `Matter ${i}`, updatedAt: `2025-0${i + 1}-01` })),
      { id: "c", name: "No date" },
    ];
    const recent = recentMatters(matters).map((m) => m.id);
    expect(recent).toEqual(["b", "n8", "n7", "n6", "n5", "n4", "n3", "n2"]);
  });

  it("moves the focus to the first matter that starts with the typed letters", async () => {
    h.seed("m1", "Sharma bail", { updatedAt: "2026-01-03" });
    h.seed("m2", "Mehta Textiles", { updatedAt: "2026-01-02" });
    h.seed("m3", "Menon estate", { updatedAt: "2026-01-01" });
    await h.mount(<Column />);
    const first = await screen.findByRole("button", { name: "Sharma bail" });
    first.focus();
    fireEvent.keyDown(first, { key: "m" });
    expect(document.activeElement?.textContent).toBe("Mehta Textiles");
    fireEvent.keyDown(document.activeElement!, { key: "e" });
    fireEvent.keyDown(document.activeElement!, { key: "n" });
    expect(document.activeElement?.textContent).toBe("Menon estate");
  });
});

describe("recent conversations", () => {
  it("lists the active matter's conversations once per change of matters, not on every render", async () => {
    h.seed("m1", "Sharma bail", { updatedAt: "2026-01-02" });
    const asked: unknown[][] = [];
    const copilotService = {
      list: async (...args: unknown[]) => {
        asked.push(args.slice(0, 3));
        return [{ id: "c1", matterId: "m1", title: "Bail strategy", updatedAt: "2026-01-03" }];
      },
    };
    await h.mount(<Column />, { copilotService });
    await screen.findByText("Bail strategy");
    const settled = asked.length;
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(asked.length).toBe(settled);
    expect(asked[0]).toEqual(["m1", "offline", ""]);
  });
});

describe("the file tree", () => {
  const root = buildTree("C:\\cases", [
    { id: "d1", name: "Brief.PDF", currentVersionId: "v1" },
    { id: "d2", name: "notes", currentVersionId: "v2" },
  ]);
  const open = new Set([root.id]);
  const rows = flattenTree(root, open);
  const closed = flattenTree(root, new Set());

  it("builds the root and its files", () => {
    expect(root).toMatchObject({ id: "folder:C:\\cases", path: "C:/cases", name: "Documents" });
    expect(rows.map((r) => [r.node.id, r.level, r.parentId])).toEqual([
      ["folder:C:\\cases", 1, null],
      ["file:d1", 2, "folder:C:\\cases"],
      ["file:d2", 2, "folder:C:\\cases"],
    ]);
    expect(rows.slice(1).map((r) => (r.node.kind === "file" ? r.node.extension : ""))).toEqual(["pdf", "notes"]);
  });

  it.each<[string, typeof rows, number, string, ReturnType<typeof treeKey>]>([
    ["down", rows, 0, "ArrowDown", { type: "focus", index: 1 }],
    ["down at the end stays", rows, 2, "ArrowDown", { type: "focus", index: 2 }],
    ["up at the top stays", rows, 0, "ArrowUp", { type: "focus", index: 0 }],
    ["home", rows, 2, "Home", { type: "focus", index: 0 }],
    ["end", rows, 0, "End", { type: "focus", index: 2 }],
    ["right on a collapsed folder expands", closed, 0, "ArrowRight", { type: "expand", id: root.id }],
    ["right on an expanded folder goes down", rows, 0, "ArrowRight", { type: "focus", index: 1 }],
    ["right on a file does nothing", rows, 1, "ArrowRight", null],
    ["left on an expanded folder collapses", rows, 0, "ArrowLeft", { type: "collapse", id: root.id }],
    ["left on a file goes to its parent", rows, 2, "ArrowLeft", { type: "focus", index: 0 }],
    ["left on the collapsed root goes to the first row", closed, 0, "ArrowLeft", { type: "focus", index: 0 }],
    ["enter acts", rows, 1, "Enter", { type: "activate", index: 1 }],
    ["space acts", rows, 0, " ", { type: "activate", index: 0 }],
    ["other keys do nothing", rows, 0, "a", null],
  ])("%s", (_name, table, index, key, expected) => {
    const expanded = table === rows ? open : new Set<string>();
    expect(treeKey(table, index, key, expanded)).toEqual(expected);
  });

  it("opens a file by keyboard into the evidence view, selected by its version", async () => {
    h.seed("m1", "Sharma bail");
    h.repo.documents.push({ id: "d1", matterId: "m1", name: "Bail order.pdf", sourcePath: "/x/Bail order.pdf", currentVersionId: "v1" });
    await h.mount(<Column />);
    fireEvent.click(await screen.findByRole("button", { name: "Files (cases)" }));
    const tree = await screen.findByRole("tree", { name: "Workspace files" });
    const [folder, file] = within(tree).getAllByRole("treeitem");
    expect(folder.tabIndex).toBe(0);
    expect(file.textContent).toBe("Bail order");
    folder.focus();
    fireEvent.keyDown(folder, { key: "ArrowDown" });
    expect(document.activeElement).toBe(file);
    expect(file.tabIndex).toBe(0);
    fireEvent.keyDown(file, { key: "Enter" });
    expect(shown.view).toBe("evidence");
    expect(shown.selected).toMatchObject({ id: "d1", documentVersionId: "v1", extension: "pdf", size: 0, name: "Bail order.pdf" });
    expect(file.getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(folder, { key: "ArrowLeft" });
    expect(within(tree).getAllByRole("treeitem")).toHaveLength(1);
  });

  it.each([
    [{ stage: "queued" }, "Queued"],
    [{ stage: "extracting", pagesDone: 2, pageCount: 5 }, "Extracting page 2 of 5"],
    [{ stage: "extracting", pagesDone: 0, pageCount: 5 }, "Extracting page 1 of 5"],
    [{ stage: "done" }, "Done"],
    [{ stage: "needsReview" }, "Needs review"],
  ] as const)("shows a file's extraction %j as %s", async (stage, text) => {
    h.seed("m1", "Sharma bail");
    h.repo.documents.push({ id: "d1", matterId: "m1", name: "Bail order.pdf", sourcePath: "/x/Bail order.pdf", currentVersionId: "v1" });
    await h.mount(<Column />);
    fireEvent.click(await screen.findByRole("button", { name: "Files (cases)" }));
    const tree = await screen.findByRole("tree", { name: "Workspace files" });
    act(() => matterStore.setState({ extraction: { v1: stage, other: { stage: "done" } } }));
    expect(within(tree).getAllByRole("treeitem")[1].textContent).toBe(`Bail order${text}`);
  });
});

describe("the search tab", () => {
  it("takes the focus into its field when the activity bar or the tab event opens it", async () => {
    h.seed("m1", "Sharma bail");
    await h.mount(<Column />);
    const field = () => screen.getByPlaceholderText("Search file contents...");
    activity("Search workspace").focus();
    fireEvent.click(activity("Search workspace"));
    expect(document.activeElement).toBe(field());
    fireEvent.click(activity("Search workspace"));
    expect(shown.open).toBe(false);
    activity("Explorer (Files)").focus();
    act(() => void window.dispatchEvent(new CustomEvent("ombra-set-sidebar-tab", { detail: "search" })));
    expect(document.activeElement).toBe(field());
    fireEvent.click(activity("Explorer (Files)"));
    expect(document.activeElement).toBe(document.body);
  });

  it("drops an overtaken answer and shows where each hit is", async () => {
    h.seed("m1", "Sharma bail");
    h.repo.documents.push({ id: "d1", matterId: "m1", name: "Bail order.pdf", sourcePath: "/x/Bail order.pdf", currentVersionId: "v1" });
    const asked: string[] = [];
    h.repo.others.search_document_spans = async (a) => {
      const query = (a.input as { query: string }).query;
      asked.push(query);
      await new Promise((r) => setTimeout(r, query === "bail" ? 700 : 5));
      const hit = { documentId: "d1", documentVersionId: "v1", sourceHash: "sha256:x", snippet: `about ${query}` };
      return query === "bail" ? [{ ...hit, page: 1, paragraph: null }] : [{ ...hit, page: 3, paragraph: 7 }, { ...hit, page: 3, paragraph: null }];
    };
    await h.mount(<Column />);
    fireEvent.click(activity("Search workspace"));
    const input = screen.getByPlaceholderText("Search file contents...");
    expect(screen.getAllByText("Type above to search text.").length).toBeGreaterThan(0);
    fireEvent.change(input, { target: { value: "bail" } });
    expect(screen.getAllByText("Searching workspace.").length).toBeGreaterThan(0);
    await waitFor(() => expect(asked).toEqual(["bail"]));
    fireEvent.change(input, { target: { value: "bail order" } });
    await waitFor(() => expect(screen.getAllByText("2 search results available.").length).toBe(1));
    await new Promise((r) => setTimeout(r, 900));
    expect(asked).toEqual(["bail", "bail order"]);
    const results = within(screen.getByRole("region", { name: "Document search results" })).getAllByRole("button");
    expect(results.map((r) => r.textContent)).toEqual(["Bail order.pdfPage 3, para 7about bail order", "Bail order.pdfPage 3about bail order"]);
    fireEvent.click(results[0]);
    expect(shown.view).toBe("evidence");
    expect(shown.selected).toMatchObject({ id: "d1", documentVersionId: "v1", name: "Bail order.pdf", extension: "pdf", size: 0 });
  });

  it("shows no matches when the search fails", async () => {
    h.seed("m1", "Sharma bail");
    h.repo.others.search_document_spans = () => {
      throw { version: 1, code: "DOCUMENT_FOUNDATION_FAILED", details: { message: "index unreadable" } };
    };
    await h.mount(<Column />);
    fireEvent.click(activity("Search workspace"));
    fireEvent.change(screen.getByPlaceholderText("Search file contents..."), { target: { value: "writ" } });
    await waitFor(() => expect(screen.getAllByText("No matches found.").length).toBe(2));
    expect(matterStore.getState().toast).toBeNull();
  });
});
