import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost, type FakeRepository } from "../../../test-support/fake-host";
import { mountMatterPanel } from "../../../test-support/matter-panels";
import { DeadlineTracker } from "./DeadlineTracker";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 10, 9, 0));
});
afterEach(() => {
  cleanup();
  removeFakeHost();
  vi.useRealTimers();
});

const deadline = (id: string, label: string, date: string, type = "hearing") => ({ id, matterId: "m-1", label, date, type, notified: false });
const seed = (...rows: ReturnType<typeof deadline>[]) => (repo: FakeRepository) => repo.records.deadlines.push(...rows);
const rows = () => within(screen.getByRole("list", { name: "Deadlines" })).getAllByRole("listitem");

describe("DeadlineTracker", () => {
  it("raises a notice for each deadline due within three days on every opening", async () => {
    function Reopenable() {
      const [shown, setShown] = useState(true);
      return (
        <>
          <button onClick={() => setShown((v) => !v)}>toggle panel</button>
          {shown && <DeadlineTracker />}
        </>
      );
    }
    const opened = await mountMatterPanel(
      <Reopenable />,
      seed(deadline("a", "Old", "2025-03-09"), deadline("b", "Hearing", "2025-03-10"), deadline("c", "File reply", "2025-03-13"), deadline("d", "Later", "2025-03-14")),
    );
    const notices = () => opened.calls.filter((c) => c.cmd === "plugin:notification|notify").map((c) => (c.args as { options: unknown }).options);
    await waitFor(() => expect(notices()).toHaveLength(2));
    expect(notices()).toEqual([
      { title: "Deadline Alert — Tessaron", body: "Hearing is TODAY (Recovery suit)" },
      { title: "Deadline Alert — Tessaron", body: "File reply in 3 day(s) (Recovery suit)" },
    ]);
    fireEvent.click(screen.getByText("toggle panel"));
    fireEvent.click(screen.getByText("toggle panel"));
    await waitFor(() => expect(notices()).toHaveLength(4));
    expect(notices()[3]).toEqual(notices()[1]);
  });

  it("lists by days left with labels, dates and urgency, undated ones last", async () => {
    await mountMatterPanel(<DeadlineTracker />, seed(deadline("u", "Undated", "later"), deadline("l", "Late", "2025-04-01"), deadline("p", "Past", "2025-03-09"), deadline("t", "Today", "2025-03-10")));
    expect(rows().map((r) => [r.className.split(" ").pop(), r.querySelector(".tl-days")!.textContent])).toEqual([
      ["tl-urgency--overdue", "1d ago"],
      ["tl-urgency--critical", "TODAY"],
      ["tl-urgency--ok", "22d"],
      ["tl-urgency--unscheduled", "—"],
    ]);
    expect(rows()[3].textContent).toContain("Date not set");
  });

  it("adds a deadline, toasting after the store's ok; a refused one keeps the form and shows the error", async () => {
    const { repo, toast } = await mountMatterPanel(<DeadlineTracker />);
    fireEvent.click(screen.getByRole("button", { name: "Add deadline" }));
    let form = screen.getByRole("form", { name: "Add deadline" });
    fireEvent.change(within(form).getByLabelText("DESCRIPTION"), { target: { value: "   " } });
    fireEvent.change(within(form).getByLabelText("DATE"), { target: { value: "2025-03-20" } });
    fireEvent.submit(form);
    await waitFor(() => expect(toast()).toEqual({ message: "Deadline id, label, and date are required", type: "error" }));
    form = screen.getByRole("form", { name: "Add deadline" });
    fireEvent.change(within(form).getByLabelText("DESCRIPTION"), { target: { value: "Limitation for appeal" } });
    fireEvent.change(within(form).getByLabelText("TYPE"), { target: { value: "limitation" } });
    fireEvent.submit(form);
    await waitFor(() => expect(toast()).toEqual({ message: "Deadline added", type: "success" }));
    expect(screen.queryByRole("form", { name: "Add deadline" })).toBeNull();
    expect(repo.records.deadlines).toMatchObject([{ label: "Limitation for appeal", date: "2025-03-20", type: "limitation", notified: false }]);
  });

  it("edits deadline b right after an optimistic add that moves it in the list, and keeps its type", async () => {
    const { repo, toast } = await mountMatterPanel(<DeadlineTracker />, seed(deadline("a", "A", "2025-03-12"), deadline("b", "B", "2025-03-20", "filing")), { delayMs: 15 });
    fireEvent.click(screen.getByRole("button", { name: "+ Add Deadline" }));
    const form = screen.getByRole("form", { name: "Add deadline" });
    fireEvent.change(within(form).getByLabelText("DESCRIPTION"), { target: { value: "Sooner" } });
    fireEvent.change(within(form).getByLabelText("DATE"), { target: { value: "2025-03-11" } });
    fireEvent.submit(form);
    expect(rows().map((r) => r.querySelector(".tl-event")!.textContent)).toEqual(["Sooner", "A", "B"]);
    fireEvent.click(screen.getByRole("button", { name: "Edit B" }));
    const edit = screen.getByRole("form", { name: "Edit deadline" });
    fireEvent.change(within(edit).getByLabelText("Description"), { target: { value: "B changed" } });
    fireEvent.submit(edit);
    await waitFor(() => expect(toast()).toEqual({ message: "Deadline updated", type: "success" }));
    expect(repo.records.deadlines.map((d) => [d.id, d.label, d.type])).toEqual([
      ["a", "A", "hearing"],
      ["b", "B changed", "filing"],
      [expect.stringMatching(/^dl-/), "Sooner", "hearing"],
    ]);
  });

  it("lands two quick deletes", async () => {
    const { repo, toast } = await mountMatterPanel(<DeadlineTracker />, seed(deadline("a", "A", "2025-03-12"), deadline("b", "B", "2025-03-20")), { delayMs: 15 });
    fireEvent.click(screen.getByRole("button", { name: "Delete A" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete B" }));
    await waitFor(() => expect(repo.records.deadlines).toEqual([]));
    await waitFor(() => expect(toast()).toEqual({ message: "Deadline removed", type: "success" }));
    expect(screen.getByRole("heading", { name: "No hearings or deadlines scheduled" })).toBeTruthy();
  });

  it("shows the error toast of a failed delete and puts the deadline back", async () => {
    const { toast } = await mountMatterPanel(<DeadlineTracker />, (repo) => {
      seed(deadline("a", "A", "2025-03-12"))(repo);
      repo.failNext("deadlineRemove", { code: "NOT_FOUND", entity: "deadline" });
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete A" }));
    await waitFor(() => expect(toast()).toEqual({ message: "deadline", type: "error" }));
    expect(rows()).toHaveLength(1);
  });

  it("shows the month calendar with the deadlines of each day and moves between months", async () => {
    await mountMatterPanel(<DeadlineTracker />, seed(deadline("a", "Hearing", "2025-03-14"), deadline("b", "Filing", "2025-03-14"), deadline("c", "April", "2025-04-02")));
    fireEvent.click(screen.getByRole("button", { name: "Calendar" }));
    const grid = screen.getByRole("grid", { name: "March 2025" });
    expect(within(grid).getByRole("gridcell", { name: "2025-03-14: Hearing, Filing" }).getAttribute("title")).toBe("Hearing, Filing");
    expect(within(grid).getByRole("gridcell", { name: "2025-03-10" }).className).toContain("tl-calendar-cell--today");
    expect(within(grid).getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"]);
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    expect(within(screen.getByRole("grid", { name: "April 2025" })).getByRole("gridcell", { name: "2025-04-02: April" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "List" }));
    expect(screen.queryByRole("grid")).toBeNull();
  });

  it("copies all deadlines, and refuses with none", async () => {
    const { calls, toast } = await mountMatterPanel(<DeadlineTracker />, seed(deadline("a", "Hearing", "2025-03-11")));
    fireEvent.click(screen.getByRole("button", { name: /Copy All/ }));
    expect(toast()).toEqual({ message: "Deadlines copied!", type: "success" });
    await waitFor(() => expect(calls.some((c) => c.cmd === "plugin:clipboard-manager|write_text")).toBe(true));
    expect((calls.find((c) => c.cmd === "plugin:clipboard-manager|write_text")!.args as { text: string }).text).toBe(
      "IMPORTANT DATES & DEADLINES\nMATTER: Recovery suit\n==================================================\n\n11 Mar 2025 — Hearing [1 days left]\n",
    );
    cleanup();
    const empty = await mountMatterPanel(<DeadlineTracker />);
    fireEvent.click(screen.getByRole("button", { name: /Copy All/ }));
    expect(empty.toast()).toEqual({ message: "No deadlines to copy", type: "error" });
  });
});
