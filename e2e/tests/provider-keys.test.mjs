// The user's own model-provider keys in the real window: stored in the throw-away Secret Service through the
// bridge, answered only as flags, attached by the host to a request for that vendor's loopback fake alone (in
// the header, replacing the page's value), and found in no reply, log file or page storage.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, realpathSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { startCopilotServices } from "../lib/copilot-services.mjs";
import { ownSecretService } from "../lib/secret-service.mjs";

// The test build's vendor origins (host/CMakeLists.txt, web/vite.config.ts): Gemini, NVIDIA, statute index.
const GEMINI_KEY = `AIza${"e2eGeminiKey".repeat(3)}`;
const PINECONE_KEY = `pcsk_${"e2ePineconeKey".repeat(2)}`;

function filesUnder(folder) {
  const found = [];
  for (const name of readdirSync(folder)) {
    const file = path.join(folder, name);
    const info = statSync(file);
    if (info.isDirectory()) found.push(...filesUnder(file));
    else if (info.isFile()) found.push(file);
  }
  return found;
}

async function send(app, url, headers) {
  const prepared = await app.invoke("plugin:http|fetch", { clientConfig: { method: "POST", url, headers, data: "e30=" } });
  assert.equal(prepared.ok, true, JSON.stringify(prepared));
  const sent = await app.invoke("plugin:http|fetch_send", { rid: prepared.value });
  assert.equal(sent.ok, true, JSON.stringify(sent));
  for (;;) {
    const chunk = await app.invoke("plugin:http|fetch_read_body", { rid: sent.value.rid });
    if (!chunk.ok || chunk.value.done) return;
  }
}

describe("provider keys in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-provider-keys-")));
  let app;
  let fake;
  let secrets;
  const replies = [];
  const invoke = async (name, args) => {
    const reply = await app.invoke(name, args);
    replies.push(JSON.stringify(reply));
    return reply;
  };
  before(async () => {
    fake = await startCopilotServices([0, 0, 0]);
    for (const service of ["gemini", "nvidia", "query"]) fake.set(service, { json: {} });
    const [generativeLanguage, inference, statuteIndex] = fake.ports;
    // The keys are the user's, the same in every window: this window's are its own, apart from any test beside it.
    secrets = await ownSecretService();
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), ...secrets.env }, services: { generativeLanguage, inference, statuteIndex } });
  });
  after(async () => {
    await app?.invoke("clear_provider_key", { provider: "gemini" });
    await app?.invoke("clear_provider_key", { provider: "pinecone" });
    await app?.stop();
    await fake?.close();
    await secrets?.close();
  });

  it("stores a key and answers only which providers have one", async () => {
    assert.deepEqual(await invoke("store_provider_key", { provider: "gemini", key: GEMINI_KEY }), {
      ok: true,
      value: { gemini: true, nvidia: false, pinecone: false },
    });
    assert.deepEqual(await invoke("store_provider_key", { provider: "pinecone", key: PINECONE_KEY }), {
      ok: true,
      value: { gemini: true, nvidia: false, pinecone: true },
    });
    assert.deepEqual(await invoke("provider_keys_set", {}), { ok: true, value: { gemini: true, nvidia: false, pinecone: true } });
    const refused = await invoke("store_provider_key", { provider: "nvidia", key: "nvapi-\nbroken" });
    assert.equal(refused.ok, false);
    assert.equal(refused.error.details.message, "A provider key must be 1 to 512 printable ASCII characters");
  });

  it("attaches each key in the header for its own vendor only", async () => {
    const gemini = `http://127.0.0.1:${fake.ports[0]}/v1beta/models/m:streamGenerateContent?alt=sse`;
    await send(app, gemini, [["x-goog-api-key", "page-value"], ["content-type", "application/json"]]);
    await send(app, `http://127.0.0.1:${fake.ports[2]}/query`, [["content-type", "application/json"]]);
    await send(app, `http://127.0.0.1:${fake.ports[1]}/v1/chat/completions`, [["content-type", "application/json"]]);
    const [atGemini, atIndex, atNvidia] = fake.requests;
    assert.equal(atGemini.headers["x-goog-api-key"], GEMINI_KEY);
    assert.equal(atGemini.path, "/v1beta/models/m:streamGenerateContent?alt=sse");
    assert.equal(atIndex.headers["api-key"], PINECONE_KEY);
    assert.equal(atIndex.headers["x-goog-api-key"], undefined);
    // No NVIDIA key is stored: nothing is attached, and no other vendor's key goes there.
    assert.equal(atNvidia.headers.authorization, undefined);
    assert.doesNotMatch(JSON.stringify(atNvidia.headers), /AIza|pcsk_/);
  });

  it("leaves the key in no reply, page storage or log file", async () => {
    const storage = await app.session.executeScript(
      "return JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage), document.cookie])",
      [],
    );
    for (const text of [...replies, storage]) {
      assert.ok(!text.includes(GEMINI_KEY) && !text.includes(PINECONE_KEY), text.slice(0, 200));
    }
    for (const file of filesUnder(home)) {
      const bytes = readFileSync(file);
      assert.ok(!bytes.includes(GEMINI_KEY) && !bytes.includes(PINECONE_KEY), file);
    }
  });
});
