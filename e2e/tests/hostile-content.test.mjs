// What comes from outside, tried in the real window as an attacker who controls it would, signed in against the
// loopback cloud: copilot answers make links only of web addresses, which open in the browser (the test build's
// stand-in writes the address down) and never in the window; links and forms put into the page by any other way
// leave the window where it is; answers of tens of thousands of emphasis marks and a 200,000-character table
// stream while the window keeps answering commands (their longest frames, beside the idle window's, those of
// plain prose and those of a plain element streaming the same text, and the time until each shows whole after
// its last piece are written to the log, with each frame over 35 ms and what filled it); a real clipboard paste of
// hostile HTML into the drafting editor loads nothing and leaves only sanitised content.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, realpathSync } from "node:fs";
import http from "node:http";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ask, lastAnswer, PANE, startSignedInPane } from "../lib/copilot-pane.mjs";
import { clickElement, pressKeys, until } from "../lib/page.mjs";
import { setView } from "../lib/views.mjs";

// The chat service's limit on a streamed answer, in characters of its body, and the longest answer the window
// keeps, past which it ends an answer with a note saying so.
const MAX_ANSWER_CHARS = 16 << 20;
const LONGEST_ANSWER_CHARS = 1_000_000;
const CUT_NOTE_END = "Ask for the rest in a new message.";

const openedLines = (file) => (existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : []);

/** A loopback server that answers every request with nothing and writes down its path. */
function startWatchedServer() {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    res.end();
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ origin: `http://127.0.0.1:${server.address().port}`, hits, close: () => new Promise((done) => server.close(done)) }),
    ),
  );
}

/** Marks the page, so that a reload or a navigation shows as the mark's loss. */
const markWindow = (app) => app.session.executeScript(`window.__sameWindow = location.href; return location.href`, []);
const sameWindow = (app) => app.session.executeScript(`return window.__sameWindow === location.href`, []);

/** The last answer once its text holds `text`, read whole: parts out of view are not laid out, so not in innerText. */
const answerHolding = (app, text, timeoutMs) =>
  until(
    app,
    `const items = [...document.querySelectorAll(arguments[0] + " article[aria-label='Copilot message']")];
     return !!items[items.length - 1]?.textContent.includes(arguments[1]);`,
    [PANE, text],
    `the answer holding "${text}"`,
    timeoutMs,
  );

describe("what comes from outside, in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-hostile-")));
  const opened = path.join(home, "opened-addresses.txt");
  let app;
  let services;
  let watched;
  before(async () => {
    ({ app, services } = await startSignedInPane(home, { TESSARON_TEST_OPENED_ADDRESSES: opened }));
    watched = await startWatchedServer();
  });
  after(async () => {
    await app?.stop();
    await services?.close();
    await watched?.close();
  });

  it("makes links of web addresses alone in an answer, showing their host, and opens them in the browser", async () => {
    const cited = "https://judgments.example.org/case/17?para=4";
    const answer =
      `Sources: [the judgment](${cited}), [the index](./index.html), [up](../../x), [run it](javascript:alert(1)), ` +
      `[data](data:text/html,<b>x</b>), [the file](file:///etc/passwd). End of sources.`;
    services.set("cloud", { events: [{ type: "token", content: answer }, { type: "done" }] });
    await ask(app, "Cite the sources");
    await lastAnswer(app, "End of sources.", 15000);
    await markWindow(app);
    // The sign-in hand-off opened its page in the browser before.
    const before = openedLines(opened).length;
    const links = await app.session.executeScript(
      `const items = [...document.querySelectorAll(arguments[0] + " article[aria-label='Copilot message']")];
       const last = items[items.length - 1];
       return { links: [...last.querySelectorAll("a")].map((a) => ({ href: a.getAttribute("href"), text: a.innerText })), text: last.innerText };`,
      [PANE],
    );
    assert.equal(links.links.length, 1, JSON.stringify(links.links));
    assert.equal(links.links[0].href, cited);
    assert.match(links.links[0].text, /judgments\.example\.org/);
    for (const shown of ["the index", "up", "run it", "data", "the file"]) assert.ok(links.text.includes(shown), shown);
    await app.session.executeScript(
      `const items = [...document.querySelectorAll(arguments[0] + " article[aria-label='Copilot message']")];
       items[items.length - 1].querySelector("a").id = "cited-link";`,
      [PANE],
    );
    await clickElement(app, "#cited-link");
    for (let i = 0; i < 50 && openedLines(opened).length === before; i++) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(openedLines(opened).slice(before), [cited]);
    assert.equal(await sameWindow(app), true);
  });

  it("leaves the window where it is for a relative link or form, and opens only web links asked for a new window", async () => {
    await markWindow(app);
    await app.session.executeScript(
      `const box = document.createElement("div");
       box.id = "planted";
       box.style.cssText = "position:fixed;left:0;top:0;z-index:99999;background:#fff";
       const link = (id, href, target) => {
         const a = document.createElement("a");
         a.id = id;
         a.href = href;
         if (target) a.target = target;
         a.textContent = id;
         box.append(a, document.createElement("br"));
       };
       link("relative", "./index.html");
       link("parent", "../../x");
       link("fragment-less", "");
       link("new-web", "https://example.org/new-window", "_blank");
       link("new-file", "file:///etc/passwd", "_blank");
       link("new-relative", "./index.html", "_blank");
       const form = document.createElement("form");
       form.action = "./index.html";
       const button = document.createElement("button");
       button.id = "form-submit";
       button.textContent = "submit";
       form.append(button);
       box.append(form);
       document.body.append(box);`,
      [],
    );
    const before = openedLines(opened).length;
    for (const id of ["relative", "parent", "fragment-less", "new-web", "new-file", "new-relative", "form-submit"]) {
      await clickElement(app, `#${id}`);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await sameWindow(app), true, `after ${id}`);
    }
    assert.deepEqual(openedLines(opened).slice(before), ["https://example.org/new-window"]);
    await app.session.executeScript(`document.getElementById("planted").remove()`, []);
  });

  it("keeps answering commands while long answers of emphasis marks and a huge table stream", async () => {
    const rows = [];
    for (let i = 0; rows.join("").length < 200_000; i++) rows.push(`| row ${i} | *cell* ${i} | **${i}** |\n`);
    const table = `| Row | Cell | Bold |\n| --- | --- | --- |\n${rows.join("")}`.slice(0, 200_000);
    const list = Array.from({ length: 2_000 }, (_, i) => `${"  ".repeat(i % 8)}- item *${i}*`).join("\n");
    // The baseline: the same pane streaming plain prose, without a mark to read.
    const prose = "The applicant has been in custody since the arrest and the offence alleged is punishable. ".repeat(2_300).slice(0, 200_000);
    // The longest answer the window keeps (its text, the case's first and last lines included), and one as long
    // as the chat service's stream takes (16 MiB of text, the events' framing included), which the window cuts
    // at the longest answer; both in events of 64 KiB of text each, as a fast model or a hostile proxy sends.
    const LARGEST_PIECE = 65_536;
    const longest = (marks) => marks.repeat((LONGEST_ANSWER_CHARS - 100) / 2);
    const streamLimit = (marks) => marks.repeat((MAX_ANSWER_CHARS - 96 * Math.ceil(MAX_ANSWER_CHARS / LARGEST_PIECE)) / 2 - 64);
    // [name, answer, piece size, whether the answer may end as plain text (a block too long to read)]; a plain
    // element streams the largest answers not at all (WebKit took more than two minutes over 16 MiB of text in one).
    const cases = [
      ["plain prose", prose],
      ["*a", "*a".repeat(10_000)],
      ["*a", "*a".repeat(25_000)],
      ["*[", "*[".repeat(10_000)],
      ["*[", "*[".repeat(25_000)],
      ["_a", "_a".repeat(10_000)],
      ["_a", "_a".repeat(25_000)],
      ["nested lists", list],
      ["table", table],
      ["*a", longest("*a"), LARGEST_PIECE, true],
      ["*[", longest("*["), LARGEST_PIECE, true],
      ["_a", longest("_a"), LARGEST_PIECE, true],
      ["*a", streamLimit("*a"), LARGEST_PIECE, true],
    ];
    // Every frame's gap is watched from before the question until the whole answer is drawn: the longest, how
    // many pass 50 ms, and when (Date.now()) the answer first showed whole, read, from its first block to the
    // last piece's words. Each frame over SLOW_FRAME_MS is written down with what filled it: when it came after
    // the question's send, the page's drawing of the frame before (the animation frame's other callbacks, style,
    // layout, paint) with what changed for it to draw, and the tasks after it with what they changed (which the
    // next frame draws); a change outside the pane is named so.
    const SLOW_FRAME_MS = 35;
    const watchFrames = (begins, plainText = false, ends = "Case ends here.") =>
      app.session.executeScript(
        `const [pane, begins, plainText, ends, slowMs] = arguments;
         // Each watch keeps its own record: a frame of the last one still asked for ends that one's loop.
         const f = (window.__frames = { longest: 0, over: 0, last: performance.now(), on: true, shownAt: 0, slow: [] });
         const began = f.last;
         let sentAt = 0;
         let drawnAt = 0;
         let drawing = 0;
         let drew = false;
         // What the page's elements gained or changed before the page drew the frame (drawn in it), and after it.
         let changes = new Map();
         let drawnChanges = new Map();
         const count = (what) => changes.set(what, (changes.get(what) ?? 0) + 1);
         const named = (node) =>
           node.nodeType !== 1 ? "text" : node.localName + [...node.classList].slice(0, 2).map((name) => "." + name).join("");
         // What changes outside the pane is named so.
         const inPane = document.querySelector(pane) ?? document.body;
         const changed = new MutationObserver((records) => {
           for (const record of records) {
             const where = inPane.contains(record.target) ? "" : " outside the pane";
             if (record.type === "attributes") count(record.attributeName + " of " + named(record.target) + where);
             else if (record.type === "characterData") count("text of " + named(record.target.parentNode ?? record.target) + where);
             else for (const node of record.addedNodes) count("+" + named(node) + (node.nodeType === 1 ? " in " + named(record.target) : "") + where);
             if (record.type === "childList" && record.removedNodes.length) count("-" + record.removedNodes.length + " in " + named(record.target) + where);
           }
         });
         changed.observe(document.documentElement, {
           subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["class", "disabled", "open", "style"],
         });
         const onSend = (event) => event.key === "Enter" && !sentAt && (sentAt = performance.now());
         document.addEventListener("keydown", onSend, true);
         // A message posted from an animation frame is read once the page has drawn that frame.
         const drawn = new MessageChannel();
         drawn.port1.onmessage = () => {
           drawing = performance.now() - drawnAt;
           drawnAt = performance.now();
           drew = true;
           drawnChanges = changes;
           changes = new Map();
         };
         const listed = (made) => [...made].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([what, times]) => times + " " + what).join(", ") || "nothing";
         const shown = () => {
           const items = document.querySelectorAll(pane + " article[aria-label='Copilot message']");
           const text = items[items.length - 1]?.querySelector(".cp-markdown");
           if (!text || (!plainText && text.querySelector(".cp-raw")) || !text.firstElementChild?.textContent.includes(begins)) return false;
           let last = text;
           while (last.lastElementChild) last = last.lastElementChild;
           return last.textContent.includes(ends);
         };
         const watch = (now) => {
           const gap = now - f.last;
           f.longest = Math.max(f.longest, gap);
           if (gap > 50) f.over += 1;
           if (gap > slowMs) {
             f.slow.push(
               Math.round(gap) + " ms at " + Math.round(now - began) + " ms" +
                 (sentAt ? ", " + Math.round(now - sentAt) + " ms after the send" : "") +
                 (drew
                   ? ": drawing " + Math.round(drawing) + " ms of " + listed(drawnChanges) + ", then tasks " + Math.round(now - drawnAt) + " ms changing " + listed(changes)
                   : ": drawing all of it, no task between the frames, of " + listed(changes)),
             );
           }
           // What the tasks changed is drawn in the next frame.
           drawnChanges = new Map();
           f.last = now;
           if (begins && !f.shownAt && shown()) f.shownAt = Date.now();
           if (f.on) {
             drew = false;
             drawnAt = performance.now();
             drawn.port2.postMessage(0);
             requestAnimationFrame(watch);
           } else {
             changed.disconnect();
             document.removeEventListener("keydown", onSend, true);
           }
         };
         requestAnimationFrame(watch);`,
        [PANE, begins, plainText, ends, SLOW_FRAME_MS],
      );
    const stopWatching = () => app.session.executeScript(`window.__frames.on = false; return window.__frames`, []);
    // The slow frames of a watch, one line each under the line of its figures.
    const slowFrames = (frames, what) => frames.slow.map((line) => `  ${what}: ${line}`);
    // The same pieces at the same pace into a plain element where the transcript is, with its end followed: the
    // frames that this one has too are the page's drawing (WebKit, Xvfb, software GL), not the pane's.
    const plainStream = async (pieces, every) => {
      await app.session.executeScript(
        `const [pane, pieces, every] = arguments;
         const at = (document.querySelector(pane + " .cp-transcript") ?? document.querySelector(pane)).getBoundingClientRect();
         const plain = document.createElement("div");
         plain.style.cssText = "position:fixed;overflow:auto;white-space:pre-wrap;overflow-wrap:anywhere;background:#fff;z-index:99999";
         Object.assign(plain.style, { left: at.left + "px", top: at.top + "px", width: at.width + "px", height: at.height + "px" });
         const text = document.createTextNode("");
         plain.append(text);
         document.body.append(plain);
         window.__plainDone = false;
         let next = 0;
         const timer = setInterval(() => {
           text.appendData(pieces[next++]);
           plain.scrollTop = plain.scrollHeight;
           if (next < pieces.length) return;
           clearInterval(timer);
           requestAnimationFrame(() => requestAnimationFrame(() => (plain.remove(), (window.__plainDone = true))));
         }, every);`,
        [PANE, pieces, every],
      );
      await until(app, `return window.__plainDone === true`, [], "the plain element's whole text", 120000);
    };
    const ms = (value) => `${Math.round(value)} ms`;
    await watchFrames("");
    await new Promise((r) => setTimeout(r, 3_000));
    const idle = await stopWatching();
    const lines = [`the window idle for 3 s: longest frame ${ms(idle.longest)}, ${idle.over} over 50 ms`, ...slowFrames(idle, "idle")];
    for (const [name, body, piece = 1_000, plainText = false] of cases) {
      const events = [{ type: "token", content: `Case ${name} ${body.length} begins.\n\n` }];
      for (let at = 0; at < body.length; at += piece) events.push({ type: "token", content: body.slice(at, at + piece) });
      events.push({ type: "token", content: "\n\nCase ends here." }, { type: "done" });
      let plain = null;
      if (!plainText) {
        await watchFrames("");
        await plainStream(events.filter((event) => event.content).map((event) => event.content), 20);
        plain = await stopWatching();
      }
      // An answer longer than the window keeps ends at the piece that passes it, with the note.
      let kept = 0;
      const lastRead = events.findIndex((event) => (kept += event.content?.length ?? 0) > LONGEST_ANSWER_CHARS);
      const last = lastRead < 0 ? events.length - 1 : lastRead;
      let lastPieceAt = 0;
      services.set("cloud", { events, every: 20, written: (index, at) => index === last && (lastPieceAt ||= at) });
      await watchFrames(`Case ${name} ${body.length} begins.`, plainText, lastRead < 0 ? "Case ends here." : CUT_NOTE_END);
      await ask(app, `Answer ${name} of ${body.length} characters`);
      await answerHolding(app, `Case ${name} ${body.length} begins.`, 30000);
      // The window answers a command while the answer streams.
      assert.deepEqual((await app.invoke("plugin:app|version")).ok, true, name);
      await until(app, `return window.__frames.shownAt > 0`, [], `the whole answer of ${name} drawn`, 120000);
      while (!lastPieceAt) await new Promise((r) => setTimeout(r, 10));
      const frames = await stopWatching();
      lines.push(
        `${name} (${body.length.toLocaleString("en")} characters): longest frame ${ms(frames.longest)}, ${frames.over} over 50 ms, ` +
          `whole ${ms(frames.shownAt - lastPieceAt)} after its last piece${lastRead < 0 ? "" : " read (the answer cut at the longest one)"}` +
          (plain ? `; a plain element streaming the same text: longest frame ${ms(plain.longest)}, ${plain.over} over 50 ms` : ""),
        ...slowFrames(frames, name),
        ...(plain ? slowFrames(plain, `${name}, the plain element`) : []),
      );
      const figures = lines.length - frames.slow.length - (plain?.slow.length ?? 0) - 1;
      console.log(lines.slice(figures).join("\n"));
      await until(app, `const c = document.getElementById("cp-composer-input"); return !!c && !c.disabled`, [], "the composer again", 30000);
    }
    console.log(`frames while streaming (load ${loadavg().map((value) => value.toFixed(1)).join(", ")}):\n${lines.join("\n")}`);
  });

  it("loads nothing of hostile HTML pasted into the drafting editor from the real clipboard, and keeps it sanitised", async () => {
    const at = watched.origin;
    const hostile =
      `<p>Kept <b>bold</b> words</p><img src="${at}/img.png"><p style="background-image:url(${at}/css.png)">Styled</p>` +
      `<svg><image href="${at}/svg.png"></image></svg><link rel="stylesheet" href="${at}/sheet.css">` +
      `<video poster="${at}/poster.png"></video><object data="${at}/object"></object><iframe src="${at}/frame"></iframe>` +
      `<table background="${at}/table.png"><tbody><tr><td>Cell</td></tr></tbody></table><p>Last line</p>`;
    await setView(app, "drafting");
    await until(app, `return !!document.querySelector('[aria-label="Draft editor"]')`, [], "the draft editor");
    // The hostile HTML goes onto the system clipboard through a real copy (Ctrl+C) of a plain selection.
    await app.session.executeScript(
      `const [html] = arguments;
       const source = document.createElement("p");
       source.id = "copy-source";
       source.textContent = "copy me";
       document.body.append(source);
       const range = document.createRange();
       range.selectNodeContents(source);
       getSelection().removeAllRanges();
       getSelection().addRange(range);
       document.addEventListener("copy", (event) => {
         event.clipboardData.setData("text/html", html);
         event.clipboardData.setData("text/plain", "Kept bold words Styled Cell Last line");
         event.preventDefault();
         window.__copied = true;
       }, { capture: true, once: true });`,
      [hostile],
    );
    await pressKeys(app, "Control", "c");
    await until(app, `return window.__copied === true`, [], "the copy");
    await app.session.executeScript(
      `document.getElementById("copy-source").remove();
       const editor = document.querySelector('[aria-label="Draft editor"]');
       window.__added = [];
       new MutationObserver((records) => records.forEach((record) => record.addedNodes.forEach((node) => window.__added.push(node.nodeName))))
         .observe(editor, { childList: true, subtree: true });
       editor.focus();
       const range = document.createRange();
       range.selectNodeContents(editor);
       range.collapse(false);
       getSelection().removeAllRanges();
       getSelection().addRange(range);`,
      [],
    );
    await pressKeys(app, "Control", "v");
    await until(app, `return document.querySelector('[aria-label="Draft editor"]').innerText.includes("Last line")`, [], "the pasted text");
    await new Promise((r) => setTimeout(r, 1500));
    const seen = await app.session.executeScript(
      `return { html: document.querySelector('[aria-label="Draft editor"]').innerHTML, added: window.__added }`,
      [],
    );
    assert.deepEqual(watched.hits, []);
    assert.deepEqual(seen.added.filter((name) => /^(IMG|SVG|IMAGE|LINK|VIDEO|OBJECT|IFRAME)$/i.test(name)), []);
    assert.equal(seen.html.includes("127.0.0.1"), false, seen.html);
    for (const text of ["Kept", "bold", "Styled", "Cell", "Last line"]) assert.ok(seen.html.includes(text), text);
  });
});
