// Starts the real application under WebKitWebDriver and gives the tests a small handle on it.
// The test command runs these tests inside a virtual display (xvfb-run), so DISPLAY is set.
import { spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import WebDriver from "webdriver";
import { keepShownText } from "./screen-words.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const projectRoot = path.resolve(here, "..", "..");
// What a run leaves to look at: the screenshots under e2e/artifacts/ and build/screenshots/, or, for a run beside
// another from the same checkout, under artifacts/ and screenshots/ of the folder TESSARON_E2E_OUTPUT names.
const outputRoot = process.env.TESSARON_E2E_OUTPUT || null;
export const artifactsDir = outputRoot ? path.join(outputRoot, "artifacts") : path.join(projectRoot, "e2e", "artifacts");
export const screenshotsDir = outputRoot ? path.join(outputRoot, "screenshots") : path.join(projectRoot, "build", "screenshots");
export const appBinary = process.env.TESSARON_BINARY ?? path.join(projectRoot, "build", "test", "bin", "tessaron");

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.on("connect", () => (socket.end(), resolve(true)));
      socket.on("error", () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`nothing listened on port ${port}`);
}

/** A second launch with the given links in the same HOME; resolves to its exit code once it has handed them over. */
export function launchAgain(home, links, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const second = spawn(appBinary, links, { env: { ...process.env, HOME: home }, stdio: "ignore" });
    const timer = setTimeout(() => reject(new Error("the second launch did not end")), timeoutMs);
    second.on("exit", (code) => (clearTimeout(timer), resolve(code)));
  });
}

// The outside services a test build talks to; the tests start their stand-ins on free ports and name them here.
const SERVICE_NAMES = ["cloud", "generativeLanguage", "inference", "statuteIndex"];

/**
 * The ports of the stand-in services for TESSARON_TEST_SERVICE_PORTS. A service that the test names no port for
 * gets a free port that nothing listens on, so that a window never reaches the stand-ins of another run.
 */
async function servicePorts(services) {
  const ports = {};
  for (const name of SERVICE_NAMES) ports[name] = services[name] ?? (await freePort());
  return JSON.stringify(ports);
}

/**
 * Launches the application with its own HOME (so tests never touch the real user's folders) and
 * answers a handle: invoke(name, args) runs a host command through the page's bridge (as JSON text with the
 * top frame's bridge token) and resolves to {ok, value} or {ok: false, error}. `services` names the ports of the
 * test's stand-ins: {cloud, generativeLanguage, inference, statuteIndex}.
 */
export async function startApp({ home, env = {}, services = {} } = {}) {
  const port = await freePort();
  const driverEnv = { ...process.env, TESSARON_TEST_SERVICE_PORTS: await servicePorts(services), ...env };
  if (home) driverEnv.HOME = home;
  const driver = spawn("/usr/bin/WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: driverEnv,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let driverLog = "";
  driver.stdout.on("data", (d) => (driverLog += d));
  driver.stderr.on("data", (d) => (driverLog += d));
  await waitForPort(port, 10000);

  let session;
  try {
    session = await WebDriver.newSession({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "warn",
      connectionRetryTimeout: 30000,
      connectionRetryCount: 0,
      capabilities: {
        "webkitgtk:browserOptions": { binary: appBinary, args: ["--automation"] },
      },
    });
  } catch (error) {
    driver.kill("SIGTERM");
    throw new Error(`could not start the application: ${error.message}\n${driverLog}`);
  }

  const app = {
    session,
    /** The process id of the application that the driver started (its child running our binary), or null. */
    applicationPid() {
      // A child started from any of the driver's threads is listed under that thread.
      const children = [];
      try {
        for (const task of readdirSync(`/proc/${driver.pid}/task`)) {
          children.push(...readFileSync(`/proc/${driver.pid}/task/${task}/children`, "utf8").trim().split(/\s+/).filter(Boolean));
        }
      } catch {
        return null;
      }
      const binary = realpathSync(appBinary);
      for (const child of children) {
        try {
          if (realpathSync(`/proc/${child}/exe`) === binary) return Number(child);
        } catch {
          // the child has ended meanwhile
        }
      }
      return null;
    },
    async waitForPage() {
      const deadline = Date.now() + 15000;
      while (Date.now() < deadline) {
        const ready = await session.executeScript("return document.readyState === 'complete' && !!window.webkit", []);
        if (ready) return;
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error("the page did not finish loading");
    },
    async invoke(name, args = {}) {
      // The answer travels wrapped: a bare {error} member would read as a WebDriver failure.
      const wrapped = await session.executeAsyncScript(
        `const [name, args, done] = arguments;
         const call = JSON.stringify({ cmd: name, args, token: window.__TESSARON_BRIDGE_TOKEN__ });
         window.webkit.messageHandlers.ipc.postMessage(call)
           .then((reply) => done({ reply: JSON.parse(reply) }), (error) => done({ reply: { bridgeError: String(error && error.message || error) } }));`,
        [name, args],
      );
      return wrapped.reply;
    },
    async screenshot(name) {
      mkdirSync(artifactsDir, { recursive: true });
      const file = path.join(artifactsDir, name);
      writeFileSync(file, Buffer.from(await session.takeScreenshot(), "base64"));
      await keepShownText(app, file);
      return file;
    },
    async stop() {
      try {
        await session.deleteSession();
      } catch {
        // the driver ends the application itself when the session cannot be closed cleanly
      }
      driver.kill("SIGTERM");
    },
  };
  await app.waitForPage();
  return app;
}
