import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readBrowserCheckpoint, writeBrowserCheckpoint } from "../../../lib/drafting/checkpoint-storage";
import { createMatterController, matterStore, recordsOf, type DraftingPort, type DraftVersion } from "../../../lib/matter";
import { MatterProvider } from "../matter";
import { WorkspaceProvider } from "../workspace";
import { DuzirUra } from "./DuzirUra";
import { NOT_CONTROLLED } from "./controlled-export";
import { CONTROLLED_SELF_APPROVAL_DISABLED } from "./ReviewPanel";
import { checkpointTime } from "./useRecoveryKeeper";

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
  const [shown, setShown] = useState(true);
  return (
    <>
      {shown && (
        <DuzirUra
          content={content}
          setContent={setContent}
          title={title}
          setTitle={setTitle}
          externalRevision={null}
          metadata={{ legalDocumentType: "bail" }}
          onMetadataChange={() => {}}
        />
      )}
      <output data-testid="held">{content}</output>
      <button type="button" onClick={() => setShown(false)}>
        Leave the view
      </button>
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

  it("puts pasted and dropped content in only sanitised: nothing of it is ever live in the page", async () => {
    const editor = await mount("<p>Dear client</p>");
    const hostile =
      '<img src="http://127.0.0.1:9/pixel.png"><p style="background:url(http://127.0.0.1:9/bg.png)">Pasted <b>words</b></p>' +
      '<svg><image href="http://127.0.0.1:9/s.png"/></svg><a href="javascript:alert(1)">link</a>';
    const added: string[] = [];
    const watcher = new MutationObserver((records) =>
      records.forEach((record) => record.addedNodes.forEach((node) => added.push(node.nodeName))),
    );
    watcher.observe(editor, { childList: true, subtree: true });
    const transfer = (data: Record<string, string>) => ({ getData: (kind: string) => data[kind] ?? "" });
    const cases: Array<[string, (data: Record<string, string>) => void, Record<string, string>, string]> = [
      ["paste of HTML", (data) => fireEvent.paste(editor, { clipboardData: transfer(data) }), { "text/html": hostile, "text/plain": "Pasted words link" },
        '<p>Dear client</p><p>Pasted <b>words</b></p><a>link</a>'],
      ["paste of text", (data) => fireEvent.paste(editor, { clipboardData: transfer(data) }), { "text/plain": "<img src=x>\nline two" },
        "<p>Dear client</p>&lt;img src=x&gt;<br>line two"],
      ["drop of HTML", (data) => fireEvent.drop(editor, { dataTransfer: transfer(data) }), { "text/html": hostile },
        '<p>Dear client</p><p>Pasted <b>words</b></p><a>link</a>'],
    ];
    for (const [name, send, data, expected] of cases) {
      act(() => void (editor.innerHTML = "<p>Dear client</p>"));
      const caret = document.createRange();
      caret.selectNodeContents(editor);
      caret.collapse(false);
      window.getSelection()!.removeAllRanges();
      window.getSelection()!.addRange(caret);
      added.length = 0;
      send(data);
      expect(editor.innerHTML, name).toBe(expected);
      expect(screen.getByTestId("held").textContent, name).toBe(expected);
      watcher.takeRecords().forEach((record) => record.addedNodes.forEach((node) => added.push(node.nodeName)));
      expect(added.filter((node) => /IMG|SVG|IMAGE/i.test(node)), name).toEqual([]);
    }
    watcher.disconnect();
  });

  it("captures typing once, after the frame that shows it, and at once before a command or when the view goes", async () => {
    const editor = await mount("<p>Grounds</p>");
    const held = () => screen.getByTestId("held").textContent;
    // As the browser types: the text goes into the paragraph, then the input event tells its kind.
    const type = (text: string) => {
      editor.firstElementChild!.append(text);
      fireEvent(editor, new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
    };
    type(" one");
    type(" two");
    expect(held()).toBe("<p>Grounds</p>");
    await waitFor(() => expect(held()).toBe("<p>Grounds one two</p>"));
    // The two keystrokes were one capture: one undo goes back past both.
    fireEvent.mouseDown(screen.getByRole("button", { name: "Undo" }));
    expect(editor.innerHTML).toBe("<p>Grounds</p>");
    fireEvent.mouseDown(screen.getByRole("button", { name: "Redo" }));
    // A command right after a keystroke sees it, as its own step in the history.
    type(" three");
    fireEvent.mouseDown(screen.getByRole("button", { name: "Undo" }));
    expect(editor.innerHTML).toBe("<p>Grounds one two</p>");
    type(" four");
    fireEvent.keyDown(editor, { key: "s", ctrlKey: true });
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0].content).toBe("<p>Grounds one two four</p>");
    type(" five");
    fireEvent.click(screen.getByRole("button", { name: "Leave the view" }));
    expect(held()).toBe("<p>Grounds one two four five</p>");
  });

  it("captures every block that changed since the last capture, whichever way it changed, and no stale one", async () => {
    const editor = await mount("<p>one</p><p>two</p><p>three</p>");
    await waitFor(() => expect(editor.children).toHaveLength(3));
    const held = () => screen.getByTestId("held").textContent;
    // The blocks as they stand now: a capture that changed the markup draws the region anew.
    const block = (index: number) => editor.children[index] as HTMLElement;
    const steps: Array<[string, () => void, string]> = [
      ["text typed into a block", () => (block(0).firstChild as Text).appendData("!"), "<p>one!</p><p>two</p><p>three</p>"],
      ["an attribute of a block", () => block(1).setAttribute("class", "ws-inserted-highlight"), '<p>one!</p><p class="ws-inserted-highlight">two</p><p>three</p>'],
      ["an element put into a block", () => block(2).append(document.createElement("b"), "x"), '<p>one!</p><p class="ws-inserted-highlight">two</p><p>three<b></b>x</p>'],
      [
        "a block changed while out of the region",
        () => {
          const first = block(0);
          first.remove();
          (first.firstChild as Text).appendData("?");
          editor.append(first);
        },
        '<p class="ws-inserted-highlight">two</p><p>three<b></b>x</p><p>one!?</p>',
      ],
      [
        "a new block",
        () => editor.prepend(Object.assign(document.createElement("h2"), { textContent: "Title" })),
        '<h2>Title</h2><p class="ws-inserted-highlight">two</p><p>three<b></b>x</p><p>one!?</p>',
      ],
    ];
    for (const [name, change, after] of steps) {
      change();
      fireEvent(editor, new InputEvent("input", { bubbles: true, inputType: "insertFromPaste" }));
      expect({ name, held: held(), shown: editor.innerHTML }).toEqual({ name, held: after, shown: after });
    }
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
    expect(saves[0]).toMatchObject({ content: "<p>Grounds</p>", title: "Bail plea" });
    expect(saves[0].metadata).toMatchObject({
      legalDocumentType: "bail",
      exportSettings: { documentType: "pleading", courtHeader: { courtName: `IN THE COURT OF ${"_".repeat(20)}`, petitioner: "" } },
    });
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
    const names = () => (document.activeElement as HTMLElement).textContent;
    fireEvent.keyDown(item, { key: "ArrowDown" });
    expect(names()).toBe("Export Word (.docx)");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(names()).toBe("Document Settings & Court Header");
    fireEvent.keyDown(document.activeElement!, { key: "Home" });
    expect(document.activeElement).toBe(item);
    fireEvent.keyDown(item, { key: "End" });
    expect(names()).toBe("Document Settings & Court Header");
    expect([...screen.getByRole("menu").querySelectorAll("[role=group]")].map((g) => g.getAttribute("aria-label"))).toEqual([
      "DOCUMENT EXPORT", "CLIENT & SHARING", null,
    ]);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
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

  it("says in the footer the time of the checkpoint that typing wrote", async () => {
    await mount("<p>Grounds</p>");
    const typed = "<p>Grounds</p><p>The petitioner was arrested on 2 March.</p>";
    const stored = () => readBrowserCheckpoint(localStorage, "browser::anonymous::m-1", Date.now());
    // Typed at once, before the keeper has read the checkpoint: the change is written all the same.
    const editor = screen.getByRole("textbox", { name: "Draft editor" });
    editor.innerHTML = typed;
    fireEvent.input(editor);
    await waitFor(() => expect(stored()?.content).toBe(typed), { timeout: 5_000 });
    const savedAt = new Date(stored()!.savedAt);
    await screen.findByText(`Local checkpoint saved at ${checkpointTime(savedAt)}`, undefined, { timeout: 5_000 });
  });

  it("counts a draft's words alike in the footer and in the Saved Drafts list", async () => {
    const content = "<p>first paragraph ends</p><p>second starts here</p><ul><li>one</li><li>two</li></ul>";
    await mount(content);
    giveVersions([{ id: "v-1", title: "Bail plea", content, versionNumber: 1, wordCount: 5, metadata: {} } as DraftVersion]);
    fireEvent.click(screen.getByRole("button", { name: "v1" }));
    const list = await screen.findByRole("complementary", { name: "Saved drafts" });
    expect(list.textContent).toContain("8 words");
    giveVersions([{ id: "v-1", title: "Bail plea", content: "<p>Granted.</p>", versionNumber: 1, wordCount: 1, metadata: {} } as DraftVersion]);
    const parts = [...screen.getByRole("complementary", { name: "Saved drafts" }).querySelectorAll("span")].map((span) => span.textContent);
    expect(parts).toContain("1 word");
    expect(screen.getByText(/^8 words ·/)).toBeTruthy();
  });

  it("says why an ordinary draft is not exported as controlled HTML, and closes the menu", async () => {
    await mount("<p>An ordinary draft.</p>");
    fireEvent.click(screen.getByRole("button", { name: /Export/ }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Export Controlled HTML" }));
    await waitFor(() => expect(matterStore.getState().toast).toEqual({ message: NOT_CONTROLLED, type: "info" }));
    expect(screen.queryByRole("menu", { name: "Export" })).toBeNull();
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

  it("checks the draft locally for its type, clears the strip on a change of type, and inserts the outline on request", async () => {
    const editor = await mount("<p>Facts only.</p>");
    const type = screen.getByRole("combobox", { name: "Document type" }) as HTMLSelectElement;
    expect([...type.options].slice(0, 3).map((o) => o.textContent)).toEqual(["General legal document", "Legal notice", "Bail / anticipatory bail application"]);
    fireEvent.change(type, { target: { value: "plaint" } });
    fireEvent.click(screen.getByRole("button", { name: "Local checks" }));
    const strip = screen.getByRole("region", { name: "Local checks" });
    expect(strip.textContent).toContain("3 items to review");
    expect(strip.textContent).toContain("Verification section was not detected.");
    expect(strip.textContent).toMatch(/\d+% structure coverage · processed locally/);
    expect(matterStore.getState().toast).toEqual({ message: "Local checks found items to review", type: "info" });

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(screen.getByRole("button", { name: "Insert structure" }));
    expect(editor.innerHTML).toBe("<p>Facts only.</p>");
    fireEvent.click(screen.getByRole("button", { name: "Insert structure" }));
    expect(confirm).toHaveBeenCalledWith("Append this legal outline to the existing draft?");
    expect(editor.innerHTML).toMatch(/^<p>Facts only.<\/p><hr><h2>1. Court heading and suit particulars<\/h2><p><br><\/p>/);
    expect(screen.queryByRole("region", { name: "Local checks" })).toBeNull();
    expect(matterStore.getState().toast).toEqual({ message: "Plaint structure inserted without generated prose", type: "success" });

    fireEvent.click(screen.getByRole("button", { name: "Local checks" }));
    fireEvent.change(type, { target: { value: "general" } });
    expect(screen.queryByRole("region", { name: "Local checks" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Insert structure" }));
    expect(confirm).toHaveBeenCalledTimes(2);
    confirm.mockRestore();
  });

  it("tells on a controlled candidate's decision that it takes an independent decision, with no local approval buttons", async () => {
    await mount("<p>Grounds.</p>");
    giveVersions([
      { id: "v-1", title: "First", content: "<p>Grounds</p>", versionNumber: 1, metadata: {}, wordCount: 1 },
      { id: "v-2", title: "Candidate", content: "<p>Proposed</p>", versionNumber: 2, metadata: { controlled: true, candidate: true }, wordCount: 1 },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Draft Review" }));
    fireEvent.click(screen.getByRole("tab", { name: "Decision" }));
    fireEvent.click(screen.getByRole("button", { name: "v2 · Candidate" }));
    const decision = screen.getByRole("tabpanel");
    await waitFor(() => expect(decision.textContent).toContain(CONTROLLED_SELF_APPROVAL_DISABLED));
    for (const name of ["Approve", "Request changes", "Reject"]) expect(screen.queryByRole("button", { name })).toBeNull();
  });

  it("opens one side panel at a time, walks the review tabs by keys, and Escape closes with the focus back", async () => {
    await mount("<p>Grounds under Section 420 IPC.</p>");
    giveVersions([{ id: "v-1", title: "First", content: "<p>Grounds</p>", versionNumber: 1, metadata: {}, wordCount: 1 }]);
    fireEvent.click(screen.getByRole("button", { name: "v1" }));
    expect(screen.getByRole("complementary", { name: "Saved drafts" })).toBeTruthy();
    const reviewButton = screen.getByRole("button", { name: "Draft Review" });
    fireEvent.click(reviewButton);
    expect(screen.queryByRole("complementary", { name: "Saved drafts" })).toBeNull();
    const panel = screen.getByRole("complementary", { name: "Draft review" });
    expect(panel.textContent).toContain("draft coverage");
    expect(panel.textContent).toContain("1 important warning to review");

    const first = screen.getByRole("tab", { name: "Readiness" });
    first.focus();
    fireEvent.keyDown(first, { key: "ArrowRight" });
    expect(document.activeElement).toBe(screen.getByRole("tab", { name: "Citations (1)" }));
    expect(screen.getByRole("tabpanel").textContent).toContain("unverified");
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    expect(screen.getByRole("tab", { name: "Decision" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tabpanel").textContent).toContain("No pending human decision for this version.");
    expect(screen.getByRole("button", { name: /^Submit pending review \(\d+ findings?\)$/ })).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" });
    expect(screen.getByRole("tabpanel").textContent).toContain("Added");
    expect(screen.getByRole("tabpanel").querySelector(".ws-drafting-diff ins")?.textContent).toBe("under Section 420 IPC. ");

    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("complementary", { name: "Draft review" })).toBeNull();
    expect(document.activeElement).toBe(reviewButton);
  });

  it("keeps the document settings in a modal dialog from the export menu, and saves them to the settings", async () => {
    await mount("<p>Grounds</p>");
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Document Settings & Court Header" }));
    const dialog = screen.getByRole("dialog", { name: "Document settings and header" });
    expect((screen.getByLabelText("Court name") as HTMLInputElement).value).toBe(`IN THE COURT OF ${"_".repeat(20)}`);
    expect((screen.getByLabelText("Respondent") as HTMLInputElement).placeholder).toBe("e.g. State of Delhi through SHO");
    fireEvent.change(screen.getByLabelText("Document format"), { target: { value: "advisory" } });
    expect(screen.queryByLabelText("Court name")).toBeNull();
    expect((screen.getByLabelText("Date of advisory") as HTMLInputElement).value).toMatch(/^\d{2} [A-Z][a-z]+ \d{4}$/);
    fireEvent.change(screen.getByLabelText("Prepared by"), { target: { value: "R. Rao & Co." } });
    fireEvent.click(screen.getByRole("button", { name: "Save Document Settings" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(dialog.isConnected).toBe(false);
    expect(matterStore.getState().appSettings.lawyerName).toBe("R. Rao & Co.");
    expect(matterStore.getState().toast).toEqual({ message: "Document settings saved", type: "success" });

    fireEvent.keyDown(screen.getByRole("textbox", { name: "Draft editor" }), { key: "s", ctrlKey: true });
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0].metadata).toMatchObject({ exportSettings: { documentType: "advisory", advisoryHeader: { preparedBy: "R. Rao & Co." } } });

    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Document Settings & Court Header" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("inserts a playbook clause of the chosen stance, and the review panel takes the playbook's place", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const editor = await mount("<p>Terms.</p>");
      fireEvent.click(screen.getByRole("button", { name: "Playbooks" }));
      fireEvent.click(screen.getByRole("radio", { name: "buyer" }));
      expect(screen.getByRole("heading", { name: "Clause Library (buyer)" })).toBeTruthy();
      fireEvent.mouseDown(screen.getByRole("button", { name: "Insert Dispute resolution" }));
      expect(editor.querySelector("span.ws-inserted-highlight")?.textContent).toMatch(/seat and venue shall be the Client's city/);
      expect(matterStore.getState().toast).toEqual({ message: "Clause inserted into draft", type: "success" });
      await act(async () => {
        vi.advanceTimersByTime(1300);
      });
      expect(editor.querySelector("span")).toBeNull();
      expect(screen.getByTestId("held").textContent).toMatch(/^<p>Terms\.Any dispute not resolved/);
      fireEvent.click(screen.getByRole("button", { name: "Draft Review" }));
      expect(screen.queryByRole("complementary", { name: "Bilateral Playbooks & Audits" })).toBeNull();
      expect(screen.getByRole("complementary", { name: "Draft review" })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
