import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { projectRoot, startApp } from "../lib/app.mjs";

const fixtures = path.join(projectRoot, "host", "tests", "fixtures", "updater");

function sign(bytes, key, folder, trustedComment = "Tessaron 1.3.0") {
  const file = path.join(folder, `package-${Math.random().toString(16).slice(2)}.bin`);
  writeFileSync(file, bytes);
  execFileSync("minisign", ["-S", "-s", path.join(fixtures, key), "-m", file, "-t", trustedComment], { stdio: "ignore" });
  return readFileSync(`${file}.minisig`).toString("base64");
}

describe("the updater against a loopback release server", () => {
  let app;
  let server;
  let manifest;
  const folder = mkdtempSync(path.join(tmpdir(), "tessaron-e2e-release-"));
  const pkg = Buffer.from("the 1.3.0 package");

  before(async () => {
    server = http.createServer((req, res) => {
      if (req.url === "/releases/latest/download/latest.json") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify(manifest));
      } else if (req.url === "/pkg/tessaron-1.3.0.tar") {
        res.writeHead(200, { "Content-Length": pkg.length });
        res.end(pkg);
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    manifest = {
      version: "1.2.9",
      notes: "Faster search",
      pub_date: "2026-12-01T10:00:00Z",
      platforms: { "linux-x86_64": { url: `${origin}/pkg/tessaron-1.3.0.tar`, signature: "" } },
    };
    app = await startApp({
      home: mkdtempSync(path.join(tmpdir(), "tessaron-e2e-home-")),
      env: { TESSARON_TEST_UPDATE_ENDPOINT: `${origin}/releases/latest/download/latest.json` },
    });
  });
  after(async () => {
    await app?.stop();
    server?.close();
  });

  it("reports no update for the running version and one for a newer version", async () => {
    manifest.platforms["linux-x86_64"].signature = sign(pkg, "release.key", folder);
    assert.deepEqual(await app.invoke("plugin:updater|check"), { ok: true, value: null });
    manifest.version = "1.3.0";
    assert.deepEqual(await app.invoke("plugin:updater|check"), {
      ok: true,
      value: { version: "1.3.0", currentVersion: "1.2.9", date: "2026-12-01T10:00:00Z", body: "Faster search" },
    });
  });

  it("verifies the package signed with the configured key, then reports that installing is not available", async () => {
    assert.deepEqual(await app.invoke("plugin:updater|download_and_install"), {
      ok: false,
      error: "The update 1.3.0 was downloaded and verified, but installing updates is not available on this platform.",
    });
  });

  it("refuses a package signed with another key", async () => {
    manifest.platforms["linux-x86_64"].signature = sign(pkg, "other.key", folder);
    assert.equal((await app.invoke("plugin:updater|check")).ok, true);
    assert.deepEqual(await app.invoke("plugin:updater|download_and_install"), {
      ok: false,
      error: "the update was signed with another key than the configured one",
    });
  });

  it("refuses an older signed package offered as the newer release", async () => {
    manifest.platforms["linux-x86_64"].signature = sign(pkg, "release.key", folder, "Tessaron 1.2.0");
    assert.equal((await app.invoke("plugin:updater|check")).ok, true);
    assert.deepEqual(await app.invoke("plugin:updater|download_and_install"), {
      ok: false,
      error: "the signed version of the update (1.2.0) is not the release's version 1.3.0",
    });
  });

  it("gives the manifest's failure texts", async () => {
    delete manifest.platforms["linux-x86_64"].url;
    assert.deepEqual(await app.invoke("plugin:updater|check"), {
      ok: false,
      error: "the `url` field was not set on the updater response",
    });
  });
});
