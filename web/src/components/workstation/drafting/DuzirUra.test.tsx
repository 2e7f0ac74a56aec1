import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { writeBrowserCheckpoint } from "../../../lib/drafting/checkpoint-storage";
import { createMatterController, matterStore, recordsOf, type DraftingPort, type DraftVersion } from "../../../lib/matter";
import { MatterProvider } from "../matter";
import { WorkspaceProvider } from "../workspace";
import { DuzirUra } from "./DuzirUra";

vi.mock("../auth", () => ({ useAuth: () => ({ user: null, status: "unauthenticated", localMode: true, signOut: async () => {} }) }));

const saves: { content: string; title: string; metadata: Record<string, unknown> }[] = [];
const drafting: DraftingPort = {
  saveDraft: async (_matter, draft) => {
    saves.push(draft);
    return { id: `v-${saves.length}`, title: draft.title, content: draft.content, versionNumber: saves.length, metadata: draft.metadata };
  },
};

function Harness({ initial = "" }: { initial?: string }) {
  const [content, setContent] = useState(initial);
  const [title, setTitle] = useState("Bail plea");
  return (
    <>
      <DuzirUra
        content={content}
        setContent={setContent}
        title={title}
        setTitle={setTitle}
        externalRevision={null}
        metadata={{ legalDocumentType: "bail" }}
        onMetadataChange={() => {}}
      />
      <output data-testid="held">{content}</output>
    </>
  );
}

async function mount(initial = "") {
  render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={null} drafting={drafting}>
        <Harness initial={initial} />
      </MatterProvider>
    </WorkspaceProvider>,
  );
  await waitFor(() => expect(matterStore.getState().status).toBe("ready"));
  await act(async () => {
    await createMatterController(null, { generation: matterStore.getState().generation }).createMatterNow({ id: "m-1", name: "Smith v. Jones" });
  });
  return screen.getByRole("textbox", { name: "Draft editor" });
}

function giveVersions(versions: DraftVersion[]) {
  const state = matterStore.getState();
  act(() => matterStore.setState({ records: { ...state.records, "m-1": { ...recordsOf(state, "m-1"), draftVersions: versions, loaded: true } } }));
}

function select(node: Node) {
  const range = document.createRange();
  range.selectNodeContents(node);
  const selection = window.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

beforeEach(() => {
  localStorage.clear();
  saves.length = 0;
});
afterEach(() => cleanup());

describe("the drafting view", () => {
  it("sanitises what arrives in the editor at once, and no handler in it runs", async () => {
    const editor = await mount();
    const fired = vi.fn();
    (window as unknown as { __fired: () => void }).__fired = fired;
    editor.innerHTML = '<p>a<script>window.__fired()</script></p><img src=x onerror="window.__fired()"><p onclick="window.__fired()">b</p>';
    fireEvent.input(editor);
    expect(editor.innerHTML).toBe("<p>a</p><p>b</p>");
    expect(screen.getByTestId("held").textContent).toBe("<p>a</p><p>b</p>");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fired).not.toHaveBeenCalled();
  });

  it("makes text typed into the empty editor a paragraph, which reads back as HTML after a save", async () => {
    const editor = await mount();
    editor.innerHTML = "<strong>Grounds</strong> for bail";
    fireEvent.input(editor);
    expect(screen.getByTestId("held").textContent).toBe("<p><strong>Grounds</strong> for bail</p>");
    fireEvent.keyDown(editor, { key: "s", ctrlKey: true });
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(editor.innerHTML).toBe("<p><strong>Grounds</strong> for bail</p>");
  });

  it("undoes three formatting commands in turn, and nothing past the first state", async () => {
    const editor = await mount("<p>word</p>");
    await waitFor(() => expect(editor.innerHTML).toBe("<p>word</p>"));
    const states = [editor.innerHTML];
    for (const name of ["Bold", "Italic", "Underline"]) {
      const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
      while (walker.nextNode() && walker.currentNode.textContent !== "word");
      select(walker.currentNode);
      fireEvent.mouseDown(screen.getByRole("button", { name }));
      states.push(editor.innerHTML);
    }
    expect(states[3]).toBe("<p><strong><em><u>word</u></em></strong></p>");
    for (const expected of [states[2], states[1], states[0], states[0]]) {
      fireEvent.mouseDown(screen.getByRole("button", { name: "Undo" }));
      expect(editor.innerHTML).toBe(expected);
    }
    fireEvent.mouseDown(screen.getByRole("button", { name: "Redo" }));
    expect(editor.innerHTML).toBe(states[1]);
  });

  it("saves with Ctrl+S the sanitised content, the title and the draft's metadata", async () => {
    const editor = await mount("<p>Grounds</p>");
    fireEvent.keyDown(editor, { key: "s", ctrlKey: true });
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0]).toEqual({ content: "<p>Grounds</p>", title: "Bail plea", metadata: { legalDocumentType: "bail" } });
    await waitFor(() => expect(screen.getByRole("button", { name: /^v1$/ })).toBeTruthy());
  });

  it("lists the 100 newest of 101 versions, loads one, and Escape closes the list with the focus back", async () => {
    await mount("<p>x</p>");
    giveVersions(Array.from({ length: 101 }, (_, i) => ({ id: `v-${i + 1}`, title: `Draft ${i + 1}`, content: `<p>content ${i + 1}</p>`, versionNumber: i + 1, metadata: {}, wordCount: 2 })));
    const badge = screen.getByRole("button", { name: "v101" });
    fireEvent.click(badge);
    const panel = screen.getByRole("complementary", { name: "Saved drafts" });
    expect(panel.querySelectorAll("li")).toHaveLength(100);
    expect(panel.textContent).toContain("Showing the 100 newest versions. Refine the matter history to find older drafts.");
    expect(panel.querySelector("li")!.textContent).toContain("Draft 101");
    expect(panel.textContent).not.toContain("Draft 1Active");
    fireEvent.click(screen.getByText("Draft 7"));
    expect(screen.getByTestId("held").textContent).toBe("<p>content 7</p>");
    expect(screen.getByRole("heading", { name: "Draft 7" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("complementary", { name: "Saved drafts" })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "v7" }));
  });

  it("opens the export menu by keys and prints one frame once as PDF", async () => {
    await mount("<p>Grounds</p>");
    const exportButton = screen.getByRole("button", { name: "Export" });
    fireEvent.click(exportButton);
    const item = screen.getByRole("menuitem", { name: "Export as PDF (Print Ready)" });
    expect(document.activeElement).toBe(item);
    fireEvent.keyDown(item, { key: "ArrowDown" });
    expect(document.activeElement).toBe(item);
    fireEvent.keyDown(item, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(exportButton);

    const printed = vi.fn();
    const descriptor = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, "contentWindow")!;
    Object.defineProperty(HTMLIFrameElement.prototype, "contentWindow", {
      configurable: true,
      get() {
        return Object.assign(Object.create(descriptor.get!.call(this) as Window), { focus: () => {}, print: printed });
      },
    });
    try {
      fireEvent.click(exportButton);
      fireEvent.click(screen.getByRole("menuitem", { name: "Export as PDF (Print Ready)" }));
      await new Promise((resolve) => setTimeout(resolve, 300));
      expect(document.querySelectorAll("#ombra-print-frame")).toHaveLength(1);
      expect(printed).toHaveBeenCalledTimes(1);
      expect(matterStore.getState().toast).toEqual({ message: "PDF print dialog opened", type: "success" });
    } finally {
      Object.defineProperty(HTMLIFrameElement.prototype, "contentWindow", descriptor);
      document.getElementById("ombra-print-frame")?.remove();
    }
  });

  it("offers a differing browser checkpoint and restores it", async () => {
    writeBrowserCheckpoint(localStorage, { scope: "browser::anonymous::m-1", matterId: "m-1", title: "Recovered", content: "<p>unsaved words here</p>" }, Date.now());
    await mount("<p>saved</p>");
    await screen.findByText("Unsaved local work is available");
    expect(screen.getByText(/Recovered · 3 words · saved/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Restore checkpoint" }));
    expect(screen.getByTestId("held").textContent).toBe("<p>unsaved words here</p>");
    expect(screen.getByRole("heading", { name: "Recovered" })).toBeTruthy();
    expect(screen.queryByText("Unsaved local work is available")).toBeNull();
  });
});
