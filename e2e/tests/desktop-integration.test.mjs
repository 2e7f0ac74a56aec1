import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchAgain, startApp } from "../lib/app.mjs";

describe("desktop integration", () => {
  let app;
  let home;
  before(async () => {
    home = mkdtempSync(path.join(tmpdir(), "tessaron-e2e-desktop-"));
    app = await startApp({ home });
  });
  after(async () => {
    await app?.stop();
  });

  it("registers the ombra-workstation scheme for the user at start", async () => {
    // The registration runs in the background once the page has loaded.
    const entry = path.join(home, ".local", "share", "applications", "com.ombra.ai.pro.desktop");
    const handler = () =>
      execFileSync("xdg-mime", ["query", "default", "x-scheme-handler/ombra-workstation"], { env: { ...process.env, HOME: home } })
        .toString()
        .trim();
    for (let waited = 0; handler() !== "com.ombra.ai.pro.desktop" && waited < 30_000; waited += 100) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(handler(), "com.ombra.ai.pro.desktop");
    const text = readFileSync(entry, "utf8");
    assert.match(text, /^MimeType=x-scheme-handler\/ombra-workstation;$/m);
    assert.match(text, /^Exec=".*tessaron" %u$/m);
  });

  it("hands a link from a second launch to the running instance", async () => {
    await app.session.executeScript(
      `window.__links = [];
       window.addEventListener("tessaron-host-event", (e) => {
         if (e.detail.event === "deep-link://new-url") window.__links.push(...e.detail.payload);
       });
       return true;`,
      [],
    );
    assert.equal(await launchAgain(home, ["ombra-workstation://test?x=1"]), 0);
    let links = [];
    for (let i = 0; i < 50 && links.length === 0; i++) {
      links = await app.session.executeScript("return window.__links;", []);
      if (links.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(links, ["ombra-workstation://test?x=1"]);
  });

  it("answers commands while a later launch trickles its message, and then drops that launch", async () => {
    const socketPath = path.join(home, ".local", "share", "com.ombra.ai.pro", "instance.sock");
    const slow = net.connect(socketPath);
    await new Promise((resolve, reject) => (slow.once("connect", resolve), slow.once("error", reject)));
    const closed = new Promise((resolve) => slow.once("close", resolve));
    slow.on("error", () => {});
    slow.write("[");
    const trickle = setInterval(() => slow.writable && slow.write(" "), 300);
    try {
      for (let i = 0; i < 3; i++) {
        assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.2.9" });
      }
      const dropped = await Promise.race([closed.then(() => true), new Promise((r) => setTimeout(r, 15000, false))]);
      assert.equal(dropped, true, "the instance kept the trickling launch connected");
    } finally {
      clearInterval(trickle);
      slow.destroy();
    }
  });

  it("keeps its data folder, the log folder and the log file to the user alone", () => {
    const data = path.join(home, ".local", "share", "com.ombra.ai.pro");
    for (const [file, mode] of [
      [data, 0o700],
      [path.join(data, "logs"), 0o700],
      [path.join(data, "logs", "Tessaron.log"), 0o600],
    ]) {
      assert.equal(statSync(file).mode & 0o777, mode, file);
    }
  });

  it("writes its log file with UTC stamps and the target", () => {
    const log = path.join(home, ".local", "share", "com.ombra.ai.pro", "logs", "Tessaron.log");
    assert.ok(existsSync(log));
    const text = readFileSync(log, "utf8");
    assert.match(text, /^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\]\[info\] \[app_lib(::[a-z_]+)*\] /m);
  });
});

describe("a failing scheme registration", () => {
  it("does not stop start-up", async () => {
    const home = mkdtempSync(path.join(tmpdir(), "tessaron-e2e-noxdg-"));
    // Without xdg-mime on the PATH the registration fails; the window must still come up.
    const app = await startApp({ home, env: { PATH: "/nonexistent" } });
    try {
      const reply = await app.invoke("get_ocr_capabilities", {});
      assert.equal(reply.ok, true);
    } finally {
      await app.stop();
    }
  });
});
