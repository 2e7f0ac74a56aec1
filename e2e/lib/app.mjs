// Starts the real application under WebKitWebDriver and gives the tests a small handle on it.
// The test command runs these tests inside a virtual display (xvfb-run), so DISPLAY is set.
import { spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from "node:fs";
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

/**
 * The window's picture as base64 PNG. Painted without compositing (no GPU, as under Xvfb), WebKit hands the
 * driver its picture only after the page paints again, and a page that does not change never does: so a mark
 * of one pixel in the corner, all but transparent (a wholly transparent one is not painted), changes every frame
 * while the picture is taken.
 */
export async function pageImage(session) {
  await session.executeScript(
    `const mark = document.createElement("div");
     mark.id = "e2e-paint-mark";
     mark.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none";
     document.documentElement.append(mark);
     const step = (now) => {
       if (!mark.isConnected) return;
       mark.style.backgroundColor = Math.floor(now) % 2 ? "#000" : "#fff";
       requestAnimationFrame(step);
     };
     requestAnimationFrame(step);`,
    [],
  );
  try {
    return await session.takeScreenshot();
  } finally {
    await session.executeScript(`document.getElementById("e2e-paint-mark")?.remove()`, []);
  }
}

// The kernel's range of automatic ports: those that any listen on port 0 and any outgoing connection of the
// machine is given. A port that a test picks and names to another program is only free when it is looked at; one
// from this range may be given to another run's stand-in before that program binds it, one below it only to a
// program that names that very port.
function automaticPorts() {
  try {
    const [first, last] = readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/).map(Number);
    if (Number.isInteger(first) && Number.isInteger(last)) return { first, last };
  } catch {
    // not Linux: any free port
  }
  return null;
}

const LOWEST_PICKED_PORT = 10000;

function listenOnce(port) {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const bound = server.address().port;
      server.close(() => resolve(bound));
    });
  });
}

/**
 * A loopback port that nothing listens on, for another program to bind: below the automatic range when there is
 * room there, so that no other listener or connection is given it meanwhile. A program that still finds it taken
 * (two picks of the same port at once) fails to bind, which waitForListener tells.
 */
export async function freePort() {
  const automatic = automaticPorts();
  const last = (automatic?.first ?? 0) - 1;
  for (let attempt = 0; last - LOWEST_PICKED_PORT >= 1000 && attempt < 50; attempt++) {
    const port = LOWEST_PICKED_PORT + Math.floor(Math.random() * (last - LOWEST_PICKED_PORT + 1));
    try {
      return await listenOnce(port);
    } catch (failure) {
      if (failure.code !== "EADDRINUSE" && failure.code !== "EACCES") throw failure;
    }
  }
  return listenOnce(0);
}

// The inodes of the sockets listening on the loopback (or any) address's port, from the kernel's socket tables.
function listenerInodes(port) {
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text;
    try {
      text = readFileSync(table, "utf8");
    } catch {
      continue;
    }
    for (const line of text.split("\n").slice(1)) {
      const fields = line.trim().split(/\s+/);
      // local address "<hex address>:<hex port>", state 0A (listening), inode
      if (fields.length > 9 && fields[3] === "0A" && parseInt(fields[1].split(":")[1], 16) === port) inodes.add(fields[9]);
    }
  }
  return inodes;
}

// Whether the process holds one of the port's listening sockets among its open files.
function listensOn(pid, port) {
  const inodes = listenerInodes(port);
  if (inodes.size === 0) return false;
  let files;
  try {
    files = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return false;
  }
  return files.some((file) => {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${file}`);
      return target.startsWith("socket:[") && inodes.has(target.slice(8, -1));
    } catch {
      return false; // closed meanwhile
    }
  });
}

// Whether the process runs still: an ended one that its parent has not yet reaped shows state Z.
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

/**
 * Waits until the process itself listens on the loopback port (and not some other program that took the port
 * meanwhile); answers true then, or false once the process has ended first (as a program does when its port
 * was taken).
 */
export async function waitForListener(pid, port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (listensOn(pid, port)) return true;
    if (!running(pid)) return false;
    await new Promise((r) => setTimeout(r, 100));
  }
  const others = listenerInodes(port).size > 0 ? "another program listens there" : "nothing listens there";
  throw new Error(`process ${pid} did not listen on port ${port} (${others})`);
}

/**
 * Starts WebKitWebDriver with the arguments on a free port of its own; a port that another program took before
 * the driver bound it (the driver then ends) is given up for another. Answers the driver, its port and its log.
 */
export async function startDriver(args = [], env = process.env) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const driver = spawn("/usr/bin/WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1", ...args], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let log = "";
    driver.stdout.on("data", (d) => (log += d));
    driver.stderr.on("data", (d) => (log += d));
    if (await waitForListener(driver.pid, port, 10000)) return { driver, port, log: () => log };
    if (attempt === 5) throw new Error(`the driver could not listen on a port:\n${log}`);
  }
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
  const driverEnv = { ...process.env, TESSARON_TEST_SERVICE_PORTS: await servicePorts(services), ...env };
  if (home) driverEnv.HOME = home;
  const { driver, port, log: driverLog } = await startDriver([], driverEnv);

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
    throw new Error(`could not start the application: ${error.message}\n${driverLog()}`);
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
      writeFileSync(file, Buffer.from(await pageImage(session), "base64"));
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
