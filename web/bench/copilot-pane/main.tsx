// The copilot pane's benchmark page: a 100,000-character answer arriving in 64-character pieces, one every
// millisecond, through the copilot service's stream into the pane, against rendering the final answer once in
// the same pane, in the same page. Reports the ratio of the total times, beside the ratio that the pieces' own
// schedule alone gives, and the longest frame while streaming.
import { createRoot } from "react-dom/client";
import "../../src/styles/theme.css";
import { CopilotWorkspace } from "../../src/components/workstation/copilot/CopilotWorkspace";
import { InspectorViewModelProvider } from "../../src/components/workstation/copilot/inspector";
import { MatterProvider } from "../../src/components/workstation/matter";
import { WorkspaceProvider } from "../../src/components/workstation/workspace";
import { matterStore } from "../../src/lib/matter";

const ANSWER_CHARS = 100_000;
const PIECE = 64;
const line = "The applicant has been in custody since the arrest; the **offence** alleged is punishable under Section 318.\n\n";
const answer = line.repeat(Math.ceil(ANSWER_CHARS / line.length)).slice(0, ANSWER_CHARS);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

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

function service(streamed: boolean, began: () => void, done: () => void) {
  return {
    list: async () => [conversation(streamed ? "" : answer, streamed)],
    subscribe: async function* () {
      // A piece arrives every millisecond of the page's clock. A reader that wakes later (a timer of 1 ms waits
      // 4 ms once timers nest) gets everything that arrived meanwhile, as the service's stream hands a slow
      // reader the latest snapshot.
      began();
      const start = performance.now();
      for (let at = 0; at < answer.length; ) {
        await sleep(1);
        at = Math.min(answer.length, Math.max(at + PIECE, PIECE * Math.floor(performance.now() - start)));
        yield conversation(answer.slice(0, at), at < answer.length);
      }
      done();
    },
  };
}

async function run(streamed: boolean, expectedChars = 0) {
  const host = document.getElementById("bench")!;
  const root = createRoot(host);
  let finished: () => void = () => {};
  const ended = new Promise<void>((resolve) => (finished = resolve));
  // Frames are watched from the moment the stream begins (the providers' mount before it is no frame of
  // streaming) until the whole answer is on screen.
  let longest = 0;
  let last = 0;
  let watching = true;
  const watch = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (watching) requestAnimationFrame(watch);
  };
  const copilot = service(
    streamed,
    () => {
      last = performance.now();
      requestAnimationFrame(watch);
    },
    () => finished(),
  );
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
  for (let tries = 0; !host.textContent?.includes("Sharma bail"); tries += 1) {
    if (tries > 600) throw new Error("the pane never showed the active matter");
    if (matterStore.getState().activeMatterId !== "m1") {
      matterStore.setState({ matters: [{ id: "m1", name: "Sharma bail" } as never], activeMatterId: "m1" });
    }
    await frame();
  }
  if (streamed) await ended;
  const shown = () => host.querySelectorAll("article[aria-label='Copilot message'] .cp-markdown")[0]?.textContent?.length ?? 0;
  // Done when the whole answer is on screen: the baseline's length, or for the baseline any text at all.
  while (expectedChars ? shown() < expectedChars : shown() === 0) await frame();
  const shownChars = shown();
  const totalMs = performance.now() - began;
  watching = false;
  root.unmount();
  return { totalMs, longest, shownChars };
}

async function runBench() {
  const baseline = await run(false);
  const streamed = await run(true, baseline.shownChars);
  const ratio = streamed.totalMs / baseline.totalMs;
  const schedule = Math.ceil(ANSWER_CHARS / PIECE);
  const ms = (v: number) => `${v.toFixed(1)} ms`;
  return {
    failed: streamed.shownChars === 0 || streamed.shownChars !== baseline.shownChars,
    lines: [
      `a ${ANSWER_CHARS.toLocaleString("en")}-character answer in ${PIECE}-character pieces every millisecond into the pane: ${ms(streamed.totalMs)}; the final text rendered once: ${ms(baseline.totalMs)}; ratio ${ratio.toFixed(2)} (goal at most 3)`,
      `  the pieces' own schedule alone takes ${schedule.toLocaleString("en")} ms: a ratio of ${(schedule / baseline.totalMs).toFixed(2)} before the pane does any work`,
      `longest frame while streaming: ${ms(streamed.longest)} (goal at most 50 ms)`,
    ],
  };
}

Object.assign(window, { runBench });
