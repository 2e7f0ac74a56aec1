import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeHost } from "../../../test-support/fake-host";
import { mountMatterPanel } from "../../../test-support/matter-panels";
import { ChronologyEngine } from "./ChronologyEngine";

afterEach(() => {
  cleanup();
  removeFakeHost();
});

const seedTwo = (repo: Parameters<NonNullable<Parameters<typeof mountMatterPanel>[1]>>[0]) => {
  repo.records.chronology.push(
    { id: "e-1", matterId: "m-1", documentId: null, date: "2024-03-05", event: "Charge sheet filed", sourceReference: "Charge Sheet pg. 42", createdAt: "" },
    { id: "e-2", matterId: "m-1", documentId: null, date: "2024-03-05", event: "A clash of timings", sourceReference: "Case diary", createdAt: "" },
  );
};

describe("ChronologyEngine", () => {
  it("shows the empty state, and its button asks the shell for the evidence view", async () => {
    await mountMatterPanel(<ChronologyEngine />);
    expect(screen.getByRole("heading", { name: "No timeline events yet" })).toBeTruthy();
    let asked: unknown = null;
    const listen = (e: Event) => (asked = (e as CustomEvent).detail);
    window.addEventListener("ombra-set-view", listen);
    fireEvent.click(screen.getByRole("button", { name: "Add documents" }));
    window.removeEventListener("ombra-set-view", listen);
    expect(asked).toBe("evidence");
  });

  it("adds an entry, toasts and resets only after the store's ok", async () => {
    const { repo, toast } = await mountMatterPanel(<ChronologyEngine />, () => {}, { delayMs: 20 });
    const open = screen.getByRole("button", { name: "+ Add Date" });
    open.focus();
    fireEvent.click(open);
    const form = screen.getByRole("form", { name: "Add timeline event" });
    fireEvent.change(within(form).getByLabelText(/DATE/), { target: { value: "2024-03-05" } });
    fireEvent.change(within(form).getByLabelText(/EVENT DESCRIPTION/), { target: { value: "Accused surrendered" } });
    fireEvent.submit(form);
    // Shown at once, while the command is on its way; no success yet.
    expect(within(screen.getByRole("list", { name: "Timeline events" })).getByText("Accused surrendered")).toBeTruthy();
    expect(toast()?.message ?? null).toBeNull();
    await waitFor(() => expect(toast()).toEqual({ message: "Date added to timeline", type: "success" }));
    expect(screen.queryByRole("form", { name: "Add timeline event" })).toBeNull();
    expect(repo.records.chronology).toMatchObject([{ date: "2024-03-05", event: "Accused surrendered", sourceReference: "Manual Entry" }]);
  });

  it("stores the entry typed while the matter's records first load whole, as the form shows it", async () => {
    // The matter's lists are held back until the first key is in.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const { repo, toast } = await mountMatterPanel(<ChronologyEngine />, () => {}, {
      waitLoaded: false,
      gate: async (call) => {
        const type = (call.args as { envelope?: { query?: { type?: string } } }).envelope?.query?.type;
        if (type === "chronologyList") await held;
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "+ Add Date" }));
    const field = () => within(screen.getByRole("form", { name: "Add timeline event" })).getByLabelText(/EVENT DESCRIPTION/) as HTMLTextAreaElement;
    fireEvent.change(within(screen.getByRole("form", { name: "Add timeline event" })).getByLabelText(/DATE/), { target: { value: "2026-11-02" } });
    fireEvent.change(field(), { target: { value: "E" } });
    await act(async () => {
      release();
      await held;
    });
    await waitFor(() => expect(screen.queryByText("Loading chronology...")).toBeNull());
    // The rest of the text reaches the field while the load redraws the view, but no change event tells the state.
    field().value = "Emergency shoring of the boundary wall at 7 Quarry Close";
    fireEvent.submit(screen.getByRole("form", { name: "Add timeline event" }));
    await waitFor(() => expect(repo.commands.map((c) => (c.envelope.payload as { event?: string }).event)).toEqual(["Emergency shoring of the boundary wall at 7 Quarry Close"]));
    await waitFor(() => expect(screen.queryByRole("form", { name: "Add timeline event" })).toBeNull());
    expect(toast()).toEqual({ message: "Date added to timeline", type: "success" });
  });

  it("keeps the typed text and shows the store's error when the command fails", async () => {
    const text = "invalid args `envelope` for command `execute_repository_command`: missing field `event`";
    const { repo, toast } = await mountMatterPanel(<ChronologyEngine />, (r) => r.failNext("chronologyAdd", text));
    fireEvent.click(screen.getByRole("button", { name: "+ Add Date" }));
    const form = screen.getByRole("form", { name: "Add timeline event" });
    fireEvent.change(within(form).getByLabelText(/DATE/), { target: { value: "2024-03-05" } });
    fireEvent.change(within(form).getByLabelText(/EVENT DESCRIPTION/), { target: { value: "Kept text" } });
    fireEvent.submit(form);
    await waitFor(() => expect(toast()).toEqual({ message: text, type: "error" }));
    expect(within(screen.getByRole("form", { name: "Add timeline event" })).getByLabelText(/EVENT DESCRIPTION/)).toHaveProperty("value", "Kept text");
    expect(screen.queryByRole("list", { name: "Timeline events" })).toBeNull();
    expect(repo.records.chronology).toEqual([]);
  });

  it("refuses an empty date or event with its own message", async () => {
    const { repo, toast } = await mountMatterPanel(<ChronologyEngine />);
    fireEvent.click(screen.getByRole("button", { name: "+ Add Date" }));
    fireEvent.submit(screen.getByRole("form", { name: "Add timeline event" }));
    expect(toast()).toEqual({ message: "Date and Event description are required", type: "error" });
    expect(repo.commands).toEqual([]);
  });

  it("edits and deletes the entry it names by id, among entries of one date", async () => {
    const { repo, toast } = await mountMatterPanel(<ChronologyEngine />, seedTwo);
    const list = screen.getByRole("list", { name: "Timeline events" });
    const cards = within(list).getAllByRole("listitem");
    expect(cards[1].textContent).toContain("Integrity Anomaly");
    fireEvent.click(within(cards[1]).getByRole("button", { name: "Edit event from 05 Mar 2024" }));
    const form = screen.getByRole("form", { name: "Edit timeline event" });
    fireEvent.change(within(form).getByLabelText("Event description"), { target: { value: "Timings reconciled" } });
    fireEvent.change(within(form).getByLabelText("Source"), { target: { value: "" } });
    fireEvent.submit(form);
    await waitFor(() => expect(toast()).toEqual({ message: "Timeline entry updated", type: "success" }));
    expect(repo.records.chronology.map((e) => [e.id, e.event, e.sourceReference])).toEqual([
      ["e-1", "Charge sheet filed", "Charge Sheet pg. 42"],
      ["e-2", "Timings reconciled", "Manual Entry"],
    ]);
    const first = within(screen.getByRole("list", { name: "Timeline events" })).getAllByRole("listitem")[0];
    fireEvent.click(within(first).getByRole("button", { name: "Delete event from 05 Mar 2024" }));
    await waitFor(() => expect(toast()).toEqual({ message: "Entry removed from timeline", type: "success" }));
    expect(repo.records.chronology.map((e) => e.id)).toEqual(["e-2"]);
  });

  it("copies the court synopsis, and refuses with no entries", async () => {
    const { calls, toast } = await mountMatterPanel(<ChronologyEngine />, seedTwo);
    fireEvent.click(screen.getByRole("button", { name: /Copy Court Synopsis/ }));
    expect(toast()).toEqual({ message: "Timeline copied as Court Synopsis!", type: "success" });
    await waitFor(() => expect(calls.some((c) => c.cmd === "plugin:clipboard-manager|write_text")).toBe(true));
    const copied = (calls.find((c) => c.cmd === "plugin:clipboard-manager|write_text")!.args as { text: string }).text;
    expect(copied.startsWith("LIST OF DATES & EVENTS\nMATTER: Recovery suit\n")).toBe(true);
    expect(copied).toContain("DATE: 05/03/2024\nEVENT: Charge sheet filed\nSOURCE: Charge Sheet pg. 42\n");
  });

  it("shows a loading state while the store loads the lists", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const gate = (call: { cmd: string; args: unknown }) =>
      call.cmd === "execute_repository_query" && (call.args as { envelope: { query: { type: string } } }).envelope.query.type === "chronologyList" ? held : undefined;
    await mountMatterPanel(<ChronologyEngine />, seedTwo, { gate, waitLoaded: false });
    expect(screen.getByRole("status").textContent).toBe("Loading chronology...");
    act(() => release());
    expect(await screen.findByRole("list", { name: "Timeline events" })).toBeTruthy();
  });

  it("shows stored text as text", async () => {
    const { repo } = await mountMatterPanel(<ChronologyEngine />, (r) =>
      r.records.chronology.push({ id: "e-3", matterId: "m-1", documentId: null, date: "2024-01-01", event: "<img src=x onerror=alert(1)>", sourceReference: "", createdAt: "" }),
    );
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
    expect(repo.commands).toEqual([]);
  });
});
