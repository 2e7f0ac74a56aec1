// A matter-intelligence run in the real window, against the loopback cloud fake on the test services origin:
// two documents imported through the File menu and extracted, their exact spans prepared under a signed document egress policy and
// the cloud's matter authorization, submitted, followed, downloaded, saved pending, approved and listed; a
// delivery with one receipt under an unknown key refused with nothing saved; a badly signed policy bundle that
// stops the preparation before any run is recorded or request sent; and the root collation of the page's
// receipt digests equal to Node's.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { writePdf } from "../lib/document-files.mjs";
import { fixtureKey, generateSigningKey, signObject, startFakeCloud } from "../lib/fake-cloud.mjs";
import { authorizedDocumentVersions, boundDelivery, canonical, digest, matterAuthorization, policyBundle as policyOf } from "../lib/matter-intelligence.mjs";
import { startApp } from "../lib/app.mjs";
import { answerDialogs, enterWithMatters, importThroughMenu } from "../lib/documents-ui.mjs";
import { until } from "../lib/page.mjs";

const MATTER = "matter-intelligence-run";
const ORG_POLICY = `sha256:${"7".repeat(64)}`;
const runtimeKey = fixtureKey("runtime");
const policyKey = fixtureKey("document-egress-policy");
const publicOf = ({ issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm, publicJwk }) =>
  ({ issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm, publicJwk });

// The page's matter-intelligence services of the workspace, rebuilt for each call over the same host and cloud.
const SERVICES = `
  const r = window.__TESSARON_RUNTIME__;
  const config = r.buildMatterIntelligenceConfig({ tenantId: "tenant-1", principalId: "principal-1", organizationId: "organization-1", orgPolicyDigest: args.orgPolicy });
  const receiptVerifier = new r.ReceiptVerifier(args.keys);
  const services = r.createMatterIntelligenceServices({
    workspacePath: args.workspacePath, cloudUrl: args.cloudUrl, credential: { credential: async () => args.token },
    receiptVerifier, workstationConfig: config, policyBundle: args.policyBundle,
  });
  const prepare = (id) => services.preparation.prepare({
    matterId: args.matterId, authorizationRevision: args.revision, tenantId: config.tenantId, principalId: config.principalId,
    organizationId: config.organizationId, documentVersionIds: args.versions,
    context: { protocolVersion: 1, runId: id, desktopRequestId: id, limits: config.contextLimits },
    policy: config.policy, contextPolicy: config.contextPolicy, resourceBudget: config.resourceBudget,
  }, services.runs);
  const gate = { protocolVersion: 1, providerClass: config.providerClass, orgPolicyDigest: config.orgPolicyDigest, payload: {} };
  const runs = (window.__matterRuns ??= {});
`;

describe("a matter-intelligence run in the real window", () => {
  let cloud;
  let app;
  let workspace;
  let versions;
  let policyBundle;

  const page = (body, args = {}) =>
    app.session.executeAsyncScript(
      `const [args] = arguments; const done = arguments[arguments.length - 1];
       ${SERVICES}
       (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`,
      [{
        workspacePath: workspace, cloudUrl: cloud.url, token: cloud.token, matterId: MATTER, orgPolicy: ORG_POLICY,
        keys: [publicOf(runtimeKey)], versions, policyBundle, revision: 0, ...args,
      }],
    );
  const answered = async (body, args) => {
    const answer = await page(body, args);
    assert.equal(answer.error, undefined, answer.error);
    return answer.value;
  };
  const invoked = async (name, args) => {
    const answer = await app.invoke(name, args);
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value;
  };
  const matterRevision = async () =>
    (await invoked("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { type: "matterGet", matterId: MATTER } } })).revision;
  const artefacts = () =>
    invoked("execute_repository_query", { workspacePath: workspace, envelope: { version: 1, query: { type: "artefactList", matterId: MATTER } } });

  /** Prepares and submits a run; answers its submitted record and its task. */
  const submitted = async (id) =>
    answered(
      `const prepared = await prepare(args.id);
       runs[args.id] = prepared;
       const record = await services.intelligence.submit(prepared, gate);
       return { record, task: prepared.task, skeleton: r.fixtures.matter.matterIntelligenceDelivery() };`,
      { id, revision: await matterRevision() },
    );

  /** Completes the cloud run with the delivery and follows it to result_ready in the page. */
  const delivered = async (id, record, delivery) => {
    cloud.advance(record.cloudRunId, "running");
    cloud.complete(record.cloudRunId, canonical(delivery), { state: "completed" });
    return answered(
      `let record = await services.runs.get(args.id, args.matterId);
       for (let i = 0; i < 5 && record.state !== "result_ready"; i++) record = await services.intelligence.progress(record);
       if (record.state !== "result_ready") throw new Error("the run stayed " + record.state);
       return record;`,
      { id },
    );
  };

  before(async () => {
    cloud = await startFakeCloud();
    cloud.answer("matterAuthorization", (task) => matterAuthorization(task, runtimeKey));
    const home = realpathSync(mkdtempSync(path.join(tmpdir(), "tessaron-e2e-matter-intelligence-")));
    const answers = path.join(home, "dialog-answers.txt");
    answerDialogs(answers);
    app = await startApp({ home, env: { XDG_DATA_HOME: path.join(home, "data"), TESSARON_TEST_DIALOG_ANSWERS: answers }, services: { cloud: cloud.port } });
    workspace = await enterWithMatters(app, [[MATTER, "Lessor v. Lessee"]]);
    await until(app, "return !!window.__TESSARON_RUNTIME__?.createMatterIntelligenceServices", [], "the runtime module of the test flavour");
    const picked = path.join(home, "picked");
    mkdirSync(picked, { recursive: true });
    const files = [
      ["Lease.pdf", [{ lines: ["The lease was signed on 5 January 2024."] }, { lines: ["Rent is due on the first of each month."] }]],
      ["Notice.pdf", [{ lines: ["Notice of arrears was served in March."] }]],
    ];
    for (const [name, pages] of files) {
      writePdf(path.join(picked, name), pages);
      answerDialogs(answers, path.join(picked, name));
      assert.equal(await importThroughMenu(app), "Imported 1 document");
    }
    // The window runs the extraction jobs; both documents have their spans once it is done.
    const spansOf = () => invoked("list_matter_intelligence_spans", { input: { workspacePath: workspace, matterId: MATTER } });
    for (let i = 0; i < 100 && new Set((await spansOf()).spans.map((s) => s.documentVersionId)).size < 2; i++) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const listed = await spansOf();
    versions = [...new Set(listed.spans.map((s) => s.documentVersionId))];
    assert.equal(versions.length, 2, JSON.stringify(listed));
    policyBundle = JSON.stringify(policyOf(listed.spans, versions, { tenantId: "tenant-1", organizationPolicyDigest: ORG_POLICY, key: policyKey }));
  });

  after(async () => {
    await app?.stop();
    await cloud?.close();
  });

  it("prepares, submits, follows, downloads, saves, approves and lists a run of two documents", async () => {
    const id = "mi-road";
    const { record, task, skeleton } = await submitted(id);
    assert.equal(record.state, "submitted");
    assert.deepEqual([...new Set(task.selectedDocumentSpans.map((s) => s.documentVersionId))].sort(), [...versions].sort());
    const disclosed = cloud.calls("egress").at(-1).body.payload.disclosureManifest;
    assert.equal(disclosed.length, task.selectedDocumentSpans.length + 2);
    assert.equal(disclosed.at(-1).referenceId, `task:${id}`);
    // The authorization is asked with references and digests of the spans, never their text.
    const asked = cloud.calls("matterAuthorization").at(-1).bytes.toString("utf8");
    assert.equal(asked.includes("lease was signed"), false);
    assert.equal(JSON.parse(asked).authorizationReceipt, undefined);

    const ready = await delivered(id, record, boundDelivery(skeleton, task, runtimeKey));
    const saved = await answered(
      `const downloaded = await services.intelligence.download(args.ready, runs[args.id].task);
       const saved = await services.review.savePending({ matterId: args.matterId, matterRevision: args.revision }, downloaded.delivery, "reviewer-1");
       const acknowledged = await services.intelligence.acknowledge(downloaded.record);
       return { ...saved, state: acknowledged.state };`,
      { id, ready, revision: await matterRevision() },
    );
    assert.equal(saved.state, "acknowledged");
    assert.equal(cloud.runs.get(record.cloudRunId).acknowledged.kind, "delivery_acknowledgement");
    const before = await answered(
      `return r.createMatterIntelligenceBundleReader({ workspacePath: args.workspacePath, receiptVerifier }).list({ matterId: args.matterId, tenantId: "tenant-1" });`,
    );
    assert.deepEqual(before, [], "a pending bundle is not listed");
    const listed = await answered(
      `await services.review.decide({ matterId: args.matterId, matterRevision: args.revision },
         { reviewId: args.saved.reviewId, artefactVersionId: args.saved.artefactVersionId, status: "approved", decidedBy: "reviewer-1", note: "" });
       return r.createMatterIntelligenceBundleReader({ workspacePath: args.workspacePath, receiptVerifier }).list({ matterId: args.matterId, tenantId: "tenant-1" });`,
      { saved, revision: await matterRevision() },
    );
    assert.equal(listed.length, 1);
    assert.equal(listed[0].verified, true);
    assert.equal(listed[0].review.versionId, saved.artefactVersionId);
    assert.equal(listed[0].provenance.sourceAnchors.length, task.selectedDocumentSpans.length);
  });

  it("refuses a delivery with one receipt signed by an unknown key and saves nothing", async () => {
    const id = "mi-unknown-key";
    const { record, task, skeleton } = await submitted(id);
    const stranger = generateSigningKey({ issuer: runtimeKey.issuer, signingKeyId: "unknown-key", issuerCapabilityDigest: runtimeKey.issuerCapabilityDigest });
    const keys = Array.from({ length: 15 }, (_, i) => (i === 2 ? stranger : runtimeKey));
    const ready = await delivered(id, record, boundDelivery(skeleton, task, keys));
    const listedBefore = await artefacts();
    const refused = await answered(
      `try {
         const downloaded = await services.intelligence.download(args.ready, runs[args.id].task);
         await services.review.savePending({ matterId: args.matterId, matterRevision: 0 }, downloaded.delivery, "reviewer-1");
         return "saved";
       } catch (error) {
         return error.message;
       }`,
      { id, ready },
    );
    assert.equal(refused, "matter_intelligence_receipt_signature_invalid");
    assert.deepEqual(await artefacts(), listedBefore);
  });

  it("stops the preparation on a badly signed policy bundle: no run in the outbox, no request at the cloud", async () => {
    const id = "mi-forged-policy";
    const requests = cloud.requests.length;
    const forged = JSON.parse(policyBundle);
    forged.signature = signObject({ signedPayloadDigest: digest({ other: true }) }, policyKey).signature;
    const refused = await answered(
      `return prepare(args.id).then(() => "prepared", (error) => error.message);`,
      { id, policyBundle: JSON.stringify(forged) },
    );
    assert.equal(refused, "matter_intelligence_document_policy_missing");
    assert.equal(cloud.requests.length, requests);
    const run = await app.invoke("get_run_outbox", { workspacePath: workspace, desktopRequestId: id, matterId: MATTER });
    assert.equal(run.ok, false, JSON.stringify(run));
  });

  it("orders document versions by the same root collation as Node", async () => {
    const ids = ["vB", "v1", "va", "v-a", "Va", "vb", "v_a", "é1", "e1", "V1", "v10", "v2"];
    const task = {
      selectedDocumentSpans: ids.map((documentVersionId) => ({ documentVersionId, versionLifecycle: "active" })),
      documentOmissions: [], priorResultReferences: [],
    };
    const inPage = await answered(
      `const versions = r.authorizedDocumentVersions(args.task);
       return { order: versions.map((v) => v.documentVersionId), digest: r.canonicalDigest(versions) };`,
      { task },
    );
    const inNode = authorizedDocumentVersions(task);
    assert.deepEqual(inPage.order, inNode.map((v) => v.documentVersionId));
    assert.equal(inPage.digest, digest(inNode));
  });
});
