// The copilot pane over a fake copilot service: exclusive create and send, answers of an earlier matter
// dropped, the transcript window, the fallback check, the working card's title, the draft bar, the error
// texts, the fill-prompt event, the new-chat key and the history's search field left alone while an answer
// streams.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CopilotConversation } from "../../../lib/copilot";
import { CopilotWorkspace } from "./CopilotWorkspace";
import { InspectorViewModelProvider } from "./inspector";
import { looksLikeCourtPleading, paneErrorText, transcriptItems } from "./pane-text";

const matter = vi.hoisted(() => ({ value: null as unknown }));
vi.mock("../matter", async (original) => ({ ...(await original<typeof import("../matter")>()), useMatter: () => matter.value }));

function conversation(id: string, fields: Partial<CopilotConversation> = {}): CopilotConversation {
  return {
    id,
    matterId: "m1",
    title: `Chat ${id}`,
    updatedAt: "2026-12-16T08:00:00.000Z",
    turns: [],
    status: "ready",
    canCancel: false,
    progressPresentation: [],
    ...fields,
  } as unknown as CopilotConversation;
}
const turns = (count: number) => Array.from({ length: count }, (_, i) => ({ id: `t${i}`, role: i % 2 ? "copilot" : "user", content: `Message ${i}` }));

function service(list: CopilotConversation[] = []) {
  return {
    list: vi.fn(async () => list),
    start: vi.fn(async () => conversation("new")),
    submit: vi.fn(async (_m: string, _p: string, id: string, text: string) => conversation(id, { turns: [{ id: "u", role: "user", content: text }] as never })),
    cancel: vi.fn(async (_m: string, _p: string, id: string) => conversation(id)),
    advance: vi.fn(async (_m: string, _p: string, id: string) => conversation(id, { status: "completed" })),
    deleteConversation: vi.fn(async () => {}),
    deleteAllHistory: vi.fn(async () => {}),
  };
}

function show(copilot: unknown, matterId = "m1") {
  matter.value = { copilot, activeMatter: { id: matterId, name: "Land dispute" }, copilotDiagnostic: { principalId: "u1" } };
  const ui = () => (
    <InspectorViewModelProvider>
      <CopilotWorkspace drawer={false} request={{ conversationId: null, sequence: 0 }} panelRef={{ current: null }} onClose={() => {}} />
    </InspectorViewModelProvider>
  );
  const view = render(ui());
  const rerenderFor = (id: string) => {
    matter.value = { copilot, activeMatter: { id, name: "Other" }, copilotDiagnostic: { principalId: "u1" } };
    view.rerender(ui());
  };
  return { ...view, rerenderFor };
}
const composer = () => screen.getByLabelText("Message Copilot") as HTMLTextAreaElement;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the copilot pane", () => {
  it("new chat on an empty ready conversation only focuses the composer", async () => {
    const fake = service([conversation("c1")]);
    show(fake);
    await waitFor(() => expect(fake.list).toHaveBeenCalled());
    // the list's answer is applied (c1 active) before the click, however slowly the machine runs
    await act(async () => {
      await fake.list.mock.results[0].value;
    });
    fireEvent.click(screen.getByRole("button", { name: "Start new chat" }));
    await waitFor(() => expect(document.activeElement).toBe(composer()));
    expect(fake.start).not.toHaveBeenCalled();
  });

  it("holds one exclusive token: a second send while the first runs does nothing and keeps the text", async () => {
    const fake = service([conversation("c1", { turns: turns(2) as never })]);
    let release: (value: CopilotConversation) => void = () => {};
    fake.submit.mockImplementationOnce(() => new Promise((resolve) => (release = resolve)));
    show(fake);
    await screen.findByText("Message 1");
    fireEvent.change(composer(), { target: { value: "first" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    await waitFor(() => expect(composer().disabled).toBe(true));
    expect(fake.submit).toHaveBeenCalledTimes(1);
    await act(async () => release(conversation("c1", { turns: turns(3) as never })));
    await waitFor(() => expect(composer().value).toBe(""));
    fireEvent.change(composer(), { target: { value: "second\nline" } });
    fireEvent.keyDown(composer(), { key: "Enter", shiftKey: true });
    expect(fake.submit).toHaveBeenCalledTimes(1);
    expect(composer().value).toBe("second\nline");
  });

  it("drops a list answer of the matter the user has left", async () => {
    const fake = service();
    let answerFirst: (value: CopilotConversation[]) => void = () => {};
    fake.list.mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve)));
    fake.list.mockImplementationOnce(async () => [conversation("c2", { matterId: "m2", turns: [{ id: "x", role: "user", content: "Second matter" }] as never })]);
    const view = show(fake);
    view.rerenderFor("m2");
    await screen.findByText("Second matter");
    await act(async () => answerFirst([conversation("c1", { turns: [{ id: "y", role: "user", content: "First matter" }] as never })]));
    expect(screen.queryByText("First matter")).toBeNull();
  });

  it("shows the newest 160 of 400 items and loads 160, then 80, older ones", async () => {
    show(service([conversation("c1", { turns: turns(400) as never })]));
    await screen.findByText("Message 399");
    expect(screen.getByText("240 older items available.")).toBeTruthy();
    expect(screen.queryByText("Message 239")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Load 160 older items" }));
    await screen.findByText("Message 80");
    expect(screen.getByText("80 older items available.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Load 80 older items" }));
    await screen.findByText("Message 0");
  });

  it("without subscribe, checks a running answer by one advance 1,400 ms later; the card's title changes at 8,000 ms", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const running = conversation("c1", { status: "cloud_running", turns: [{ id: "u", role: "user", content: "Q" }, { id: "a", role: "copilot", content: "" }] as never });
    const fake = service([running]);
    fake.advance.mockImplementation(async () => running);
    show(fake);
    await act(async () => {});
    expect(screen.getByLabelText("Copilot is working")).toBeTruthy();
    expect(screen.getByText("Working on your answer")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1_399));
    expect(fake.advance).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(fake.advance).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(8_000 - 1_400));
    expect(screen.getByText("Deep analysis in progress...")).toBeTruthy();
    expect(fake.advance).toHaveBeenCalledTimes(1);
  });

  it("draws a fast stream's newest snapshot, and the last one when the stream ends", async () => {
    const question = { id: "u", role: "user", content: "Q" };
    const at = (text: string, status: "cloud_running" | "completed") => conversation("c1", { status, canCancel: status !== "completed", turns: [question, { id: "a", role: "copilot", content: text }] as never });
    const fake = {
      ...service([at("", "cloud_running")]),
      subscribe: vi.fn(async function* () {
        // Many snapshots within one frame, the last of them the settled answer.
        for (let piece = 1; piece <= 40; piece += 1) yield at(`Part ${piece}`, "cloud_running");
        yield at("The whole answer.", "completed");
      }),
    };
    show(fake);
    await screen.findByText("The whole answer.");
    await waitFor(() => expect(composer().disabled).toBe(false));
    expect(screen.queryByText(/^Part /)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fake.advance).not.toHaveBeenCalled();
    expect(fake.subscribe).toHaveBeenCalledTimes(1);
  });

  it("leaves the history's search field alone while an answer streams", async () => {
    const question = { id: "u", role: "user", content: "Q" };
    const at = (text: string, status: "cloud_running" | "completed") => conversation("c1", { status, canCancel: status !== "completed", turns: [question, { id: "a", role: "copilot", content: text }] as never });
    let searchChanges = 0;
    const fake = {
      ...service([at("", "cloud_running")]),
      subscribe: vi.fn(async function* () {
        // The field shows before the first snapshot; each snapshot comes in a frame of its own.
        new MutationObserver((records) => (searchChanges += records.length)).observe(screen.getByPlaceholderText("Search conversations..."), { attributes: true });
        for (let piece = 1; piece <= 5; piece += 1) {
          await new Promise((resolve) => setTimeout(resolve, 30));
          yield at(`Part ${piece}`, "cloud_running");
        }
        yield at("The whole answer.", "completed");
      }),
    };
    show(fake);
    await screen.findByText("The whole answer.");
    await waitFor(() => expect(composer().disabled).toBe(false));
    expect(searchChanges).toBe(0);
  });

  it("follows the end of a growing answer while the reader is at the bottom, and stops when they scroll up", async () => {
    const question = { id: "u", role: "user", content: "Q" };
    const at = (text: string) => conversation("c1", { status: "cloud_running", canCancel: true, turns: [question, { id: "a", role: "copilot", content: text }] as never });
    // Each snapshot waits for the test; the transcript's height grows with the answer's text.
    const steps: Array<() => void> = [];
    const fake = {
      ...service([at("Part 1")]),
      subscribe: vi.fn(async function* () {
        for (let piece = 2; ; piece += 1) {
          await new Promise<void>((resolve) => steps.push(resolve));
          yield at(Array.from({ length: piece }, (_, i) => `Part ${i + 1}`).join(" "));
        }
      }),
    };
    show(fake);
    await screen.findByText("Part 1");
    const box = screen.getByRole("log");
    let top = 0;
    Object.defineProperties(box, {
      clientHeight: { get: () => 200 },
      scrollHeight: { get: () => 100 * (box.textContent ?? "").split("Part").length },
      scrollTop: { get: () => top, set: (value: number) => (top = Math.max(0, Math.min(value, box.scrollHeight - 200))) },
    });
    const grow = async (words: string) => {
      await waitFor(() => expect(steps.length).toBe(1));
      await act(async () => steps.shift()!());
      await screen.findByText(new RegExp(`${words}$`));
    };
    const atEnd = () => box.scrollHeight - top - box.clientHeight;
    // The end is placed in the frame after the text grew.
    const nextFrames = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
    for (const words of ["Part 2", "Part 3", "Part 4"]) {
      await grow(words);
      await nextFrames();
      expect(atEnd()).toBe(0);
    }
    // The reader scrolls up: the answer grows on below them.
    top = 50;
    fireEvent.scroll(box);
    await grow("Part 5");
    await grow("Part 6");
    await nextFrames();
    expect(top).toBe(50);
    // Back at the end, it is followed again.
    top = box.scrollHeight - 200;
    fireEvent.scroll(box);
    await grow("Part 7");
    await nextFrames();
    expect(atEnd()).toBe(0);
  });

  it("shows the draft bar for a pleading and switches to the drafting view", async () => {
    const pleading = "IN THE COURT OF THE SESSIONS JUDGE\n\nApplication for bail\n\nPRAYER\n\nIt is most respectfully prayed...";
    show(service([conversation("c1", { turns: [{ id: "u", role: "user", content: "Draft" }, { id: "a", role: "copilot", content: pleading }] as never })]));
    const open = await screen.findByRole("button", { name: "Open draft in DuzirUra" });
    const events: string[] = [];
    const record = (event: Event) => events.push(`${event.type}:${(event as CustomEvent).detail ?? ""}`);
    window.addEventListener("ombra-set-view", record);
    window.addEventListener("ombra-focus-draft-editor", record);
    fireEvent.click(open);
    window.removeEventListener("ombra-set-view", record);
    window.removeEventListener("ombra-focus-draft-editor", record);
    expect(events).toEqual(["ombra-set-view:drafting", "ombra-focus-draft-editor:"]);
  });

  it("fills the composer from the fill-prompt event, and Ctrl+Shift+N is ignored while typing", async () => {
    const fake = service([conversation("c1", { turns: turns(2) as never })]);
    show(fake);
    await screen.findByText("Message 1");
    fireEvent.click(screen.getByRole("button", { name: "Start new chat" }));
    await waitFor(() => expect(fake.start).toHaveBeenCalledTimes(1));
    await screen.findByRole("button", { name: /Draft Pleading/ });
    fireEvent.click(screen.getByRole("button", { name: /Draft Pleading/ }));
    expect(composer().value).toBe("Draft an urgent bail petition under BNSS citing Supreme Court precedents");
    expect(document.activeElement).toBe(composer());
    fireEvent.keyDown(composer(), { key: "N", ctrlKey: true, shiftKey: true });
    expect(fake.start).toHaveBeenCalledTimes(1);
  });

  it("shows a failure in the alert and keeps the typed text", async () => {
    const fake = service([conversation("c1", { turns: turns(2) as never })]);
    fake.submit.mockRejectedValueOnce(new Error("copilot_message_too_large"));
    show(fake);
    await screen.findByText("Message 1");
    fireEvent.change(composer(), { target: { value: "long text" } });
    fireEvent.click(screen.getByRole("button", { name: "Send message" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Copilot is unavailable: The message is too long to send. Shorten it, or send it in parts.");
    expect(composer().value).toBe("long text");
  });
});

describe("the pane's texts", () => {
  it.each([
    ["copilot_unauthorized", "You are not authorized to use Copilot for this matter."],
    ["copilot_conversation_not_found", "This conversation is no longer available."],
    ["copilot_active_conversation_delete_forbidden", "Cancel or finish the active Runtime run before deleting this conversation."],
    ["network down", "Copilot is unavailable: network down"],
    ["copilot_run_already_active", "Copilot is unavailable: Copilot is still answering the last message. Wait for the answer, or stop it first."],
  ])("%s", (message, shown) => {
    expect(paneErrorText(new Error(message))).toBe(shown);
  });
  it("a thrown value that is no error shows through its text", () => {
    expect(paneErrorText("plain")).toBe("Copilot is unavailable: plain");
  });

  it.each([
    ["IN THE COURT OF THE DISTRICT JUDGE\nA v. B\nPRAYER\nrelief", true],
    ["# Draft bail application\n\nshort", false],
    [`# Draft bail application\n\n${"x".repeat(501)}`, true],
    [`Sure, here is a petition.\nIN THE HIGH COURT OF DELHI\nPETITIONER\n${"x".repeat(600)}`, false],
    ["LEGAL NOTICE\nSUBJECT:recovery of dues", true],
    ["LEGAL NOTICE\nSUBJECT:", false],
    ["PETITIONS are many\nVERSUS", false],
    ["To, The Investigating Officer\nRespected Sir,", true],
    [`\n  # Draft bail application\n\n${"x".repeat(501)}`, true],
    [`# Draft bail application\n${"x".repeat(470)}${" \n".repeat(40)}`, false],
    [`  Sure, here is a petition.\nIN THE HIGH COURT OF DELHI\n${"x".repeat(600)}`, false],
    [" \n\t ", false],
  ])("court pleading: %j → %s", (text, expected) => {
    expect(looksLikeCourtPleading(text)).toBe(expected);
  });

  it.each([
    ["an answer of white space alone", " \n\t", ["user", "working"]],
    ["an answer begun", " \nThe", ["user", "assistant"]],
  ])("a running conversation whose last answer is %s", (_, content, types) => {
    const running = conversation("c1", {
      status: "cloud_running",
      turns: [
        { id: "u", role: "user", content: "Is bail available?" },
        { id: "a", role: "copilot", content },
      ],
    } as Partial<CopilotConversation>);
    expect(transcriptItems(running).map((item) => item.type)).toEqual(types);
  });
});
