// A remote run carried by the page's runtime client through the real host's run outbox, against the loopback
// cloud fake on the test services origin: create to acknowledged with one event per step key and the chain
// true; the application killed after admission and started again, the run found and its staging finished with
// no step written twice; a 500 on the upload deferred and carried on once due; and both signature kinds through
// the web view's own crypto, the document egress policy's through the host.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { writePdf } from "../lib/document-files.mjs";
import { fixtureKey, signObject, startFakeCloud } from "../lib/fake-cloud.mjs";
import { until } from "../lib/page.mjs";
import { createMatter, startWithWorkspace } from "../lib/records.mjs";
import { startApp } from "../lib/app.mjs";

const MATTER = "matter-runtime-run";

// The page's runtime services of the workspace: the cloud at the base the window was started with, through the
// host's HTTP plug-in, the host's run outbox, and the context from the host's context assembly (a page of an imported
// document), or from the fixed source of the test flavour where the host has no context commands.
const SERVICES = `
  const r = window.__TESSARON_RUNTIME__;
  const fixed = {
    contextSource: { assemble: async (request) => r.fixtures.context.fixedContext(request) },
    revisionSource: { current: async (_matterId, revisions) => revisions },
  };
  const services = r.composeRuntime({ workspacePath, credentials: { credential: async () => token }, ...(contextRequest ? {} : fixed) });
  const requestFor = (name) => contextRequest
    ? { ...contextRequest, runId: "run-" + name, desktopRequestId: name }
    : r.fixtures.context.fixedContextRequest(name, matterId);
  const o = services.orchestrator;
  const task = { ...r.fixtures.protocol.taskContract(), matterReference: matterId };
  const gate = (record, context) => ({
    protocolVersion: 1,
    payload: {
      payloadHash: record.payloadHash,
      disclosureManifest: context.manifest.items.map((item) => ({ referenceId: item.referenceId, digest: item.digest, sensitivity: "confidential" })),
    },
    providerClass: "first_party",
    orgPolicyDigest: "sha256:" + "5".repeat(64),
  });
  const admitted = async (name) => {
    const made = await o.create(requestFor(name), task);
    (window.__runContexts ??= {})[name] = made.context;
    const prepared = await o.prepareEgress(made.record, gate(made.record, made.context), made.context, made.task);
    return { made, prepared, record: await o.admit(prepared.record, made.task, prepared) };
  };
  const finish = async (run) => {
    let record = run;
    for (let i = 0; i < 20 && record.state !== "result_ready"; i++) {
      record = await o.poll(record);
      if (record.state === "reconciliation_required" || record.state === "failed") throw new Error("poll left " + record.state);
    }
    const downloaded = (await o.download(record)).record;
    return o.acknowledge(downloaded);
  };
`;

describe("a remote run through the real host's run outbox", () => {
  let cloud;
  let app;
  let home;
  let workspace;
  let hasOutbox = true;
  let contextRequest = null;

  const page = (body, args = {}) =>
    app.session.executeAsyncScript(
      `const [args] = arguments; const done = arguments[arguments.length - 1];
       const { workspacePath, token, matterId, contextRequest } = args;
       ${SERVICES}
       (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`,
      [{ workspacePath: workspace, token: cloud.token, matterId: MATTER, contextRequest, ...args }],
    );
  const answered = async (body, args) => {
    const answer = await page(body, args);
    assert.equal(answer.error, undefined, answer.error);
    return answer.value;
  };
  const events = async (name) => {
    const listed = await app.invoke("list_run_outbox_events", { workspacePath: workspace, desktopRequestId: name, matterId: MATTER });
    assert.equal(listed.ok, true, JSON.stringify(listed));
    return listed.value;
  };
  const chain = async (name) =>
    (await app.invoke("verify_run_outbox_chain", { workspacePath: workspace, desktopRequestId: name, matterId: MATTER })).value;
  const ready = async () => {
    await app.waitForPage();
    await until(app, "return !!window.__TESSARON_RUNTIME__", [], "the runtime module of the test flavour");
  };

  before(async () => {
    cloud = await startFakeCloud();
    ({ app, workspace, home } = await startWithWorkspace("tessaron-e2e-runtime-run-", { services: { cloud: cloud.port } }));
    await ready();
    const probe = await app.invoke("get_run_outbox", { workspacePath: workspace, desktopRequestId: "none", matterId: "none" });
    hasOutbox = probe.ok || !/not found/.test(JSON.stringify(probe.error));
    const created = await createMatter(app, workspace, MATTER, "Runtime v. Cloud");
    assert.equal(created.ok, true, JSON.stringify(created));
    const assembler = await app.invoke("assemble_local_context", { workspacePath: workspace, request: null });
    if (!/Command assemble_local_context not found/.test(JSON.stringify(assembler.error))) {
      // The run's context is a page of a document imported into the matter and extracted.
      const inbox = path.join(workspace, "inbox");
      mkdirSync(inbox, { recursive: true });
      writePdf(path.join(inbox, "brief.pdf"), [{ lines: ["The limitation period runs from discovery."] }]);
      const imported = await app.invoke("import_document", {
        input: { workspacePath: workspace, matterId: MATTER, sourcePath: path.join(inbox, "brief.pdf"), expectedRevision: 0 },
      });
      assert.equal(imported.ok, true, JSON.stringify(imported));
      const job = await app.invoke("run_next_document_job", { workspacePath: workspace });
      assert.equal(job.value?.status, "completed", JSON.stringify(job));
      contextRequest = {
        protocolVersion: 1,
        matterId: MATTER,
        documents: [{
          documentVersionId: imported.value.documentVersionId,
          sourceHash: `sha256:${imported.value.sourceHash}`,
          startPage: 1,
          endPage: 1,
          policy: {
            sourceDomain: "matter_document", authorityClass: "primary", verificationState: "verified", sensitivity: "confidential",
            instructionTrust: "data_only", policyApproved: true,
          },
        }],
        entities: [],
        limits: { maxItems: 64, maxBytes: 1_000_000, maxTokens: 100_000, minItems: 1 },
      };
    }
  });

  after(async () => {
    await app?.stop();
    await cloud?.close();
  });

  it("carries a run from create to acknowledged, one event per step key, the chain true", async (t) => {
    if (!hasOutbox) return t.skip("this host has no run outbox commands yet");
    const name = "request-e2e-road";
    const result = await answered(
      `const { made, prepared, record } = await admitted(args.name);
       const submitted = await o.stageAndSubmit(record, prepared);
       return { submitted, items: made.context.manifest.items.map((item) => item.itemId) };`,
      { name },
    );
    const runId = result.submitted.cloudRunId;
    // The context is the host's (a page of the imported document) wherever the host assembles one.
    if (contextRequest) assert.deepEqual(result.items, [`document-version:${contextRequest.documents[0].documentVersionId}#pages=1-1`]);
    else assert.deepEqual(result.items, ["item-0", "item-1"]);
    assert.equal(result.submitted.state, "submitted");
    cloud.advance(runId, "running");
    cloud.complete(runId, JSON.stringify({ answer: "the limitation period runs from discovery" }), { state: "completed" });
    const acknowledged = await answered(
      `return finish(await o.get(args.name, matterId));`,
      { name },
    );
    assert.equal(acknowledged.state, "acknowledged");
    assert.equal(acknowledged.acknowledgementReference, `result:${runId}`);
    const log = await events(name);
    const keys = log.map((event) => event.idempotencyKey.slice(name.length + 1));
    assert.deepEqual(keys, [
      "create",
      "prepare",
      `negotiation:negotiation-${name}`,
      `admit:${runId}`,
      "stage",
      `submit:input:${runId}`,
      "remote:1:cloud_running",
      "remote:2:result_ready",
      "progress:2",
      `download:${acknowledged.resultHash}`,
      `ack:result:${runId}:${acknowledged.resultHash}`,
    ]);
    assert.equal(await chain(name), true);
    assert.deepEqual(cloud.runs.get(runId).acknowledged, {
      referenceId: `result:${runId}`,
      kind: "delivery_acknowledgement",
      digest: acknowledged.resultHash,
    });
  });

  it("finds a run again after the application is killed past admission and finishes it", async (t) => {
    if (!hasOutbox) return t.skip("this host has no run outbox commands yet");
    const name = "request-e2e-restart";
    const admittedRun = await answered(`return (await admitted(args.name)).record;`, { name });
    assert.equal(admittedRun.state, "admitted");
    process.kill(app.applicationPid(), "SIGKILL");
    await app.stop();
    app = await startApp({ home, env: { XDG_DATA_HOME: `${home}/data` }, services: { cloud: cloud.port } });
    assert.equal((await app.invoke("get_default_workspace", {})).ok, true);
    assert.equal((await app.invoke("initialize_database", { workspacePath: workspace })).ok, true);
    await ready();
    const resumed = await answered(
      `const recovered = await o.recoverTask(matterId, task.taskType);
       if (!recovered || recovered.record.desktopRequestId !== args.name) throw new Error("no run to recover");
       return o.resumeStaging(recovered);`,
      { name },
    );
    assert.equal(resumed.state, "submitted");
    cloud.advance(admittedRun.cloudRunId, "running");
    cloud.complete(admittedRun.cloudRunId, "{}", { state: "completed" });
    const acknowledged = await answered(`return finish(await o.get(args.name, matterId));`, { name });
    assert.equal(acknowledged.state, "acknowledged");
    const keys = (await events(name)).map((event) => event.idempotencyKey);
    assert.equal(new Set(keys).size, keys.length, `a step written twice: ${keys.join(", ")}`);
    assert.equal(await chain(name), true);
    assert.equal(cloud.calls("upload").filter((call) => call.path.includes(admittedRun.cloudRunId)).length, 1);
  });

  it("defers a run whose upload failed and carries it on once the retry is due", async (t) => {
    if (!hasOutbox) return t.skip("this host has no run outbox commands yet");
    const name = "request-e2e-retry";
    cloud.fault("upload", { status: 500 });
    const deferred = await answered(
      `const { prepared, record } = await admitted(args.name);
       return o.stageAndSubmit(record, prepared);`,
      { name },
    );
    assert.equal(deferred.state, "reconciliation_required");
    assert.equal(deferred.errorReference, "error:cloud:server");
    assert.match(deferred.nextAttemptAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    // The next attempt is due a second after the run's last change: wait for it rather than guess the clock.
    const due = Date.parse(deferred.nextAttemptAt);
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - Date.now()) + 50));
    const acknowledged = await answered(
      `const retried = await o.retry(await o.get(args.name, matterId));
       const submitted = await o.resumeStaging({ record: retried, context: window.__runContexts[args.name], task });
       if (submitted.state !== "submitted") throw new Error("resumeStaging left " + submitted.state);
       window.__runtimeRun = submitted;
       return submitted;`,
      { name },
    );
    cloud.advance(acknowledged.cloudRunId, "running");
    cloud.complete(acknowledged.cloudRunId, "{}", { state: "completed" });
    const finished = await answered(`return finish(await o.get(args.name, matterId));`, { name });
    assert.equal(finished.state, "acknowledged");
    assert.equal(await chain(name), true);
  });

  it("verifies both signature kinds with the web view's crypto and the egress policy through the host", async () => {
    const keys = ["runtime", "document-egress-policy"].map(fixtureKey);
    const unsigned = keys.map((key) => ({
      receiptId: `receipt-${key.signingKeyId}`,
      runId: "cloud-run-1",
      issuer: key.issuer,
      issuerCapabilityDigest: key.issuerCapabilityDigest,
      signingKeyId: key.signingKeyId,
      signatureAlgorithm: key.signatureAlgorithm,
    }));
    const digests = await answered(`return args.unsigned.map((receipt) => r.canonicalDigest(receipt));`, { unsigned });
    const receipts = unsigned.map((receipt, i) => signObject({ ...receipt, signedPayloadDigest: digests[i] }, keys[i]));
    const now = Date.now();
    const bundleFields = {
      version: 1,
      tenantId: "tenant-1",
      organizationPolicyDigest: `sha256:${"7".repeat(64)}`,
      revision: 1,
      approvals: [{ documentId: "document:1", documentVersionId: "document-version:1", sourceHash: `sha256:${"b".repeat(64)}`, policy: {
        sourceDomain: "matter_document", authorityClass: "primary", verificationState: "verified", sensitivity: "confidential",
        instructionTrust: "data_only", policyApproved: true,
      } }],
      issuedAt: new Date(now - 60_000).toISOString(),
      expiresAt: new Date(now + 3_600_000).toISOString(),
      issuer: keys[1].issuer,
      issuerCapabilityDigest: keys[1].issuerCapabilityDigest,
      signingKeyId: keys[1].signingKeyId,
      signatureAlgorithm: keys[1].signatureAlgorithm,
    };
    const [bundleDigest] = await answered(`return [r.canonicalDigest(args.bundleFields)];`, { bundleFields });
    const bundle = signObject({ ...bundleFields, signedPayloadDigest: bundleDigest }, keys[1]);
    const answers = await answered(
      `const trusted = args.keys.map(({ issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm, publicJwk }) =>
         ({ issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm, publicJwk }));
       const verifier = new r.ReceiptVerifier(trusted);
       const policy = (value) => new r.DocumentEgressPolicy(value, "tenant-1", args.bundle.organizationPolicyDigest, new r.EgressPolicySignatureVerifier())
         .policy("document:1", { id: "document-version:1", sourceHash: "b".repeat(64) });
       return {
         signed: await Promise.all(args.receipts.map((receipt) => verifier.verify(receipt))),
         changed: await Promise.all(args.receipts.map((receipt) => verifier.verify({ ...receipt, runId: "cloud-run-2" }))),
         policy: await policy(args.bundle),
         forged: await policy({ ...args.bundle, signature: args.receipts[1].signature }),
       };`,
      { keys: keys.map(({ privateKey: _p, ...key }) => key), receipts, bundle },
    );
    assert.deepEqual(answers, {
      signed: [true, true],
      changed: [false, false],
      policy: bundleFields.approvals[0].policy,
      forged: null,
    });
  });
});
