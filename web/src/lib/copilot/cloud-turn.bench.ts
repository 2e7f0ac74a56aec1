// A 100,000-character answer arriving as 64-character "token" events through the cloud turn into the chat
// service (applied, published and kept in the page's history storage), against the same body only decoded and each
// event JSON-parsed, the floor that any reader of such a stream pays, in the same run.
//
// The figure to read is the last task's: rounds of the turn and the floor taken in turn, the order swapped each
// round, with the event loop let turn between rounds as the page's does between answers, and the history kept in
// a plain storage as the web view's looks to the page that writes it; it prints both medians and their ratio
// (goal: at most 2). The tasks before it are the earlier figure, kept so that its history reads on: each side in a
// window of its own (so the ratio follows the machine's load in each window) and jsdom's local storage, which
// queues a storage event holding the old and new value of every write until the event loop turns, and the bench
// loop never lets it turn (the floor's hz over the cloud turn's). Beside them, the same pieces pushed onto a string.
import { bench, describe } from "vitest";
import { memoryStorage } from "../../test-support/memory-storage";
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

async function answerThroughRun(storage: Storage = localStorage): Promise<void> {
  let finished!: () => void;
  const done = new Promise<void>((resolve) => (finished = resolve));
  const cloud = createCloudTurn({ localAgent: async () => {}, allowCrossProviderFallback: () => false });
  storage.clear();
  const service = new CopilotChatService({
    storage,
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

const ALTERNATING = { time: 0, iterations: 400, warmupTime: 0, warmupIterations: 30 };
const turnTimes: number[] = [];
const floorTimes: number[] = [];
const plainStorage = memoryStorage();
let round = 0;

const median = (times: number[]) => {
  const sorted = [...times].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function timed(work: () => Promise<void>, times: number[]): Promise<void> {
  const start = performance.now();
  await work();
  times.push(performance.now() - start);
}

/** One round of each side, the order swapped every round, then a turn of the event loop. */
async function alternatingRound(): Promise<void> {
  const turn = () => timed(() => answerThroughRun(plainStorage), turnTimes);
  const floor = () => timed(decodeAndParse, floorTimes);
  round += 1;
  if (round % 2) {
    await turn();
    await floor();
  } else {
    await floor();
    await turn();
  }
  await new Promise((resolve) => setTimeout(resolve, 0));
}

describe("a 100,000-character answer in 64-character pieces", () => {
  bench("pieces pushed onto a string (baseline)", () => {
    let text = "";
    for (const piece of PIECES) text += piece;
    if (text.length < 100_000) throw new Error("short");
  }, OPTIONS);
  bench("through the cloud turn into the chat service", answerThroughRun, OPTIONS);
  bench("the same body only decoded and each event JSON-parsed (what any reader of it pays)", decodeAndParse, OPTIONS);
  bench("the cloud turn against the floor in alternating rounds (prints the medians and their ratio)", alternatingRound, {
    ...ALTERNATING,
    setup: () => {
      turnTimes.length = 0;
      floorTimes.length = 0;
    },
    teardown: (_task, mode) => {
      if (mode !== "run") return;
      const turn = median(turnTimes);
      const floor = median(floorTimes);
      console.log(
        `cloud turn in alternating rounds: ${turnTimes.length} rounds, median ${turn.toFixed(2)} ms against the floor's ` +
          `${floor.toFixed(2)} ms: ${(turn / floor).toFixed(2)}x the floor (goal: at most 2)`,
      );
    },
  });
});
