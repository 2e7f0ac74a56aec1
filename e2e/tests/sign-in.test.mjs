import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { freePort, launchAgain, projectRoot, startApp, waitForListener } from "../lib/app.mjs";
import { postToken } from "../lib/auth-callback.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";

// The test flavour of the interface sends the hand-off and the hosted sign-in here (web/vite.config.ts).
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A home whose default browser is a script that records every address it is asked to open.
function homeWithBrowserStandIn(prefix) {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), prefix)));
  const script = path.join(home, "browser-stand-in.sh");
  writeFileSync(script, `#!/bin/sh\necho "$1" >> "${path.join(home, "opened.txt")}"\n`);
  chmodSync(script, 0o755);
  const applications = path.join(home, ".local", "share", "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    path.join(applications, "browser-stand-in.desktop"),
    `[Desktop Entry]\nType=Application\nName=Browser stand-in\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  mkdirSync(path.join(home, ".config"), { recursive: true });
  writeFileSync(
    path.join(home, ".config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=browser-stand-in.desktop\nx-scheme-handler/https=browser-stand-in.desktop\n",
  );
  const opened = () => {
    const file = path.join(home, "opened.txt");
    return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
  };
  return { home, opened };
}

// A token pair whose access token is a JWT that the hosted sign-in client accepts as unexpired.
function tokenPair(email) {
  const part = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const exp = Math.floor(Date.now() / 1000) + 3600;
  return {
    access_token: `${part({ alg: "HS256", typ: "JWT" })}.${part({ sub: "user-1", email, exp, aud: "authenticated", role: "authenticated" })}.c2lnbmF0dXJl`,
    refresh_token: "refresh-token-1",
  };
}

// The loopback stand-in of the maker's hand-off endpoints and of the hosted sign-in service.
function servicesStandIn() {
  const state = { poll: () => ({ status: 200, body: { status: "pending" } }), requests: [] };
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      state.requests.push({ method: req.method, path: url.pathname, body });
      const answer = (status, value) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        res.end(value === undefined ? "" : JSON.stringify(value));
      };
      if (url.pathname === "/api/workstation/handoff/poll") {
        const { status, body: reply } = state.poll(JSON.parse(body || "{}"));
        return answer(status, reply);
      }
      if (url.pathname === "/hosted-auth/auth/v1/user") {
        return answer(200, { id: "user-1", aud: "authenticated", email: "lawyer@example.org", app_metadata: {}, user_metadata: {} });
      }
      if (url.pathname === "/hosted-auth/auth/v1/logout") return answer(204);
      answer(404, { error: "not here" });
    });
  });
  return {
    state,
    polls: () => state.requests.filter((r) => r.path === "/api/workstation/handoff/poll"),
    /** The free port it listens on, once it listens. */
    port: 0,
    listen() {
      return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve((this.port = server.address().port))));
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function pageText(app) {
  return app.session.executeScript("return document.body.innerText;", []);
}

// The profile button of the workstation's top bar carries the signed-in account as its title.
async function signedInAs(app, email) {
  const account = await app.session.executeScript(
    "const b = document.querySelector('.ws-profile-button'); return b && b.textContent !== 'O' ? b.title : '';",
    [],
  );
  return account === email;
}

async function untilSignedIn(app, email, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await signedInAs(app, email)) return;
    await sleep(100);
  }
  throw new Error(`the workstation never showed ${email} signed in; it shows:\n${await pageText(app)}`);
}

async function until(app, predicate, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let text = "";
  while (Date.now() < deadline) {
    text = await pageText(app);
    if (predicate(text)) return text;
    await sleep(100);
  }
  throw new Error(`the page never showed ${what}; it shows:\n${text}`);
}

async function clickButton(app, name) {
  const clicked = await app.session.executeScript(
    "const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;",
    [name],
  );
  assert.ok(clicked, `no button "${name}"`);
}

// The splash moves on by itself once its check ends, at any moment on a loaded machine: its button is pressed in
// the same look at the page that finds it, never on a later look.
async function toSignInScreen(app, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let text = "";
  while (Date.now() < deadline) {
    text = await app.session.executeScript(
      `[...document.querySelectorAll("button")].find((e) => e.textContent.trim() === "Skip Check & Launch")?.click();
       return document.body.innerText;`,
      [],
    );
    if (text.includes("Welcome to Tessaron")) return;
    await sleep(100);
  }
  throw new Error(`the page never showed the sign-in screen; it shows:\n${text}`);
}

describe("sign-in in the real window", () => {
  const services = servicesStandIn();
  before(() => services.listen());
  after(() => services.close());

  it("opens the browser on the sign-in page, keeps waiting while the hand-off answers 500, and refuses a short code", async () => {
    services.state.poll = () => ({ status: 500 });
    const { home, opened } = homeWithBrowserStandIn("tessaron-e2e-sign-in-");
    const app = await startApp({ home, services: { cloud: services.port } });
    try {
      await toSignInScreen(app);
      await clickButton(app, "Sign in with your browser");
      await until(app, (t) => t.includes("Complete sign-in in your browser"), "the waiting phase");
      const deadline = Date.now() + 15000;
      while (services.polls().length < 3 && Date.now() < deadline) await sleep(200);
      assert.ok(services.polls().length >= 3, "the screen polls the hand-off endpoint");
      assert.match(await pageText(app), /Complete sign-in in your browser/);
      const address = opened().at(-1);
      assert.match(address ?? "", new RegExp(`^http://127\\.0\\.0\\.1:${services.port}/workstation-login\\?session_id=[A-Za-z0-9_-]{43}$`));
      const sessionId = new URL(address).searchParams.get("session_id");
      assert.ok(services.polls().every((r) => JSON.parse(r.body).sessionId === sessionId));

      await app.session.executeScript(
        `const field = document.querySelector("input[placeholder='Paste sign-in code or URL here']");
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
         set.call(field, "c".repeat(19));
         field.dispatchEvent(new Event("input", { bubbles: true }));
         return true;`,
        [],
      );
      await clickButton(app, "Connect");
      await until(app, (t) => t.includes("That does not look like a sign-in code."), "the short code's message");
    } finally {
      await app.stop();
    }
  });

  it("signs in by poll and keeps the session across a restart, then signs out for good", async (t) => {
    const { home } = homeWithBrowserStandIn("tessaron-e2e-sign-in-poll-");
    let app = await startApp({ home, services: { cloud: services.port } });
    try {
      const probe = await app.invoke("secure_auth_get", {});
      if (!probe.ok && /not found/i.test(JSON.stringify(probe))) {
        t.skip("the host has no protected sign-in store yet");
        return;
      }
      services.state.poll = () => ({ status: 200, body: { status: "authenticated", ...tokenPair("lawyer@example.org") } });
      await toSignInScreen(app);
      await clickButton(app, "Sign in with your browser");
      await untilSignedIn(app, "lawyer@example.org");
      await app.stop();

      app = await startApp({ home, services: { cloud: services.port } });
      const passed = await enterWorkstationOffline(app);
      assert.ok(!passed.includes("sign-in"), "the restored session skips the sign-in screen");
      await untilSignedIn(app, "lawyer@example.org");
      await app.session.executeScript("document.querySelector('.ws-profile-button').click(); return true;", []);
      await clickButton(app, "Sign Out Profile");
      await until(app, (text) => text.includes("Welcome to Tessaron"), "the sign-in screen after signing out");
      await app.stop();

      app = await startApp({ home, services: { cloud: services.port } });
      await toSignInScreen(app);
    } finally {
      await app.stop();
    }
  });
});

// The loopback callback server hands a pair posted from its own origin to the window as "auth-session".
const postTokenFromLoopback = async (port, pair) => (await postToken(port, `http://127.0.0.1:${port}`, pair)).status;

describe("sign-in through the loopback callback in the real window", () => {
  const services = servicesStandIn();
  before(() => services.listen());
  after(() => services.close());

  it("takes a pair only while a sign-in started in the window is pending, and only once", async () => {
    services.state.poll = () => ({ status: 200, body: { status: "pending" } });
    const port = await freePort();
    const { home } = homeWithBrowserStandIn("tessaron-e2e-sign-in-callback-");
    const app = await startApp({ home, env: { TESSARON_TEST_AUTH_CALLBACK_PORTS: `${port}-${port}` }, services: { cloud: services.port } });
    try {
      assert.equal(await waitForListener(app.applicationPid(), port, 10000), true, "the application ended");
      await toSignInScreen(app);
      assert.equal(await postTokenFromLoopback(port, tokenPair("early@example.org")), 200);
      await sleep(1000);
      assert.match(await pageText(app), /Welcome to Tessaron/, "a pair without a pending sign-in is ignored");
      assert.deepEqual(await app.invoke("secure_auth_get", {}), { ok: true, value: null });

      await clickButton(app, "Sign in with your browser");
      await until(app, (t) => t.includes("Complete sign-in in your browser"), "the waiting phase");
      assert.equal(await postTokenFromLoopback(port, tokenPair("lawyer@example.org")), 200);
      await untilSignedIn(app, "lawyer@example.org");
      await app.screenshot("sign-in-by-callback.png");
      const stored = await app.invoke("secure_auth_get", {});
      assert.ok(stored.ok && typeof stored.value === "string" && stored.value.includes("refresh-token-1"));

      assert.equal(await postTokenFromLoopback(port, { ...tokenPair("late@example.org"), refresh_token: "refresh-token-2" }), 200);
      await sleep(1000);
      assert.ok(await signedInAs(app, "lawyer@example.org"));
      assert.deepEqual(await app.invoke("secure_auth_get", {}), stored, "a second pair changes nothing");
    } finally {
      await app.stop();
    }
  });
});

describe("sign-in through a link of the application's scheme", () => {
  const services = servicesStandIn();
  before(() => services.listen());
  after(() => services.close());

  it("ignores a link's tokens without a pending sign-in and signs in with them while one is pending", async () => {
    services.state.poll = () => ({ status: 200, body: { status: "pending" } });
    const { home } = homeWithBrowserStandIn("tessaron-e2e-sign-in-link-");
    const app = await startApp({ home, services: { cloud: services.port } });
    const link = (email) => {
      const pair = tokenPair(email);
      return `ombra-workstation://auth#access_token=${pair.access_token}&refresh_token=${pair.refresh_token}`;
    };
    try {
      await toSignInScreen(app);
      assert.equal(await launchAgain(home, [link("early@example.org")]), 0);
      await sleep(1000);
      assert.match(await pageText(app), /Welcome to Tessaron/, "a link without a pending sign-in is ignored");
      assert.deepEqual(await app.invoke("secure_auth_get", {}), { ok: true, value: null });

      await clickButton(app, "Sign in with your browser");
      await until(app, (t) => t.includes("Complete sign-in in your browser"), "the waiting phase");
      assert.equal(await launchAgain(home, [link("lawyer@example.org")]), 0);
      await untilSignedIn(app, "lawyer@example.org");
    } finally {
      await app.stop();
    }
  });
});

describe("the update splash against a loopback release server", () => {
  const fixtures = path.join(projectRoot, "host", "tests", "fixtures", "updater");
  let server;
  let endpoint;
  before(async () => {
    const folder = mkdtempSync(path.join(tmpdir(), "tessaron-e2e-splash-release-"));
    const pkg = Buffer.from("the 1.3.0 package");
    const file = path.join(folder, "package.bin");
    writeFileSync(file, pkg);
    execFileSync("minisign", ["-S", "-s", path.join(fixtures, "release.key"), "-m", file, "-t", "Tessaron 1.3.0"], { stdio: "ignore" });
    const signature = readFileSync(`${file}.minisig`).toString("base64");
    server = http.createServer((req, res) => {
      if (req.url === "/latest.json") {
        const origin = `http://127.0.0.1:${server.address().port}`;
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ version: "1.3.0", notes: "Faster search", platforms: { "linux-x86_64": { url: `${origin}/pkg.tar`, signature } } }));
      } else if (req.url === "/pkg.tar") {
        res.writeHead(200, { "Content-Length": pkg.length });
        res.end(pkg);
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    endpoint = `http://127.0.0.1:${server.address().port}/latest.json`;
  });
  after(() => server?.close());

  it("ends in the error phase with the host's text, then starts", async () => {
    const app = await startApp({
      home: mkdtempSync(path.join(tmpdir(), "tessaron-e2e-splash-")),
      env: { TESSARON_TEST_UPDATE_ENDPOINT: endpoint },
    });
    try {
      const text = await until(app, (t) => /Update failed/i.test(t), "the splash's error phase");
      assert.match(text, /installing updates is not available on this platform/);
      await until(app, (t) => t.includes("Welcome to Tessaron"), "the sign-in screen after the splash");
      await enterWorkstationOffline(app);
    } finally {
      await app.stop();
    }
  });
});
