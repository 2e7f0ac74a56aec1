// The copilot pane's benchmark page: a 100,000-character emphasis-heavy answer arriving in 64-character pieces,
// each as soon as the page has run the last one's task, through the copilot service's stream into the pane,
// against rendering the final answer once in the same pane, and against the same stream into a plain element
// (the fair peer: the same pieces, each shown as the element's text); then the longest answer a conversation keeps,
// appended piece by piece as the service holds it, against rendering it once. Reports the ratios of the total
// times and the longest frame of each stream.
import { createRoot } from "react-dom/client";
import "../../src/styles/theme.css";
import { CopilotWorkspace } from "../../src/components/workstation/copilot/CopilotWorkspace";
import { InspectorViewModelProvider } from "../../src/components/workstation/copilot/inspector";
import { MatterProvider } from "../../src/components/workstation/matter";
import { WorkspaceProvider } from "../../src/components/workstation/workspace";
import { LONGEST_ANSWER_CHARS } from "../../src/lib/copilot/snapshots";
import { matterStore } from "../../src/lib/matter";

const ANSWER_CHARS = 100_000;
const PIECE = 64;
// Emphasis in every sentence, and runs of marks without a space between them, as a hostile answer holds.
const paragraph =
  "The **applicant** has been in *custody* since the ***arrest***; the `offence` alleged is **punishable** under *Section 318*.\n\n" +
  `${"*a".repeat(400)}\n\n${"*[".repeat(200)}\n\n- **first** *point*\n- **second** *point*\n\n`;
const answer = paragraph.repeat(Math.ceil(ANSWER_CHARS / paragraph.length)).slice(0, ANSWER_CHARS);
// The longest answer a conversation keeps, emphasis marks without a space, in pieces of 65,536 characters.
const LARGEST_PIECE = 65_536;
const LARGEST_END = " The answer ends here.";
const LARGEST = `${"*a".repeat(Math.floor((LONGEST_ANSWER_CHARS - LARGEST_END.length) / 2))}${LARGEST_END}`;
// Each run begins from a collected heap, so that the garbage of the one before is not collected in its frames.
const collect = () => (window as unknown as { gc?: () => void }).gc?.();
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
// A task of its own for each piece, without the clamping of nested timers.
const channel = new MessageChannel();
const waiting: Array<() => void> = [];
channel.port1.onmessage = () => waiting.shift()?.();
const nextTask = () => new Promise<void>((resolve) => (waiting.push(resolve), channel.port2.postMessage(null)));

function conversation(text: string, running: boolean) {
  return {
    id: "c1",
    matterId: "m1",
    title: "Bail",
    updatedAt: "2026-12-16T08:00:00.000Z",
    turns: [
      { id: "u", role: "user", content: "Is bail available?" },
      { id: "a", role: "copilot", content: text },
    ],
    status: running ? "cloud_running" : "completed",
    canCancel: running,
    progressPresentation: [],
  };
}

/** The longest gap between frames from `start` until `stop`. */
function frameWatch() {
  let longest = 0;
  let last = 0;
  let watching = false;
  const watch = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (watching) requestAnimationFrame(watch);
  };
  return {
    start() {
      watching = true;
      last = performance.now();
      requestAnimationFrame(watch);
    },
    stop() {
      watching = false;
      return longest;
    },
  };
}

async function* pieces(text = answer, piece = PIECE): AsyncGenerator<string> {
  for (let at = piece; at < text.length + piece; at += piece) {
    await nextTask();
    yield text.slice(0, Math.min(at, text.length));
  }
}

/** The answer as the chat service holds it while it streams: each piece appended to the text so far. */
async function* appended(text: string, piece: number): AsyncGenerator<string> {
  let sofar = "";
  for (let at = 0; at < text.length; at += piece) {
    await nextTask();
    sofar += text.slice(at, at + piece);
    yield sofar;
  }
}

function service(streamed: boolean, began: () => void, done: () => void, text = answer, stream: () => AsyncGenerator<string> = () => pieces()) {
  return {
    list: async () => [conversation(streamed ? "" : text, streamed)],
    subscribe: async function* () {
      began();
      for await (const sofar of stream()) yield conversation(sofar, sofar.length < text.length);
      done();
    },
  };
}

const host = () => document.getElementById("bench")!;
const markdown = () => host().querySelector("article[aria-label='Copilot message'] .cp-markdown");

/**
 * The pane, from mounting it until the whole answer is drawn: streamed, or given whole. `largest` streams the
 * longest answer a conversation keeps instead, drawn once its end is on the page (it may stay text, too long to read).
 */
async function pane(streamed: boolean, expected: { html: string; text: string } | null = null, largest = false) {
  collect();
  const root = createRoot(host());
  let finished: () => void = () => {};
  const ended = new Promise<void>((resolve) => (finished = resolve));
  // Frames are watched from the moment the stream begins (the providers' mount before it is no frame of
  // streaming) until the whole answer is on screen.
  const frames = frameWatch();
  const copilot = largest
    ? service(streamed, () => frames.start(), () => finished(), LARGEST, () => appended(LARGEST, LARGEST_PIECE))
    : service(streamed, () => frames.start(), () => finished());
  const began = performance.now();
  root.render(
    <WorkspaceProvider>
      <MatterProvider workstationServices={null} copilotService={copilot as never} copilotDiagnostic={{ disabledReason: null, principalId: "", citationVerification: "" }}>
        <InspectorViewModelProvider>
          <CopilotWorkspace drawer={false} request={{ conversationId: null, sequence: 0 }} panelRef={{ current: null }} onClose={() => {}} />
        </InspectorViewModelProvider>
      </MatterProvider>
    </WorkspaceProvider>,
  );
  await frame();
  // The providers settle their own start-up state (no host here) a moment after mounting; the matter is made
  // active again until the pane shows it.
  for (let tries = 0; !host().textContent?.includes("Sharma bail"); tries += 1) {
    if (tries > 600) throw new Error("the pane never showed the active matter");
    if (matterStore.getState().activeMatterId !== "m1") {
      matterStore.setState({ matters: [{ id: "m1", name: "Sharma bail" } as never], activeMatterId: "m1" });
    }
    await frame();
  }
  if (streamed) await ended;
  // Done when the whole answer is drawn (no text left unread, all of the final answer's text there; whether it is
  // drawn as the final answer is, is compared once, after the frames), or for the final answer when any text is.
  const drawn = () => {
    const element = markdown();
    if (largest) return !!element?.lastElementChild?.lastElementChild?.textContent?.endsWith(LARGEST_END);
    return !!element && !element.querySelector(".cp-raw") && (expected ? element.textContent === expected.text : element.textContent !== "");
  };
  while (!drawn()) await frame();
  const totalMs = performance.now() - began;
  const html = markdown()!.innerHTML;
  const text = markdown()!.textContent ?? "";
  const longest = frames.stop();
  root.unmount();
  return { totalMs, longest, html, text };
}

/** The fair peer: the same stream, each piece shown as the text of a plain element. */
async function plain() {
  collect();
  const element = document.createElement("div");
  element.style.whiteSpace = "pre-wrap";
  host().append(element);
  const frames = frameWatch();
  const began = performance.now();
  frames.start();
  let latest = "";
  let asked = false;
  for await (const text of pieces()) {
    latest = text;
    if (!asked) {
      asked = true;
      requestAnimationFrame(() => {
        asked = false;
        element.textContent = latest;
      });
    }
  }
  while (element.textContent!.length < answer.length) await frame();
  const totalMs = performance.now() - began;
  const longest = frames.stop();
  element.remove();
  return { totalMs, longest };
}

async function runBench() {
  const once = await pane(false);
  const streamed = await pane(true, once);
  const peer = await plain();
  const largestOnce = await pane(false, null, true);
  const largest = await pane(true, null, true);
  const ms = (v: number) => `${v.toFixed(1)} ms`;
  return {
    failed: streamed.html !== once.html,
    lines: [
      `a ${ANSWER_CHARS.toLocaleString("en")}-character emphasis-heavy answer in ${PIECE}-character pieces, one a task, into the pane: ${ms(streamed.totalMs)}; the final text rendered once: ${ms(once.totalMs)}; ratio ${(streamed.totalMs / once.totalMs).toFixed(2)} (goal at most 3)`,
      `  the same stream into a plain element: ${ms(peer.totalMs)}; ratio of the pane to it ${(streamed.totalMs / peer.totalMs).toFixed(2)}`,
      `longest frame while streaming into the pane: ${ms(streamed.longest)} (goal at most 50 ms); into the plain element: ${ms(peer.longest)}`,
      `the longest answer a conversation keeps (${LARGEST.length.toLocaleString("en")} characters of emphasis marks) in ${LARGEST_PIECE.toLocaleString("en")}-character pieces, each appended to the text so far: ${ms(largest.totalMs)}; rendered once: ${ms(largestOnce.totalMs)}; ratio ${(largest.totalMs / largestOnce.totalMs).toFixed(2)} (goal at most 3); longest frame ${ms(largest.longest)} (goal at most 50 ms)`,
    ],
  };
}

Object.assign(window, { runBench });
