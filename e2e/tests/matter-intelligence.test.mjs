// The matter-intelligence view in the real window, worked offline by the keyboard: Ctrl+Shift+I shows it; with no
// matter it asks for one; with a matter but nobody signed in it fails closed with the reason; the window keeps
// answering, and the page logs no error. Signed in (through the hand-off stand-in on the test services origin),
// an imported, extracted PDF is offered with its version; choosing it with pages asks the host for its exact
// spans, and without a signed egress policy for the document the run stops there with the alert and the notice,
// nothing sent to the cloud; another matter starts with an empty selection. The fail-closed and selection screens
// are photographed in both themes (build/screenshots/).
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { writePdf, textPage } from "../lib/document-files.mjs";
import { answerDialogs, documentsOf, importThroughMenu, openFiles, selectMatter, shot } from "../lib/documents-ui.mjs";
import { bodyHas, consoleErrors, pressKeys, recordConsoleErrors, tabTo, textsOf, typeKeys, until } from "../lib/page.mjs";
import { createMatters } from "../lib/records.mjs";
import { assertInWords, shownText } from "../lib/screen-words.mjs";
import { createMatterByWizard, enterDefaultWorkspace, inBothThemes, setView } from "../lib/views.mjs";

const viewText = (app) => app.session.executeScript(`return document.querySelector('section.mi-view')?.innerText ?? null`, []);

describe("the matter-intelligence view", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-intelligence-")));
  let app;

  before(async () => {
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    await recordConsoleErrors(app);
    await enterDefaultWorkspace(app);
  });
  after(async () => {
    await app?.stop();
  });

  it("opens on Ctrl+Shift+I and asks for a matter while none is active", async () => {
    await pressKeys(app, "Control", "Shift", "I");
    await until(app, `return !!document.querySelector("section.mi-view")`, [], "the matter-intelligence view");
    const text = await viewText(app);
    assert.match(text, /Select a matter/);
    assert.match(text, /Matter Intelligence is always bound to one active matter\./);
  });

  it("fails closed with the reason when nobody is signed in, and the window keeps answering", async () => {
    await setView(app, "overview");
    await createMatterByWizard(app, "Land dispute");
    await pressKeys(app, "Control", "Shift", "I");
    await bodyHas(app, "Matter Intelligence unavailable");
    const text = await viewText(app);
    assert.match(text, /Fail closed/i);
    assert.match(text, /Sign in to acquire a Runtime credential\./);
    assert.doesNotMatch(text, /Review selection and acquire signed authorization/);
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-fail-closed-${theme}.png`));
    const answer = await app.invoke("get_default_workspace", {});
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(await consoleErrors(app), []);
  });
});

// The test flavour's hand-off and hosted sign-in stand-in: the poll answers a signed-in pair at once; every other
// request (the cloud runtime's included) is recorded and refused.
function signInStandIn() {
  const requests = [];
  const part = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const exp = Math.floor(Date.now() / 1000) + 3600;
  const access_token = `${part({ alg: "HS256", typ: "JWT" })}.${part({ sub: "user-1", email: "lawyer@example.org", exp, aud: "authenticated", role: "authenticated" })}.c2lnbmF0dXJl`;
  const server = http.createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      requests.push(url.pathname);
      const answer = (status, value) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        res.end(value === undefined ? "" : JSON.stringify(value));
      };
      if (url.pathname === "/api/workstation/handoff/poll") return answer(200, { status: "authenticated", access_token, refresh_token: "refresh-token-1" });
      if (url.pathname === "/hosted-auth/auth/v1/user") {
        return answer(200, { id: "user-1", aud: "authenticated", email: "lawyer@example.org", app_metadata: {}, user_metadata: {} });
      }
      answer(404, { error: "not here" });
    });
  });
  return {
    requests,
    /** Resolves to the free port it listens on. */
    listen: () =>
      new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => resolve(server.address().port));
      }),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

const clickText = (app, text) =>
  until(app, `const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === arguments[0] && !e.disabled); if (b) b.click(); return !!b;`, [text], `the button "${text}"`);

describe("the matter-intelligence view signed in", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-intelligence-in-")));
  const answers = path.join(home, "dialog-answers.txt");
  const pdf = path.join(home, "Lease deed.pdf");
  const services = signInStandIn();
  let app;
  let workspace;

  before(async () => {
    const cloud = await services.listen();
    writePdf(pdf, [textPage(1), textPage(2), textPage(3)]);
    answerDialogs(answers);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers }, services: { cloud } });
    await recordConsoleErrors(app);
    workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    await createMatters(app, workspace, [["mi-land", "Land dispute"], ["mi-other", "Other matter"]]);
    await until(app, `const b = [...document.querySelectorAll("button")].find((e) => /Skip Check & Launch|Sign in with your browser/.test(e.textContent)); if (b && /Skip/.test(b.textContent)) b.click(); return !!b && !/Skip/.test(b.textContent);`, [], "the sign-in screen", 20000);
    await clickText(app, "Sign in with your browser");
    await until(app, `const b = document.querySelector(".ws-profile-button"); return !!b && b.title === "lawyer@example.org";`, [], "the signed-in workstation", 30000);
    await selectMatter(app, "Land dispute");
    await openFiles(app);
    answerDialogs(answers, pdf);
    assert.match(await importThroughMenu(app), /^Imported/);
    const deadline = Date.now() + 120000;
    while (Date.now() < deadline) {
      const [document] = await documentsOf(app, workspace, "mi-land");
      if (document?.extractionState === "complete") break;
      await new Promise((r) => setTimeout(r, 250));
    }
  });
  after(async () => {
    await app?.stop();
    await services.close();
  });

  it("offers the extracted version, stops without a signed egress policy, and clears the selection with another matter", async () => {
    await pressKeys(app, "Control", "Shift", "I");
    await bodyHas(app, "Select the record to analyse");
    const [document] = await documentsOf(app, workspace, "mi-land");
    // The version is named by its document, never by its id.
    const named = "Current version · immutable extracted spans";
    await bodyHas(app, named);
    assert.deepEqual(await textsOf(app, ".mi-check strong"), [document.name]);
    assert.equal((await shownText(app)).includes(document.currentVersionId), false);
    const authorize = "Review selection and acquire signed authorization";
    const disabled = () => app.session.executeScript(`return [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0])?.disabled ?? null`, [authorize]);
    assert.equal(await disabled(), true);
    // By the keyboard alone: the check box, the pages field, the disclosure, then the button.
    await tabTo(app, ".mi-check input", { limit: 120 });
    await pressKeys(app, "Space");
    await tabTo(app, 'input[placeholder="1, 2, 7"]');
    await typeKeys(app, "2");
    assert.equal(await disabled(), false);
    await tabTo(app, ".mi-disclosure summary");
    await pressKeys(app, "Enter");
    await bodyHas(app, "Proposal only; no canonical mutation");
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-select-${theme}.png`));
    await assertInWords(app);
    await tabTo(app, "button", { text: authorize });
    await pressKeys(app, "Enter");
    await until(app, `return document.querySelector(".mi-view [role=alert]")?.textContent ?? false`, [], "the alert", 30000);
    const alert = await app.session.executeScript(`return document.querySelector(".mi-view [role=alert]").textContent`, []);
    const words = "A selected document has no sharing decision for the Runtime. Review the document's sharing, then try again.";
    assert.equal(alert, words);
    await until(app, `return document.querySelector(".ws-toast")?.textContent.includes(arguments[0])`, [words], "the notice");
    assert.equal(services.requests.filter((p) => p.startsWith("/v1/")).length, 0, services.requests.join(", "));
    await bodyHas(app, "Select the record to analyse");

    await setView(app, "overview");
    await selectMatter(app, "Other matter");
    await pressKeys(app, "Control", "Shift", "I");
    await bodyHas(app, "No extracted document versions are available.");
    await setView(app, "overview");
    await selectMatter(app, "Land dispute");
    await pressKeys(app, "Control", "Shift", "I");
    await bodyHas(app, named);
    assert.equal(await app.session.executeScript(`return document.querySelector(".mi-check input").checked`, []), false);
    assert.equal(await disabled(), true);
    assert.equal((await app.invoke("get_default_workspace", {})).ok, true);
    assert.deepEqual(await consoleErrors(app), []);
  });
});
