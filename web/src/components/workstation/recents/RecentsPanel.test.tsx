import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { eachWorkstationHarness, type Harness } from "../../../test-support/workstation-harness";
import { useWorkspace, type WorkspaceContextValue } from "../workspace";
import { filterEntries, recentEntries, shownDate } from "./model";
import { RecentsPanel } from "./RecentsPanel";

let h: Harness;
let workspace: WorkspaceContextValue;

function Probe() {
  workspace = useWorkspace();
  return <RecentsPanel />;
}

const harness = eachWorkstationHarness();
beforeEach(() => {
  h = harness();
});

describe("the recents entries", () => {
  const documents = [
    { name: "Old.pdf", createdAt: "2026-01-01 10:00:00", currentVersionId: "v1" },
    { name: "", path: "C:\\cases\\brief.pdf", modified: "2026-03-01T10:00:00Z", documentVersionId: "v2" },
    { name: "", path: "" },
    { name: "Undated.docx", currentVersionId: "v3" },
    { name: "Final brief.docx", createdAt: "2026-02-01 10:00:00", currentVersionId: "v4", size: 2048 },
    { name: "brief.docx", createdAt: "2026-02-01 10:00:00", currentVersionId: "v5" },
    { name: "notes", createdAt: "not a date", currentVersionId: "v6" },
  ];
  const entries = recentEntries(documents);

  it("lists documents with a name or path, newest first, equal times in the documents' order, undated last", () => {
    expect(entries.map((e) => e.name)).toEqual(["brief.pdf", "Final brief.docx", "brief.docx", "Old.pdf", "Undated.docx", "notes"]);
    expect(entries[0]).toMatchObject({ extension: "pdf", documentVersionId: "v2", size: 0 });
    expect(entries.find((e) => e.name === "notes")!.extension).toBe("notes");
  });

  it.each<[string, string, string[]]>([
    ["a blank filter keeps all", "   ", ["brief.pdf", "Final brief.docx", "brief.docx", "Old.pdf", "Undated.docx", "notes"]],
    ["the filter is case-insensitive", "Brief", ["brief.pdf", "Final brief.docx", "brief.docx"]],
    ["a leading blank is kept", " brief", ["Final brief.docx"]],
  ])("%s", (_name, filter, names) => {
    expect(filterEntries(entries, filter).map((e) => e.name)).toEqual(names);
  });

  it.each<[string | null, string]>([
    [null, "Unknown"],
    ["soon", "Unknown"],
  ])("shows %s as %s", (modified, shown) => {
    expect(shownDate(modified)).toBe(shown);
  });
});

describe("the recents view", () => {
  it("shows the cards, previews the clicked one beside the list and filters by name", async () => {
    h.seed("m1", "Sharma bail");
    h.repo.documents.push(
      { id: "d1", matterId: "m1", name: "Bail order.pdf", sourcePath: "/x/a", currentVersionId: "v1", createdAt: "2026-01-01 10:00:00" },
      { id: "d2", matterId: "m1", name: "FIR.pdf", sourcePath: "/x/b", currentVersionId: "v2", createdAt: "2026-02-01 10:00:00" },
    );
    h.repo.others.get_document_preview = () => ({ text: "FIR text", sourceHash: "h" });
    await h.mount(<Probe />);
    expect(screen.getByText("No document selected")).toBeTruthy();
    const list = await screen.findByRole("list", undefined);
    await waitFor(() => expect(within(list).getAllByRole("button")).toHaveLength(2));
    const cards = within(list).getAllByRole("button");
    expect(cards.map((c) => c.querySelector(".rc-card-name")!.textContent)).toEqual(["FIR.pdf", "Bail order.pdf"]);
    expect(cards[0].textContent).toContain("0 B");
    expect(cards[0].textContent).toContain("Secure custody");
    fireEvent.click(cards[0]);
    expect(workspace.selectedFile).toMatchObject({ id: "d2", name: "FIR.pdf", documentVersionId: "v2", extension: "pdf", size: 0 });
    await screen.findByText("FIR text", undefined);
    expect(cards[0].getAttribute("aria-current")).toBe("true");
    fireEvent.change(screen.getByPlaceholderText("Search file name or folder..."), { target: { value: "zzz" } });
    expect(screen.getByText("No recent files found")).toBeTruthy();
  });
});
