// The copilot's answers end to end inside the page: the chat service with the cloud turn as its answer port,
// the local agent behind it and the key commands, against one fake of the cloud, the model vendors and the
// statute index that records every request.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CopilotChatService } from "./chat-service";
import { buildTurnEnvelope, createCloudTurn, INTERRUPTED_EMPTY, INTERRUPTED_PARTIAL, readServerSentEvents } from "./cloud-turn";
import { HistoryStore } from "./history-store";
import { ANSWER_CUT_NOTE, LONGEST_ANSWER_CHARS } from "./snapshots";
import { createKeyCommands, KEY_IN_MESSAGE_REPLY } from "./key-commands";
import { CROSS_PROVIDER_FALLBACK_LABEL } from "./preferences";
import { createLocalAgent, isGreeting, OFFLINE_MESSAGE } from "./local-agent";
import type { ProviderKeyFlags, StatuteHit } from "./statute-retrieval";
import type { CopilotConversation } from "./types";

const M = "matter-1";
const P = "principal-1";
const GEMINI_KEY = `AIza${"g".repeat(35)}`;

interface Sent {
  url: string;
  headers: Record<string, string>;
  body: unknown;
}
type Reply = Response | Error | (() => Response);

const encoder = new TextEncoder();
function stream(pieces: string[], stall = false): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const piece of pieces) controller.enqueue(encoder.encode(piece));
      if (!stall) controller.close();
    },
  });
}
const sse = (...events: unknown[]) => events.map((event) => `data: ${typeof event === "string" ? event : JSON.stringify(event)}\n\n`);
const gemini = (...texts: string[]) =>
  new Response(stream(texts.map((text) => `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text }] } }] })}\n`)));

function setup(options: { keys?: Partial<ProviderKeyFlags>; token?: string; allow?: boolean; hits?: StatuteHit[] } = {}) {
  const sent: Sent[] = [];
  const replies = new Map<string, Reply[]>();
  const reply = (path: string, ...answers: Reply[]) => replies.set(path, [...(replies.get(path) ?? []), ...answers]);
  const fetchImpl = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    sent.push({ url, headers: { ...(init?.headers as Record<string, string>) }, body: init?.body ? JSON.parse(String(init.body)) : null });
    const path = [...replies.keys()].find((p) => url.includes(p));
    const answer = path ? replies.get(path)?.shift() : undefined;
    if (!answer) throw new TypeError("connection refused");
    if (answer instanceof Error) throw answer;
    const response = typeof answer === "function" ? answer() : answer;
    init?.signal?.addEventListener("abort", () => response.body?.cancel().catch(() => {}));
    return response;
  });
  const keys: ProviderKeyFlags = { gemini: false, nvidia: false, pinecone: false, ...options.keys };
  const retrieve = vi.fn(async () => options.hits ?? []);
  const localAgent = createLocalAgent({
    keys: async () => keys,
    retriever: { retrieve },
    geminiBase: "http://127.0.0.1:1/gemini",
    nvidiaBase: "http://127.0.0.1:2/nvidia",
    allowCrossProviderFallback: () => options.allow ?? true,
    sleep: async () => {},
  });
  const stored: Array<[string, string]> = [];
  const service = new CopilotChatService({
    fetchImpl,
    credential: async () => options.token ?? "token-1",
    storage: localStorage,
    openDraft: () => {},
    answer: createCloudTurn({ localAgent, allowCrossProviderFallback: () => options.allow ?? false }),
    applyKeyCommand: createKeyCommands({
      ownKeysAllowed: () => options.allow ?? true,
      store: async (provider, key) => {
        if (key.endsWith("bad")) throw new Error(`Platform secure storage failure: locked (${key})`);
        stored.push([provider, key]);
      },
    }),
  });
  return { service, sent, reply, retrieve, stored };
}

async function ask(service: CopilotChatService, text: string): Promise<CopilotConversation> {
  const started = await service.start(M, P);
  await service.submit(M, P, started.id, text);
  for (let i = 0; i < 500; i += 1) {
    const [latest] = await service.list(M, P);
    if (latest.status !== "cloud_running" && !service.isCurrentRun(latest.id, "")) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      const [settled] = await service.list(M, P);
      if (settled.status !== "cloud_running" && settled.stage !== "Thinking") return settled;
    }
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  throw new Error("the answer did not settle");
}

const lastTurn = (conversation: CopilotConversation) => conversation.turns[conversation.turns.length - 1].content;

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the cloud turn", () => {
  it("sends the envelope with the token and the switch, and applies the events", async () => {
    const { service, sent, reply } = setup({ allow: true });
    reply("/api/legal-query", new Response(stream(sse(
      { type: "agent_step", step: "plan", detail: "Reading the matter" },
      { type: "token", content: "Bail " },
      { type: "section", content: "is **available**." },
      { type: "citations", citations: [{ id: "c1" }] },
      { type: "unknown" },
      "[DONE]",
      { type: "done", tokensUsed: 42 },
    ))));
    const answered = await ask(service, "Is bail available?");
    expect(lastTurn(answered)).toBe("Bail is **available**.");
    expect(answered).toMatchObject({ status: "completed", stage: "Completed", sources: [{ id: "c1" }] });
    expect(answered.usage).toEqual({ tokens: 42, cost: null, disclosure: "Reported by the live Copilot agent backend." });
    expect(sent).toHaveLength(1);
    expect(sent[0].headers).toEqual({ "content-type": "application/json", authorization: "Bearer token-1" });
    expect(sent[0].body).toMatchObject({
      sessionId: answered.id,
      turnEnvelope: {
        version: 1, rawUserText: "Is bail available?", conversationId: answered.id, chatId: answered.id, matterId: M,
        recentTurns: [], requestedMode: "standard", capabilities: { desktop: true },
        privacyPolicy: { class: "cloud", allowCrossProviderFallback: true },
      },
    });
    expect(Object.keys((sent[0].body as { turnEnvelope: object }).turnEnvelope)).not.toContain("operation");
  });

  it("keeps a long streamed answer in the history when it settles, not once per piece", async () => {
    const { service, reply } = setup();
    const pieces = Array.from({ length: 200 }, (_, i) => `piece ${i} `);
    reply("/api/legal-query", new Response(stream(sse(...pieces.map((content) => ({ type: "token", content })), { type: "done" }))));
    const writes = vi.spyOn(Storage.prototype, "setItem");
    const answered = await ask(service, "Summarise the pleading");
    expect(lastTurn(answered)).toBe(pieces.join("").trim());
    expect(writes.mock.calls.filter(([key]) => key.startsWith("ombra_copilot_conversation_")).length).toBeLessThanOrEqual(4);
    expect(new HistoryStore(localStorage).read(M)[0].turns.at(-1)!.content).toBe(lastTurn(answered));
  });

  it("ends an unfinished stream as interrupted, with or without text", async () => {
    const cases: Array<[string[], string]> = [
      [sse({ type: "token", content: "Partial" }), `Partial\n\n${INTERRUPTED_PARTIAL}`],
      [[], INTERRUPTED_EMPTY],
    ];
    for (const [events, text] of cases) {
      localStorage.clear();
      const { service, reply } = setup();
      reply("/api/legal-query", new Response(stream(events)));
      const answered = await ask(service, "Is bail available?");
      expect(lastTurn(answered)).toBe(text);
      expect(answered).toMatchObject({ status: "ready", stage: "Interrupted", canCancel: false });
    }
  });

  it("ends an answer at the longest one with the note, without reading the rest of a stream that never ends", async () => {
    const { service, reply } = setup();
    const piece = "a".repeat(400_000);
    const cancelled = vi.fn();
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const event of sse(...[1, 2, 3].map(() => ({ type: "token", content: piece })))) controller.enqueue(encoder.encode(event));
      },
      cancel: cancelled,
    });
    reply("/api/legal-query", new Response(body));
    const answered = await ask(service, "Write it all out");
    expect(lastTurn(answered) === `${"a".repeat(LONGEST_ANSWER_CHARS)}${ANSWER_CUT_NOTE}`.trim()).toBe(true);
    expect(answered).toMatchObject({ status: "completed", stage: "Completed", canCancel: false });
    expect(cancelled).toHaveBeenCalled();
  });

  it("hands every failure to the local agent, which starts from the empty turn", async () => {
    const failures: Array<[string, Reply]> = [
      ["refused", new TypeError("refused")],
      ["500", new Response("", { status: 500 })],
      ["429", new Response("", { status: 429 })],
      ["malformed event", new Response(stream(sse({ type: "token", content: "Half" }, "{not json")))],
      ["error event", new Response(stream(sse({ type: "token", content: "Half" }, { type: "error", message: "overloaded" })))],
      ["oversize event", new Response(stream([`data: ${"x".repeat((1 << 20) + 1)}\n\n`]))],
      ["cut stream", () => new Response(new ReadableStream({ start: (c) => { c.enqueue(encoder.encode(sse({ type: "token", content: "Half" })[0])); c.error(new TypeError("reset")); } }))],
    ];
    for (const [name, failure] of failures) {
      localStorage.clear();
      const { service, reply, sent } = setup({ keys: { gemini: true }, allow: true });
      reply("/api/legal-query", failure);
      reply("/gemini/", gemini("Local ", "answer."));
      const answered = await ask(service, "Is bail available?");
      expect(lastTurn(answered), name).toBe("Local answer.");
      expect(answered.stage, name).toBe("Completed");
      expect(sent.map((s) => s.url)[1], name).toBe("http://127.0.0.1:1/gemini/v1beta/models/gemini-3.1-flash-lite:streamGenerateContent?alt=sse");
      expect(JSON.stringify(sent), name).not.toContain(GEMINI_KEY);
    }
  });

  it("waits at most 10 seconds for the cloud before the local answer", async () => {
    vi.useFakeTimers();
    const { service, reply } = setup({ allow: false });
    reply("/api/legal-query", () => new Response(stream([], true)));
    const started = await service.start(M, P);
    await service.submit(M, P, started.id, "Is bail available?");
    await vi.advanceTimersByTimeAsync(10_050);
    vi.useRealTimers();
    await new Promise((resolve) => setTimeout(resolve, 20));
    const [answered] = await service.list(M, P);
    expect(answered.stage).toBe("Connection Required");
    expect(lastTurn(answered)).toContain("The cloud Copilot did not answer in time.");
  });

  it("keeps a delivered draft against a later replace, and delivers a quality-blocked draft", async () => {
    const { service, reply } = setup();
    reply("/api/legal-query", new Response(stream(sse(
      { type: "draft.failed", error: { code: "DRAFT_QUALITY_BLOCKED" }, qualityStatus: "BLOCKED", qualityFindings: [{ code: "f1" }],
        artifact: { id: "a-1", content: "IN THE HIGH COURT OF DELHI\n\nBAIL APPLICATION\n\n1. The applicant was arrested.", document: { title: "Bail Application" } } },
      { type: "replace", content: "overwritten" },
      { type: "done" },
    ))));
    const answered = await ask(service, "Draft a bail application");
    expect(answered.draftCandidate).toMatchObject({ artifactId: "a-1", qualityStatus: "BLOCKED", qualityFindings: [{ code: "f1" }] });
    expect(lastTurn(answered)).not.toBe("overwritten");
  });

  it("sends nothing to the cloud without an access token", async () => {
    const { service, sent } = setup({ token: "", allow: false });
    const answered = await ask(service, "Is bail available?");
    expect(sent).toEqual([]);
    expect(answered.stage).toBe("Connection Required");
    expect(lastTurn(answered)).toContain('Turn on "Answer with my own model keys when the Copilot cloud is unavailable"');
  });

  it.each([
    ["chunk borders and CR LF endings", ['data: {"a":', '1}\r\n\r\ndata: [DONE]\n\n: comment\ndata: {"b"', ":2}"], [{ a: 1 }, { b: 2 }]],
    ["data lines joined, with and without their space", ['data:{"c":\r\ndata: 3,\ndata:\ndata:  "d":4}\n', "\n", "event: x\ndata: 5\n\n"], [{ c: 3, d: 4 }, 5]],
    ["a line break alone in its chunk, and events without one at the end", ["data: 6", "\n", "\r\n", "data: 7\r\n\r", "\n\ndata: 8\r"], [6, 7, 8]],
  ])("reads events across %s", async (_name, chunks, expected) => {
    const events: unknown[] = [];
    for await (const event of readServerSentEvents(stream(chunks), new AbortController().signal)) events.push(event);
    expect(events).toEqual(expected);
  });
});

describe("the local agent", () => {
  it("with the switch off calls no model, index or embedding", async () => {
    const { service, sent, retrieve, reply } = setup({ keys: { gemini: true, nvidia: true, pinecone: true }, allow: false });
    reply("/api/legal-query", new Response("", { status: 503 }));
    const answered = await ask(service, "Is bail available for theft?");
    expect(sent.map((s) => s.url)).toEqual(["/api/legal-query"]);
    expect(retrieve).not.toHaveBeenCalled();
    expect(answered).toMatchObject({ status: "completed", stage: "Connection Required" });
    expect(lastTurn(answered)).toContain("The cloud Copilot answered with an error.");
  });

  it("grounds a question, falls from Gemini to NVIDIA, and clears a partial answer first", async () => {
    const hit = { id: "bns-2023-sec-303", score: 0.8, namespace: "statutes-en", actName: "BNS", actSlug: "bns-2023", actYear: 2023, sectionLabel: "Section 303",
      sectionNumber: "303", title: "Theft", text: "Whoever...", recordType: "parent", isCurrent: true, predecessor: null, metadata: {} } satisfies StatuteHit;
    const { service, sent, reply, retrieve } = setup({ keys: { gemini: true, nvidia: true, pinecone: true }, token: "", hits: [hit] });
    reply("/gemini/", () => new Response(new ReadableStream({ start: (c) => { c.enqueue(encoder.encode(`data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text: "Gemini half" }] } }] })}\n`)); c.error(new TypeError("reset")); } })));
    reply("/nvidia-nim/v1/chat/completions", new Response("", { status: 502 }));
    reply("/nvidia/v1/chat/completions", new Response(stream(['data: {"choices":[{"delta":{"content":"Theft is bailable."}}]}\n', "data: [DONE]\n"])));
    const answered = await ask(service, "Is theft bailable?");
    expect(retrieve).toHaveBeenCalledTimes(1);
    expect(lastTurn(answered)).toMatch(/^<details class="cp-grounding-details">[\s\S]*\n\nTheft is bailable\.$/);
    expect(lastTurn(answered)).not.toContain("Gemini half");
    expect(answered.usage.tokens).toBeNull();
    expect(answered.usage.disclosure).toContain("NVIDIA NIM");
    expect(answered.usage.disclosure).toContain("Section 303");
    expect(sent.map((s) => s.url)).toEqual([
      "http://127.0.0.1:1/gemini/v1beta/models/gemini-3.1-flash-lite:streamGenerateContent?alt=sse",
      "/nvidia-nim/v1/chat/completions",
      "http://127.0.0.1:2/nvidia/v1/chat/completions",
    ]);
    for (const request of sent) expect(request.headers.Authorization ?? "").not.toMatch(/nvapi|AIza/);
  });

  it("writes the offline message when no model has a key, and skips the search for greetings", async () => {
    const { service, retrieve } = setup({ keys: { pinecone: true }, token: "" });
    const answered = await ask(service, "Is theft bailable?");
    expect(lastTurn(answered)).toBe(OFFLINE_MESSAGE);
    expect(answered).toMatchObject({ status: "completed", stage: "Connection Required", canCancel: false });
    expect(retrieve).not.toHaveBeenCalled();
    const greetings: Array<[string, boolean]> = [
      ["Hi", true], ["HELLO!", true], ["hey?", true], ["who  are you", true], ["good", true], ["Namaste.", true], ["abcd", true],
      ["good morning", false], ["hello there", false], ["help me draft", false],
    ];
    for (const [text, greeting] of greetings) expect(isGreeting(text), text).toBe(greeting);
  });

  it("delivers a local draft as unchecked", async () => {
    const { service, reply } = setup({ keys: { gemini: true }, token: "" });
    reply("/gemini/", gemini("IN THE HIGH COURT OF DELHI\n\nBAIL APPLICATION\n\n1. The applicant was arrested."));
    const started = await service.start(M, P);
    await service.submit(M, P, started.id, "Draft a bail application for my client");
    for (let i = 0; i < 200; i += 1) {
      const [latest] = await service.list(M, P);
      if (latest.draftCandidate) {
        expect(latest.draftCandidate.qualityStatus).toBe("UNCHECKED");
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 2));
    }
    throw new Error("no draft was delivered");
  });
});

describe("key commands", () => {
  const UUID_KEY = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  const SAVED = /^### ✅/;
  const REFUSED = /^This is not a whole (Google Gemini|NVIDIA NIM|Pinecone) key, so it was not saved/;
  const NOT_SENT = new RegExp(`^${KEY_IN_MESSAGE_REPLY}$`);
  // Each provider's forms, mid-sentence, with punctuation and with dots: the message, the key stored (or none),
  // and the reply.
  const CASES: Array<[string, [string, string] | null, RegExp]> = [
    [`set gemini key ${GEMINI_KEY}`, ["gemini", GEMINI_KEY], SAVED],
    ["set gemini key AIzaShort1", ["gemini", "AIzaShort1"], SAVED],
    [`Use NVIDIA key: nvapi-${"n".repeat(64)} thanks`, ["nvidia", `nvapi-${"n".repeat(64)}`], SAVED],
    [`key pcsk_${"p".repeat(70)}`, ["pinecone", `pcsk_${"p".repeat(70)}`], SAVED],
    [`set pinecone key ${UUID_KEY}`, ["pinecone", UUID_KEY], SAVED],
    [`save google key = ${GEMINI_KEY}.`, ["gemini", GEMINI_KEY], SAVED],
    [`set nim key "nvapi-${"q".repeat(30)}",`, ["nvidia", `nvapi-${"q".repeat(30)}`], SAVED],
    [`set gemini key ${GEMINI_KEY}.part2`, null, REFUSED],
    [`set pinecone key pcsk_${"p".repeat(20)}.${"p".repeat(20)}`, null, REFUSED],
    ["set gemini key not-a-key", null, REFUSED],
    [`set gemini key nvapi-${"n".repeat(30)}`, null, REFUSED],
    ["my key is AIzaSy12 please use it", null, NOT_SENT],
    [`The pinecone account uses ${UUID_KEY} as its key.`, null, NOT_SENT],
    [`please set nvidia key nvapi-${"n".repeat(10)}`, null, NOT_SENT],
    [`Both: pcsk_${"z".repeat(12)}; and (AIza${"y".repeat(8)}).`, null, NOT_SENT],
  ];

  it.each(CASES)("%s", async (message, storedKey, reply) => {
    const { service, sent, stored } = setup();
    const conversation = await service.start(M, P);
    const answered = await service.submit(M, P, conversation.id, message);
    expect(lastTurn(answered)).toMatch(reply);
    expect(stored).toEqual(storedKey ? [storedKey] : []);
    expect(sent).toEqual([]);
    const kept = JSON.stringify(answered) + Object.keys(localStorage).map((key) => localStorage.getItem(key)).join("\n");
    for (const secret of [storedKey?.[1], ...message.split(/\s+/).filter((word) => /AIza.|nvapi-.|pcsk_.|[0-9a-f]{8}-/.test(word))]) {
      if (secret) expect(kept).not.toContain(secret.replace(/^["(]|[.,;)"]+$/g, ""));
    }
  });

  it.each([
    ["gemini", `set gemini key ${GEMINI_KEY}`, "Google Gemini"],
    ["nvidia", `set nvidia key nvapi-${"n".repeat(64)}`, "NVIDIA NIM"],
  ])("say a %s key stored while the own-key switch is off waits for the switch, by its name", async (_name, message, named) => {
    const { service, stored } = setup({ allow: false });
    const conversation = await service.start(M, P);
    const reply = lastTurn(await service.submit(M, P, conversation.id, message));
    expect(stored).toHaveLength(1);
    expect(reply).toContain(`Your ${named} key is stored`);
    expect(reply).toContain(`"${CROSS_PROVIDER_FALLBACK_LABEL}" is on`);
    expect(reply).not.toContain("now connected");
  });

  it("keep the host's failure masked and say the key was not saved", async () => {
    const { service, stored } = setup();
    const conversation = await service.start(M, P);
    const answered = await service.submit(M, P, conversation.id, `set gemini key AIza${"x".repeat(20)}bad`);
    expect(lastTurn(answered)).toBe("Copilot could not save the Google Gemini key: Platform secure storage failure: locked (AIza…)");
    expect(stored).toEqual([]);
  });

  it("leave a message without a key to the cloud", async () => {
    const { service, sent } = setup();
    await ask(service, "Key facts of the pinecone case, and AIza alone");
    expect(sent.length).toBeGreaterThan(0);
  });

  it("builds the recent turns from the last 16 before the new pair, each cut", () => {
    const turns = Array.from({ length: 20 }, (_, i) => ({ id: `t${i}`, role: i % 2 ? "copilot" : "user", content: i === 2 ? "x".repeat(20_000) : `t${i}` })) as CopilotConversation["turns"];
    const envelope = buildTurnEnvelope(
      { conversation: { id: "c", matterId: M, turns } as CopilotConversation, matterId: M, principalId: P, runId: "r", signal: new AbortController().signal,
        stream: null as never, options: { excerpts: [], requestedMode: "drafting", operation: "create", documentType: "bail" } },
      false,
    ) as { turnEnvelope: { recentTurns: Array<{ role: string; content: string }>; operation: string; documentType: string } };
    expect(envelope.turnEnvelope.recentTurns).toHaveLength(16);
    expect(envelope.turnEnvelope.recentTurns[0].content.length).toBe(16_384);
    expect(envelope.turnEnvelope.recentTurns[1].role).toBe("assistant");
    expect(envelope.turnEnvelope).toMatchObject({ operation: "create", documentType: "bail", rawUserText: "t18" });
  });
});
