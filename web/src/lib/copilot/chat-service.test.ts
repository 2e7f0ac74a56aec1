import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CopilotChatService, type CopilotAnswer, type CopilotRun, type CopilotRunHost, type KeyCommandPort } from "./chat-service";
import { HistoryStore, historyKey } from "./history-store";
import { appendToLastTurn, normalizeConversation, updateConversation } from "./snapshots";
import type { CopilotContextProvider, CopilotConversation, CopilotExcerpt, DraftRecommendation, EligibleDocument } from "./types";

const M = "matter-1";
const P = "principal-1";

/** A document provider whose documents the test changes, recording every excerpt load. */
class FakeContext implements CopilotContextProvider {
  documents: EligibleDocument[] = [];
  loads: string[][] = [];
  failing = false;

  async listEligible(): Promise<EligibleDocument[]> {
    if (this.failing) throw new Error("provider down");
    return this.documents.map((document) => ({ ...document }));
  }

  async loadExcerpts(_matterId: string, ids: readonly string[]): Promise<CopilotExcerpt[]> {
    this.loads.push([...ids]);
    return ids.map((id) => ({ id, documentId: id, title: `Title ${id}`, text: `text of ${id}`, selected: true, truncated: false }));
  }
}

const doc = (version: string, hash: string, usable = true): EligibleDocument => ({
  documentId: `d-${version}`,
  documentVersionId: version,
  name: `Document ${version}`,
  pageCount: 2,
  sourceHash: hash,
  usable,
  statusLabel: usable ? "Fully extracted" : "Version is tombstoned",
});

interface ScriptedRun {
  host: CopilotRunHost;
  run: CopilotRun;
  /** The run's working copy, as a real answer keeps one. */
  latest: CopilotConversation;
  finish(): void;
}

/** An answer port the test drives: each run waits until the test finishes it. */
function scriptedAnswers() {
  const runs: ScriptedRun[] = [];
  const waiting: Array<(run: ScriptedRun) => void> = [];
  const answer: CopilotAnswer = (host, run) =>
    new Promise<void>((finish) => {
      const entry = { host, run, latest: run.conversation, finish };
      runs.push(entry);
      waiting.shift()?.(entry);
    });
  const next = (): Promise<ScriptedRun> => {
    const taken = runs.length;
    return new Promise((resolve) => {
      if (runs.length > taken) resolve(runs[taken]);
      else waiting.push(resolve);
    });
  };
  return { answer, runs, next };
}

/** What a current run would publish: the change applied to the stored snapshot, stored and pushed. */
function publish(entry: ScriptedRun, change: (conversation: CopilotConversation) => CopilotConversation, immediate = true): boolean {
  if (!entry.host.isCurrentRun(entry.run.conversation.id, entry.run.runId)) return false;
  entry.latest = entry.host.replace(change(entry.latest), immediate);
  entry.run.stream.push(entry.latest);
  return true;
}

const completed = (conversation: CopilotConversation) => updateConversation(conversation, { status: "completed", stage: "Completed", canCancel: false });

function setup(options: { context?: FakeContext | null; storage?: Storage; applyKeyCommand?: KeyCommandPort } = {}) {
  const answers = scriptedAnswers();
  const fetchImpl = vi.fn(async () => new Response("{}"));
  let tick = 0;
  const service = new CopilotChatService({
    answer: answers.answer,
    fetchImpl,
    now: () => new Date(Date.UTC(2025, 0, 1, 0, 0, tick++)).toISOString(),
    contextProvider: options.context === undefined ? new FakeContext() : options.context,
    storage: options.storage ?? localStorage,
    applyKeyCommand: options.applyKeyCommand,
  });
  return { service, answers, fetchImpl };
}

/** The matter's conversations as a fresh reader finds them in storage. */
const stored = (matterId = M): CopilotConversation[] => new HistoryStore(localStorage).read(matterId);
/** Everything the web view's storage holds, keys and values. */
const storedText = () => Object.keys(localStorage).map((key) => `${key}=${localStorage.getItem(key)}`).join("\n");
const plan = (...options: DraftRecommendation[]) => ({ contextDigest: "v1", options });
const recommendation = (rank: number, title: string, fields: Partial<DraftRecommendation> = {}): DraftRecommendation => ({
  id: `r${rank}`,
  rank,
  title,
  documentType: title.toLowerCase().replace(/ /g, "_"),
  readiness: "ready",
  reason: "Because the matter needs it.",
  missingInformation: [],
  ...fields,
});

let globalFetch: ReturnType<typeof vi.fn>;
beforeEach(() => {
  localStorage.clear();
  globalFetch = vi.fn();
  vi.stubGlobal("fetch", globalFetch);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("CopilotChatService messages", () => {
  it("takes a message of 16,384 characters after trimming and refuses longer, blank, unscoped and unknown ones", async () => {
    const { service } = setup();
    const conversation = await service.start(M, P);
    await expect(service.submit(M, P, conversation.id, " \n\t ")).rejects.toThrow("copilot_empty_message");
    await expect(service.submit(M, P, conversation.id, "x".repeat(16_385))).rejects.toThrow("copilot_message_too_large");
    await expect(service.submit("", P, conversation.id, "hi")).rejects.toThrow("copilot_unauthorized");
    await expect(service.submit(M, P, "no-such-conversation", "hi")).rejects.toThrow("copilot_conversation_not_found");
    const taken = await service.submit(M, P, conversation.id, `  ${"x".repeat(16_384)}\n`);
    expect(taken.turns.map((turn) => [turn.id, turn.role, turn.content.length])).toEqual([
      [`${conversation.id}:user:1`, "user", 16_384],
      [`${conversation.id}:copilot:2`, "copilot", 0],
    ]);
    expect(taken).toMatchObject({ status: "cloud_running", stage: "Reviewing your request", canCancel: true });
    await expect(service.pause()).rejects.toThrow("progress_stream_unavailable");
    await expect(service.resume()).rejects.toThrow("progress_stream_unavailable");
    expect(await service.listMatterIntelligenceBundles()).toEqual([]);
  });

  it("runs one answer at a time: a second message is refused, a cancel stops the run for good", async () => {
    const { service, answers } = setup();
    const conversation = await service.start(M, P);
    const running = answers.next();
    await service.submit(M, P, conversation.id, "What is the next hearing date?");
    const first = await running;
    await expect(service.submit(M, P, conversation.id, "Another question")).rejects.toThrow("copilot_run_already_active");
    expect(publish(first, (c) => appendToLastTurn(c, "The hearing"))).toBe(true);

    const stopped = await service.cancel(M, P, conversation.id);
    expect(stopped).toMatchObject({ status: "ready", stage: "Stopped", canCancel: false, progressPresentation: [] });
    expect(stopped.turns.at(-1)!.content).toBe("The hearing");
    expect(first.run.signal.aborted).toBe(true);
    expect(publish(first, (c) => appendToLastTurn(c, " is late"))).toBe(false);
    first.finish();

    const emptyStart = await service.start(M, P);
    const emptyRun = answers.next();
    await service.submit(M, P, emptyStart.id, "Summarize the FIR");
    await emptyRun;
    const dropped = await service.cancel(M, P, emptyStart.id);
    expect(dropped.turns.map((turn) => turn.id)).toEqual([`${emptyStart.id}:user:1`]);
    const again = await service.submit(M, P, emptyStart.id, "Summarize it again");
    expect(again.turns.map((turn) => turn.id)).toEqual([`${emptyStart.id}:user:1`, `${emptyStart.id}:user:2`, `${emptyStart.id}:copilot:3`]);
  });

  it("hands a slow reader of the stream the last snapshot, and ends it with the run", async () => {
    const { service, answers } = setup();
    const conversation = await service.start(M, P);
    expect(await collect(service.subscribe(M, P, conversation.id))).toEqual([]);
    const running = answers.next();
    await service.submit(M, P, conversation.id, "What is pending?");
    const entry = await running;
    for (const piece of ["Two ", "things ", "remain."]) publish(entry, (c) => appendToLastTurn(c, piece), false);
    publish(entry, completed);
    entry.finish();
    const seen = await collect(service.subscribe(M, P, conversation.id));
    expect(seen.map((snapshot) => [snapshot.status, snapshot.turns.at(-1)!.content])).toEqual([["completed", "Two things remain."]]);
  });

  it("sends nothing anywhere: every answer goes through the answer port", async () => {
    const context = new FakeContext();
    context.documents = [doc("v1", "h1")];
    const { service, answers, fetchImpl } = setup({ context });
    const conversation = await service.start(M, P);
    const running = answers.next();
    await service.submit(M, P, conversation.id, "please draft a legal notice");
    (await running).finish();
    await service.cancel(M, P, conversation.id);
    await service.listContextDocuments(M, P);
    expect(fetchImpl).not.toHaveBeenCalled();
    expect(globalFetch).not.toHaveBeenCalled();
  });
});

async function collect<T>(values: AsyncIterable<T>): Promise<T[]> {
  const seen: T[] = [];
  for await (const value of values) seen.push(value);
  return seen;
}

describe("CopilotChatService routing", () => {
  async function planned(options: DraftRecommendation[]) {
    const context = new FakeContext();
    context.documents = [doc("v1", "h1")];
    const harness = setup({ context });
    const conversation = await harness.service.start(M, P);
    harness.service.replace(updateConversation(conversation, { draftOptions: plan(...options) }));
    return { ...harness, context, id: conversation.id };
  }
  const THREE = [
    recommendation(1, "Anticipatory Bail Application", { documentType: "bail_application" }),
    recommendation(2, "Legal Notice", { readiness: "needs_information", missingInformation: ["amount due", "invoice date", "a", "b", "c", "sixth"] }),
    recommendation(3, "Writ Petition", { readiness: "not_recommended", reason: "The remedy is premature." }),
  ];

  it("asks for missing details, then drafts with them", async () => {
    const { service, answers, id } = await planned(THREE);
    const asked = await service.submit(M, P, id, "draft the second one");
    expect(asked).toMatchObject({ status: "completed", stage: "Waiting for details", pendingDraftOption: THREE[1] });
    expect(asked.turns.at(-1)!.content).toBe(
      "Before I draft **Legal Notice**, I need: amount due; invoice date; a; b; c. Provide those details in one message, and I’ll continue automatically.",
    );
    expect(answers.runs).toHaveLength(0);

    const running = answers.next();
    const drafting = await service.submit(M, P, id, "Rs. 4,00,000 due since 1 March");
    expect(drafting).toMatchObject({ status: "cloud_running", stage: "Drafting Legal Notice", selectedDraftOption: THREE[1], pendingDraftOption: null, pendingDraftDetails: "Rs. 4,00,000 due since 1 March" });
    const { run } = await running;
    expect(run.options).toEqual({
      requestedMode: "drafting",
      operation: "create",
      documentType: "legal_notice",
      draftingMatterSheet: { documentType: "legal_notice", userSuppliedDetails: "Rs. 4,00,000 due since 1 March" },
      rawUserText:
        "Draft a complete Legal Notice from the matter files and verified Pinecone authorities. User-supplied missing details: Rs. 4,00,000 due since 1 March Do not invent missing facts or cite any authority that was not retrieved.",
      excerpts: [expect.objectContaining({ id: "v1", text: "text of v1" })],
    });
  });

  it("declines a risky option until the risk is overridden by name", async () => {
    const { service, answers, id } = await planned(THREE);
    const declined = await service.submit(M, P, id, "go with the third");
    expect(declined.turns.at(-1)!.content).toBe(
      "I have not generated **Writ Petition** because the matter review marked it strategically risky at this stage. The remedy is premature.\n\n" +
        "If filing counsel has reviewed that risk and you still want it, name the document and say “proceed despite the risk”.",
    );
    expect(declined.title).toBe("Go with the third");
    const running = answers.next();
    await service.submit(M, P, id, "Draft the writ petition despite the risk");
    expect((await running).run.options).toMatchObject({ requestedMode: "drafting", documentType: "writ_petition" });
  });

  it.each([
    ["a direct request", "please draft a legal notice", { requestedMode: "drafting", operation: "create", documentType: "legal_notice" }, "Drafting Legal Notice"],
    ["a draft request without a kind", "please draft what the matter needs", { requestedMode: "document_planning", operation: "recommend", rawUserText: expect.stringContaining("Review the matter files and recommend") }, "Reviewing matter files"],
    ["an ordinary question", "What does the FIR say?", { requestedMode: "standard" }, "Reviewing your request"],
  ])("starts the right flow for %s", async (_name, message, options, stage) => {
    const context = new FakeContext();
    context.documents = [doc("v1", "h1")];
    const { service, answers } = setup({ context });
    const conversation = await service.start(M, P);
    const running = answers.next();
    expect((await service.submit(M, P, conversation.id, message)).stage).toBe(stage);
    expect((await running).run.options).toMatchObject(options);
  });

  it("asks a plan's follow-up with the plan, and drops the plan for another question", async () => {
    const { service, answers, id } = await planned(THREE);
    let running = answers.next();
    const followUp = await service.submit(M, P, id, "why the first one?");
    expect(followUp.draftOptions?.options).toHaveLength(3);
    const first = await running;
    expect(first.run.options).toMatchObject({ requestedMode: "document_planning", operation: "recommend" });
    publish(first, completed);
    first.finish();
    running = answers.next();
    const other = await service.submit(M, P, id, "Summarize the FIR for me");
    expect(other.draftOptions).toBeNull();
    expect((await running).run.options.requestedMode).toBe("standard");
  });

  it("plans nothing without excerpts, and sends an empty excerpt list", async () => {
    const context = new FakeContext();
    context.documents = [doc("v1", "h1", false)];
    const { service, answers } = setup({ context });
    const conversation = await service.start(M, P);
    expect(conversation.draftContext).toEqual({ documentVersionIds: [], excerpts: [], binding: "" });
    expect(conversation.contextSelections).toEqual([]);
    const running = answers.next();
    await service.submit(M, P, conversation.id, "please draft what the matter needs");
    expect((await running).run.options).toEqual({ requestedMode: "standard", excerpts: [] });
  });

  it("answers a key command locally and keeps the message without its key", async () => {
    const applyKeyCommand: KeyCommandPort = async (message) =>
      message.startsWith("set gemini key ") ? { userText: "set gemini key AIza••••", reply: "### ✅ Google Gemini API Key Configured", stage: "Key Saved" } : null;
    const { service, answers } = setup({ applyKeyCommand });
    const conversation = await service.start(M, P);
    const answered = await service.submit(M, P, conversation.id, "set gemini key AIzaSyD-secret_value_1234567890");
    expect(answered).toMatchObject({ status: "completed", stage: "Key Saved", canCancel: false, title: "New conversation" });
    expect(answered.turns.map((turn) => turn.content)).toEqual(["set gemini key AIza••••", "### ✅ Google Gemini API Key Configured"]);
    expect(answers.runs).toHaveLength(0);
    expect(storedText()).not.toContain("secret_value");
  });
});

describe("CopilotChatService context", () => {
  it("keeps a chosen selection and its plan through the first message, and reloads when its source changes", async () => {
    const context = new FakeContext();
    context.documents = [doc("v1", "h1"), doc("v2", "h2")];
    const { service, answers } = setup({ context });
    const conversation = await service.start(M, P);
    expect(conversation.draftContext?.binding).toBe("v1:h1|v2:h2");
    const selections = (await service.listContextDocuments(M, P)).filter((document) => document.documentVersionId === "v2");
    const chosen = await service.setContext(M, P, conversation.id, selections);
    expect(chosen.contextSelections).toEqual(selections);
    expect(chosen.draftContext).toMatchObject({ documentVersionIds: ["v2"], binding: "v2:h2" });
    service.replace(updateConversation(chosen, { draftOptions: plan(recommendation(1, "Legal Notice")) }));
    const loadsBefore = context.loads.length;

    let running = answers.next();
    const taken = await service.submit(M, P, conversation.id, "why this option?");
    expect(taken.draftOptions?.options).toHaveLength(1);
    let entry = await running;
    expect(entry.run.options.excerpts.map((excerpt) => excerpt.id)).toEqual(["v2"]);
    expect(context.loads.length).toBe(loadsBefore);
    publish(entry, completed);
    entry.finish();

    context.documents = [doc("v1", "h1"), doc("v2", "h2-changed")];
    running = answers.next();
    const reloaded = await service.submit(M, P, conversation.id, "What changed in it?");
    expect(context.loads.at(-1)).toEqual(["v2"]);
    expect(reloaded.draftContext?.binding).toBe("v2:h2-changed");
    expect(reloaded.draftOptions).toBeNull();
    entry = await running;
    expect(entry.run.options.excerpts.map((excerpt) => excerpt.id)).toEqual(["v2"]);
  });

  it("lists every eligible document, and none when the provider fails or is missing", async () => {
    const context = new FakeContext();
    context.documents = [doc("v1", "h1"), { ...doc("v2", "", false), pageCount: null }];
    const { service } = setup({ context });
    expect(await service.listContextDocuments(M, P)).toEqual([
      { documentId: "d-v1", documentVersionId: "v1", documentName: "Document v1", versionNumber: 1, pageCount: 2, sourceHash: "h1", usable: true, statusLabel: "Fully extracted" },
      { documentId: "d-v2", documentVersionId: "v2", documentName: "Document v2", versionNumber: 1, pageCount: 1, sourceHash: "", usable: false, statusLabel: "Version is tombstoned" },
    ]);
    context.failing = true;
    expect(await service.listContextDocuments(M, P)).toEqual([]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const started = await service.start(M, P);
    expect(started.draftContext?.excerpts).toEqual([]);
    expect(warn).toHaveBeenCalledWith("Failed to initialize context in start:", expect.any(Error));
    expect(await setup({ context: null }).service.listContextDocuments(M, P)).toEqual([]);
  });
});

describe("CopilotChatService history", () => {
  it("keeps 24 conversations in memory and 6 in storage, without the loaded excerpts", async () => {
    const context = new FakeContext();
    context.documents = [doc("v1", "h1")];
    const { service } = setup({ context });
    const ids: string[] = [];
    for (let i = 0; i < 25; i += 1) ids.push((await service.start(M, P)).id);
    const inMemory = await service.list(M, P);
    expect(inMemory).toHaveLength(24);
    expect(inMemory.map((conversation) => conversation.id)).toEqual(ids.slice(1).reverse());
    expect(inMemory[0].draftContext?.excerpts).toHaveLength(1);

    expect(storedText()).not.toContain("text of v1");
    const reloaded = await setup({ context }).service.list(M, P);
    expect(reloaded.map((conversation) => conversation.id)).toEqual(ids.slice(19).reverse());
    expect(reloaded[0].draftContext).toEqual({ documentVersionIds: ["v1"], excerpts: [], binding: "v1:h1" });
  });

  it("reloads the excerpts of a restored conversation on its next message, keeping its plan", async () => {
    const context = new FakeContext();
    context.documents = [doc("v1", "h1")];
    const first = setup({ context });
    const conversation = await first.service.start(M, P);
    first.service.replace(updateConversation(conversation, { draftOptions: plan(recommendation(1, "Legal Notice")) }));
    const { service, answers } = setup({ context });
    const running = answers.next();
    const taken = await service.submit(M, P, conversation.id, "why this option?");
    expect(taken.draftOptions?.options).toHaveLength(1);
    expect((await running).run.options.excerpts.map((excerpt) => excerpt.id)).toEqual(["v1"]);
  });

  it("writes a running answer's text 1,000 ms later, and a settled conversation at once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { service, answers } = setup();
    const conversation = await service.start(M, P);
    const running = answers.next();
    await service.submit(M, P, conversation.id, "What is pending?");
    const entry = await running;
    const lastStored = () => stored()[0].turns.at(-1)!.content;

    publish(entry, (c) => appendToLastTurn(c, "One"), false);
    vi.advanceTimersByTime(600);
    publish(entry, (c) => appendToLastTurn(c, " two"), false);
    vi.advanceTimersByTime(399);
    expect(lastStored()).toBe("");
    vi.advanceTimersByTime(1);
    expect(lastStored()).toBe("One two");
    publish(entry, (c) => appendToLastTurn(c, " three"), false);
    publish(entry, completed, false);
    expect(lastStored()).toBe("One two three");
  });

  it("settles an answer left running by a reload, and leaves one in flight alone", async () => {
    const first = setup();
    const conversation = await first.service.start(M, P);
    const running = first.answers.next();
    await first.service.submit(M, P, conversation.id, "What is pending?");
    await running;
    expect((await first.service.advance(M, P, conversation.id)).status).toBe("cloud_running");

    const { service } = setup();
    await expect(service.submit(M, P, conversation.id, "hello?")).rejects.toThrow("copilot_run_already_active");
    const settled = await service.advance(M, P, conversation.id);
    expect(settled).toMatchObject({ status: "completed", stage: "Completed", canCancel: false, progressPresentation: [] });
    expect(stored()[0].status).toBe("completed");
  });

  it("refuses to delete what is answering, and deletes the rest at once", async () => {
    const { service, answers } = setup();
    const idle = await service.start(M, P);
    const busy = await service.start(M, P);
    const other = await service.start("matter-2", P);
    const running = answers.next();
    await service.submit(M, P, busy.id, "What is pending?");
    const entry = await running;
    await expect(service.deleteConversation(M, P, busy.id)).rejects.toThrow("copilot_run_already_active");
    await expect(service.deleteAllHistory(M, P)).rejects.toThrow("copilot_active_conversation_delete_forbidden");
    await service.deleteConversation(M, P, idle.id);
    expect(stored().map((conversation) => conversation.id)).toEqual([busy.id]);
    expect(storedText()).not.toContain(idle.id);
    publish(entry, completed);
    entry.finish();
    await vi.waitFor(() => expect(service.deleteAllHistory(M, P)).resolves.toBeUndefined());
    expect(localStorage.getItem(historyKey(M))).toBeNull();
    expect(storedText()).not.toContain(busy.id);
    expect((await service.list("matter-2", P)).map((conversation) => conversation.id)).toEqual([other.id]);
  });

  it("writes only what changed: a streamed answer's record alone, earlier turns once, other conversations not at all", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { service, answers } = setup();
    const other = await service.start(M, P);
    const conversation = await service.start(M, P);
    let running = answers.next();
    await service.submit(M, P, conversation.id, "What is pending?");
    publish(await running, (c) => completed(appendToLastTurn(c, "The bail hearing.")));
    running = answers.next();
    const written = vi.spyOn(Storage.prototype, "setItem");
    const keys = () => written.mock.calls.map(([key]) => key.replace(conversation.id, "<id>"));
    await service.submit(M, P, conversation.id, "And after it?");
    // The question turned the first answer into an earlier turn: the turns key grows once.
    expect(keys()).toEqual([`ombra_copilot_turns_${M}_<id>`, `ombra_copilot_conversation_${M}_<id>`]);
    const entry = await running;
    for (const piece of ["The ", "order ", "follows."]) {
      written.mockClear();
      publish(entry, (c) => appendToLastTurn(c, piece), false);
      vi.advanceTimersByTime(1_000);
      expect(keys()).toEqual([`ombra_copilot_conversation_${M}_<id>`]);
    }
    written.mockClear();
    publish(entry, completed, false);
    expect(keys()).toEqual([`ombra_copilot_conversation_${M}_<id>`]);
    expect(storedText()).not.toContain(`${other.id}:`);
    const [again, kept] = stored();
    expect(again.turns.map((turn) => turn.content)).toEqual(["What is pending?", "The bail hearing.", "And after it?", "The order follows."]);
    expect(kept.id).toBe(other.id);
    // The next question writes the earlier turns again, each turn's JSON made once: only the answer just ended
    // and the new question are made into JSON.
    const made = vi.spyOn(JSON, "stringify");
    running = answers.next();
    await service.submit(M, P, conversation.id, "Who appears?");
    await running;
    const turnsMade = made.mock.calls
      .flatMap(([value]) => [value].flat())
      .map((value) => (value as { content?: unknown })?.content)
      .filter((content) => typeof content === "string");
    expect(turnsMade).toEqual(["The order follows.", "Who appears?"]);
    expect(stored()[0].turns.map((turn) => turn.content)).toEqual(["What is pending?", "The bail hearing.", "And after it?", "The order follows.", "Who appears?", ""]);
  });

  it("reads a history stored as whole conversations, and keeps it readable once written in parts", async () => {
    const old = { id: "c-old", matterId: M, title: "Bail terms", status: "completed", turns: [
      { id: "c-old:user:1", role: "user", content: "Which terms?" },
      { id: "c-old:copilot:2", role: "copilot", content: "Weekly reporting." },
    ] };
    localStorage.setItem(historyKey(M), JSON.stringify([old]));
    const { service } = setup();
    expect((await service.list(M, P)).map((conversation) => [conversation.title, conversation.turns.length])).toEqual([["Bail terms", 2]]);
    const made = await service.start(M, P);
    expect(JSON.parse(localStorage.getItem(historyKey(M))!)).toEqual([made.id, "c-old"]);
    expect(stored().map((conversation) => [conversation.id, conversation.turns.map((turn) => turn.content)])).toEqual([
      [made.id, []],
      ["c-old", ["Which terms?", "Weekly reporting."]],
    ]);
  });

  it("keeps an answer's text as it is, line breaks, quotes and escapes in it, and reads a record of JSON alone", () => {
    const text = 'Line one\n\n"Quoted" \\n not a break, a tab\there\r\nand {"json": [1]}\n';
    const question = { id: "c:user:1", role: "user" as const, content: "Q" };
    const answer = normalizeConversation({ id: "c", matterId: M, turns: [question, { id: "c:copilot:2", role: "copilot", content: text }] });
    new HistoryStore(localStorage).write(M, [answer]);
    expect(new HistoryStore(localStorage).read(M)[0].turns.map((turn) => turn.content)).toEqual(["Q", text]);
    // The record as it was written before its last turn's text followed the JSON.
    const key = `ombra_copilot_conversation_${M}_c`;
    const stored = JSON.parse(localStorage.getItem(key)!.slice(0, localStorage.getItem(key)!.indexOf("\n")));
    localStorage.setItem(key, JSON.stringify({ ...stored, turns: [{ ...stored.turns[0], content: "Before." }] }));
    expect(new HistoryStore(localStorage).read(M)[0].turns.map((turn) => turn.content)).toEqual(["Q", "Before."]);
  });

  it.each([
    ["a text after a record that holds its turn's text already", (id: string) => {
      const key = `ombra_copilot_conversation_${M}_${id}`;
      const raw = localStorage.getItem(key)!;
      const record = JSON.parse(raw.slice(0, raw.indexOf("\n")));
      localStorage.setItem(key, `${JSON.stringify({ ...record, turns: [{ ...record.turns[0], content: "x" }] })}\ny`);
    }],
    ["its record missing", (id: string) => localStorage.removeItem(`ombra_copilot_conversation_${M}_${id}`)],
    ["its earlier turns missing", (id: string) => localStorage.removeItem(`ombra_copilot_turns_${M}_${id}`)],
    ["earlier turns that do not parse", (id: string) => localStorage.setItem(`ombra_copilot_turns_${M}_${id}`, "[{")],
    ["a record of another conversation", (id: string) => localStorage.setItem(`ombra_copilot_conversation_${M}_${id}`, localStorage.getItem(`ombra_copilot_conversation_${M}_kept`)!)],
  ])("drops a conversation kept in parts with %s, and keeps the others", async (_name, spoil) => {
    const first = setup();
    const conversation = await first.service.start(M, P);
    const running = first.answers.next();
    await first.service.submit(M, P, conversation.id, "What is pending?");
    publish(await running, (c) => completed(appendToLastTurn(c, "The bail hearing.")));
    const kept = first.service.replace(updateConversation(conversation, { id: "kept", turns: [] }));
    spoil(conversation.id);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect((await setup().service.list(M, P)).map((item) => item.id)).toEqual([kept.id]);
    expect(warn).toHaveBeenCalledWith("[Copilot] A stored conversation with unexpected fields was dropped.");
  });

  it("logs a failed write and keeps the conversations in memory", async () => {
    const full = { getItem: () => null, setItem: () => { throw new DOMException("quota", "QuotaExceededError"); }, removeItem: () => {} } as unknown as Storage;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { service } = setup({ storage: full });
    const conversation = await service.start(M, P);
    expect((await service.list(M, P)).map((item) => item.id)).toEqual([conversation.id]);
    expect(warn).toHaveBeenCalledWith("[Copilot] Failed to persist conversation history:", "quota");
  });

  it("offers a record the full storage refused again only once its last turn is another or shorter", () => {
    const values = new Map<string, string>();
    const tried: string[] = [];
    const small = {
      getItem: (key: string) => values.get(key) ?? null,
      setItem: (key: string, value: string) => {
        tried.push(key);
        if (value.length > 2_000) throw new DOMException("quota", "QuotaExceededError");
        values.set(key, value);
      },
      removeItem: (key: string) => values.delete(key),
    } as unknown as Storage;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = new HistoryStore(small);
    const question = { id: "c:user:1", role: "user" as const, content: "Q" };
    const at = (id: string, text: string) => normalizeConversation({ id: "c", matterId: M, turns: [question, { id, role: "copilot", content: text }] });
    const records = () => tried.filter((key) => key.startsWith("ombra_copilot_conversation_")).length;
    store.write(M, [at("c:copilot:2", "x".repeat(3_000))]);
    expect(records()).toBe(1);
    expect(warn).toHaveBeenCalledTimes(1);
    store.write(M, [at("c:copilot:2", "x".repeat(3_500))]);
    expect(records()).toBe(1);
    store.write(M, [at("c:copilot:2", "x".repeat(100))]);
    expect(records()).toBe(2);
    expect(new HistoryStore(small).read(M)[0].turns[1].content).toBe("x".repeat(100));
  });

  it.each([
    ["text that does not parse", "{not json"],
    ["a value that is not a list", '{"id":"x"}'],
    ["a conversation with wrong types", JSON.stringify([{ id: "c", matterId: M, turns: [{ id: 1, role: "user", content: "x" }] }])],
    ["a conversation of another matter", JSON.stringify([{ id: "c", matterId: "matter-9", turns: [] }])],
  ])("drops %s with a warning", async (_name, value) => {
    localStorage.setItem(historyKey(M), value);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await setup().service.list(M, P)).toEqual([]);
    expect(warn).toHaveBeenCalled();
  });
});
