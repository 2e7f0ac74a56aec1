// Controlled drafting in the real window of a signed-in test build, against the loopback cloud fake on the test
// services origin (which also stands in for the sign-in): a DOCX imported through the File menu and extracted, a
// base version saved from the editor, the "Controlled drafting" dialog's request authorized and submitted, the
// runtime's approval request approved, the signed result downloaded and verified, its redline accepted into the
// working copy through the window's confirmation, the proposal saved as a candidate, the
// candidate promoted by the approval authority's signed decision, and exported once as controlled HTML (a second
// export into the same file is blocked and leaves it as it was). A result changed after signing is refused with
// nothing saved, also when the cloud answers the poll slowly; a run whose application was killed while it sent its
// input is staged again on the restart; a run that was running in the cloud when the application was killed is
// found and reconciled on the restart, and, killed again once verified, downloaded, verified and saved as a
// candidate, with nothing sent again; a window that is not signed in says why drafting is unavailable. The
// dialog's form, progress, runtime approvals, proposal, the approval section, the blocked export, the recovered
// runs and the unavailable reason are photographed in both themes, and none of those screens shows a reason code,
// a state's stored name, an internal id or raw JSON.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.mjs";
import { approvalDecision, approvalReceiptFor, draftingAuthorization, draftingResult, runtimeApproval } from "../lib/controlled-drafting.mjs";
import { recordCalls, recordedAnswers, stopRecording } from "../lib/bridge-calls.mjs";
import { writeDocx } from "../lib/document-files.mjs";
import { answerDialogs, importThroughMenu, openFiles, pressItem, selectMatter } from "../lib/documents-ui.mjs";
import { fixtureKey, startFakeCloud } from "../lib/fake-cloud.mjs";
import { policyBundle } from "../lib/matter-intelligence.mjs";
import { bodyHas, fill, press, pressKeys, typeKeys, until } from "../lib/page.mjs";
import { assertInWords } from "../lib/screen-words.mjs";
import { createMatters } from "../lib/records.mjs";
import { enterWorkstationOffline } from "../lib/startup.mjs";
import { inBothThemes, setView, toastIs } from "../lib/views.mjs";

const MATTER = "controlled-drafting-e2e";
const MATTER_NAME = "Lessor v. Lessee";
const DIALOG = ".ws-cdraft";
const BASE_TEXT = "Grounds for the claim";
const PROPOSAL_SAVED = "Controlled proposal saved as a non-current candidate pending independent review";
const runtimeKey = fixtureKey("runtime");
const approvalKey = fixtureKey("controlled-approval");
const policyKey = fixtureKey("document-egress-policy");
// The test flavour's organisation policy and tenant (web/vite.config.ts).
const ORG_POLICY = `sha256:${"5".repeat(64)}`;
const TENANT = "tenant-1";
const sha256 = (bytes) => `sha256:${createHash("sha256").update(bytes).digest("hex")}`;
const part = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
// The session's access token: a JWT of the user, which the fake cloud requires as its bearer token.
const TOKEN = `${part({ alg: "HS256", typ: "JWT" })}.${part({ sub: "user-1", email: "lawyer@example.org", exp: Math.floor(Date.now() / 1000) + 7200, aud: "authenticated", role: "authenticated" })}.c2lnbmF0dXJl`;
const USER = {
  id: "user-1", aud: "authenticated", email: "lawyer@example.org",
  app_metadata: { controlled_drafting_role: "partner", entitlements: ["controlled_drafting.approve"] }, user_metadata: {},
};

/** The sign-in stand-in beside the cloud: the hand-off answers the fake cloud's token, the user is entitled. */
function signIn(request, response) {
  const json = (value) => {
    response.writeHead(200, { "content-type": "application/json" });
    response.end(JSON.stringify(value));
  };
  if (request.url.startsWith("/api/workstation/handoff/poll")) return json({ status: "authenticated", access_token: TOKEN, refresh_token: "refresh-token-1" });
  if (request.url.startsWith("/hosted-auth/auth/v1/user")) return json(USER);
  response.writeHead(404, { "content-type": "application/json" });
  response.end("{}");
}

/** Passes the start-up screens, signing in with the browser when the window asks, up to the signed-in workstation. */
const signedIn = (app) =>
  until(
    app,
    `if (document.querySelector(".ws-profile-button")?.title === arguments[0]) return true;
     const b = [...document.querySelectorAll("button")].find((e) => /^(Skip Check & Launch|Sign in with your browser)$/.test(e.textContent.trim()));
     b?.click();
     return false;`,
    [USER.email],
    "the signed-in workstation",
    60000,
  );

/** Accepts the window's confirmation once it shows; answers its text. */
async function confirmed(app) {
  for (let i = 0; i < 100; i++) {
    try {
      const text = await app.session.getAlertText();
      await app.session.acceptAlert();
      return text;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  throw new Error("no confirmation was shown");
}

/** Waits until the dialog shows the status; a failure tells what the dialog shows instead. */
async function status(app, text, timeoutMs = 60000) {
  try {
    await until(app, `return document.querySelector(arguments[0])?.innerText.includes("Status: " + arguments[1])`, [DIALOG, text], `the status "${text}"`, timeoutMs);
  } catch (failure) {
    const shown = await app.session.executeScript(`return document.querySelector(arguments[0])?.innerText`, [DIALOG]);
    throw new Error(`${failure.message}\nthe dialog shows: ${shown}`);
  }
}

describe("controlled drafting in the real window", () => {
  let cloud;
  let app;
  let workspace;
  let home;
  let env;
  let answers;
  let picked;
  /** Each task the cloud authorized, with the receipt it answered. */
  const tasks = [];
  let approvals = [];

  const invoked = async (name, args) => {
    const answer = await app.invoke(name, args);
    assert.equal(answer.ok, true, JSON.stringify(answer).slice(0, 500));
    return answer.value;
  };
  const query = (q) => invoked("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { matterId: MATTER, ...q } } });
  const draft = async () => query({ type: "artefactGet", artefactId: (await query({ type: "artefactList" })).items[0].id });

  /** Opens the dialog, submits a request and answers the cloud run it made and the task the cloud authorized. */
  async function submitRun(instructions, { photograph = false } = {}) {
    await press(app, "Controlled drafting");
    await until(app, `return !!document.querySelector(arguments[0] + " textarea")`, [DIALOG], "the drafting form");
    const known = tasks.length;
    await fill(app, `${DIALOG} textarea`, instructions);
    if (photograph) await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-form-${theme}.png`));
    await assertInWords(app);
    await press(app, "Authorize and submit", DIALOG);
    await status(app, "Submitted");
    assert.equal(tasks.length, known + 1);
    const run = [...cloud.runs.values()].at(-1);
    return { run, task: tasks.at(-1) };
  }

  /**
   * Presses "Poll / reconcile" until the dialog shows the status, at most ten times. The status is looked at
   * before every press and the button pressed only while it is enabled: while a poll still answers, the button
   * waits for it, and a poll that reached a state no poll follows (a result ready) leaves it disabled for good.
   */
  async function pollUntil(text) {
    const deadline = Date.now() + 60000;
    for (let presses = 0; Date.now() < deadline; ) {
      const seen = await app.session.executeScript(
        `const [dialog, text, mayPress] = arguments;
         const scope = document.querySelector(dialog);
         if (scope?.innerText.includes("Status: " + text)) return "reached";
         const button = [...(scope?.querySelectorAll("button") ?? [])].find((b) => b.textContent.trim() === "Poll / reconcile" && !b.disabled);
         if (!button || !mayPress) return "waiting";
         button.click();
         return "pressed";`,
        [DIALOG, text, presses < 10],
      );
      if (seen === "reached") return;
      if (seen === "pressed") presses += 1;
      await new Promise((resolve) => setTimeout(resolve, seen === "pressed" ? 500 : 100));
    }
    await status(app, text, 1000);
  }

  /** The routes by which a request leaves: their counts of requests so far. */
  const sent = () => ["draftingAuthorization", "egress", "admit", "upload"].map((route) => cloud.calls(route).length);
  /** The stored run of the cloud run, read from the workspace's outbox. */
  const storedRun = (run) => invoked("get_run_outbox", { workspacePath: workspace, desktopRequestId: run.desktopRequestId, matterId: MATTER });

  /** Kills the application's process as a crash would, starts it again on the same home and opens the drafting view. */
  async function killAndStartAgain() {
    const pid = app.applicationPid();
    assert.ok(pid, "the application's process was not found");
    process.kill(pid, "SIGKILL");
    await app.stop();
    app = await startApp({ home, env, services: { cloud: cloud.port } });
    await signedIn(app);
    await selectMatter(app, MATTER_NAME);
    await press(app, "Drafting");
  }

  before(async () => {
    cloud = await startFakeCloud({ outside: signIn, token: TOKEN });
    cloud.answer("draftingAuthorization", (body) => {
      const receipt = draftingAuthorization(body.task, runtimeKey, `drafting-authorization-${tasks.length + 1}`);
      tasks.push({ ...body.task, authorizationReceipt: receipt });
      return receipt;
    });
    cloud.answer("approvals", () => approvals);
    cloud.answer("decision", (body) => {
      const [approval] = approvals;
      approvals = [];
      return approvalDecision(approval, body);
    });
    cloud.answer("controlledApproval", (request) => approvalReceiptFor(request, approvalKey));

    home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-controlled-drafting-")));
    answers = path.join(home, "dialog-answers.txt");
    picked = path.join(home, "picked");
    mkdirSync(picked, { recursive: true });
    answerDialogs(answers);
    env = { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers };
    app = await startApp({ home, env, services: { cloud: cloud.port } });
    workspace = await invoked("get_default_workspace", {});
    await invoked("initialize_database", { workspacePath: workspace });
    await createMatters(app, workspace, [[MATTER, MATTER_NAME]]);
    await signedIn(app);
    await selectMatter(app, MATTER_NAME);
    await openFiles(app);
    const lease = path.join(picked, "Lease.docx");
    writeDocx(lease, ["The lease was signed on 5 January 2024.", "Rent is due on the first of each month."]);
    answerDialogs(answers, lease);
    assert.equal(await importThroughMenu(app), "Imported 1 document");
    // The window runs the extraction job; the document has its spans once it is done.
    const spans = () => invoked("list_matter_intelligence_spans", { input: { workspacePath: workspace, matterId: MATTER } });
    for (let i = 0; i < 150 && (await spans()).spans.length === 0; i++) await new Promise((resolve) => setTimeout(resolve, 200));
    assert.notEqual((await spans()).spans.length, 0);

    // The lease leaves only under the organisation's signed egress policy for it, imported in the workspace.
    const listed = (await spans()).spans;
    const signed = policyBundle(listed, [listed[0].documentVersionId], { tenantId: TENANT, organizationPolicyDigest: ORG_POLICY, key: policyKey, validForMs: 6 * 3_600_000 });
    const policyFile = path.join(home, "policy.json");
    writeFileSync(policyFile, JSON.stringify(signed, null, 2));
    answerDialogs(answers, policyFile);
    await setView(app, "intelligence");
    await press(app, "Import policy file...", ".mi-view");
    await bodyHas(app, "1 approved document version");

    // The base version: typed into the editor and saved.
    await press(app, "Drafting");
    await until(app, `return !!document.querySelector('[aria-label="Draft editor"]')`, [], "the draft editor");
    await app.session.executeScript(`document.querySelector('[aria-label="Draft editor"]').focus()`, []);
    await typeKeys(app, BASE_TEXT);
    await pressKeys(app, "Control", "s");
    await bodyHas(app, "Draft version 1 saved");
  });

  after(async () => {
    await app?.stop();
    await cloud?.close();
  });

  it("submits, passes the runtime approval, verifies the download and saves the proposal as a pending candidate", async () => {
    const { run, task } = await submitRun("Draft the claim from the lease.", { photograph: true });
    assert.equal(task.baseVersion.documentVersionId, (await draft()).versions[0].id);
    assert.equal(task.draftingInstructions, "Draft the claim from the lease.");
    assert.equal(cloud.calls("draftingAuthorization").at(-1).body.task.authorizationReceipt, undefined);
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-progress-${theme}.png`));
    await assertInWords(app);

    cloud.advance(run.runId, "awaiting_approval");
    approvals = [runtimeApproval(run, MATTER)];
    await pollUntil("Awaiting approval");
    await until(app, `return document.querySelector(arguments[0])?.innerText.includes("1 Runtime approval request available")`, [DIALOG], "the runtime approval");
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-runtime-approvals-${theme}.png`));
    await assertInWords(app);
    const decisions = cloud.calls("decision").length;
    await press(app, "Approve exact action", DIALOG);
    await until(app, `return document.querySelector(arguments[0])?.innerText.includes("No Runtime actions await approval.")`, [DIALOG], "the approval decided");
    const decided = cloud.calls("decision").at(-1);
    assert.equal(cloud.calls("decision").length, decisions + 1);
    assert.deepEqual([decided.body.decision, decided.body.expectedRunRevision, decided.body.actionDigest], ["approve", run.revision, `sha256:${"a1".padStart(64, "0")}`]);

    cloud.advance(run.runId, "running");
    cloud.complete(run.runId, JSON.stringify(draftingResult(task, runtimeKey, run.runId)), { state: "completed" });
    await pollUntil("Result ready");
    await press(app, "Download and verify", DIALOG);
    await status(app, "Result verified");
    await until(app, `return document.querySelector(arguments[0] + " [aria-label=Proposal]")?.innerText.includes("The lease binds both parties.")`, [DIALOG], "the proposal");
    // The proposal names its sources by the document and paragraph, and its open issue by the clause.
    const proposal = await app.session.executeScript(`return document.querySelector(arguments[0] + " [aria-label=Proposal]").innerText`, [DIALOG]);
    assert.match(proposal, /confidence · sources Lease\.docx, page 1, paragraph 1; Lease\.docx, page 1, paragraph 2/);
    assert.match(proposal, /Clause 2 of "Claim" is not supported by the record yet: "Rent is due monthly\."/);
    assert.match(proposal, /Replace characters 1-7 with "Ground": Singular\./);
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-proposal-${theme}.png`));
    await assertInWords(app);
    await app.session.executeScript(
      `const details = document.querySelector(arguments[0] + " [aria-label=Proposal] details");
       details.open = true;
       details.scrollIntoView({ block: "end" });`,
      [DIALOG],
    );
    const provenance = await until(app, `return document.querySelector(arguments[0] + " [aria-label=Proposal] details")?.innerText.includes("Matter revision") && document.querySelector(arguments[0] + " [aria-label=Proposal] details").innerText`, [DIALOG], "the provenance");
    assert.match(provenance, /^Evidence\s+"lease" \(Lease\.docx, page 1, paragraph 1, characters 1-5\)$/m);
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-provenance-${theme}.png`));
    await assertInWords(app);
    // The redline goes into the working copy once the window's confirmation is accepted.
    await app.session.executeScript(
      `setTimeout(() => [...document.querySelectorAll(arguments[0] + " button")].find((b) => b.textContent.trim() === "Accept into working copy").click(), 10)`,
      [DIALOG],
    );
    assert.match(await confirmed(app), /rebuilds the working copy as plain paragraphs/);
    await until(app, `return document.querySelector('[aria-label="Draft editor"]')?.textContent === arguments[0]`, [`Ground${BASE_TEXT.slice(7)}`], "the redline in the working copy");
    const before = (await draft()).versions.length;
    await press(app, "Accept as new version pending review", DIALOG);
    await toastIs(app, PROPOSAL_SAVED);
    const after = await draft();
    assert.equal(after.versions.length, before + 1);
    const candidate = after.versions.find((v) => v.id.startsWith("controlled-draft-version:"));
    assert.notEqual(after.data.currentVersionId, candidate.id);
    assert.equal(cloud.runs.get(run.runId).acknowledged !== undefined, true);
    await press(app, "Close controlled drafting", DIALOG);
  });

  it("applies the approval authority's signed promotion, exports the version once and blocks a second export into the file", async () => {
    await press(app, "Draft Review");
    await until(app, `const t = [...document.querySelectorAll("[role=tab]")].find((e) => e.textContent.trim() === "Decision"); t?.click(); return !!t;`, [], "the decision tab");
    await until(
      app,
      `const b = [...document.querySelectorAll("button")].find((e) => e.closest("li") && /Controlled draft/.test(e.textContent)); b?.click(); return !!b;`,
      [],
      "the pending controlled candidate",
    );
    await until(app, `return !!document.querySelector("[aria-label='Controlled candidate approval']")`, [], "the approval section");
    await app.session.executeScript(`document.querySelector("[aria-label='Controlled candidate approval']").scrollIntoView()`, []);
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-approval-section-${theme}.png`));
    await assertInWords(app);
    await press(app, "Request signed approval");
    await toastIs(app, "Signed promotion applied");
    const request = cloud.calls("controlledApproval").at(-1).body;
    const promoted = await draft();
    assert.equal(promoted.data.currentVersionId, request.candidateVersionId);

    // The promoted version loaded into the editor, then exported through the save dialog's answer.
    await until(app, `const b = document.querySelector(".ws-drafting-badge"); b?.click(); return !!b;`, [], "the versions badge");
    await until(
      app,
      `const b = [...document.querySelectorAll("[aria-label='Saved drafts'] button")].find((e) => /Controlled draft/.test(e.textContent)); b?.click(); return !!b;`,
      [],
      "the controlled version in the saved drafts",
    );
    await recordCalls(app, ["consume_controlled_export"]);
    const file = path.join(picked, "Claim.html");
    const exportOnce = async () => {
      answerDialogs(answers, file);
      await press(app, "Export");
      await pressItem(app, "Export Controlled HTML");
    };
    await exportOnce();
    await toastIs(app, "Native-controlled HTML exported");
    const bytes = readFileSync(file);
    const [consumed] = await recordedAnswers(app, "consume_controlled_export");
    await stopRecording(app);
    assert.equal(consumed.ok ?? true, true, JSON.stringify(consumed));
    assert.equal(JSON.stringify(consumed).includes(sha256(bytes)), true, JSON.stringify(consumed));
    assert.equal(bytes.toString("utf8").includes(`data-controlled-version="${request.candidateVersionId}"`), true);

    await exportOnce();
    await toastIs(app, "Controlled export blocked: Controlled export refuses to overwrite an existing file");
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-export-blocked-${theme}.png`));
    await assertInWords(app);
    assert.deepEqual(readFileSync(file), bytes);
  });

  it("refuses a result changed after signing and saves nothing", async () => {
    const { run, task } = await submitRun("Draft the notice.");
    const tampered = draftingResult(task, runtimeKey, run.runId, { change: (result) => (result.sections[0].clauses[0].text = "The lessee alone is bound.") });
    cloud.advance(run.runId, "running");
    cloud.complete(run.runId, JSON.stringify(tampered), { state: "completed" });
    // The poll answered slowly, as on a loaded machine: the button waits for it and is pressed no more after it.
    cloud.fault("progress", { delay: 2000 });
    await pollUntil("Result ready");
    const before = await draft();
    await press(app, "Download and verify", DIALOG);
    const refusal = "Controlled drafting stopped at a check it could not pass. Your working copy is unchanged. Close the dialog and start the request again.";
    await until(app, `return [...document.querySelectorAll(arguments[0] + " [role=alert]")].some((e) => e.textContent === arguments[1])`, [DIALOG, refusal], "the refusal");
    assert.deepEqual(await draft(), before);
    assert.equal(await app.session.executeScript(`return !!document.querySelector(arguments[0] + " [aria-label=Proposal]")`, [DIALOG]), false);
    await press(app, "Close controlled drafting", DIALOG);
  });

  it("stages again a run whose application was killed while it sent its input, and verifies its result", async () => {
    await press(app, "Controlled drafting");
    await until(app, `return !!document.querySelector(arguments[0] + " textarea")`, [DIALOG], "the drafting form");
    await fill(app, `${DIALOG} textarea`, "Draft the rejoinder.");
    const [authorizations, decisions, admissions, uploads] = sent();
    cloud.fault("upload", { withhold: true });
    await press(app, "Authorize and submit", DIALOG);
    for (let i = 0; i < 600 && cloud.calls("upload").length === uploads; i++) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepEqual(sent(), [authorizations + 1, decisions + 1, admissions + 1, uploads + 1]);
    const run = [...cloud.runs.values()].at(-1);
    assert.equal(run.input, null, "the cloud never received the input");
    assert.equal((await storedRun(run)).state, "staging");
    await killAndStartAgain();

    // Opening the dialog finds the run staging and sends the input it kept to the same cloud run.
    await press(app, "Controlled drafting");
    await status(app, "Submitted");
    assert.deepEqual(sent(), [authorizations + 1, decisions + 1, admissions + 1, uploads + 2]);
    assert.equal(cloud.calls("resumeStaging").at(-1).path, `/v1/runs/${run.runId}/input/resume`);
    assert.notEqual(run.input, null);
    assert.equal((await storedRun(run)).state, "submitted");
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-staging-resumed-${theme}.png`));
    await assertInWords(app);
    cloud.advance(run.runId, "running");
    cloud.complete(run.runId, JSON.stringify(draftingResult(tasks.at(-1), runtimeKey, run.runId)), { state: "completed" });
    await pollUntil("Result ready");
    await press(app, "Download and verify", DIALOG);
    await status(app, "Result verified");
    await press(app, "Close controlled drafting", DIALOG);
  });

  it("resumes a run that was running in the cloud when the application was killed, without submitting it again", async () => {
    const { run } = await submitRun("Draft the reply.");
    cloud.advance(run.runId, "running");
    await pollUntil("Running in the Cloud Runtime");
    const before = sent();
    await killAndStartAgain();
    const reconciled = cloud.calls("reconcile").length;
    await press(app, "Controlled drafting");
    await status(app, "Running in the Cloud Runtime");
    // Opening the dialog finds the run in the outbox and reconciles it with the cloud.
    for (let i = 0; i < 300 && cloud.calls("reconcile").length === reconciled; i++) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(cloud.calls("reconcile").length > reconciled, true);
    await status(app, "Running in the Cloud Runtime");
    assert.deepEqual(sent(), before);
    cloud.complete(run.runId, JSON.stringify(draftingResult(tasks.at(-1), runtimeKey, run.runId)), { state: "completed" });
    await pollUntil("Result ready");
    await press(app, "Download and verify", DIALOG);
    await status(app, "Result verified");
    assert.deepEqual(sent(), before);

    // Killed again once the result was downloaded and verified but not yet saved: the next start finds the run
    // downloaded, and its result is downloaded again, verified and saved as a candidate.
    assert.equal((await storedRun(run)).state, "downloaded");
    await killAndStartAgain();
    await press(app, "Controlled drafting");
    await status(app, "Result downloaded, not verified yet");
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-downloaded-recovered-${theme}.png`));
    await assertInWords(app);
    const versions = (await draft()).versions.length;
    await press(app, "Download and verify", DIALOG);
    await status(app, "Result verified");
    await press(app, "Accept as new version pending review", DIALOG);
    await toastIs(app, PROPOSAL_SAVED);
    assert.equal((await draft()).versions.length, versions + 1);
    assert.equal((await storedRun(run)).state, "acknowledged");
    assert.equal(cloud.runs.get(run.runId).acknowledged !== undefined, true);
    assert.deepEqual(sent(), before);
    await press(app, "Close controlled drafting", DIALOG);
  });

  // Last, since every later request would meet it: a document the signed policy does not cover.
  it("refuses a request with a document that has no signed egress policy, naming it, and sends nothing", async () => {
    if (await app.session.executeScript(`return !!document.querySelector(arguments[0])`, [DIALOG])) await press(app, "Close controlled drafting", DIALOG);
    await openFiles(app);
    const notice = path.join(picked, "Notice.docx");
    writeDocx(notice, ["Notice to quit was served on 1 March 2024."]);
    answerDialogs(answers, notice);
    assert.equal(await importThroughMenu(app), "Imported 1 document");
    await press(app, "Drafting");
    const before = sent();
    await press(app, "Controlled drafting");
    await until(app, `return !!document.querySelector(arguments[0] + " textarea")`, [DIALOG], "the drafting form");
    await fill(app, `${DIALOG} textarea`, "Draft the claim from the lease and the notice.");
    await press(app, "Authorize and submit", DIALOG);
    const said =
      "A selected document has no signed egress policy, so nothing of the request was sent. Import a signed document egress policy that covers it, then try again. Needs a signed egress policy: Notice.docx.";
    await until(app, `return [...document.querySelectorAll(arguments[0] + " [role=alert]")].some((e) => e.textContent === arguments[1])`, [DIALOG, said], "the missing policy");
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-policy-missing-${theme}.png`));
    await assertInWords(app);
    assert.deepEqual(sent(), before);
    await press(app, "Close controlled drafting", DIALOG);
  });
});

describe("controlled drafting in a window that is not signed in", () => {
  let app;
  after(async () => {
    await app?.stop();
  });

  it("says why it is unavailable", async () => {
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-controlled-drafting-offline-")));
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data") } });
    const workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    await createMatters(app, workspace, [[MATTER, MATTER_NAME]]);
    await enterWorkstationOffline(app);
    await selectMatter(app, MATTER_NAME);
    await press(app, "Drafting");
    await press(app, "Controlled drafting");
    await until(app, `return document.querySelector(arguments[0] + " [role=alert]")?.textContent`, [DIALOG], "the reason");
    assert.equal(
      await app.session.executeScript(`return document.querySelector(arguments[0] + " [role=alert]").textContent`, [DIALOG]),
      "Controlled drafting is unavailable. Sign in to acquire a Runtime credential. Use Sign In in the profile menu; work offline stays local.",
    );
    await inBothThemes(app, (theme) => app.screenshot(`controlled-drafting-unavailable-${theme}.png`));
    await assertInWords(app);
  });
});
