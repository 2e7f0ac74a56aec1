// The command bridge's round trip, page to answer, in the real window of a test-flavour build: a small command
// and a call with a 10 MB argument, each against the same web view's JSON.parse of the same call text.
// Usage (inside a display): node scripts/bench-bridge.mjs [path of the tessaron binary]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

if (process.argv[2]) process.env.TESSARON_BINARY = path.resolve(process.argv[2]);
const { startApp } = await import("../e2e/lib/app.mjs");

const home = mkdtempSync(path.join(tmpdir(), "tessaron-bench-bridge-"));
const app = await startApp({ home });
try {
  await app.session.setTimeouts(undefined, undefined, 300000);
  // Each measurement is a script call of its own, so that none outlasts the driver's request time-out.
  await app.session.executeScript(
    `const invoke = window.__TESSARON_INVOKE__;
     const token = window.__TESSARON_BRIDGE_TOKEN__;
     const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
     // The page's clock is coarse (1 ms), so each sample times a batch of calls or parses.
     // Afterwards the page's own writing of the call text, which each round trip includes, is timed alone.
     window.__benchMeasure = async (args, samples, batch, parseBatch) => {
       const text = JSON.stringify({ cmd: "get_ocr_capabilities", args, token });
       const trips = [];
       const parses = [];
       const writes = [];
       for (let i = 0; i < samples; i++) {
         let t = performance.now();
         for (let j = 0; j < batch; j++) await invoke("get_ocr_capabilities", args);
         trips.push((performance.now() - t) / batch);
         t = performance.now();
         for (let j = 0; j < parseBatch; j++) JSON.parse(text);
         parses.push((performance.now() - t) / parseBatch);
       }
       for (let i = 0; i < samples; i++) {
         const t = performance.now();
         for (let j = 0; j < parseBatch; j++) JSON.stringify({ cmd: "get_ocr_capabilities", args, token });
         writes.push((performance.now() - t) / parseBatch);
       }
       return { length: text.length, trip: median(trips), write: median(writes), parse: median(parses) };
     };`,
    [],
  );
  const run = (body) =>
    app.session.executeAsyncScript(
      `const done = arguments[0];
       (async () => { ${body} })().then(done, (e) => done({ failed: String(e) }));`,
      [],
    );
  const small = await run(
    `for (let i = 0; i < 20; i++) await window.__TESSARON_INVOKE__("get_ocr_capabilities");
     return window.__benchMeasure({}, 15, 50, 5000);`,
  );
  // Ten million characters of prose with quotes, line breaks and non-ASCII letters.
  const large = await run(
    `const line = 'The "custody" copy of the matter\\u2019s draft, version 12, r\\u00e9vis\\u00e9e.\\n';
     const big = line.repeat(Math.ceil(1e7 / line.length)).slice(0, 1e7);
     return window.__benchMeasure({ text: big }, 5, 1, 1);`,
  );
  const result = { small, large, failed: small.failed ?? large.failed };
  if (result.failed) throw new Error(result.failed);
  const line = (label, m) =>
    `${label}: ${m.length} UTF-16 code units of call text, round trip ${m.trip.toFixed(3)} ms median ` +
    `(of which the page's JSON.stringify of the call, timed alone: ${m.write.toFixed(3)} ms), ` +
    `JSON.parse of the same text ${m.parse.toFixed(3)} ms, ratio ${(m.trip / m.parse).toFixed(1)}x`;
  console.log(line("small command", result.small) + " (goal: under 2 ms)");
  console.log(line("10 MB argument", result.large) + " (goal: within 3x)");
} finally {
  await app.stop();
  rmSync(home, { recursive: true, force: true });
}
