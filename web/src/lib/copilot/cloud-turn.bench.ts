// A 100,000-character answer arriving as 64-character "token" events through the cloud turn into the chat
// service (applied, published and kept in the page's history storage), against the same body only decoded and each
// event JSON-parsed, the floor that any reader of such a stream pays, in the same run: the figure to read is the
// cloud turn's mean time over the floor's (the floor's hz over the cloud turn's; goal: at most 2). Beside them, the
// same pieces pushed onto a plain string.
import { bench, describe } from "vitest";
import { CopilotChatService } from "./chat-service";
import { createCloudTurn } from "./cloud-turn";

const OPTIONS = { time: 1_000, warmupTime: 200 };
const PIECES = Array.from({ length: Math.ceil(100_000 / 64) }, (_, i) => String.fromCharCode(97 + (i % 26)).repeat(64));
const encoder = new TextEncoder();
const EVENTS = encoder.encode(
  PIECES.map((content) => `data: ${JSON.stringify({ type: "token", content })}\n\n`).join("") + 'data: {"type":"done"}\n\n',
);

function body(): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (let i = 0; i < EVENTS.length; i += 4096) controller.enqueue(EVENTS.subarray(i, i + 4096));
      controller.close();
    },
  });
}

/** The least any reader of the body does: decode it and parse each event's data, applying nothing. */
async function decodeAndParse(): Promise<void> {
  const reader = body().getReader();
  const decoder = new TextDecoder();
  let pending = "";
  let events = 0;
  for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
    pending += decoder.decode(chunk.value, { stream: true });
    let from = 0;
    for (let end = pending.indexOf("\n\n"); end >= 0; end = pending.indexOf("\n\n", from)) {
      JSON.parse(pending.slice(from + "data: ".length, end));
      events += 1;
      from = end + 2;
    }
    pending = pending.slice(from);
  }
  if (events !== PIECES.length + 1) throw new Error("events lost");
}

async function answerThroughRun(): Promise<void> {
  let finished!: () => void;
  const done = new Promise<void>((resolve) => (finished = resolve));
  const cloud = createCloudTurn({ localAgent: async () => {}, allowCrossProviderFallback: () => false });
  localStorage.clear();
  const service = new CopilotChatService({
    storage: localStorage,
    credential: async () => "token",
    fetchImpl: async () => new Response(body()),
    answer: async (host, run) => {
      await cloud(host, run);
      finished();
    },
  });
  const conversation = await service.start("matter", "principal");
  await service.submit("matter", "principal", conversation.id, "Summarise the pleading");
  await done;
}

describe("a 100,000-character answer in 64-character pieces", () => {
  bench("pieces pushed onto a string (baseline)", () => {
    let text = "";
    for (const piece of PIECES) text += piece;
    if (text.length < 100_000) throw new Error("short");
  }, OPTIONS);
  bench("through the cloud turn into the chat service", answerThroughRun, OPTIONS);
  bench("the same body only decoded and each event JSON-parsed (what any reader of it pays)", decodeAndParse, OPTIONS);
});
