// The copilot's answers against the loopback fake of the cloud, the model vendors, the embeddings and the
// statute index (real HTTP on 127.0.0.1): each service's faults end in the decided answer, never a hang,
// and no request of the page carries a provider key.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { geminiEvent, nvidiaEvent, startCopilotServices, type Behaviour, type CopilotServices } from "../../../../e2e/lib/copilot-services.mjs";
import { memoryStorage } from "../../test-support/memory-storage";
import { CopilotChatService } from "./chat-service";
import { CLOUD_IDLE_MS, createCloudTurn, INTERRUPTED_EMPTY, INTERRUPTED_PARTIAL } from "./cloud-turn";
import { createKeyCommands } from "./key-commands";
import { createLocalAgent, ownKeysOffMessage } from "./local-agent";
import { MODEL_IDLE_MS } from "./model-calls";
import { PineconeLegalRetriever, type ProviderKeyFlags } from "./statute-retrieval";
import type { CopilotConversation } from "./types";

const M = "matter-1";
const P = "principal-1";

let fake: CopilotServices;
beforeAll(async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  fake = await startCopilotServices();
});
afterAll(() => fake.close());
afterEach(() => {
  fake.reset();
  vi.useRealTimers();
});

function setup(options: { allow?: boolean; token?: string; keys?: Partial<ProviderKeyFlags> } = {}) {
  const origin = fake.origin;
  // The page's fetch resolves the maker's paths against its cloud, here the fake.
  const fetchImpl = (input: RequestInfo | URL, init?: RequestInit) => fetch(new URL(String(input), origin), init);
  const keys: ProviderKeyFlags = { gemini: false, nvidia: false, pinecone: false, ...options.keys };
  const credential = async () => options.token ?? "token-1";
  const allow = () => options.allow ?? false;
  const retriever = new PineconeLegalRetriever({ fetchImpl, nvidiaBase: origin, indexBase: origin, keys: async () => keys, credential });
  const localAgent = createLocalAgent({
    keys: async () => keys,
    retriever,
    geminiBase: origin,
    nvidiaBase: origin,
    allowCrossProviderFallback: allow,
    sleep: async () => {},
  });
  return new CopilotChatService({
    endpoint: `${origin}/api/legal-query`,
    fetchImpl,
    credential,
    storage: memoryStorage(),
    openDraft: () => {},
    answer: createCloudTurn({ localAgent, allowCrossProviderFallback: allow }),
    applyKeyCommand: createKeyCommands({ store: async () => ({ gemini: true, nvidia: false, pinecone: false }) }),
  });
}

const settled = (c: CopilotConversation) => c.status !== "cloud_running" && c.stage !== "Thinking";

async function ask(service: CopilotChatService, text: string, wait?: () => unknown): Promise<CopilotConversation> {
  const started = await service.start(M, P);
  await service.submit(M, P, started.id, text);
  for (let i = 0; i < 2000; i += 1) {
    const [latest] = await service.list(M, P);
    if (settled(latest) && !service.isCurrentRun(latest.id, "")) return latest;
    wait?.();
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  throw new Error("the answer did not settle");
}

const last = (c: CopilotConversation) => c.turns[c.turns.length - 1].content;
const token = (content: string) => ({ type: "token", content });

describe("the cloud's faults with own-key answers off", () => {
  const cases: Array<{ name: string; cloud: Behaviour; reason?: string; text?: string; stage?: string; waits?: boolean }> = [
    { name: "refused", cloud: { fault: "refused" }, reason: "ombra_ai_failed" },
    { name: "silent", cloud: { fault: "silent" }, reason: "copilot_cloud_timeout", waits: true },
    { name: "stall mid-stream", cloud: { events: [token("Partial")], stall: true }, reason: "copilot_cloud_timeout", waits: true },
    { name: "429", cloud: { status: 429 }, reason: "ombra_ai_http_429" },
    { name: "500", cloud: { status: 500 }, reason: "ombra_ai_http_500" },
    { name: "malformed event", cloud: { malformed: true }, reason: "ombra_ai_failed" },
    { name: "oversize event", cloud: { oversize: true }, reason: "ombra_ai_failed" },
    { name: "an error event", cloud: { events: [token("Half"), { type: "error", message: "quota_exhausted" }] }, reason: "quota_exhausted" },
    { name: "cut stream", cloud: { events: [token("Half an answer")], cut: true }, reason: "ombra_ai_failed" },
    { name: "ended without done", cloud: { events: [token("Half an answer")] }, text: `Half an answer\n\n${INTERRUPTED_PARTIAL}`, stage: "Interrupted" },
    { name: "ended with nothing", cloud: { events: [] }, text: INTERRUPTED_EMPTY, stage: "Interrupted" },
  ];
  it.each(cases)("$name", async ({ cloud, reason, text, stage, waits }) => {
    fake.set("cloud", cloud);
    if (waits) vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["setTimeout", "clearTimeout"] });
    const service = setup();
    const answered = await ask(service, "Is anticipatory bail available?", waits ? () => fake.requests.length > 0 && vi.advanceTimersByTime(CLOUD_IDLE_MS) : undefined);
    expect(last(answered)).toBe(text ?? ownKeysOffMessage(reason!));
    expect(answered.stage).toBe(stage ?? "Connection Required");
    // Switch off: no model, embedding or index request at all.
    expect(fake.requests.map((r) => r.service)).toEqual(["cloud"]);
  });

  it.each([
    ["no_access_token", "Could not connect to the cloud Copilot runtime service. You are not signed in. Sign in from the profile menu, then try again."],
    ["ombra_ai_http_429", "Could not connect to the cloud Copilot runtime service. The cloud Copilot answered with an error. Try again in a moment."],
    ["quota_exhausted", "Could not connect to the cloud Copilot runtime service. The cloud Copilot could not answer. Try again in a moment."],
    ["The daily limit is reached.", "Could not connect to the cloud Copilot runtime service. The daily limit is reached."],
  ])("says the cloud's reason %s in words", (reason, line) => {
    expect(ownKeysOffMessage(reason).split("\n")[2]).toBe(line);
  });
});

describe("own-key answers on", () => {
  it("after a cloud 500, embeds, queries the index and streams Gemini's answer; no request holds a key", async () => {
    fake.set("cloud", { status: 500 });
    fake.set("embeddings-maker", { json: { data: [{ embedding: [0.1, 0.2] }] } });
    fake.set("query", { json: { matches: [{ id: "bnss-2023-s482", score: 0.9, metadata: { act_code: "bnss-2023", section: "482", title: "Anticipatory bail", text: "When any person..." } }] } });
    fake.set("gemini", { events: [geminiEvent("Anticipatory bail "), geminiEvent("is available under Section 482.")] });
    const service = setup({ allow: true, keys: { gemini: true, nvidia: true, pinecone: true } });
    const answered = await ask(service, "Is anticipatory bail available?");
    expect(last(answered)).toContain("Anticipatory bail is available under Section 482.");
    expect(fake.requests.map((r) => r.service)).toEqual(["cloud", "embeddings-maker", "query", "gemini"]);
    for (const request of fake.requests) {
      expect(request.path).not.toMatch(/key=/i);
      expect(Object.keys(request.headers)).not.toContain("x-goog-api-key");
      expect(Object.keys(request.headers)).not.toContain("api-key");
      expect(request.body).not.toMatch(/AIza|nvapi-|pcsk_/);
    }
  });

  const providers: Array<{ name: string; gemini: Behaviour; nvidia: Behaviour; maker: Behaviour; order: string[]; text: string }> = [
    {
      name: "Gemini 429, then NVIDIA's maker path",
      gemini: { status: 429 },
      maker: { events: [nvidiaEvent("From NVIDIA."), "[DONE]"] },
      nvidia: { fault: "refused" },
      order: ["gemini", "nvidia-maker"],
      text: "From NVIDIA.",
    },
    {
      name: "Gemini refused, the maker path 500, then NVIDIA's own API",
      gemini: { fault: "refused" },
      maker: { status: 500 },
      nvidia: { events: [nvidiaEvent("From the vendor."), "[DONE]"] },
      order: ["gemini", "nvidia-maker", "nvidia"],
      text: "From the vendor.",
    },
  ];
  it.each(providers)("$name", async ({ gemini, nvidia, maker, order, text }) => {
    fake.set("gemini", gemini);
    fake.set("nvidia-maker", maker);
    fake.set("nvidia", nvidia);
    const service = setup({ allow: true, token: "", keys: { gemini: true, nvidia: true } });
    const answered = await ask(service, "Is anticipatory bail available?");
    expect(last(answered)).toContain(text);
    // Signed out: nothing goes to the cloud's chat endpoint.
    expect(fake.requests.map((r) => r.service)).toEqual(order);
  });

  it("a model that goes silent mid-stream is given up after its wait and the turn cleared", async () => {
    fake.set("gemini", { events: [geminiEvent("Half")], stall: true });
    fake.set("nvidia-maker", { fault: "refused" });
    fake.set("nvidia", { fault: "refused" });
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["setTimeout", "clearTimeout"] });
    const service = setup({ allow: true, token: "", keys: { gemini: true, nvidia: true } });
    const answered = await ask(service, "Is anticipatory bail available?", () => fake.requests.length > 0 && vi.advanceTimersByTime(MODEL_IDLE_MS));
    expect(last(answered)).not.toContain("Half");
    expect(answered.status).not.toBe("cloud_running");
  });
});
