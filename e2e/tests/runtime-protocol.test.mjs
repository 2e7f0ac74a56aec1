// The runtime client's protocol ground in the real window, under the page's own CSP: the canonical text and
// digest of every shared vector equal the host's, the named checks load their build-time validators without a
// CSP report and answer on the research, copilot and citation fixtures as the unit tests do, and a run read back
// from the host's run outbox passes its check once its nulls are stripped.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { projectRoot, startApp } from "../lib/app.mjs";
import { consoleErrors, recordConsoleErrors, until } from "../lib/page.mjs";
import { createMatter } from "../lib/records.mjs";

const vectors = JSON.parse(readFileSync(path.join(projectRoot, "testdata", "canonical-json-vectors.json"), "utf8"));

describe("the runtime protocol in the real window", () => {
  let app;
  let home;

  const page = (body, args = []) =>
    app.session.executeAsyncScript(`const done = arguments[arguments.length - 1];\n${body}`, args);

  before(async () => {
    home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-runtime-protocol-")));
    app = await startApp({ home });
    await app.waitForPage();
    await recordConsoleErrors(app);
    await until(app, "return !!window.__TESSARON_RUNTIME__", [], "the runtime module of the test flavour");
    await app.session.executeScript(
      `window.__cspViolations = [];
       document.addEventListener("securitypolicyviolation", (e) => window.__cspViolations.push(e.violatedDirective + " " + e.blockedURI));`,
      [],
    );
  });

  after(async () => {
    await app?.stop();
  });

  it("gives every shared vector the host's canonical text and digest", async () => {
    const answers = await page(
      `const [cases, numbers] = arguments;
       const r = window.__TESSARON_RUNTIME__;
       const texts = cases.map(({ input }) => {
         const value = JSON.parse(input);
         return { text: r.canonicalJson(value), digest: r.canonicalDigest(value) };
       });
       const numberTexts = numbers.map(({ bits }) => {
         const view = new DataView(new ArrayBuffer(8));
         view.setBigUint64(0, BigInt("0x" + bits));
         try { return r.canonicalJson(view.getFloat64(0)); } catch { return null; }
       });
       done({ texts, numberTexts });`,
      [vectors.cases, vectors.numbers],
    );
    assert.deepEqual(answers.texts, vectors.cases.map(({ canonical, digest }) => ({ text: canonical, digest })));
    assert.deepEqual(answers.numberTexts, vectors.numbers.map(({ canonical }) => canonical));
  });

  it("answers the checks from the generated validators with no CSP report", async () => {
    const answers = await page(
      `const r = window.__TESSARON_RUNTIME__;
       const p = r.fixtures.protocol;
       const record = r.stripNullMembers(p.hostRunRecord());
       done({
         loaded: r.getSchemaValidator() !== null,
         record: r.isContextMessage("runOutboxRecord", record),
         paused: r.isContextMessage("runOutboxRecord", { ...record, state: "paused" }),
         cloudState: r.isContextMessage("runOutboxRecord", { ...record, state: "running" }),
         withNulls: r.isContextMessage("runOutboxRecord", p.hostRunRecord()),
         manifest: r.isContextMessage("desktopContextManifest", p.contextManifest(1024)),
         oversized: r.isContextMessage("desktopContextManifest", p.contextManifest(1025)),
         unknown: r.isContextMessage("noSuchDefinition", {}),
         violations: window.__cspViolations,
       });`,
    );
    assert.deepEqual(answers, {
      loaded: true,
      record: true,
      paused: true,
      cloudState: false,
      withNulls: false,
      manifest: true,
      oversized: false,
      unknown: false,
      violations: [],
    });
    assert.deepEqual(await consoleErrors(app), []);
  });

  it("answers the research and citation checks on the bound fixtures as the unit tests do", async () => {
    const answers = await page(
      `const r = window.__TESSARON_RUNTIME__;
       const c = r.fixtures.contracts;
       const copilot = c.copilotTask();
       const task = c.citationTask();
       const report = c.citationReport(task);
       const refused = (check) => { try { check(); return null; } catch (e) { return e.message; } };
       done({
         researchTask: r.isResearchMessage("legalResearchTask", c.researchTask()),
         researchResult: r.isResearchMessage("researchResult", c.researchResult(3)),
         copilotTask: r.isResearchMessage("copilotProposalTask", copilot),
         proposal: r.isResearchMessage("copilotProposalResult", c.copilotProposal(copilot)),
         answer: r.isResearchMessage("copilotProposalResult", c.copilotAnswer(copilot)),
         generatorCapability: r.isResearchMessage("researchGeneratorCapability", {}),
         longTurn: r.isResearchMessage("copilotTurn", { turn: 1, role: "user", content: "x".repeat(16385) }),
         citationTask: r.isCitationMessage("citationVerificationTask", task),
         citationReport: r.isCitationMessage("citationVerificationReport", report),
         noReceipts: r.isCitationMessage("citationVerificationReport", { ...report, receipts: [] }),
         reportCheck: refused(() => r.validateCitationVerificationReport(task, report)),
         wrongSummary: refused(() => r.validateCitationVerificationReport(task, c.sealReport(task, { ...report, verifiedAuthorities: [] }))),
         link: refused(() => r.checkCopilotResult(copilot, { ...c.copilotRefusal(copilot), reason: "see www.example.org" })),
         violations: window.__cspViolations,
       });`,
    );
    assert.deepEqual(answers, {
      researchTask: true,
      researchResult: true,
      copilotTask: true,
      proposal: true,
      answer: true,
      generatorCapability: false,
      longTurn: false,
      citationTask: true,
      citationReport: true,
      noReceipts: false,
      reportCheck: null,
      wrongSummary: "citation_verification_report_invalid:summary_invalid:authoritySummaries",
      link: "copilot_generated_url_forbidden",
      violations: [],
    });
  });

  it("passes a run read back through get_run_outbox once its nulls are stripped", async () => {
    const workspace = (await app.invoke("get_default_workspace", {})).value;
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    const created = await createMatter(app, workspace, "matter-runtime", "Runtime v. Protocol");
    assert.equal(created.ok, true, JSON.stringify(created));
    const digest = (n) => `sha256:${String(n).repeat(64)}`;
    const input = {
      desktopRequestId: "request-runtime-1",
      matterId: "matter-runtime",
      taskHash: digest(1),
      contextHash: digest(2),
      payloadHash: digest(3),
      inputRevisions: [{ entityType: "matter", entityId: "matter-runtime", revision: 0 }],
      task: { taskType: "citation.verify" },
      context: {},
      payload: {},
      correlationId: "correlation-1",
      causationId: "causation-1",
      idempotencyKey: "request-runtime-1:create",
    };
    const written = await app.invoke("create_run_outbox", { workspacePath: workspace, input });
    assert.equal(written.ok, true, JSON.stringify(written));
    const read = await app.invoke("get_run_outbox", {
      workspacePath: workspace,
      desktopRequestId: input.desktopRequestId,
      matterId: input.matterId,
    });
    assert.equal(read.ok, true, JSON.stringify(read));
    const answer = await page(
      `const [record] = arguments;
       const r = window.__TESSARON_RUNTIME__;
       done({ stripped: r.isContextMessage("runOutboxRecord", r.stripNullMembers(record)), raw: r.isContextMessage("runOutboxRecord", record), violations: window.__cspViolations });`,
      [read.value],
    );
    assert.deepEqual(answer, { stripped: true, raw: false, violations: [] });
  });
});
