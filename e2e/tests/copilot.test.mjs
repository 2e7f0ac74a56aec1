// The copilot pane in the real window with no network at all (offline, every vendor's loopback port refused):
// the Ctrl+Shift+C shortcut opens it, a question gets the local answer at once and the composer works again; a typed key
// command stores the key in the throw-away Secret Service (the page and its storage never hold it); the
// Copilot settings tab shows and removes it, saves another by keys and turns own-key answers on, after which a question still ends in the
// offline message; a message too long for the service shows the alert; the drawer at 800 px opened by its toggle and
// closed by Escape; screenshots of the empty state, an answer, the history panel, the alert, the drawer and the
// settings tab in both themes.
// Signed in against the loopback cloud: a streamed answer is read from the page before it is done and another is
// stopped from the keyboard; an answer with a table and details is photographed; a stream that
// stops before "done" ends with the interrupted text, a cut connection and a 500 with the local answer (Gemini's,
// streamed, once own-key answers are on), and a delivered draft shows the draft bar that opens the drafting view.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { ask, lastAnswer, openPaneByShortcut, PANE, paneText, startSignedInPane } from "../lib/copilot-pane.mjs";
import { geminiEvent } from "../lib/copilot-services.mjs";
import { ownSecretService } from "../lib/secret-service.mjs";
import { consoleErrors, pressKeys, recordConsoleErrors, typeKeys, until } from "../lib/page.mjs";
import { createMatterByWizard, DRAWER, enterDefaultWorkspace, inBothThemes, openSettings } from "../lib/views.mjs";

const GEMINI_KEY = `AIza${"CopilotPaneKey".repeat(3)}`;
const NVIDIA_KEY = `nvapi-${"SettingsTabKey".repeat(3)}`;

describe("the copilot pane in the real window", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-copilot-")));
  let app;
  let secrets;
  before(async () => {
    // The provider keys are the user's, the same in every window: this window's are its own, apart from any test
    // beside it.
    secrets = await ownSecretService();
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), ...secrets.env } });
    await enterDefaultWorkspace(app);
    await createMatterByWizard(app, "Sharma bail");
    await recordConsoleErrors(app);
  });
  after(async () => {
    await app?.invoke("clear_provider_key", { provider: "gemini" });
    await app?.stop();
    await secrets?.close();
  });

  it("opens with Ctrl+Shift+C on its empty state, and answers offline at once with the own-key switch off", async () => {
    await openPaneByShortcut(app);
    assert.match(await paneText(app), /Ask Copilot/);
    await inBothThemes(app, (theme) => app.screenshot(`copilot-empty-${theme}.png`));
    await ask(app, "Is anticipatory bail available?");
    const answer = await lastAnswer(app, "Copilot Service Offline", 5000);
    assert.match(answer, /You are not signed in\. Sign in from the profile menu, then try again\./);
    assert.doesNotMatch(answer, /no_access_token/);
    assert.match(answer, /Answer with my own model keys when the Copilot cloud is unavailable/);
    await until(app, `const c = document.getElementById("cp-composer-input"); return !!c && !c.disabled`, [], "the composer again");
    await inBothThemes(app, (theme) => app.screenshot(`copilot-offline-answer-${theme}.png`));
  });

  it("stores a key typed in the chat, masked in the transcript and absent from page storage", async () => {
    await ask(app, `set gemini key ${GEMINI_KEY}`);
    // The own-key switch is still off: the key is stored and waits for it.
    const stored = await lastAnswer(app, "Google Gemini API Key Stored", 15000);
    assert.match(stored, /Turn it on in Settings → Copilot/);
    assert.deepEqual(await app.invoke("provider_keys_set", {}), { ok: true, value: { gemini: true, nvidia: false, pinecone: false } });
    const page = await app.session.executeScript(
      `return JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage), document.body.innerHTML])`,
      [],
    );
    assert.equal(page.includes(GEMINI_KEY), false);
  });

  it("takes Shift+Enter as a line break and Enter as sending, by keys alone", async () => {
    await until(app, `const c = document.getElementById("cp-composer-input"); return !!c && !c.disabled`, [], "the composer");
    await app.session.executeScript(`document.getElementById("cp-composer-input").focus()`, []);
    await typeKeys(app, "First line");
    await pressKeys(app, "Shift", "Enter");
    await typeKeys(app, "second line");
    assert.equal(await app.session.executeScript(`return document.getElementById("cp-composer-input").value`, []), "First line\nsecond line");
    await pressKeys(app, "Enter");
    await until(
      app,
      `const mine = [...document.querySelectorAll(arguments[0] + " article[aria-label='You message']")].at(-1);
       return mine?.innerText.includes("First line") && mine.innerText.includes("second line") && document.getElementById("cp-composer-input").value === "";`,
      [PANE],
      "the two-line message sent",
    );
    await lastAnswer(app, "Copilot Service Offline", 15000);
  });

  it("opens the history panel by keys and closes it with Escape, the focus back on its button", async () => {
    await app.session.executeScript(`document.querySelector("[aria-label='Conversation history']").focus()`, []);
    await pressKeys(app, "Enter");
    await until(app, `return document.activeElement?.closest("[aria-label='Copilot conversation history']") !== null`, [], "the focus in the history");
    await inBothThemes(app, (theme) => app.screenshot(`copilot-history-${theme}.png`));
    await pressKeys(app, "Escape");
    await until(app, `return document.activeElement?.getAttribute("aria-label") === "Conversation history"`, [], "the focus back on the history button");
  });

  it("shows the key in the Copilot settings tab and removes it there", async () => {
    await openSettings(app);
    await app.session.executeScript(`[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Copilot").click()`, []);
    await until(app, `return document.querySelector("[data-testid=key-state-gemini]")?.textContent === "Key set"`, [], "the gemini key's state");
    await inBothThemes(app, (theme) => app.screenshot(`copilot-settings-${theme}.png`));
    await app.session.executeScript(
      `const card = document.querySelector("[data-testid=key-state-gemini]").closest(".st-card");
       [...card.querySelectorAll("button")].find((b) => b.textContent === "Remove").click();`,
      [],
    );
    await until(app, `return document.querySelector("[data-testid=key-state-gemini]")?.textContent === "No key"`, [], "the removed key");
    assert.deepEqual(await app.invoke("provider_keys_set", {}), { ok: true, value: { gemini: false, nvidia: false, pinecone: false } });
    // Saved from the tab by keys: the field takes the key, Enter on Save stores it, and the field is emptied.
    const nvidiaField = `[data-testid=key-state-nvidia] ~ label input[type=password]`;
    await app.session.executeScript(`document.querySelector(arguments[0]).focus()`, [nvidiaField]);
    await typeKeys(app, NVIDIA_KEY);
    await app.session.executeScript(
      `[...document.querySelector("[data-testid=key-state-nvidia]").closest(".st-card").querySelectorAll("button")].find((b) => b.textContent === "Save").focus()`,
      [],
    );
    await pressKeys(app, "Enter");
    await until(app, `return document.querySelector("[data-testid=key-state-nvidia]")?.textContent === "Key set" && document.querySelector(arguments[0]).value === ""`, [nvidiaField], "the saved key");
    assert.deepEqual(await app.invoke("provider_keys_set", {}), { ok: true, value: { gemini: false, nvidia: true, pinecone: false } });
    assert.equal((await app.invoke("clear_provider_key", { provider: "nvidia" })).ok, true);
    assert.ok(await app.session.executeScript(`return !!document.querySelector(arguments[0])`, [DRAWER]));
    const own = `[role=switch]`;
    await app.session.executeScript(`document.querySelector(arguments[0]).click()`, [`${DRAWER} ${own}`]);
    await until(app, `return document.querySelector(arguments[0])?.checked === true`, [`${DRAWER} ${own}`], "the own-key switch on");
    await pressKeys(app, "Escape");
    await until(app, `return !document.querySelector(arguments[0])`, [DRAWER], "the settings drawer to close");
  });

  it("shows a message longer than the service takes in the alert, the text kept in the composer", async () => {
    await until(app, `const c = document.getElementById("cp-composer-input"); return !!c && !c.disabled`, [], "the composer");
    // Pasted rather than typed: 16,800 characters, over the 16,384 a message may hold.
    const pasted = "Summarise the grounds for bail. ".repeat(525).trim();
    await app.session.executeScript(`window.dispatchEvent(new CustomEvent("ombra-copilot-fill-prompt", { detail: arguments[0] }))`, [pasted]);
    await until(
      app,
      `const c = document.getElementById("cp-composer-input"); return document.activeElement === c && c.value.length === arguments[0]`,
      [pasted.length],
      "the pasted text in the focused composer",
    );
    await pressKeys(app, "Enter");
    const alert = await until(app, `return document.querySelector(arguments[0] + " [role=alert]")?.textContent`, [PANE], "the alert");
    assert.equal(alert, "Copilot is unavailable: The message is too long to send. Shorten it, or send it in parts.");
    assert.equal(await app.session.executeScript(`return document.getElementById("cp-composer-input").value.length`, []), pasted.length);
    await inBothThemes(app, (theme) => app.screenshot(`copilot-error-alert-${theme}.png`));
    await pressKeys(app, "Control", "a");
    await pressKeys(app, "Backspace");
    await until(app, `return document.getElementById("cp-composer-input").value === ""`, [], "the emptied composer");
  });

  it("with the own-key switch on and nothing reachable answers the offline message; the palette still opens", async () => {
    await ask(app, "What is the limitation period for a civil suit?");
    await lastAnswer(app, "no direct AI provider key is configured", 15000);
    await until(app, `const c = document.getElementById("cp-composer-input"); return !!c && !c.disabled`, [], "the composer again");
    await pressKeys(app, "Control", "k");
    await until(app, `return document.activeElement?.getAttribute("role") === "combobox"`, [], "the palette's input");
    await pressKeys(app, "Escape");
    assert.deepEqual(await consoleErrors(app), []);
  });

  it("is a modal drawer at 800 px that the toggle opens and Escape closes, the focus back on the toggle", async () => {
    const toggle = `[aria-label='Toggle Copilot']`;
    await app.session.setWindowRect(null, null, 800, 800);
    await until(app, `return !document.querySelector(arguments[0]) || document.querySelector(arguments[0]).getAttribute("role") === "dialog"`, [PANE], "the drawer layout");
    if (await app.session.executeScript(`return !!document.querySelector(arguments[0])`, [PANE])) {
      await pressKeys(app, "Escape");
      await until(app, `return !document.querySelector(arguments[0] + "[role=dialog]")`, [PANE], "the drawer to close");
    }
    await app.session.executeScript(`document.querySelector(arguments[0]).focus()`, [toggle]);
    await pressKeys(app, "Enter");
    await until(app, `return document.activeElement?.closest("[role=dialog][aria-modal=true]")?.id === arguments[0].slice(1)`, [PANE], "the focus in the drawer");
    await inBothThemes(app, (theme) => app.screenshot(`copilot-drawer-800-${theme}.png`));
    await pressKeys(app, "Escape");
    await until(app, `return !document.querySelector(arguments[0] + "[role=dialog]") && document.activeElement?.matches(arguments[1])`, [PANE, toggle], "the focus back on the toggle");
    await app.session.setWindowRect(null, null, 1400, 900);
  });
});

describe("the copilot pane signed in, against the loopback cloud", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-copilot-in-")));
  const tokens = Array.from({ length: 12 }, (_, i) => ({ type: "token", content: `Part ${i + 1} of the answer. ` }));
  let services;
  let app;
  let accessToken;
  let secrets;
  before(async () => {
    secrets = await ownSecretService();
    ({ app, services, accessToken } = await startSignedInPane(home, secrets.env));
  });
  after(async () => {
    await app?.invoke("clear_provider_key", { provider: "gemini" });
    await app?.stop();
    await services?.close();
    await secrets?.close();
  });

  it("shows the streamed answer growing before it is done, with the session's token on the request", async () => {
    services.set("cloud", { events: [...tokens, { type: "done" }], every: 100 });
    await ask(app, "Is anticipatory bail available?");
    const partial = await lastAnswer(app, "Part 2 of the answer.", 15000);
    assert.doesNotMatch(partial, /Part 12 of the answer\./);
    await inBothThemes(app, (theme) => app.screenshot(`copilot-streaming-${theme}.png`));
    await lastAnswer(app, "Part 12 of the answer.", 15000);
    await until(app, `const c = document.getElementById("cp-composer-input"); return !!c && !c.disabled`, [], "the composer again");
    const sent = services.requests.filter((request) => request.service === "cloud");
    assert.equal(sent.length, 1);
    assert.equal(sent[0].headers.authorization, `Bearer ${accessToken}`);
    assert.equal(JSON.parse(sent[0].body).turnEnvelope.rawUserText, "Is anticipatory bail available?");
  });

  it("stops a streaming answer from the keyboard, keeping what arrived, and the composer works again", async () => {
    const pieces = Array.from({ length: 12 }, (_, i) => ({ type: "token", content: `Stop piece ${i + 1}. ` }));
    services.set("cloud", { events: [...pieces, { type: "done" }], every: 300 });
    await ask(app, "What are the grounds for cancelling bail?");
    await lastAnswer(app, "Stop piece 1.", 15000);
    await until(app, `const stop = document.querySelector("[aria-label='Stop generating answer']"); stop?.focus(); return !!stop && document.activeElement === stop`, [], "the focus on Stop", 5000);
    await pressKeys(app, "Enter");
    await until(app, `const c = document.getElementById("cp-composer-input"); return !!c && !c.disabled && !document.querySelector("[aria-label='Stop generating answer']")`, [], "the stopped answer");
    const kept = await lastAnswer(app, "Stop piece 1.", 5000);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await lastAnswer(app, "Stop piece 1.", 5000), kept);
    assert.doesNotMatch(kept, /Stop piece 12\./);
  });

  it("shows an answer with a table and a details block", async () => {
    const answer = "**Grounds**\n\n| Ground | Section |\n| --- | --- |\n| Flight risk | 480 |\n| Tampering | 483 |\n\n<details>\n<summary>Sources</summary>\n\n- Bharatiya Nagarik Suraksha Sanhita, 2023\n</details>";
    services.set("cloud", { events: [{ type: "token", content: answer }, { type: "done" }] });
    await ask(app, "Tabulate the grounds");
    await until(app, `return !!document.querySelector(arguments[0] + " .cp-table-scroll table") && !!document.querySelector(arguments[0] + " details.cp-details-block")`, [PANE], "the table and the details", 15000);
    await inBothThemes(app, (theme) => app.screenshot(`copilot-table-details-${theme}.png`));
  });

  it("ends a stream that stops before it is done with the interrupted text, and a cut connection with the local answer", async () => {
    services.set("cloud", { events: tokens.slice(0, 2) });
    await ask(app, "And regular bail?");
    const answer = await lastAnswer(app, "The connection ended before Copilot completed this response. You can retry.", 15000);
    assert.match(answer, /Part 2 of the answer\./);
    services.set("cloud", { events: tokens.slice(0, 2), cut: true });
    await ask(app, "And default bail?");
    await lastAnswer(app, "The cloud Copilot could not answer. Try again in a moment.", 15000);
  });

  it("answers a cloud 500 locally: the offline message with the switch off, Gemini's streamed answer with it on", async () => {
    services.set("cloud", { status: 500 });
    await ask(app, "Is there a limitation period for bail?");
    await lastAnswer(app, "The cloud Copilot answered with an error. Try again in a moment.", 15000);
    assert.equal((await app.invoke("store_provider_key", { provider: "gemini", key: GEMINI_KEY })).ok, true);
    await app.session.executeScript(`localStorage.setItem("ombra_copilot_cross_provider_fallback", "true")`, []);
    services.set("gemini", { events: [geminiEvent("Bail is the rule "), geminiEvent("and jail the exception.")], every: 50 });
    await ask(app, "Explain the bail principle");
    await lastAnswer(app, "Bail is the rule and jail the exception.", 15000);
    assert.equal(services.requests.filter((request) => request.service === "gemini").length, 1);
    await app.session.executeScript(`localStorage.removeItem("ombra_copilot_cross_provider_fallback")`, []);
  });

  it("shows the draft bar for a delivered draft, whose button opens the drafting view", async () => {
    const content = "IN THE COURT OF SESSIONS, PUNE\n\nBAIL APPLICATION\n\nThe applicant most respectfully submits.\n\nPRAYER\n\nRelease the applicant on bail.";
    services.set("cloud", { events: [{ type: "draft.completed", artifact: { id: "draft-1", content, document: { title: "Bail application", documentType: "Bail Application" } } }, { type: "done" }] });
    await ask(app, "Draft a bail application");
    await until(app, `return !!document.querySelector(arguments[0] + " .cp-draft-bar")`, [PANE], "the draft bar", 15000);
    await app.session.executeScript(`document.querySelector("[aria-label='Open draft in DuzirUra']").click()`, []);
    await until(app, `return !!document.querySelector('[aria-label="Draft editor"]')`, [], "the draft editor");
    assert.deepEqual(await consoleErrors(app), []);
  });
});
