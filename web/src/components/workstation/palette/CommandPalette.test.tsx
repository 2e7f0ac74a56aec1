import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createWorkstationServices, matterStore } from "../../../lib/matter";
import { readRecents, RECENTS_KEY } from "../../../lib/search";
import { createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository } from "../../../test-support/fake-host";
import { MatterProvider } from "../matter";
import { WorkspaceProvider } from "../workspace";
import { CommandPalette } from "./CommandPalette";

let repo: FakeRepository;
let hits: Record<string, unknown[]>;
let views: string[];
const onView = (event: Event) => views.push(String((event as CustomEvent).detail));

function seed(id: string, name: string, clientName = "") {
  repo.matters.push({ id, name, clientName, category: "Criminal", status: "Active", court: "", caseNumber: "", createdAt: "", updatedAt: "" });
  repo.revisions.set(`matter:${id}`, 0);
}

beforeEach(() => {
  localStorage.clear();
  views = [];
  hits = {};
  repo = createFakeRepository();
  repo.others = {
    allow_workspace_path: (a) => a.path,
    get_default_workspace: () => "/cases",
    scan_directory_paginated: (a) => ({ root: a.path, entries: [], total_files: 0, total_dirs: 0, total_size: 0, cursor: 0, next_cursor: null, has_more: false, scan_duration_ms: 1 }),
    search_document_spans: (a) => hits[(a.input as { matterId: string }).matterId] ?? [],
  };
  seed("m1", "Sharma bail matter", "Rohit Sharma");
  seed("m2", "Mehta Textiles", "Mehta");
  installFakeHost((call) => repo.answer(call));
  window.addEventListener("ombra-set-view", onView);
});
afterEach(() => {
  cleanup();
  removeFakeHost();
  window.removeEventListener("ombra-set-view", onView);
  vi.useRealTimers();
});

async function mount() {
  const services = createWorkstationServices("/cases");
  render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={services}>
        <button>before</button>
        <CommandPalette />
      </MatterProvider>
    </WorkspaceProvider>,
  );
  await waitFor(() => expect(matterStore.getState().matters).toHaveLength(2));
}

const ctrlK = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, cancelable: true })));
const input = () => screen.getByRole("combobox");
const options = () => screen.queryAllByRole("option").map((o) => o.id.replace("global-search-option-", ""));
const activeOption = () => input().getAttribute("aria-activedescendant");
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const press = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(input(), { key, ...init });
async function results() {
  await waitFor(() => expect(screen.queryByText("Searching accessible matters...")).toBeNull());
  return options();
}

describe("the command palette", () => {
  it("opens and closes with Ctrl+K, starts with the recents and the first twelve commands, and gives focus back", async () => {
    localStorage.setItem(RECENTS_KEY, JSON.stringify(["writ"]));
    await mount();
    const before = screen.getByRole("button", { name: "before" });
    before.focus();
    await ctrlK();
    expect(screen.getByRole("dialog", { name: "Search and commands" })).toBeTruthy();
    expect(document.activeElement).toBe(input());
    expect(options()).toEqual([
      "recent-writ",
      "command-new-matter",
      ...["overview", "evidence", "drafting", "research", "copilot", "intelligence", "calendar", "clients", "graph"].map((v) => `command-${v}`),
      "template-criminal-bail",
      "template-commercial-contract",
    ]);
    expect(screen.getByRole("group", { name: "Recent searches, 1 results" })).toBeTruthy();
    expect(activeOption()).toBe("global-search-option-recent-writ");
    await ctrlK();
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(before));
  });

  it("moves by item and by group, wrapping round: Page Up on the first entry goes to the last of the last group", async () => {
    localStorage.setItem(RECENTS_KEY, JSON.stringify(["writ", "bail"]));
    await mount();
    await act(() => void window.dispatchEvent(new CustomEvent("ombra-open-global-search")));
    press("PageUp");
    expect(activeOption()).toBe("global-search-option-template-commercial-contract");
    press("PageDown");
    expect(activeOption()).toBe("global-search-option-recent-writ");
    press("PageDown");
    expect(activeOption()).toBe("global-search-option-command-new-matter");
    press("ArrowLeft", { ctrlKey: true });
    expect(activeOption()).toBe("global-search-option-recent-bail");
    press("ArrowUp");
    expect(activeOption()).toBe("global-search-option-recent-writ");
    press("ArrowUp");
    expect(activeOption()).toBe("global-search-option-template-commercial-contract");
    press("Home");
    press("End");
    expect(activeOption()).toBe("global-search-option-template-commercial-contract");
    press("Enter");
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Search and commands" })).toBeNull());
  });

  it("keeps five of eight document hits, names the option ids from the entry ids, and shows matters first", async () => {
    hits.m1 = Array.from({ length: 8 }, (_, i) => ({ documentId: `d${i}`, documentVersionId: `v${i}`, page: 3, paragraph: null, sourceHash: "", snippet: `bail passage ${i}` }));
    await mount();
    await ctrlK();
    type("bail");
    expect(screen.getByText("Searching accessible matters...")).toBeTruthy();
    expect(await results()).toEqual(["template-criminal-bail", "matter-m1", ...[0, 1, 2, 3, 4].map((i) => `document-d${i}-3`)]);
    expect(screen.getByRole("group", { name: "Documents, 5 results" })).toBeTruthy();
    expect(document.getElementById("global-search-option-document-d1-3")!.textContent).toContain("bail passage 1");
  });

  it("shows the empty answer's text", async () => {
    await mount();
    await ctrlK();
    type("zzz");
    await results();
    expect(screen.getByText("No results for “zzz”. Try a title, passage, authority, or command.")).toBeTruthy();
  });

  it("switches to a matter it found, remembers the query, and offers it at once when it opens again", async () => {
    await mount();
    await ctrlK();
    type("mehta");
    expect(await results()).toEqual(["matter-m2"]);
    press("Enter");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(matterStore.getState().activeMatterId).toBe("m2");
    expect(readRecents()).toEqual(["mehta"]);
    await ctrlK();
    expect(options()[0]).toBe("recent-mehta");
    fireEvent.click(document.getElementById("global-search-option-recent-mehta")!);
    expect(input()).toHaveProperty("value", "mehta");
    expect(await results()).toEqual(["matter-m2"]);
  });

  it("leaves the palette open for a result of a matter deleted since the search", async () => {
    hits.m2 = [{ documentId: "d9", documentVersionId: "v9", page: 1, paragraph: null, sourceHash: "", snippet: "textiles invoice" }];
    await mount();
    await ctrlK();
    type("textiles");
    expect(await results()).toEqual(["matter-m2", "document-d9-1"]);
    press("ArrowDown");
    act(() => {
      matterStore.setState({ matters: matterStore.getState().matters.filter((m) => m.id !== "m2") });
      press("Enter");
    });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(readRecents()).toEqual(["textiles"]);
    expect(views).toEqual([]);
  });

  it("creates a matter from the writ template and stores writ as the newest search", async () => {
    await mount();
    await ctrlK();
    type("writ");
    expect(await results()).toEqual(["template-writ-petition"]);
    press("Enter");
    const wizard = await screen.findByRole("dialog", { name: "New Matter" });
    expect(wizard.querySelector("input")!.value).toBe("Writ Petition (Art. 226)");
    fireEvent.click(screen.getByRole("button", { name: "Create Matter" }));
    await waitFor(() => expect(repo.matters.some((m) => m.name === "Writ Petition (Art. 226)")).toBe(true));
    expect(readRecents()).toEqual(["writ"]);
  });

  it("opens a document at its page and passage in the evidence view", async () => {
    hits.m1 = [{ documentId: "d1", documentVersionId: "v1", page: 4, paragraph: null, sourceHash: "", snippet: "the bail bond" }];
    await mount();
    await ctrlK();
    type("bond");
    expect(await results()).toEqual(["document-d1-4"]);
    press("Enter");
    await waitFor(() => expect(views).toEqual(["evidence"]));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("moves Tab between the input and the results and closes on Escape and on a backdrop press", async () => {
    await mount();
    await ctrlK();
    press("Tab");
    expect(document.activeElement).toBe(screen.getByLabelText("Scrollable search results"));
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(input());
    press("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    await ctrlK();
    fireEvent.mouseDown(document.querySelector(".ws-palette-backdrop")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
