// Runs one benchmark page of web/bench/ in Debian's chromium: builds web/bench/<name>/index.html, opens it and
// prints the lines that the page's window.runBench() answers; a page that answers `failed`, or throws, fails the run.
// Usage: node scripts/bench-page.mjs <name>   (needs /usr/bin/chromium)
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build, preview } from "vite";
import { chromium } from "playwright-core";

const name = process.argv[2];
if (!name || !/^[a-z0-9-]+$/.test(name)) {
  console.error("usage: node scripts/bench-page.mjs <page folder under web/bench>");
  process.exit(2);
}
const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const outDir = await mkdtemp(join(tmpdir(), `tessaron-${name}-bench-`));
await build({
  root: web,
  logLevel: "error",
  build: { outDir, emptyOutDir: true, manifest: false, rollupOptions: { input: resolve(web, `bench/${name}/index.html`) } },
});
const server = await preview({ root: web, logLevel: "error", build: { outDir }, preview: { port: 4180, strictPort: false } });
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--disable-background-networking", "--no-first-run", "--js-flags=--expose-gc", "--enable-precise-memory-info"] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  // A missing favicon is the only resource the built page asks for without having it.
  page.on("console", (m) => m.type() === "error" && !m.text().startsWith("Failed to load resource") && errors.push(m.text()));
  await page.goto(`${server.resolvedUrls.local[0]}bench/${name}/index.html`);
  await page.waitForFunction(() => "runBench" in window);
  const result = await page.evaluate(() => window.runBench());
  for (const line of result.lines) console.log(line);
  if (errors.length) throw new Error(errors.join("\n"));
  if (result.failed) {
    console.log("the page's own checks failed");
    process.exitCode = 1;
  }
} finally {
  await browser.close();
  await new Promise((done) => server.httpServer.close(done));
  await rm(outDir, { recursive: true, force: true });
}
