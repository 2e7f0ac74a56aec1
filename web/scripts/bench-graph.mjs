// The case graph benchmark in Debian's chromium: builds the benchmark page, runs it and prints the ring layout and
// the first render of 500 nodes and 1,500 edges as ratios against one step of a plain force layout measured in the
// same page, and one drag move and one wheel step against the 16.7 ms frame of a 60 Hz display, judged on the time to
// the painted frame.
// Usage: node scripts/bench-graph.mjs   (needs /usr/bin/chromium)
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build, preview } from "vite";
import { chromium } from "playwright-core";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const outDir = await mkdtemp(join(tmpdir(), "tessaron-graph-bench-"));
const BUDGET_MS = 16.7;

await build({
  root: web,
  logLevel: "error",
  build: { outDir, emptyOutDir: true, manifest: false, rollupOptions: { input: resolve(web, "bench/graph/index.html") } },
});
const server = await preview({ root: web, logLevel: "error", build: { outDir }, preview: { port: 4179, strictPort: false } });
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--disable-background-networking", "--no-first-run"] });
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${server.resolvedUrls.local[0]}bench/graph/index.html`);
  await page.waitForFunction(() => "runGraphBench" in window);
  const r = await page.evaluate(() => window.runGraphBench());
  if (errors.length) throw new Error(errors.join("\n"));
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`one force step (all-pairs repulsion, springs), baseline: ${ms(r.forceStepMs)}`);
  console.log(`layoutRings of 500 nodes: ${ms(r.layoutRingsMs)}  ratio ${(r.layoutRingsMs / r.forceStepMs).toFixed(3)}`);
  console.log(`first render of 500 nodes and 1,500 edges: ${ms(r.firstRenderMs)}  ratio ${(r.firstRenderMs / r.forceStepMs).toFixed(2)}`);
  // From the event to the task after the painted frame; the part up to the committed change and its layout apart.
  const step = (name, v) => `${name}: to the painted frame median ${ms(v.median)}, max ${ms(v.max)}; to commit and layout median ${ms(v.layout)}`;
  console.log(`${step(`drag move (node with ${r.dragNodeEdges} edges)`, r.dragMoveMs)}; groups changed ${r.dragChangedGroups} of ${r.dragNodeEdges + 1}`);
  console.log(`${step("wheel step", r.wheelStepMs)}; elements changed: ${r.wheelChanged.join(", ")}`);
  const verdict = (v) => (v.median <= BUDGET_MS ? "within" : "over");
  console.log(`frame budget ${BUDGET_MS} ms (median to the painted frame): drag ${verdict(r.dragMoveMs)}, wheel ${verdict(r.wheelStepMs)}`);
  const atCard = r.wheelAtCard;
  const where = atCard.outside ? "outside" : "inside";
  console.log(`wheel step over a card ${where} the svg's box: its width x ${atCard.growth.toFixed(3)}, its centre moved ${atCard.moved.toFixed(2)} px, the pointer ${atCard.hit ? "still hits it" : "misses it"}`);
  if (Math.abs(atCard.growth - 1.15) > 0.01 || atCard.moved > 1 || !atCard.hit) {
    console.log("a wheel step did not zoom about the pointer");
    failed = true;
  }
  if (r.dragChangedGroups > r.dragNodeEdges + 1 || r.wheelChanged.length !== 1) {
    console.log("a drag or a zoom changed more than its node and edges or its one transform");
    failed = true;
  }
} finally {
  await browser.close();
  await new Promise((done) => server.httpServer.close(done));
  await rm(outDir, { recursive: true, force: true });
}
if (failed) process.exitCode = 1;
