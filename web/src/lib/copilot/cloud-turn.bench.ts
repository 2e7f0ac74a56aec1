// A 100,000-character answer arriving as 64-character "token" events through the cloud turn into the chat
// service (applied, published and kept in the page's history storage), against pushing the same pieces onto a plain string, in
// the same run: the summary's ratio is the figure to read (goal: at most 3).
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
});
