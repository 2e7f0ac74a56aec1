// The matter-intelligence view signed in, against the loopback cloud runtime fake on the test services origin (which
// also answers the sign-in hand-off): a three-page PDF and a one-page PDF imported and extracted; the workspace's
// document egress policy imported from the file the organisation signed (an edited file refused with its reason and
// nothing kept); both documents chosen with pages 2 and 3 by the keyboard, the authorization listing the lease's
// spans and the notice's omission; submitted, paused and resumed; a cloud failing while the run works defers it to
// recovery and Refresh reconciles it; a refused, cut or silent download (the last after the client's time-out)
// shows its error in the alert and the notice and keeps the run ready; verified and saved at "result_ready" with
// the notice, its concepts searched and the proposal accepted. On a second run a delivery whose receipt another
// key signed shows the delivery error and saves nothing; after a reload that run is recovered, cancelled and
// started again. A run whose window process is killed while it stages its input, and one killed once downloaded
// and saved but before the cloud heard of it, are found again on the next start and finished from the view with
// nothing sent twice and nothing filed twice. The window keeps answering throughout. Select, authorized, running,
// results and the recovered run are photographed in both themes (build/screenshots/), and every screen on the way
// names documents, pages, states and results in words: no reason code, internal id or raw JSON.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { textPage, writePdf } from "../lib/document-files.mjs";
import { answerDialogs, documentsOf, importThroughMenu, openFiles, selectMatter, shot } from "../lib/documents-ui.mjs";
import { fixtureKey, generateSigningKey, startFakeCloud } from "../lib/fake-cloud.mjs";
import { boundDelivery, canonical, matterAuthorization, policyBundle } from "../lib/matter-intelligence.mjs";
import { bodyHas, consoleErrors, pressKeys, recordConsoleErrors, tabTo, typeKeys, until } from "../lib/page.mjs";
import { createMatters } from "../lib/records.mjs";
import { assertInWords } from "../lib/screen-words.mjs";
import { inBothThemes, setView } from "../lib/views.mjs";

const MATTER = "mi-lease";
// The test flavour's organisation policy and tenant (web/vite.config.ts).
const ORG_POLICY = `sha256:${"5".repeat(64)}`;
const TENANT = "tenant-1";
const runtimeKey = fixtureKey("runtime");
const policyKey = fixtureKey("document-egress-policy");
const AUTHORIZE = "Review selection and acquire signed authorization";
const WAIT = 60000;
// One progress event's matter-intelligence members, as the cloud reports a run at work.
const PROGRESS = {
  stage: "extracting", confidence: 0.5, documentsProcessed: 1, documentsOmitted: 1, entitiesProcessed: 3, relationshipsProcessed: 2,
  eventsProcessed: 1, conflictsProcessed: 0, gapsProcessed: 0, inputTokens: 1200, outputTokens: 300, costMicros: 2_500_000, durationMs: 900,
};

const part = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const ACCESS_TOKEN = `${part({ alg: "HS256", typ: "JWT" })}.${part({
  sub: "user-1",
  email: "lawyer@example.org",
  exp: Math.floor(Date.now() / 1000) + 7200,
  aud: "authenticated",
  role: "authenticated",
})}.c2lnbmF0dXJl`;

// The sign-in hand-off and hosted user of the same origin: a signed-in pair at once, the user's profile.
function signIn(request, response) {
  const url = new URL(request.url, "http://127.0.0.1");
  const answer = (status, value) => {
    response.writeHead(status, { "Content-Type": "application/json" });
    response.end(JSON.stringify(value));
  };
  if (url.pathname === "/api/workstation/handoff/poll") return answer(200, { status: "authenticated", access_token: ACCESS_TOKEN, refresh_token: "refresh-token-1" });
  if (url.pathname === "/hosted-auth/auth/v1/user") {
    return answer(200, { id: "user-1", aud: "authenticated", email: "lawyer@example.org", app_metadata: {}, user_metadata: {} });
  }
  answer(404, { error: "not here" });
}

const viewText = (app) => app.session.executeScript(`return document.querySelector("section.mi-view")?.innerText ?? ""`, []);
const alertText = (app) => until(app, `return document.querySelector(".mi-view > [role=alert]")?.textContent ?? false`, [], "the view's alert", WAIT);
const toastHas = (app, text) =>
  until(app, `return (document.querySelector(".ws-toast")?.textContent ?? "").includes(arguments[0])`, [text], `a notice with "${text}"`, WAIT);
const clickButton = (app, text, within = ".mi-view") =>
  until(
    app,
    `const [text, within] = arguments;
     const b = [...document.querySelectorAll(within + " button")].find((e) => e.textContent.trim() === text && !e.disabled);
     if (b) b.click();
     return !!b;`,
    [text, within],
    `the button "${text}"`,
    WAIT,
  );
const runTitle = (app, title) =>
  until(app, `return document.querySelector("#mi-run-title")?.textContent === arguments[0]`, [title], `the run title "${title}"`, WAIT);

describe("a matter-intelligence run from the view", () => {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-intelligence-run-")));
  const answers = path.join(home, "dialog-answers.txt");
  let cloud;
  let app;
  let workspace;
  let lease;
  let notice;
  let spans;

  const invoked = async (name, args) => {
    const answer = await app.invoke(name, args);
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };
  const artefacts = () => invoked("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { type: "artefactList", matterId: MATTER } } });
  /** The saved versions of the matter's matter-intelligence artefacts: one for each bundle filed. */
  async function bundleVersions() {
    let count = 0;
    for (const item of (await artefacts()).items.filter((a) => a.kind === "matter-intelligence")) {
      const got = await invoked("execute_repository_query", {
        workspacePath: workspace,
        envelope: { version: 1, query: { type: "artefactGet", matterId: MATTER, artefactId: item.id } },
      });
      count += got.versions.length;
    }
    return count;
  }
  const stillAnswers = async () => assert.equal((await app.invoke("get_default_workspace", {})).ok, true);

  /** From the selection to an authorized run: both documents by the keyboard, pages 2 and 3. */
  async function authorize({ photograph = false } = {}) {
    await pressKeys(app, "Control", "Shift", "I");
    await bodyHas(app, "Select the record to analyse");
    await bodyHas(app, "Current version · immutable extracted spans");
    await tabTo(app, ".mi-check input", { limit: 160 });
    await pressKeys(app, "Space");
    await pressKeys(app, "Tab");
    await tabTo(app, ".mi-check input:not(:checked)", { limit: 0 });
    await pressKeys(app, "Space");
    assert.equal(await app.session.executeScript(`return document.querySelectorAll(".mi-check input:checked").length`, []), 2);
    await tabTo(app, 'input[placeholder="1, 2, 7"]');
    await typeKeys(app, "2, 3");
    if (photograph) await inBothThemes(app, (theme) => shot(app, `matter-intelligence-run-select-${theme}.png`));
    await assertInWords(app);
    await tabTo(app, "button", { text: AUTHORIZE });
    await pressKeys(app, "Enter");
    await runTitle(app, "Ready to submit");
  }

  /** The delivery the cloud signs for the run's uploaded task: its run, matter and a live concept index. */
  async function deliveryFor(runId, keys = runtimeKey) {
    const run = cloud.runs.get(runId);
    const { task } = JSON.parse(run.input.toString("utf8"));
    const skeleton = await app.session.executeScript(`return window.__TESSARON_RUNTIME__.fixtures.matter.matterIntelligenceDelivery()`, []);
    const now = Date.now();
    // Every item cites the first passage the run was authorized on.
    const [first] = task.selectedDocumentSpans;
    for (const artifact of skeleton.componentArtifacts) {
      artifact.receipt.runId = runId;
      for (const item of artifact.items) {
        if (!item.provenance) continue;
        item.provenance.sourceAnchorIds = [first.anchorId];
        item.provenance.extractionGenerationIds = [first.extractionGenerationId];
        for (const slice of item.provenance.evidenceSlices) slice.anchorId = first.anchorId;
      }
      if (artifact.componentType === "semantic_concepts") {
        Object.assign(artifact.items[0].descriptor, {
          runId,
          matterReference: MATTER,
          createdAt: new Date(now).toISOString(),
          expiresAt: new Date(now + 3_600_000).toISOString(),
        });
      }
    }
    skeleton.bundle.receipt.runId = runId;
    return boundDelivery(skeleton, task, keys);
  }

  /** Passes the start-up screens, signing in with the browser when the window asks, up to the signed-in workstation. */
  const signedIn = () =>
    until(
      app,
      `if (document.querySelector(".ws-profile-button")?.title === "lawyer@example.org") return true;
       const b = [...document.querySelectorAll("button")].find((e) => /^(Skip Check & Launch|Sign in with your browser)$/.test(e.textContent.trim()));
       b?.click();
       return false;`,
      [],
      "the signed-in workstation",
      WAIT,
    );

  /** Kills the window's process as a crash would and starts it again on the same home, signed in, on the matter. */
  async function killAndStartAgain() {
    const pid = app.applicationPid();
    assert.ok(pid, "the application's process was not found");
    process.kill(pid, "SIGKILL");
    await app.stop();
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers }, services: { cloud: cloud.port } });
    await recordConsoleErrors(app);
    await signedIn();
    await selectMatter(app, "Lessor v. Lessee");
  }

  /** The stored run of the cloud run, read from the workspace's outbox. */
  const storedRun = (cloudRunId) =>
    invoked("get_run_outbox", { workspacePath: workspace, desktopRequestId: cloud.runs.get(cloudRunId).desktopRequestId, matterId: MATTER });

  /** Waits until the cloud has been asked `count` times on the route. */
  async function askedTimes(route, count) {
    for (let i = 0; i < 600 && cloud.calls(route).length < count; i++) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(cloud.calls(route).length, count, `the requests to ${route}`);
  }

  /** Back to the selection through another matter, then a new run authorized. */
  async function authorizeAnother() {
    await setView(app, "overview");
    await selectMatter(app, "Other matter");
    await setView(app, "overview");
    await selectMatter(app, "Lessor v. Lessee");
    await authorize();
  }

  before(async () => {
    cloud = await startFakeCloud({ token: ACCESS_TOKEN, outside: signIn });
    cloud.answer("matterAuthorization", (task) => matterAuthorization(task, runtimeKey));
    cloud.answer("concepts", () => [{ indexId: "index-1", itemId: "concept-1", concept: "lease", labels: ["lease"] }]);
    const leasePdf = path.join(home, "Lease deed.pdf");
    const noticePdf = path.join(home, "Notice.pdf");
    writePdf(leasePdf, [textPage(1), textPage(2), textPage(3)]);
    writePdf(noticePdf, [textPage(1)]);
    answerDialogs(answers);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers }, services: { cloud: cloud.port } });
    await recordConsoleErrors(app);
    workspace = await invoked("get_default_workspace", {});
    await invoked("initialize_database", { workspacePath: workspace });
    await createMatters(app, workspace, [[MATTER, "Lessor v. Lessee"], ["mi-other", "Other matter"]]);
    await until(
      app,
      `const b = [...document.querySelectorAll("button")].find((e) => /Skip Check & Launch|Sign in with your browser/.test(e.textContent));
       if (b && /Skip/.test(b.textContent)) b.click();
       return !!b && !/Skip/.test(b.textContent);`,
      [],
      "the sign-in screen",
      WAIT,
    );
    await clickButton(app, "Sign in with your browser", "body");
    await until(app, `const b = document.querySelector(".ws-profile-button"); return !!b && b.title === "lawyer@example.org";`, [], "the signed-in workstation", WAIT);
    await selectMatter(app, "Lessor v. Lessee");
    await openFiles(app);
    for (const file of [leasePdf, noticePdf]) {
      answerDialogs(answers, file);
      assert.match(await importThroughMenu(app), /^Imported/);
    }
    const spansOf = () => invoked("list_matter_intelligence_spans", { input: { workspacePath: workspace, matterId: MATTER } });
    for (let i = 0; i < 600 && new Set((await spansOf()).spans.map((s) => s.documentVersionId)).size < 2; i++) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    spans = (await spansOf()).spans;
    const documents = await documentsOf(app, workspace, MATTER);
    lease = documents.find((d) => d.name.startsWith("Lease")).currentVersionId;
    notice = documents.find((d) => d.name.startsWith("Notice")).currentVersionId;
    assert.equal(new Set(spans.map((s) => s.documentVersionId)).size, 2, JSON.stringify(spans));
  });

  after(async () => {
    await app?.stop();
    await cloud?.close();
  });

  it("imports the signed egress policy, refusing an edited file and keeping nothing of it", async () => {
    await pressKeys(app, "Control", "Shift", "I");
    await bodyHas(app, "No document egress policy is imported for this workspace.");
    const signed = policyBundle(spans, [lease, notice], { tenantId: TENANT, organizationPolicyDigest: ORG_POLICY, key: policyKey, validForMs: 6 * 3_600_000 });
    const edited = path.join(home, "edited-policy.json");
    writeFileSync(edited, JSON.stringify({ ...signed, revision: 2 }));
    answerDialogs(answers, edited);
    await clickButton(app, "Import policy file...");
    const refused = await until(app, `return document.querySelector(".mi-policy [role=alert]")?.textContent ?? false`, [], "the policy's alert", WAIT);
    assert.equal(refused, "The document egress policy was not imported: Document egress policy signedPayloadDigest does not match its contents");
    assert.equal(await invoked("read_document_egress_policy", { workspacePath: workspace }), null);

    const file = path.join(home, "policy.json");
    writeFileSync(file, JSON.stringify(signed, null, 2));
    answerDialogs(answers, file);
    await clickButton(app, "Import policy file...");
    await bodyHas(app, `Revision 1 · 2 approved document versions · valid until ${signed.expiresAt}`);
    assert.equal(await app.session.executeScript(`return document.querySelector(".mi-policy [role=alert]")`, []), null);
    assert.equal(await invoked("read_document_egress_policy", { workspacePath: workspace }), JSON.stringify(signed, null, 2));
  });

  let runId;

  it("authorizes both documents by the keyboard, listing the lease's spans and the notice's omission", async () => {
    await authorize({ photograph: true });
    assert.match(await viewText(app), /2 immutable spans/);
    await tabTo(app, ".mi-panel .mi-disclosure summary", { back: true, limit: 60 });
    await pressKeys(app, "Enter");
    await bodyHas(app, "Omitted documents");
    const listed = await viewText(app);
    assert.match(listed, /^Lease deed\.pdf, page 2$/m);
    assert.match(listed, /^Lease deed\.pdf, page 3$/m);
    assert.match(listed, /^Notice\.pdf: no extracted text on the selected pages/m);
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-run-authorized-${theme}.png`));
    await assertInWords(app);
    assert.equal(cloud.calls("admit").length, 0, "nothing is admitted before the lawyer submits");
  });

  it("submits only the lease's spans, pauses and resumes, and shows the run's stage", async () => {
    await tabTo(app, "button", { text: "Submit to Runtime", limit: 80 });
    await pressKeys(app, "Enter");
    await until(app, `return [...document.querySelectorAll(".mi-view button")].some((b) => b.textContent.trim() === "Pause")`, [], "the run controls", WAIT);
    runId = [...cloud.runs.keys()].at(-1);
    const uploaded = JSON.parse(cloud.runs.get(runId).input.toString("utf8"));
    assert.deepEqual([...new Set(uploaded.task.selectedDocumentSpans.map((s) => s.documentVersionId))], [lease]);
    assert.deepEqual(uploaded.task.documentOmissions.map((o) => o.documentVersionId), [notice]);

    await clickButton(app, "Pause");
    await until(app, `return document.querySelector(".mi-view .mi-badge[role=status]")?.textContent === "Paused"`, [], "the paused run", WAIT);
    await clickButton(app, "Resume");
    await until(app, `return [...document.querySelectorAll(".mi-view button")].some((b) => b.textContent.trim() === "Refresh")`, [], "the resumed run", WAIT);
    cloud.advance(runId, "running", { matterIntelligence: PROGRESS });
    await clickButton(app, "Refresh");
    await bodyHas(app, "Stage extracting");
    const meter = await viewText(app);
    assert.match(meter, /Tokens 1,?500/);
    assert.match(meter, /Cost 2\.5000 USD/);
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-run-running-${theme}.png`));
    await assertInWords(app);
  });

  it("defers the run to recovery when the cloud fails while it runs, and Refresh reconciles it", async () => {
    for (const fault of [{ status: 500 }, { drop: 5 }]) {
      cloud.fault("progress", fault);
      await clickButton(app, "Refresh");
      await runTitle(app, "Recovery required");
      await assertInWords(app);
      await stillAnswers();
      await clickButton(app, "Refresh");
      await runTitle(app, "Running in the Cloud Runtime");
    }
  });

  it("shows a refused, cut or silent download in the alert and the notice, and keeps the run ready to verify", async () => {
    cloud.complete(runId, canonical(await deliveryFor(runId)), { state: "completed" });
    await clickButton(app, "Refresh");
    await runTitle(app, "Bundle ready for verification");
    const before = await artefacts();
    const cases = [
      [{ status: 429 }, "The Runtime's answer could not be read. Try again in a moment."],
      [{ status: 500 }, "The Runtime failed while answering. Try again in a moment."],
      [{ drop: 40 }, "The Cloud Runtime cannot be reached. Check the internet connection, then try again."],
      [{ withhold: true }, "The Cloud Runtime did not answer in time. Try again in a moment."],
    ];
    for (const [fault, words] of cases) {
      cloud.fault("download", fault);
      await clickButton(app, "Verify and save bundle");
      assert.equal(await alertText(app), words, JSON.stringify(fault));
      await toastHas(app, words);
      assert.deepEqual(await artefacts(), before);
      await runTitle(app, "Bundle ready for verification");
      await stillAnswers();
    }
  });

  it("verifies and saves at result_ready, searches the concepts and accepts by the keyboard", async () => {
    await tabTo(app, "button", { text: "Verify and save bundle", limit: 120 });
    await pressKeys(app, "Enter");
    await toastHas(app, "Verified bundle saved as an immutable proposal pending review.");
    await bodyHas(app, "Proposal review");
    assert.equal((await artefacts()).items.length, 1);
    assert.equal(cloud.runs.get(runId).acknowledged?.kind, "delivery_acknowledgement");

    await tabTo(app, 'input[placeholder="Search concepts"]', { limit: 200 });
    await typeKeys(app, "lease");
    await pressKeys(app, "Enter");
    const found = await until(app, `return document.querySelector('[aria-label="Semantic search results"]')?.innerText`, [], "the search results", WAIT);
    assert.match(found, /^lease$/m);
    assert.match(found, /^Labels\s+lease$/m);
    assert.match(cloud.calls("concepts").at(-1).query, /lease/);
    // An item's evidence, opened, names the lease deed's page rather than the anchor it was cited by.
    await app.session.executeScript(
      `const card = document.querySelector(".mi-card");
       card.querySelector("details summary").click();
       card.scrollIntoView({ block: "center" });`,
      [],
    );
    const evidence = await until(app, `const t = document.querySelector(".mi-card")?.innerText ?? ""; return t.includes("Derivation stage") && t`, [], "the item's evidence", WAIT);
    assert.match(evidence, /^Sources\s+Lease deed\.pdf, page 2$/m);
    assert.match(evidence, /^Lease deed\.pdf, page 2, characters 1-5$/m);
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-run-results-${theme}.png`));
    await assertInWords(app);

    await tabTo(app, "button", { text: "Accept reviewed proposal", limit: 200 });
    await pressKeys(app, "Enter");
    await toastHas(app, "Matter Intelligence proposal approved. Canonical matter data was not changed.");
    await bodyHas(app, "Review approved; no canonical entity or timeline mutation occurred.");
    await stillAnswers();
    assert.deepEqual(await consoleErrors(app), []);
  });

  it("shows the delivery error for a receipt signed by another key on a new run, and saves nothing", async () => {
    // another matter and back: the view starts again from the selection
    await setView(app, "overview");
    await selectMatter(app, "Other matter");
    await setView(app, "overview");
    await selectMatter(app, "Lessor v. Lessee");
    await authorize();
    await clickButton(app, "Submit to Runtime");
    await until(app, `return [...document.querySelectorAll(".mi-view button")].some((b) => b.textContent.trim() === "Pause")`, [], "the run controls", WAIT);
    const second = [...cloud.runs.keys()].at(-1);
    assert.notEqual(second, runId);
    const stranger = generateSigningKey({ issuer: runtimeKey.issuer, signingKeyId: "unknown-key", issuerCapabilityDigest: runtimeKey.issuerCapabilityDigest });
    const keys = Array.from({ length: 15 }, (_, i) => (i === 2 ? stranger : runtimeKey));
    cloud.advance(second, "running", { matterIntelligence: PROGRESS });
    cloud.complete(second, canonical(await deliveryFor(second, keys)), { state: "completed" });
    await clickButton(app, "Refresh");
    await runTitle(app, "Bundle ready for verification");
    const before = await artefacts();
    await clickButton(app, "Verify and save bundle");
    const refusal = "Matter Intelligence stopped at a check it could not pass. The matter's records are unchanged. Refresh the run, or start a new one.";
    assert.equal(await alertText(app), refusal);
    await toastHas(app, refusal);
    assert.deepEqual(await artefacts(), before);
    assert.equal(cloud.runs.get(second).acknowledged, undefined);
    // The download was recorded before the check refused it: the view shows the stored run, to verify again or cancel.
    await runTitle(app, "Result downloaded, not verified yet");
    await assertInWords(app);
    assert.deepEqual(await app.session.executeScript(`return [...document.querySelectorAll('[aria-label="Runtime controls"] button')].map((b) => b.textContent.trim())`, []), ["Cancel", "Verify and save bundle"]);
    await stillAnswers();
    assert.deepEqual(await consoleErrors(app), []);
  });

  it("recovers the interrupted run after a reload, and cancels it to start again", async () => {
    await app.session.executeScript(`location.reload()`, []);
    await until(app, `return !!document.querySelector(".ws-profile-button")`, [], "the workstation again", WAIT);
    await selectMatter(app, "Lessor v. Lessee");
    await pressKeys(app, "Control", "Shift", "I");
    await runTitle(app, "Recovered interrupted run");
    // The bundle approved before the reload is listed again, verified, and opens with its items.
    await until(app, `return document.querySelectorAll('[aria-label="Approved bundles"] li').length === 1`, [], "the approved bundle", WAIT);
    await clickButton(app, "Open");
    await until(app, `return document.querySelector("#mi-opened-title")?.textContent.startsWith("Matter intelligence ")`, [], "the opened bundle", WAIT);
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-bundle-opened-${theme}.png`));
    await assertInWords(app);
    await clickButton(app, "Close bundle");
    await clickButton(app, "Cancel");
    await clickButton(app, "Restart with new authorization");
    await bodyHas(app, "Select the record to analyse");
    await stillAnswers();
  });

  it("reconciles a run whose admission answer was cut by the run's id, then stages, completes and saves it", async () => {
    await authorize();
    const runsBefore = cloud.runs.size;
    cloud.fault("admit", { drop: 5 });
    await clickButton(app, "Submit to Runtime");
    await runTitle(app, "Recovery required");
    const cut = [...cloud.runs.keys()].at(-1);
    assert.equal(cloud.runs.size, runsBefore + 1, "the cloud admitted the run before the answer was cut");
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-admission-cut-${theme}.png`));
    await assertInWords(app);
    await clickButton(app, "Reconcile");
    await runTitle(app, "Admitted; the inputs are not sent yet");
    await clickButton(app, "Resume staging");
    await until(app, `return [...document.querySelectorAll(".mi-view button")].some((b) => b.textContent.trim() === "Pause")`, [], "the submitted run", WAIT);
    assert.equal(cloud.runs.size, runsBefore + 1, "no second cloud run");
    assert.equal(new Set(cloud.calls("admit").slice(-2).map((call) => call.body.desktopRequestId)).size, 1);
    cloud.advance(cut, "running", { matterIntelligence: PROGRESS });
    cloud.complete(cut, canonical(await deliveryFor(cut)), { state: "completed" });
    await clickButton(app, "Refresh");
    await runTitle(app, "Bundle ready for verification");
    await clickButton(app, "Verify and save bundle");
    await toastHas(app, "Verified bundle saved as an immutable proposal pending review.");
    assert.equal(cloud.runs.get(cut).acknowledged?.kind, "delivery_acknowledgement");
    // Acknowledged, the run's private material has left the workspace: its record stays, its staging reference
    // is gone with the task, context and payload, and it is found again by nothing.
    const stored = await invoked("get_run_outbox", { workspacePath: workspace, desktopRequestId: cloud.runs.get(cut).desktopRequestId, matterId: MATTER });
    assert.equal(stored.state, "acknowledged");
    assert.equal(stored.stagingReference, null);
    assert.equal(await invoked("recover_runtime_task", { workspacePath: workspace, matterId: MATTER, taskType: "matter.intelligence.analyze" }), null);
    await stillAnswers();
  });

  it("finishes a run whose window was killed while it staged its input: found again, staged once more and saved", async () => {
    await authorizeAnother();
    const admitted = cloud.calls("admit").length;
    const uploads = cloud.calls("upload").length;
    cloud.fault("upload", { withhold: true });
    await clickButton(app, "Submit to Runtime");
    await askedTimes("upload", uploads + 1);
    const staged = [...cloud.runs.keys()].at(-1);
    assert.equal((await storedRun(staged)).state, "staging");
    await killAndStartAgain();

    await pressKeys(app, "Control", "Shift", "I");
    await runTitle(app, "Recovered interrupted run");
    const controls = () => app.session.executeScript(`return [...document.querySelectorAll('[aria-label="Runtime controls"] button')].map((b) => b.textContent.trim())`, []);
    assert.deepEqual(await controls(), ["Resume staging", "Cancel"]);
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-recovered-staging-${theme}.png`));
    await assertInWords(app);
    await clickButton(app, "Resume staging");
    await until(app, `return [...document.querySelectorAll(".mi-view button")].some((b) => b.textContent.trim() === "Pause")`, [], "the submitted run", WAIT);
    // The same cloud run took the input it never received; nothing was admitted again.
    assert.equal(cloud.calls("admit").length, admitted + 1);
    assert.equal(cloud.calls("upload").length, uploads + 2);
    assert.equal(cloud.runs.get(staged).input === null, false);
    assert.equal((await storedRun(staged)).state, "submitted");

    const before = await bundleVersions();
    cloud.advance(staged, "running", { matterIntelligence: PROGRESS });
    cloud.complete(staged, canonical(await deliveryFor(staged)), { state: "completed" });
    await clickButton(app, "Refresh");
    await runTitle(app, "Bundle ready for verification");
    await clickButton(app, "Verify and save bundle");
    await toastHas(app, "Verified bundle saved as an immutable proposal pending review.");
    assert.equal(await bundleVersions(), before + 1);
    assert.equal((await storedRun(staged)).state, "acknowledged");
    await stillAnswers();
    assert.deepEqual(await consoleErrors(app), []);
  });

  it("finishes a run whose window was killed once it was downloaded and saved, before the cloud heard of it", async () => {
    await authorizeAnother();
    await clickButton(app, "Submit to Runtime");
    await until(app, `return [...document.querySelectorAll(".mi-view button")].some((b) => b.textContent.trim() === "Pause")`, [], "the run controls", WAIT);
    const run = [...cloud.runs.keys()].at(-1);
    cloud.advance(run, "running", { matterIntelligence: PROGRESS });
    cloud.complete(run, canonical(await deliveryFor(run)), { state: "completed" });
    await clickButton(app, "Refresh");
    await runTitle(app, "Bundle ready for verification");
    const before = await bundleVersions();
    const acknowledgements = cloud.calls("acknowledge").length;
    cloud.fault("acknowledge", { withhold: true });
    await clickButton(app, "Verify and save bundle");
    await askedTimes("acknowledge", acknowledgements + 1);
    assert.equal((await storedRun(run)).state, "downloaded");
    assert.equal(await bundleVersions(), before + 1);
    await killAndStartAgain();

    await pressKeys(app, "Control", "Shift", "I");
    await runTitle(app, "Recovered interrupted run");
    assert.deepEqual(
      await app.session.executeScript(`return [...document.querySelectorAll('[aria-label="Runtime controls"] button')].map((b) => b.textContent.trim())`, []),
      ["Cancel", "Verify and save bundle"],
    );
    await inBothThemes(app, (theme) => shot(app, `matter-intelligence-recovered-downloaded-${theme}.png`));
    await assertInWords(app);
    await clickButton(app, "Verify and save bundle");
    await toastHas(app, "Verified bundle saved as an immutable proposal pending review.");
    // The bundle saved before the kill is the one proposal of the run: the second save filed nothing new.
    assert.equal(await bundleVersions(), before + 1);
    assert.equal(cloud.calls("acknowledge").length, acknowledgements + 2);
    assert.equal(cloud.runs.get(run).acknowledged?.kind, "delivery_acknowledgement");
    const stored = await storedRun(run);
    assert.deepEqual([stored.state, stored.stagingReference], ["acknowledged", null]);
    await stillAnswers();
    assert.deepEqual(await consoleErrors(app), []);
  });
});
