import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeHost, type FakeRepository } from "../../../test-support/fake-host";
import { mountMatterPanel } from "../../../test-support/matter-panels";
import { LiveCitator } from "./LiveCitator";

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const citation = (id: string, fields: Record<string, unknown>) => ({
  id, matterId: "m-1", legalPropositionId: null, documentId: null, sourceSnapshotId: null, section: "S. 1", act: "BNS",
  status: "unverified", equivalent: "", changeNote: "", sourceReference: "", createdAt: "2026-01-01 00:00:00", ...fields,
});
const seed = (...rows: ReturnType<typeof citation>[]) => (repo: FakeRepository) => repo.records.citations.push(...rows);

function addCite(section: string, act?: string, source?: string) {
  if (!screen.queryByRole("form", { name: "Add citation" })) fireEvent.click(screen.getByRole("button", { name: "+ Add Cite" }));
  const form = screen.getByRole("form", { name: "Add citation" });
  fireEvent.change(within(form).getByLabelText("SECTION"), { target: { value: section } });
  if (act) fireEvent.change(within(form).getByLabelText("ACT"), { target: { value: act } });
  if (source !== undefined) fireEvent.change(within(form).getByLabelText("SOURCE DOCUMENT ID OR URL (OPTIONAL)"), { target: { value: source } });
  fireEvent.submit(form);
}

describe("LiveCitator", () => {
  it("stores IPC 420 as a suggested mapping with its note and keeps the act for the next one", async () => {
    const { repo, toast } = await mountMatterPanel(<LiveCitator />);
    expect(screen.getByText("No citations recorded. Add statutory sections manually to this matter.")).toBeTruthy();
    addCite("420", undefined, "  https://example.org/ipc?a=1&b=2  ");
    await waitFor(() => expect(toast()).toEqual({ message: "Citation added as unverified until checked against an authoritative source", type: "success" }));
    expect(screen.queryByRole("form", { name: "Add citation" })).toBeNull();
    const sent = repo.commands.map((c) => c.envelope.payload as Record<string, unknown>).find((p) => p.type === "citationAdd")!;
    expect(sent).toMatchObject({
      section: "S. 420", act: "Indian Penal Code", status: "mapping-suggested", equivalent: "S. 318(4) BNS",
      changeNote: "Cheating and dishonestly inducing delivery of property.", sourceReference: "https://example.org/ipc?a=1&b=2",
    });
    expect(sent.id).toMatch(/^cite-/);
    fireEvent.click(screen.getByRole("button", { name: "+ Add Cite" }));
    expect((screen.getByLabelText("ACT") as HTMLSelectElement).value).toBe("IPC");
    expect((screen.getByLabelText("SECTION") as HTMLInputElement).value).toBe("");
  });

  it.each([
    ["415", "IPC", { section: "S. 415", status: "mapping-suggested", equivalent: "S. 318(1) BNS", changeNote: "" }],
    ["34", "IPC", { section: "S. 34", status: "unverified", equivalent: "", changeNote: "" }],
    ["S. 436", "CrPC", { section: "S. 436", act: "Code of Criminal Procedure", equivalent: "S. 478 BNSS" }],
    ["s. 302", "IPC", { section: "S. s. 302", equivalent: "S. 103 BNS" }],
    ["302", "BNS", { section: "S. 302", act: "BNS", status: "unverified", equivalent: "" }],
  ])("sends %s under %s as stored", async (section, act, expected) => {
    const { repo } = await mountMatterPanel(<LiveCitator />);
    addCite(section, act);
    await waitFor(() => expect(repo.records.citations).toHaveLength(1));
    expect(repo.records.citations[0]).toMatchObject(expected);
  });

  it("refuses 302 after S. 302 under IPC and keeps the form; the store's refusal is the toast", async () => {
    const { toast } = await mountMatterPanel(<LiveCitator />, seed(citation("c1", { section: "S. 302", act: "Indian Penal Code" })));
    addCite("302");
    await waitFor(() => expect(toast()).toEqual({ message: "Citation already exists", type: "error" }));
    expect((screen.getByLabelText("SECTION") as HTMLInputElement).value).toBe("302");
  });

  it("opens a card from the keyboard and shows its equivalent, the caution or note, and its source as text", async () => {
    await mountMatterPanel(
      <LiveCitator />,
      seed(
        citation("c1", { section: "S. 415", act: "Indian Penal Code", status: "mapping-suggested", equivalent: "S. 318(1) BNS", sourceReference: "<a href='x'>FIR</a>" }),
        citation("c2", { section: "S. 106", act: "Indian Evidence Act", status: "verified", equivalent: "S. 106 BSA", changeNote: "Special knowledge: Identical.", documentId: "document:9" }),
      ),
    );
    const heads = screen.getAllByRole("button", { expanded: false });
    expect(heads.map((h) => h.textContent)).toEqual(["+ Add Cite", "S. 415Indian Penal CodeMapping suggested", "S. 106Indian Evidence ActSource verified"]);
    heads.shift();
    heads[0].focus();
    fireEvent.click(heads[0]);
    const first = screen.getAllByRole("listitem")[0];
    expect(within(first).getByText("S. 318(1) BNS")).toBeTruthy();
    expect(within(first).getByText(/reference-table suggestion/)).toBeTruthy();
    expect(within(first).getByText("Source attached: <a href='x'>FIR</a>")).toBeTruthy();
    expect(first.querySelector("a")).toBeNull();
    fireEvent.click(heads[1]);
    expect(heads[0].getAttribute("aria-expanded")).toBe("false");
    const second = screen.getAllByRole("listitem")[1];
    expect(second.textContent).toContain("Transition Note: Special knowledge: Identical.");
    expect(second.textContent).toContain("Source attached: document:9");
    expect(second.textContent).not.toContain("reference-table suggestion");
  });

  it("removes a citation, and shows the failure of a refused removal", async () => {
    const { repo, toast } = await mountMatterPanel(<LiveCitator />, seed(citation("c1", { section: "S. 34" }), citation("c2", { section: "S. 35" })));
    fireEvent.click(screen.getByText("S. 34"));
    fireEvent.click(screen.getByRole("button", { name: "Remove S. 34 BNS" }));
    await waitFor(() => expect(toast()).toEqual({ message: "Citation removed", type: "success" }));
    expect(repo.records.citations.map((c) => c.id)).toEqual(["c2"]);
    repo.failNext("citationRemove", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
    // The open card is the first position's, now S. 35's.
    fireEvent.click(screen.getByRole("button", { name: "Remove S. 35 BNS" }));
    await waitFor(() => expect(toast()).toEqual({ message: "The local repository operation failed", type: "error" }));
    expect(screen.getByText("S. 35")).toBeTruthy();
  });

  it("says it is loading until the matter's lists have come", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await mountMatterPanel(<LiveCitator />, () => {}, {
      waitLoaded: false,
      gate: (call) => ((call.args as { envelope?: { query?: { type?: string } } })?.envelope?.query?.type === "citationList" ? held : undefined),
    });
    expect(screen.getByRole("status").textContent).toBe("Loading citations...");
    release();
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
  });

  it("shows a failed read of the citations, not the empty text, and reads them again on Try Again", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let first = true;
    await mountMatterPanel(<LiveCitator />, seed(citation("c1", { section: "S. 34" })), {
      waitLoaded: false,
      gate: (call) => {
        if ((call.args as { envelope?: { query?: { type?: string } } })?.envelope?.query?.type !== "citationList" || !first) return undefined;
        first = false;
        return held.then(() => Promise.reject({ code: "PERSISTENCE_ERROR", message: "The local repository operation failed" }));
      },
    });
    await act(async () => release());
    expect((await screen.findByRole("alert")).textContent).toContain("Citations could not be loaded: The local repository operation failed");
    expect(screen.queryByText(/No citations recorded/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(screen.getByText("S. 34")).toBeTruthy();
  });
});
