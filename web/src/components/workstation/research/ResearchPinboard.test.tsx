import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeHost, type HostCall } from "../../../test-support/fake-host";
import { mountMatterPanel } from "../../../test-support/matter-panels";
import { ResearchPinboard } from "./ResearchPinboard";

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const note = (id: string, content: string, source: string) => ({ id, matterId: "m-1", content, citationsJson: [], source, createdAt: "2026-01-01 00:00:00" });
const noteField = () => screen.getByLabelText("Research note") as HTMLTextAreaElement;
const isNoteAdd = (call: HostCall) => (call.args as { envelope?: { payload?: { type?: string } } })?.envelope?.payload?.type === "researchNoteAdd";

describe("ResearchPinboard", () => {
  it("ignores a blank note, and clears a note only after the store has stored it", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { repo, toast } = await mountMatterPanel(<ResearchPinboard />, () => {}, { gate: (call) => (isNoteAdd(call) ? held : undefined) });
    expect(screen.getByText("No research notes yet.")).toBeTruthy();
    expect((screen.getByRole("button", { name: /Copy Memo/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(noteField(), { target: { value: "   " } });
    fireEvent.submit(screen.getByRole("form", { name: "Add research note" }));
    fireEvent.change(noteField(), { target: { value: "  Bail is the rule, jail the exception.  " } });
    fireEvent.change(screen.getByLabelText("Source"), { target: { value: "  " } });
    fireEvent.submit(screen.getByRole("form", { name: "Add research note" }));
    await waitFor(() => expect(repo.commands.length).toBe(0));
    expect(noteField().value).toBe("  Bail is the rule, jail the exception.  ");
    expect(toast()?.message).not.toBe("Research note added");
    release();
    await waitFor(() => expect(toast()).toEqual({ message: "Research note added", type: "success" }));
    expect(noteField().value).toBe("");
    expect((screen.getByLabelText("Source") as HTMLInputElement).value).toBe("Manual Note");
    expect(repo.commands.map((c) => c.envelope.payload)).toEqual([
      { type: "researchNoteAdd", id: expect.stringMatching(/^note-/), matterId: "m-1", content: "Bail is the rule, jail the exception.", citations: [], source: "Manual Note" },
    ]);
    expect(screen.getByText("Bail is the rule, jail the exception.")).toBeTruthy();
  });

  it("keeps the note when the store refuses it", async () => {
    const { toast } = await mountMatterPanel(<ResearchPinboard />, (repo) => repo.failNext("researchNoteAdd", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" }));
    fireEvent.change(noteField(), { target: { value: "Keep me" } });
    fireEvent.click(screen.getByRole("button", { name: "Add Note" }));
    await waitFor(() => expect(toast()).toEqual({ message: "The local repository operation failed", type: "error" }));
    expect(noteField().value).toBe("Keep me");
  });

  it("copies the memo and removes a note; sources are text", async () => {
    const { repo, calls, toast } = await mountMatterPanel(<ResearchPinboard />, (r) => r.records.researchNotes.push(note("n1", "First", "<img src=x onerror=alert(1)>"), note("n2", "Second", "SCC 2024")));
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Copy Memo/ }));
    expect(toast()).toEqual({ message: "Research memo copied", type: "success" });
    await waitFor(() => expect(calls.some((c) => c.cmd === "plugin:clipboard-manager|write_text")).toBe(true));
    expect(calls.find((c) => c.cmd === "plugin:clipboard-manager|write_text")!.args).toEqual({
      text: "RESEARCH MEMO\nMATTER: Recovery suit\n\n1. [<img src=x onerror=alert(1)>]\nFirst\n\n2. [SCC 2024]\nSecond",
    });
    fireEvent.click(screen.getByRole("button", { name: "Remove note: First" }));
    await waitFor(() => expect(repo.records.researchNotes.map((n) => n.id)).toEqual(["n2"]));
    await waitFor(() => expect(screen.queryByText("First")).toBeNull());
  });

  it("shows a failed read of the notes, not the empty text, and reads them again on Try Again", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let first = true;
    await mountMatterPanel(<ResearchPinboard />, (r) => r.records.researchNotes.push(note("n1", "First", "SCC 2024")), {
      waitLoaded: false,
      gate: (call) => {
        if ((call.args as { envelope?: { query?: { type?: string } } })?.envelope?.query?.type !== "researchNoteList" || !first) return undefined;
        first = false;
        return held.then(() => Promise.reject({ code: "PERSISTENCE_ERROR", message: "The local repository operation failed" }));
      },
    });
    await act(async () => release());
    expect((await screen.findByRole("alert")).textContent).toContain("Research notes could not be loaded: The local repository operation failed");
    expect(screen.queryByText("No research notes yet.")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(screen.getByText("First")).toBeTruthy();
  });
});
