// The browser's sign-in hand-off: the loopback callback server of the real application passes a token
// pair from an allowed origin to the page as one "auth-session" event, and refuses any other origin.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { chromium } from "playwright-core";
import { artifactsDir, freePort, startApp, waitForListener } from "../lib/app.mjs";
import { postToken } from "../lib/auth-callback.mjs";

describe("the sign-in callback server of the running application", () => {
  let app;
  let port;

  before(async () => {
    port = await freePort();
    app = await startApp({
      home: mkdtempSync(path.join(tmpdir(), "tessaron-e2e-signin-")),
      env: { TESSARON_TEST_AUTH_CALLBACK_PORTS: `${port}-${port}` },
    });
    assert.equal(await waitForListener(app.applicationPid(), port, 10000), true, "the application ended");
    await app.session.executeScript(
      `window.__authSessions = [];
       window.addEventListener("tessaron-host-event", (e) => {
         if (e.detail.event === "auth-session") window.__authSessions.push(e.detail.payload);
       });
       return true;`,
      [],
    );
  });
  after(async () => {
    await app?.stop();
  });

  const sessions = () => app.session.executeScript("return window.__authSessions;", []);

  it("hands a pair posted from its own loopback origin to the page once", async () => {
    const origin = `http://127.0.0.1:${port}`;
    const answer = await postToken(port, origin, { access_token: " access-1 ", refresh_token: "refresh-1" });
    assert.equal(answer.status, 200);
    assert.equal(answer.headers["access-control-allow-origin"], origin);
    assert.match(answer.text, /Workstation Activated!/);
    let seen = [];
    for (let i = 0; i < 50 && seen.length === 0; i++) {
      seen = await sessions();
      if (seen.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    // A moment more, so that a second event would have arrived too.
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await sessions(), [{ access_token: "access-1", refresh_token: "refresh-1" }]);
    await app.screenshot("sign-in-callback.png");
  });

  it("refuses a pair from another origin or without one, and the page hears nothing", async () => {
    const before = (await sessions()).length;
    for (const origin of ["https://evil.example", `http://localhost:${port}/`, undefined]) {
      const answer = await postToken(port, origin, { access_token: "planted", refresh_token: "planted" });
      assert.equal(answer.status, 403, String(origin));
      assert.equal(answer.text, "Forbidden");
    }
    // A valid pair afterwards is the next event: none of the refused ones came before it.
    await postToken(port, `http://localhost:${port}`, { accessToken: "access-2", refreshToken: "refresh-2" });
    let seen = [];
    for (let i = 0; i < 50 && seen.length <= before; i++) {
      seen = await sessions();
      if (seen.length <= before) await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(seen.slice(before), [{ access_token: "access-2", refresh_token: "refresh-2" }]);
  });

  it("activates from a real browser: the tokens in the fragment go out with the browser's own origin", async () => {
    const browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    try {
      mkdirSync(artifactsDir, { recursive: true });
      const before = (await sessions()).length;
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${port}/auth#access_token=access-3&refresh_token=refresh-3`);
      await page.getByText("Workstation Activated!").waitFor({ timeout: 10000 });
      await page.screenshot({ path: path.join(artifactsDir, "activation-page.png") });
      let seen = [];
      for (let i = 0; i < 50 && seen.length <= before; i++) {
        seen = await sessions();
        if (seen.length <= before) await new Promise((r) => setTimeout(r, 100));
      }
      assert.deepEqual(seen.slice(before), [{ access_token: "access-3", refresh_token: "refresh-3" }]);

      const bare = await browser.newPage();
      await bare.goto(`http://127.0.0.1:${port}/auth`);
      await bare.getByText("No authentication tokens found. Please try logging in again.").waitFor({ timeout: 10000 });
      await bare.screenshot({ path: path.join(artifactsDir, "activation-page-without-tokens.png") });
      assert.equal((await sessions()).length, before + 1, "a page without tokens sends nothing");
    } finally {
      await browser.close();
    }
  });

});
