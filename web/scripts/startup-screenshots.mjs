// Screenshots of the start-up in both themes: the update splash, the loading screen, the sign-in screen (initial,
// waiting and error, at 1400, 700 and 400 px) and a failure panel. The page runs on the development server in the
// test flavour, against a stand-in host that the page finds where the desktop host would be.
// Usage: node scripts/startup-screenshots.mjs [output folder]   (needs /usr/bin/chromium)
import { mkdir } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";
import { chromium } from "playwright-core";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const output = resolve(process.argv[2] ?? resolve(web, "../build/screenshots/startup"));

// The stand-in host: `scenario` picks how the update check, the stored session and the browser answer.
function fakeHost({ scenario, theme }) {
  localStorage.setItem("ombra_theme", theme);
  if (scenario !== "splash") sessionStorage.setItem("ombra_update_checked", "true");
  const never = new Promise(() => {});
  const answers = {
    "plugin:updater|check": () => never,
    secure_auth_get: () => (scenario === "loading" ? never : null),
    "plugin:shell|open": () => {
      if (scenario === "error") throw "No browser is installed";
      return null;
    },
    "plugin:http|fetch": () => never,
  };
  window.webkit = {
    messageHandlers: {
      ipc: {
        // The page sends each call as JSON text (a long one in pieces) and reads the answer as JSON text.
        postMessage: async (message) => {
          const { cmd } = JSON.parse(typeof message === "string" ? message : message.join(""));
          let answer;
          try {
            answer = { ok: true, value: await (answers[cmd] ?? (() => null))() };
          } catch (error) {
            answer = { ok: false, error };
          }
          return JSON.stringify(answer);
        },
      },
    },
  };
}

const server = await createServer({ root: web, mode: "test", logLevel: "error", server: { port: 5174, strictPort: false } });
await server.listen();
const base = server.resolvedUrls.local[0];
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
});
const errors = [];
async function shot(name, { scenario, theme, width = 1400, height = 900, act }) {
  const page = await browser.newPage({ viewport: { width, height } });
  page.on("console", (m) => m.type() === "error" && errors.push(`${name}: ${m.text()}`));
  page.on("pageerror", (e) => errors.push(`${name}: ${e.message}`));
  await page.addInitScript(fakeHost, { scenario, theme });
  await page.goto(base);
  await act(page);
  await page.waitForTimeout(700);
  const file = resolve(output, `${name}-${theme}.png`);
  await page.screenshot({ path: file });
  await page.close();
  return file;
}

const signIn = (page) => page.getByRole("heading", { name: "Welcome to Tessaron" }).waitFor();
const startBrowser = async (page, heading) => {
  await signIn(page);
  await page.keyboard.press("Tab");
  // The first stop of the keyboard is the browser button of the card; Enter starts the attempt.
  await page.getByRole("button", { name: "Sign in with your browser" }).focus();
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: heading }).waitFor();
};
try {
  await mkdir(output, { recursive: true });
  for (const theme of ["light", "dark"]) {
    await shot("splash", { scenario: "splash", theme, act: (p) => p.getByText("Looking for updates...").waitFor() });
    await shot("loading", { scenario: "loading", theme, act: (p) => p.getByText("Opening Workspace").waitFor() });
    for (const width of [1400, 700, 400]) {
      await shot(`sign-in-initial-${width}`, { scenario: "sign-in", theme, width, act: signIn });
      await shot(`sign-in-waiting-${width}`, {
        scenario: "sign-in",
        theme,
        width,
        act: (p) => startBrowser(p, "Complete sign-in in your browser"),
      });
      await shot(`sign-in-error-${width}`, { scenario: "error", theme, width, act: (p) => startBrowser(p, "Let's try that again") });
    }
    await shot("failure-panel", {
      scenario: "sign-in",
      theme,
      width: 1000,
      height: 560,
      act: async (p) => {
        await signIn(p);
        await p.evaluate(() => import("/scripts/failure-panel-harness.tsx").then((m) => m.showFailurePanel()));
        await p.getByRole("button", { name: "Reset Panel" }).focus();
      },
    });
  }
  console.log(`Saved the start-up screenshots in ${output}`);
  if (errors.length) console.log(`Console errors:\n${errors.join("\n")}`);
} finally {
  await browser.close();
  await server.close();
}
