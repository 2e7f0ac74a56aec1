// A large DOCX's extraction job in the real window of a test-flavour build, while the page asks the same window
// for its matters: DOCX files of 1,000,000 and of 30,840 short paragraphs (deflated, as a word processor writes
// them) are imported into a matter of their own each, and the page runs each one's job with
// run_next_document_job while it sends execute_repository_query {matterList} every 100 ms through the same
// bridge call its own code makes, each answer timed. Prints the job's time, the number of polls, the longest and
// the 95th percentile of those answers, against the same query's median answer on the idle window just before
// (the baseline), and the goals: within 200 ms every time and the job within 60 s for the larger file, within
// 100 ms for the smaller.
// Usage (inside a display): node scripts/bench-document-job.mjs [path of the tessaron binary]
import { mkdirSync, rmSync, statSync } from "node:fs";
import path from "node:path";

if (process.argv[2]) process.env.TESSARON_BINARY = path.resolve(process.argv[2]);
const { writeDocx } = await import("../e2e/lib/document-files.mjs");
const { createMatter, startWithWorkspace } = await import("../e2e/lib/records.mjs");

const PARAGRAPH = "Clause of the agreement";
const IDLE_POLLS = 30;
const FILES = [
  { paragraphs: 1_000_000, answerGoalMs: 200, jobGoalS: 60 },
  { paragraphs: 30_840, answerGoalMs: 100, jobGoalS: null },
];

const { app, workspace, home } = await startWithWorkspace("tessaron-bench-document-job-");
try {
  await app.session.setTimeouts(undefined, undefined, 600000);
  const inbox = path.join(workspace, "inbox");
  mkdirSync(inbox, { recursive: true });
  // In the page: matterList `idle` times back to back, then the next pending job run while matterList is sent
  // every 100 ms (the next one as soon as the last has answered when it took longer).
  const run = (idle) =>
    app.session.executeAsyncScript(
      `const [workspacePath, idle] = arguments;
       const done = arguments[arguments.length - 1];
       (async () => {
         const invoke = window.__TESSARON_INVOKE__;
         const matterList = async () => {
           const t = performance.now();
           await invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: { type: "matterList" } } });
           return performance.now() - t;
         };
         const before = [];
         for (let i = 0; i < idle; i++) before.push(await matterList());
         const answers = [];
         let running = true;
         const start = performance.now();
         const job = invoke("run_next_document_job", { workspacePath }).finally(() => { running = false; });
         const polls = (async () => {
           for (let next = start; running; ) {
             const wait = next - performance.now();
             if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
             if (!running) break;
             next = performance.now() + 100;
             answers.push(await matterList());
           }
         })();
         const outcome = await job;
         const seconds = (performance.now() - start) / 1000;
         await polls;
         return { before, answers, seconds, job: outcome };
       })().then(done, (e) => done({ failed: String(e && e.message || e) }));`,
      [workspace, idle],
    );
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
  let missed = false;
  for (const { paragraphs, answerGoalMs, jobGoalS } of FILES) {
    const matterId = `matter-${paragraphs}`;
    const created = await createMatter(app, workspace, matterId, `Bench v. ${paragraphs} paragraphs`);
    if (!created.ok) throw new Error(JSON.stringify(created));
    const source = path.join(inbox, `${paragraphs}.docx`);
    writeDocx(source, Array(paragraphs).fill(PARAGRAPH), { deflated: true });
    const imported = await app.invoke("import_document", {
      input: { workspacePath: workspace, matterId, sourcePath: source, expectedRevision: 0 },
    });
    if (!imported.ok) throw new Error(JSON.stringify(imported));
    const result = await run(IDLE_POLLS);
    if (result.failed) throw new Error(result.failed);
    if (!result.job || result.job.id !== imported.value.jobId || result.job.status !== "completed") {
      throw new Error(`the job did not complete: ${JSON.stringify(result.job)}`);
    }
    if (result.answers.length === 0) throw new Error("no matterList was sent while the job ran");
    const found = await app.invoke("search_document_spans", { input: { workspacePath: workspace, matterId, query: "agreement", limit: 1 } });
    if (!found.ok || found.value.length !== 1) throw new Error(`the stored text was not found: ${JSON.stringify(found)}`);
    const idle = median(result.before);
    const longest = Math.max(...result.answers);
    const p95 = percentile(result.answers, 95);
    const late = result.answers.filter((ms) => ms > answerGoalMs).length;
    const jobMet = jobGoalS === null || result.seconds <= jobGoalS;
    if (late > 0 || !jobMet) missed = true;
    console.log(
      `DOCX of ${paragraphs.toLocaleString("en")} paragraphs (${statSync(source).size.toLocaleString("en")} bytes): ` +
        `job ${result.seconds.toFixed(1)} s${jobGoalS === null ? "" : ` (goal: within ${jobGoalS} s)`}; ` +
        `matterList sent every 100 ms meanwhile: ${result.answers.length} polls, the longest ${longest.toFixed(1)} ms, ` +
        `p95 ${p95.toFixed(1)} ms, ${late} over the goal of ${answerGoalMs} ms; ` +
        `on the idle window just before ${idle.toFixed(1)} ms median (p95 ${(p95 / idle).toFixed(1)}x, the longest ${(longest / idle).toFixed(1)}x)`,
    );
    rmSync(source, { force: true });
  }
  if (missed) console.log("a goal was missed");
} finally {
  await app.stop();
  rmSync(home, { recursive: true, force: true });
}
