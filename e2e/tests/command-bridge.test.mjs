// The command bridge under hostile and huge input, in the real window: what the page cannot write as JSON
// is refused before anything is sent, texts over the size limit are refused without holding up other calls,
// a long call arrives in pieces byte for byte, names match byte for byte, only the top frame may call, and
// answers keep the host's member order.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { recordCalls, recordedAnswers, stopRecording } from "../lib/bridge-calls.mjs";

const LIMIT = 64 * 1024 * 1024;
const OCR_CAPABILITIES =
  '[{"input":"text_pdf","state":"supported","provider":"pdf_extract","outcome":"extract_or_review"},' +
  '{"input":"scanned_pdf","state":"unavailable","provider":null,"outcome":"needs_ocr_review"},' +
  '{"input":"image","state":"unavailable","provider":null,"outcome":"needs_ocr_review"}]';
const TOO_LARGE = `A command call may hold at most ${LIMIT} bytes of JSON text`;

describe("the command bridge under hostile and huge input", () => {
  let app;
  let home;

  // Runs an async script in the current frame; `done` takes the result.
  const page = (body, args = []) => app.session.executeAsyncScript(`const done = arguments[arguments.length - 1];\n${body}`, args);

  // The same for long work: started in the page after the starting request has answered, and polled, so that no
  // single driver request waits for the work. A poll may still wait while the page's own thread is busy with one
  // long step (on a loaded machine longer than a driver request may take): the page is then asked again.
  const longPage = async (body, args = []) => {
    await app.session.executeScript(
      `const args = arguments;
       window.__longResult = undefined;
       setTimeout(() => new Promise((done) => { (function () { ${body} }).apply(null, args); }).then((value) => (window.__longResult = { value })), 0);`,
      args,
    );
    const deadline = Date.now() + 300000;
    while (Date.now() < deadline) {
      let result;
      try {
        result = await app.session.executeScript("return window.__longResult ?? null;", []);
      } catch (failure) {
        if (!/UND_ERR_HEADERS_TIMEOUT|Request timed out/.test(String(failure?.message))) throw failure;
        continue;
      }
      if (result) return result.value;
      await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error("the page's work did not end");
  };

  before(async () => {
    home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-command-bridge-")));
    app = await startApp({ home });
    await app.session.setTimeouts(undefined, undefined, 60000);
  });

  after(async () => {
    await app?.stop();
  });

  it("lets the tests record the page's calls, one posted in pieces too, and answers them as before", async () => {
    await recordCalls(app, ["test_echo"]);
    const long = "y".repeat(3 * 65536);
    const called = await page(
      `Promise.all([window.__TESSARON_INVOKE__("test_echo", { value: "short" }), window.__TESSARON_INVOKE__("test_echo", { value: arguments[0] })])
         .then((values) => done(values.map((value) => value.length)), (failure) => done(String(failure)));`,
      [long],
    );
    assert.deepEqual(called, [5, long.length]);
    const answers = await recordedAnswers(app, "test_echo", 2);
    await stopRecording(app);
    assert.deepEqual(answers.map((answer) => answer.ok && answer.value.length).sort((a, b) => a - b), [5, long.length]);
  });

  it("refuses arguments that JSON cannot carry on the page, at once", async () => {
    const failures = await page(`
      let deep = 0;
      for (let i = 0; i < 200000; i++) deep = [deep];
      const cases = [{ deep }, { run: () => 1 }, { v: { toJSON() { throw new Error("no JSON form"); } } }];
      Promise.all(cases.map((args) => window.__TESSARON_INVOKE__("get_ocr_capabilities", args).then(
        () => "answered", (failure) => failure))).then(done);`);
    const sent = "Command get_ocr_capabilities was not sent: its arguments cannot be written as JSON";
    assert.deepEqual(failures, [
      `${sent} (its arrays and objects nest more than 127 deep)`,
      `${sent} (it holds a function)`,
      `${sent} (no JSON form)`,
    ]);
  });

  it("refuses calls over the size limit while a small call posted meanwhile answers first", async () => {
    const outcome = await longPage(`
      const [limit] = arguments;
      const token = window.__TESSARON_BRIDGE_TOKEN__;
      const order = [];
      const latency = {};
      const small = (name) => {
        const posted = performance.now();
        return window.__TESSARON_INVOKE__("get_ocr_capabilities").then((value) => {
          latency[name] = performance.now() - posted;
          order.push(name);
          return value.length;
        });
      };
      const refused = (name) => (failure) => (order.push(name), failure);
      // Exactly one byte over the limit, posted as text the way the page does.
      const head = JSON.stringify({ cmd: "get_ocr_capabilities", token, args: {} }).slice(0, -2) + '{"pad":"';
      const tail = '"}}';
      const overLimit = head + "x".repeat(limit + 1 - head.length - tail.length) + tail;
      const before = small("small before 64 MiB + 1");
      const overText = window.webkit.messageHandlers.ipc.postMessage(overLimit)
        .then((reply) => JSON.parse(reply).error).then(refused("64 MiB + 1"));
      const afterwards = small("small after 64 MiB + 1");
      Promise.all([before, overText, afterwards]).then(([answered, overError, answeredAfter]) => {
        // Thirty million byte values, through the page's own invoke.
        const bytes = [];
        for (let i = 0; i < 30000000; i++) bytes.push(255);
        const beside = small("small before 30 million");
        const array = window.__TESSARON_INVOKE__("get_ocr_capabilities", { bytes }).then(() => "answered", refused("30 million"));
        return Promise.all([beside, array]).then(([answeredBeside, arrayError]) =>
          done({ order, latency, overLength: overLimit.length, overError, arrayError, answered: [answered, answeredAfter, answeredBeside] }));
      }).catch((e) => done({ failed: String(e) }));`, [LIMIT]);
    assert.equal(outcome.failed, undefined);
    assert.equal(outcome.overLength, LIMIT + 1);
    assert.equal(outcome.overError, TOO_LARGE);
    assert.equal(outcome.arrayError, TOO_LARGE);
    assert.deepEqual(outcome.answered, [3, 3, 3]);
    assert.deepEqual(outcome.order, [
      "small before 64 MiB + 1",
      "64 MiB + 1",
      "small after 64 MiB + 1",
      "small before 30 million",
      "30 million",
    ]);
    // The calls posted before an oversized one also wait while the page itself writes and posts that one.
    console.log(
      "small call latency: " +
        Object.entries(outcome.latency).map(([name, ms]) => `${name}: ${ms.toFixed(1)} ms`).join("; "),
    );
  });

  it("carries a long call in pieces byte for byte, with pairs, accents and escapes at every cut", async () => {
    const outcome = await page(`
      // The page cuts every 16,384 code units: cuts fall inside both runs of surrogate pairs, which start
      // at places of different parity, so one of them falls at an odd place in its run, whichever the
      // length of the text before them. Then characters of two and
      // three UTF-8 bytes and characters that JSON escapes.
      const pairs = "\\u{1f600}".repeat(40000);
      const mixed = "r\\u00e9vis\\u00e9e \\u2019\\"\\\\\\n\\t\\u0001 ".repeat(8000);
      const text = pairs + "x" + pairs + mixed;
      const sent = { text, list: [mixed, 1.5, null, true] };
      window.__TESSARON_INVOKE__("test_echo", { value: sent }).then(
        (value) => done({ same: JSON.stringify(value) === JSON.stringify(sent), length: JSON.stringify(sent).length }),
        (failure) => done({ failure }));`);
    assert.equal(outcome.failure, undefined);
    assert.ok(outcome.length > 4 * 65536, `the call text is ${outcome.length} long`);
    assert.equal(outcome.same, true);
  });

  it("reads a call in pieces and refuses pieces that are no call text, too many or too long", async () => {
    const outcome = await longPage(`
      const [limit] = arguments;
      const ipc = window.webkit.messageHandlers.ipc;
      const token = window.__TESSARON_BRIDGE_TOKEN__;
      const call = JSON.stringify({ cmd: "test_echo", args: { value: "x" }, token });
      const tokenless = JSON.stringify({ cmd: "test_echo", args: { value: "x" } });
      const half = "x".repeat(limit / 2);
      // Within the limit in code units, over it in UTF-8 bytes.
      const euros = "\\u20ac".repeat(Math.ceil((limit + 1) / 3));
      const cases = [
        [call.slice(0, 9), call.slice(9)],
        [call.slice(0, 9), 7, call.slice(9)],
        [],
        [tokenless.slice(0, 9), tokenless.slice(9)],
        [...call, ...new Array(4097 - call.length).fill(" ")],
        [half, half, " "],
        [euros],
        [euros.slice(0, 10), euros.slice(10)],
        // WebKit carries bytes as an object of numbered members: they are no call, whole or in pieces.
        new TextEncoder().encode(call),
        [new TextEncoder().encode(call)],
      ];
      (async () => {
        const answers = [];
        for (const message of cases) {
          answers.push(await ipc.postMessage(message).then((reply) => JSON.parse(reply), (e) => ({ bridgeError: String(e) })));
        }
        done(answers);
      })();`, [LIMIT]);
    assert.deepEqual(outcome.slice(0, 2), [{ ok: true, value: "x" }, { ok: false, error: "A command call must be JSON text {cmd, args}" }]);
    assert.equal(outcome[2].ok, false);
    assert.match(outcome[2].error, /^A command call must be JSON text \{cmd, args\}: \S/);
    assert.deepEqual(outcome.slice(3), [
      { ok: false, error: "Command test_echo not allowed" },
      { ok: false, error: "A command call may come in at most 4096 pieces" },
      { ok: false, error: TOO_LARGE },
      { ok: false, error: TOO_LARGE },
      { ok: false, error: TOO_LARGE },
      { ok: false, error: "A command call must be JSON text {cmd, args}" },
      { ok: false, error: "A command call must be JSON text {cmd, args}" },
    ]);
  });

  it("refuses a million pieces and 192 MiB in pieces at once, reading no more pieces than it must", async () => {
    const read = async () => (await app.invoke("test_call_pieces_read")).value;
    const post = (message) => longPage(`
      const [message] = arguments;
      const frames = { longest: 0, last: performance.now(), on: true };
      const watch = (now) => { frames.longest = Math.max(frames.longest, now - frames.last); frames.last = now; if (frames.on) requestAnimationFrame(watch); };
      requestAnimationFrame(watch);
      const pieces = message === "million" ? new Array(1000000).fill("x") : new Array(1024).fill("\\u20ac".repeat(65536));
      window.webkit.messageHandlers.ipc.postMessage(pieces).then((reply) => {
        frames.on = false;
        done({ error: JSON.parse(reply).error, longestFrame: frames.longest });
      }, (e) => done({ error: String(e) }));`, [message]);
    const start = await read();
    const million = await post("million");
    const afterMillion = await read();
    const euros = await post("192 MiB");
    const afterEuros = await read();
    assert.equal(million.error, "A command call may come in at most 4096 pieces");
    assert.equal(euros.error, TOO_LARGE);
    // Each read is a call of one piece; the page's own calls meanwhile are few. A million pieces are refused
    // before any is converted, and 192 MiB once the running total passes 64 MiB: after 342 of its 1,024 pieces.
    assert.ok(afterMillion - start < 50, `pieces read for the million: ${afterMillion - start}`);
    assert.ok(afterEuros - afterMillion >= 342 && afterEuros - afterMillion < 400, `pieces read for 192 MiB: ${afterEuros - afterMillion}`);
    console.log(`longest frame while refusing: a million pieces ${million.longestFrame.toFixed(1)} ms; 192 MiB ${euros.longestFrame.toFixed(1)} ms`);
  });

  it("refuses a lone surrogate naming the member that holds it, escaped as the page writes it or raw", async () => {
    const outcome = await page(`
      const ipc = window.webkit.messageHandlers.ipc;
      const token = window.__TESSARON_BRIDGE_TOKEN__;
      const head = '{"cmd":"test_echo","token":"' + token + '","args":{"value":';
      const high = String.fromCharCode(0xd83d);
      const low = String.fromCharCode(0xdc00);
      const raw = (message) => ipc.postMessage(message).then((reply) => JSON.parse(reply).error);
      Promise.all([
        window.__TESSARON_INVOKE__("test_echo", { value: { note: "a" + high + "b" } }).then(() => "answered", (failure) => failure),
        raw(head + '{"list":[1,"' + low + '"]}}}'),
        raw([head + '{"long":"' + "x".repeat(70000), "yy" + high + '"}}}']),
        window.__TESSARON_INVOKE__("test_echo", { value: high + String.fromCharCode(0xde00) + " stays whole" }),
      ]).then(done);`);
    const refusal = (member) =>
      `A command call must be JSON text {cmd, args}: the text of ${member} is not valid Unicode (it holds a lone surrogate, one half of a UTF-16 pair)`;
    assert.deepEqual(outcome, [refusal("args.value.note"), refusal("args.value.list[1]"), refusal("args.value.long"), "\u{1f600} stays whole"]);
  });

  it("matches names over every byte and echoes at most 256 characters of an unknown one", async () => {
    assert.deepEqual(await app.invoke("get_ocr_capabilities\u0000x"), {
      ok: false,
      error: "Command get_ocr_capabilities\u0000x not found",
    });
    assert.deepEqual(await app.invoke("n".repeat(1 << 20)), { ok: false, error: `Command ${"n".repeat(256)}… not found` });
  });

  it("answers 20 identical calls with the host's member order, byte for byte", async () => {
    const texts = await page(`
      Promise.all(Array.from({ length: 20 }, () => window.__TESSARON_INVOKE__("get_ocr_capabilities")))
        .then((values) => done(values.map((value) => JSON.stringify(value))));`);
    assert.deepEqual(texts, new Array(20).fill(OCR_CAPABILITIES));
  });

  it("answers every call once, a broken one with an error", async () => {
    const replies = await page(`
      const ipc = window.webkit.messageHandlers.ipc;
      const token = window.__TESSARON_BRIDGE_TOKEN__;
      const read = (p) => p.then((reply) => JSON.parse(reply), (e) => ({ bridgeError: String(e && e.message || e) }));
      Promise.all([
        read(ipc.postMessage("{not json")),
        read(ipc.postMessage({ cmd: "get_ocr_capabilities", args: {}, token })),
        read(ipc.postMessage(JSON.stringify({ cmd: "get_ocr_capabilities", args: {} }))),
        read(ipc.postMessage(JSON.stringify({ cmd: "test_fail_in_task", args: {}, token }))),
      ]).then(done);`);
    assert.equal(replies[0].ok, false);
    assert.match(replies[0].error, /^A command call must be JSON text \{cmd, args\}: \S/);
    assert.deepEqual(replies.slice(1), [
      { ok: false, error: "A command call must be JSON text {cmd, args}" },
      { ok: false, error: "Command get_ocr_capabilities not allowed" },
      { ok: false, error: "Command test_fail_in_task failed: the test seam threw" },
    ]);
  });

  it("refuses a sandboxed frame's calls and runs nothing", async () => {
    await app.session.executeScript(
      `const frame = document.createElement("iframe");
       frame.id = "hostile-frame";
       frame.setAttribute("sandbox", "allow-scripts");
       frame.srcdoc = "<p>a frame of another origin</p>";
       document.body.append(frame);`,
      [],
    );
    const frame = await app.session.findElement("css selector", "#hostile-frame");
    await app.session.switchToFrame(frame);
    try {
      const seen = await page(`
        let parentToken;
        try { parentToken = window.parent.__TESSARON_BRIDGE_TOKEN__; } catch { parentToken = "unreadable"; }
        const call = (token) => window.webkit.messageHandlers.ipc
          .postMessage(JSON.stringify({ cmd: "get_default_workspace", args: {}, token }))
          .then((reply) => JSON.parse(reply), (e) => ({ bridgeError: String(e && e.message || e) }));
        Promise.all([call(undefined), call("0".repeat(64))]).then((replies) =>
          done({ origin: window.origin, ownToken: window.__TESSARON_BRIDGE_TOKEN__ ?? null, parentToken, replies }));`);
      assert.equal(seen.origin, "null");
      assert.equal(seen.ownToken, null);
      assert.equal(seen.parentToken, "unreadable");
      const refused = { ok: false, error: "Command get_default_workspace not allowed" };
      assert.deepEqual(seen.replies, [refused, refused]);
    } finally {
      await app.session.switchToParentFrame();
    }
    assert.equal(existsSync(path.join(home, "Documents", "Tessaron Workspace")), false);
    // The top frame still calls.
    assert.deepEqual(await app.invoke("get_ocr_capabilities"), { ok: true, value: JSON.parse(OCR_CAPABILITIES) });
  });
});
