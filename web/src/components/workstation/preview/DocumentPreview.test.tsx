import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { matterStore } from "../../../lib/matter";
import { WORKSPACE, eachWorkstationHarness, type Harness } from "../../../test-support/workstation-harness";
import { useWorkspace, type WorkspaceContextValue } from "../workspace";
import { DocumentPreview } from "./DocumentPreview";
import { custodyPathOf, findPassage, hitStretch } from "./model";

let h: Harness;
let workspace: WorkspaceContextValue;
const HASH = "ab".repeat(32);

function Probe() {
  workspace = useWorkspace();
  return <DocumentPreview />;
}

const harness = eachWorkstationHarness();
beforeEach(() => {
  h = harness();
});

const select = (file: Record<string, unknown>) => act(() => workspace.selectFile({ path: "", name: "x", extension: "", ...file } as never));
const marked = () => document.querySelector("mark")?.textContent ?? null;

describe("the marked passage", () => {
  const stretch = (text: string, passage: string) => {
    const at = findPassage(text, passage);
    return at && text.slice(at[0], at[1]);
  };
  it.each<[string, string, string, string | null]>([
    ["the first of two occurrences", "bail granted. bail granted again", "bail granted", "bail granted"],
    ["a capitalised passage", "The Bail was granted", "bail WAS", "Bail was"],
    ["İ before the passage keeps the stretch in place", "İstanbul order: Bail granted", "bail granted", "Bail granted"],
    ["İ inside the passage", "Case of İzmir Traders", "i̇zmir", "İzmir"],
    ["a passage that no longer occurs", "nothing here", "bail", null],
    ["a blank passage", "some text", "   ", null],
    ["surrounding blanks are trimmed", "order of the court", "  the court ", "the court"],
  ])("%s", (_name, text, passage, expected) => {
    expect(stretch(text, passage)).toBe(expected);
  });

  // "[Page 1]\nbail one\n\nbail two\n\n[Page 2]\nthe bail order": spans at 9-17, 19-27 and 38-52.
  const TEXT = "[Page 1]\nbail one\n\nbail two\n\n[Page 2]\nthe bail order";
  const ANCHORS = [
    { page: 1, paragraph: 1, start: 9, end: 17 },
    { page: 1, paragraph: 2, start: 19, end: 27 },
    { page: 2, paragraph: null, start: 38, end: 52 },
  ];
  it.each<[string, string, number | null, number | null, [number, number] | null]>([
    ["the hit's paragraph, not the first occurrence", "bail", 1, 2, [19, 23]],
    ["the hit's page", "bail", 2, null, [42, 46]],
    ["a word of the query when the words stand apart", "order bail", 2, null, [47, 52]],
    ["nothing when the hit's span lacks every word", "granted", 2, null, null],
    ["the first occurrence when the hit names no span of the text", "bail", 9, null, [9, 13]],
    ["the first occurrence without a hit", "bail", null, null, [9, 13]],
  ])("marks %s", (_name, passage, page, paragraph, expected) => {
    expect(hitStretch(TEXT, passage, ANCHORS, page, paragraph)).toEqual(expected);
  });

  it("puts the custody copy under the matter's hashed folder", async () => {
    // SHA-256 of "m1" begins ca0df2c95aa144c1 (sha256sum).
    expect(await custodyPathOf("/cases/", "m1", `sha256:${HASH}`, "PDF")).toBe(`/cases/.tessaron/documents/ca0df2c95aa144c1/ab/${HASH}.pdf`);
  });
});

describe("the document preview", () => {
  let previews: Record<string, { text: string; sourceHash: string } | (() => Promise<unknown>)>;
  beforeEach(() => {
    previews = {};
    h.repo.others.get_document_preview = (a) => {
      const answer = previews[(a.input as { documentVersionId: string }).documentVersionId];
      if (!answer) throw { version: 1, code: "NOT_FOUND", details: {} };
      return typeof answer === "function" ? answer() : answer;
    };
  });

  it("shows the empty state, then a file's details, its text with the passage marked, and copies nothing without text", async () => {
    h.seed("m1", "Sharma bail");
    previews.v1 = { text: "The BAIL was granted. Bail again.", sourceHash: HASH };
    previews.v2 = { text: "", sourceHash: HASH };
    await h.mount(<Probe />);
    expect(screen.getByText("No file selected")).toBeTruthy();
    await select({ name: "Order.pdf", extension: "pdf", documentVersionId: "v1", size: 2048, searchPassage: "bail" });
    await waitFor(() => expect(marked()).toBe("BAIL"));
    expect(screen.getByText("PDF").className).toBe("dp-badge dp-badge-document");
    expect(screen.getByText("2.0 KB")).toBeTruthy();
    expect(screen.getByTitle(HASH).textContent?.trim()).toBe(`${HASH.slice(0, 12)}...`);
    expect(screen.getByRole("button", { name: /Copy/ })).toBeTruthy();
    expect(screen.queryByRole("combobox", { name: "Move to matter" })).toBeNull();
    await select({ name: "Scan.tiff", extension: "tiff", documentVersionId: "v2" });
    await waitFor(() => expect(screen.getByText("No deterministic text preview is available.")).toBeTruthy());
    expect(screen.queryByRole("button", { name: /Copy/ })).toBeNull();
    expect(screen.getByText("0 B")).toBeTruthy();
    await select({ name: "", path: "/x/brief.docx", extension: "" });
    expect(screen.getByRole("heading", { name: "brief.docx" })).toBeTruthy();
    expect(screen.getByText("FILE")).toBeTruthy();
    expect(document.querySelector(".dp-content")!.textContent).toBe("");
  });

  it("drops a preview that arrives after the selection changed", async () => {
    h.seed("m1", "Sharma bail");
    let release!: () => void;
    previews.slow = () => new Promise((resolve) => (release = () => resolve({ text: "old text", sourceHash: HASH })));
    previews.fast = { text: "new text", sourceHash: HASH };
    await h.mount(<Probe />);
    await select({ name: "Old.pdf", documentVersionId: "slow" });
    await waitFor(() => expect(release).toBeTypeOf("function"));
    await select({ name: "New.pdf", documentVersionId: "fast" });
    await waitFor(() => expect(screen.getByText("new text")).toBeTruthy());
    await act(async () => release());
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByText("old text")).toBeNull();
    expect(screen.getByText("new text")).toBeTruthy();
  });

  describe("moving to another matter", () => {
    beforeEach(() => {
      h.seed("m1", "Sharma bail");
      h.seed("m2", "Mehta Textiles");
      h.seed("m3", "");
      h.repo.documents.push({ id: "d1", matterId: "m1", name: "Order.pdf", sourcePath: "/outside/Order.pdf", currentVersionId: "v1" });
      previews.v1 = { text: "order text", sourceHash: `sha256:${HASH}` };
      h.repo.others.tombstone_document_version = () => 1;
    });

    async function openOrder() {
      await h.mount(<Probe />);
      await act(() => matterStore.setState({ activeMatterId: "m1" }));
      await select({ name: "Order.pdf", extension: "pdf", documentVersionId: "v1" });
      await waitFor(() => expect(screen.getByText("order text")).toBeTruthy());
      return screen.getByRole("combobox", { name: "Move to matter" }) as HTMLSelectElement;
    }
    const sent = (cmd: string) => h.calls.filter((c) => c.cmd === cmd).map((c) => (c.args as { input: Record<string, unknown> }).input);

    it("lists the other matters, imports the custody copy into the chosen one, then tombstones the version here", async () => {
      const list = await openOrder();
      expect(Array.from(list.options).map((o) => o.textContent)).toEqual(["Move to Matter...", "Mehta Textiles", "Untitled"]);
      fireEvent.change(list, { target: { value: "m2" } });
      await waitFor(() => expect(matterStore.getState().toast?.message).toBe("Document moved to selected matter"));
      const expected = await custodyPathOf(WORKSPACE, "m1", HASH, "pdf");
      expect(sent("import_document")).toMatchObject([{ matterId: "m2", sourcePath: expected }]);
      expect(sent("tombstone_document_version")).toMatchObject([{ documentVersionId: "v1" }]);
      const order = h.calls.map((c) => c.cmd).filter((c) => c === "import_document" || c === "tombstone_document_version");
      expect(order).toEqual(["import_document", "tombstone_document_version"]);
      expect(workspace.selectedFile).toBeNull();
    });

    it("sends no tombstone when the import fails, and says the document is in both matters when the tombstone fails", async () => {
      const list = await openOrder();
      h.repo.failNext("import_document", { version: 1, code: "DOCUMENT_FOUNDATION_FAILED", details: { message: "custody copy unreadable" } });
      fireEvent.change(list, { target: { value: "m2" } });
      await waitFor(() => expect(matterStore.getState().toast).toMatchObject({ message: "custody copy unreadable", type: "error" }));
      expect(sent("tombstone_document_version")).toEqual([]);
      expect(workspace.selectedFile).not.toBeNull();
      await waitFor(() => expect(list.disabled).toBe(false));

      h.repo.failNext("tombstone_document_version", { version: 1, code: "NOT_FOUND", details: {} });
      fireEvent.change(list, { target: { value: "m3" } });
      await waitFor(() => expect(matterStore.getState().toast?.message).toMatch(/^The document is now in both matters/));
      expect(sent("import_document")).toHaveLength(2);
    });
  });
});
