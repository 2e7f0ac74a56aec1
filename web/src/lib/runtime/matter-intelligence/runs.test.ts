// Matter-intelligence runs over the loopback cloud fake, the in-memory run outbox and the fake repository: the
// configuration, the preparation's refusals before anything is recorded or sent, the disclosure manifest, the
// download, saving and decision of a delivery, and the reader's verification and projection of approved bundles.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeCloud, type FakeCloud } from "../../../../../e2e/lib/fake-cloud.mjs";
import { createFakeOutbox, type FakeOutbox } from "../../../test-support/fake-outbox";
import { createFakeMatter, createFakeRepository, type FakeRepository } from "../../../test-support/fake-host";
import {
  boundMatterDelivery,
  matterAuthorizationReceipt,
  matterSpan,
  priorResult,
  sealMatterTask,
  testSigningKey,
  type TestSigningKey,
} from "../../../test-support/matter-intelligence";
import { contextPolicy } from "../../../test-support/runtime-protocol";
import type { ExactSpan, HostCommand } from "../../desktop-bridge/command-map";
import { bytesDigest, canonicalDigest, canonicalJson, digestWithout } from "../canonical";
import type { AssembledContext, ContextAssemblyRequest } from "../messages";
import { ReceiptVerifier } from "../receipts";
import { buildMatterIntelligenceConfig } from "./config";
import { MatterIntelligenceFacade, type IntelligenceRecord } from "../../../components/workstation/matter/matter-intelligence-facade";
import { RunOutboxClient } from "../outbox-client";
import type { RunRecord } from "../orchestrator";
import { disclosureManifest } from "./run-service";
import { createMatterIntelligenceBundleReader, createMatterIntelligenceServices, type MatterIntelligenceServices } from "./services";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const MATTER = "matter:1";
const DIGEST = `sha256:${"a".repeat(64)}`;
const encoder = new TextEncoder();
const config = buildMatterIntelligenceConfig({ tenantId: "tenant-1", principalId: "principal-1", organizationId: "organization-1", orgPolicyDigest: DIGEST })!;

describe("buildMatterIntelligenceConfig", () => {
  it.each([
    ["no organisation id", { organizationId: "" }],
    ["an upper-case digest", { orgPolicyDigest: `sha256:${"A".repeat(64)}` }],
    ["no tenant", { tenantId: undefined }],
  ])("gives no configuration with %s", (_name, change) => {
    expect(buildMatterIntelligenceConfig({ tenantId: "t", principalId: "p", organizationId: "o", orgPolicyDigest: DIGEST, ...change } as never)).toBeNull();
  });

  it("fills the policy, budget, context policy and limits", () => {
    expect(config.providerClass).toBe("managed");
    expect(config.policy).toMatchObject({ policyDigest: DIGEST, minimumConfidence: 0.35, transientIndexTtlSeconds: 900, minimumUsableDocumentSpans: 1 });
    expect(config.policy.dimensions).toHaveLength(14);
    expect(config.resourceBudget).toMatchObject({ maxCostMicros: 10_000_000, currency: "USD", maxModelTotalTokens: 240_000 });
    expect(config.contextLimits).toEqual({ maxItems: 10_000, maxBytes: 25_000_000, maxTokens: 200_000, minItems: 1 });
    expect("corpusManifestId" in config).toBe(false);
  });
});

// ---- The harness --------------------------------------------------------------------------------------------

const textOf = (anchorId: string) => `The text of ${anchorId}.`;

/** A span of document `d` (version `version-d`) at an ordinal and page, its extraction hash over its text. */
function span(d: number, ordinal: number, page = 1): ExactSpan {
  const anchorId = `generation-${d}:${ordinal}`;
  return {
    ...(matterSpan(ordinal) as ExactSpan),
    anchorId,
    documentId: `document-${d}`,
    documentVersionId: `version-${d}`,
    extractionGenerationId: `generation-${d}`,
    extractionHash: bytesDigest(encoder.encode(textOf(anchorId))),
    pageStart: page,
    pageEnd: page,
  };
}

/** What the host's assembler answers for exact spans: one item per anchor with its text, the input revisions. */
function assembleSpans(request: ContextAssemblyRequest, digestOf: (anchorId: string, text: string) => string): AssembledContext {
  const anchors = request.documents.flatMap((d) => d.anchorIds ?? []);
  const payload = { items: anchors.map((anchorId) => ({ itemId: anchorId, content: textOf(anchorId) })) };
  const revisions: Json[] = [{ entityType: "matter", entityId: request.matterId, revision: 1 }];
  for (const d of request.documents) {
    const n = d.documentVersionId.slice("version-".length);
    revisions.push(
      { entityType: "document", entityId: `document-${n}`, revision: 1 },
      { entityType: "document_version", entityId: d.documentVersionId, revision: 0 },
      { entityType: "extraction_generation", entityId: d.extractionGenerationId, revision: 1 },
    );
  }
  const manifest: Json = {
    protocolVersion: 1, manifestVersion: 1, runId: request.runId, desktopRequestId: request.desktopRequestId, matterReference: request.matterId,
    inputRevisions: revisions,
    items: anchors.map((anchorId) => ({ itemId: anchorId, referenceId: anchorId, digest: digestOf(anchorId, textOf(anchorId)), tokenEstimate: 5, policy: contextPolicy() })),
    omissions: [], conflicts: [], payloadDigest: canonicalDigest(payload),
  };
  manifest.manifestDigest = digestWithout(manifest, ["manifestDigest"]);
  return { manifest, payload, omissions: [], conflicts: [] } as unknown as AssembledContext;
}

let cloud: FakeCloud;
let key: TestSigningKey;
let outbox: FakeOutbox;
let repo: FakeRepository;
let hostSpans: ExactSpan[];
let policyMissing: Set<string>;
let bundleSigned: boolean;
let itemDigest: (anchorId: string, text: string) => string;
let serial = 0;

/** The authorization the fake cloud issues for the task it is sent, signed by `signer`. */
function authorizeWith(signer: TestSigningKey) {
  cloud.answer("matterAuthorization", (body: Json) => {
    const task = structuredClone(body);
    const now = Date.now();
    task.authorizationReceipt = {
      ...matterAuthorizationReceipt(),
      matterReference: task.matterReference,
      authorizationRevision: task.authorizationRevision,
      issuedAt: new Date(now - 60_000).toISOString(),
      expiresAt: new Date(now + 3_600_000).toISOString(),
    };
    return sealMatterTask(task, true, signer).authorizationReceipt;
  });
}

beforeAll(async () => {
  cloud = await startFakeCloud();
  key = testSigningKey();
});
afterAll(() => cloud.close());

beforeEach(async () => {
  cloud.requests.length = 0;
  hostSpans = [span(1, 0, 3), span(1, 1, 7)];
  policyMissing = new Set();
  bundleSigned = true;
  itemDigest = (_anchor, text) => bytesDigest(encoder.encode(text));
  outbox = createFakeOutbox((request) => assembleSpans(request, itemDigest));
  repo = createFakeRepository({ delayMs: 0 });
  await createFakeMatter(repo, MATTER);
  authorizeWith(key);
  built = undefined;
});

/** The signed egress policy bundle of the host's documents, except those whose policy is missing. */
function policyBundle(): string {
  const now = Date.now();
  const bundle: Json = {
    tenantId: config.tenantId, organizationPolicyDigest: config.orgPolicyDigest, revision: 1,
    issuedAt: new Date(now - 60_000).toISOString(), expiresAt: new Date(now + 3_600_000).toISOString(),
    approvals: [...new Map(hostSpans.map((s) => [s.documentVersionId, s])).values()]
      .filter((s) => !policyMissing.has(s.documentId))
      .map((s) => ({ documentId: s.documentId, documentVersionId: s.documentVersionId, sourceHash: s.documentContentHash, policy: contextPolicy() })),
    signature: "signed-by-the-fixture",
  };
  bundle.signedPayloadDigest = digestWithout(bundle, ["signedPayloadDigest", "signature"]);
  return JSON.stringify(bundle);
}

let built: MatterIntelligenceServices | undefined;
/** The services of the workspace, built on first use in a test, over the fakes as the test arranged them. */
function svc(): MatterIntelligenceServices {
  const invoke = (async (name: HostCommand, args: Json) => {
    switch (name) {
      case "list_matter_intelligence_spans":
        return { spans: structuredClone(hostSpans), omissions: [] };
      case "verify_document_egress_policy_signature":
        if (!bundleSigned) throw { version: 1, code: "POLICY_SIGNATURE_INVALID", details: {} };
        return null;
      case "execute_repository_command":
      case "execute_repository_query":
        return repo.answer({ cmd: name, args });
      default:
        return outbox.invoke(name, args as never);
    }
  }) as never;
  built ??= createMatterIntelligenceServices({
    workspacePath: "/cases",
    cloudUrl: cloud.url,
    credential: { credential: async () => cloud.token },
    receiptVerifier: new ReceiptVerifier([key]),
    workstationConfig: config,
    invoke,
    policyBundle: policyBundle(),
    fetch: (input, init) => fetch(input, init),
  });
  return built;
}

function request(changes: Json = {}) {
  const id = `request-${++serial}`;
  return {
    matterId: MATTER, authorizationRevision: 1, tenantId: config.tenantId, principalId: config.principalId, organizationId: config.organizationId,
    documentVersionIds: ["version-1"], pages: [3, 7],
    context: { protocolVersion: 1 as const, runId: id, desktopRequestId: id, limits: config.contextLimits },
    policy: config.policy, contextPolicy: config.contextPolicy, resourceBudget: config.resourceBudget,
    ...changes,
  };
}

const prepare = (changes?: Json) => svc().preparation.prepare(request(changes) as never, svc().runs);
const failure = (run: Promise<unknown>) => run.then(() => "passed", (error: Error) => error.message);
const created = () => outbox.writes.filter((w) => w.command === "create_run_outbox").length;

// ---- Preparation --------------------------------------------------------------------------------------------

describe("MatterIntelligencePreparation.prepare", () => {
  it("groups the spans of pages 3 and 7 into one document and records the authorised task", async () => {
    const prepared = await prepare({ selectedAnchorIds: ["generation-1:0", "generation-1:1"] });
    const assembled = outbox.runs.get(prepared.record.desktopRequestId)!;
    expect((assembled.context as Json).items).toHaveLength(2);
    const sent = cloud.calls("matterAuthorization")[0].body;
    expect(sent.authorizationReceipt).toBeUndefined();
    const task = prepared.task as Json;
    expect(task.requestedSourceScope).toEqual(["matter_document"]);
    expect(task.inputReferences.map((r: Json) => r.referenceId)).toEqual(["generation-1:0", "generation-1:1"]);
    expect(task.authorizationReceipt.signature).toBeTypeOf("string");
    expect(prepared.record.state).toBe("local_created");
    expect(prepared.record.taskHash).toBe(canonicalDigest(task));
  });

  it("takes a selection given as null as no selection", async () => {
    expect((await prepare({ selectedAnchorIds: null })).record.state).toBe("local_created");
  });

  it("sends one context document with pages 3 to 7, both anchors and the document's own policy", async () => {
    let seen: ContextAssemblyRequest | undefined;
    const assemble = outbox.assemble;
    outbox.assemble = (r) => ((seen = r), assemble(r));
    await prepare();
    expect(seen!.entities).toEqual([]);
    // The configuration's limits held to what an assembly request may ask for.
    expect(seen!.limits).toEqual({ maxItems: 1_024, maxBytes: 10_000_000, maxTokens: 200_000, minItems: 1 });
    expect(seen!.documents).toEqual([
      expect.objectContaining({ documentVersionId: "version-1", startPage: 3, endPage: 7, spanOrdinals: [0, 1], anchorIds: ["generation-1:0", "generation-1:1"], extractionGenerationId: "generation-1", policy: contextPolicy() }),
    ]);
  });

  it.each([
    ["one more span than selected", { selectedAnchorIds: ["generation-1:0"] }, "matter_intelligence_exact_span_selection_mismatch"],
    ["an anchor selected twice", { selectedAnchorIds: ["generation-1:0", "generation-1:0"] }, "matter_intelligence_exact_span_selection_mismatch"],
    ["an empty selection", { selectedAnchorIds: [] }, "matter_intelligence_exact_span_selection_mismatch"],
    ["fewer spans than the policy's minimum", { policy: { ...config.policy, minimumUsableDocumentSpans: 3 } }, "matter_intelligence_minimum_input_unmet"],
  ])("refuses %s before anything is recorded or sent", async (_name, changes, code) => {
    expect(await failure(prepare(changes))).toBe(code);
    expect(created()).toBe(0);
    expect(cloud.requests).toHaveLength(0);
  });

  it.each([
    ["a document without a verified policy", () => policyMissing.add("document-1"), "matter_intelligence_document_policy_missing"],
    ["a policy bundle the host refuses", () => (bundleSigned = false), "matter_intelligence_document_policy_missing"],
    ["86 documents", () => (hostSpans = Array.from({ length: 86 }, (_, d) => span(d + 1, 0))), "matter_intelligence_selection_too_large"],
    ["1,025 spans", () => (hostSpans = Array.from({ length: 1_025 }, (_, i) => span(1, i))), "matter_intelligence_selection_too_large"],
  ])("refuses %s with no outbox call and no request", async (_name, arrange, code) => {
    arrange();
    const calls = outbox.writes.length;
    expect(await failure(prepare())).toBe(code);
    expect(outbox.writes.length).toBe(calls);
    expect(cloud.requests).toHaveLength(0);
  });

  it("refuses a manifest item with another digest than the span's extraction hash before any authorization is asked", async () => {
    itemDigest = (_anchor, text) => canonicalDigest(text);
    expect(await failure(prepare())).toBe("matter_intelligence_exact_context_mismatch");
    expect(cloud.calls("matterAuthorization")).toHaveLength(0);
    expect(created()).toBe(0);
  });

  it("refuses an authorization signed by an unknown key, nothing recorded", async () => {
    authorizeWith(testSigningKey("ed25519", "key-1"));
    expect(await failure(prepare())).toBe("matter_authorization_signature_invalid");
    expect(created()).toBe(0);
  });
});

// ---- Submission, download, review ---------------------------------------------------------------------------

/** A prior result whose receipt and acknowledgement hold now. */
function currentPrior(): Json {
  const prior = priorResult();
  const issued = new Date(Date.now() - 60_000).toISOString();
  const expires = new Date(Date.now() + 3_600_000).toISOString();
  Object.assign(prior, { receiptIssuedAt: issued, receiptExpiresAt: expires });
  const ack = prior.acknowledgement;
  Object.assign(ack, { issuedAt: issued, expiresAt: expires });
  ack.signedPayloadDigest = digestWithout(ack, ["signature", "acknowledgementDigest", "signedPayloadDigest"]);
  ack.acknowledgementDigest = digestWithout(ack, ["acknowledgementDigest"]);
  return prior;
}

const base = () => ({ protocolVersion: 1 as const, providerClass: config.providerClass, orgPolicyDigest: config.orgPolicyDigest, payload: {} });

async function resultReady(changes?: Json, deliver: (task: Json) => Json = (task) => boundMatterDelivery(task, key)) {
  const prepared = await prepare(changes);
  const submitted = await svc().intelligence.submit(prepared, base());
  expect(submitted.state).toBe("submitted");
  cloud.advance(submitted.cloudRunId!, "running");
  cloud.complete(submitted.cloudRunId!, canonicalJson(deliver(prepared.task as Json)), { state: "completed" });
  const ready = await svc().intelligence.progress(submitted);
  expect([ready.state, ready.errorReference]).toEqual(["result_ready", null]);
  return { prepared, ready };
}

describe("MatterIntelligenceRunService", () => {
  it("discloses the two spans, the prior result, the receipt and the task last", async () => {
    const priors = [currentPrior()];
    const { prepared } = await resultReady({ priorResultReferences: priors });
    const manifest = cloud.calls("egress")[0].body.payload.disclosureManifest;
    const task = prepared.task as Json;
    expect(manifest).toEqual([
      { referenceId: "generation-1:0", digest: hostSpans[0].extractionHash, sensitivity: "restricted" },
      { referenceId: "generation-1:1", digest: hostSpans[1].extractionHash, sensitivity: "restricted" },
      { referenceId: "prior-1", digest: priors[0].digest, sensitivity: "restricted" },
      { referenceId: task.authorizationReceipt.receiptId, digest: task.authorizationReceipt.receiptDigest, sensitivity: "restricted" },
      { referenceId: `task:${prepared.record.desktopRequestId}`, digest: canonicalDigest(task), sensitivity: "restricted" },
    ]);
    expect(cloud.calls("egress")[0].body.payload.payloadHash).toBe(prepared.record.payloadHash);
  });

  it("answers the deferred record when the cloud fails the egress step", async () => {
    const prepared = await prepare();
    cloud.fault("egress", { status: 503 });
    const deferred = await svc().intelligence.submit(prepared, base());
    expect([deferred.state, deferred.errorReference]).toEqual(["reconciliation_required", expect.stringMatching(/^error:cloud:/)]);
    expect(cloud.calls("admit")).toHaveLength(0);
  });

  it("downloads a bound delivery, saves it pending, acknowledges, and a decision approves it", async () => {
    const { prepared, ready } = await resultReady();
    const downloaded = await svc().intelligence.download(ready, prepared.task as Json);
    expect(downloaded.record.state).toBe("downloaded");
    const saved = await svc().review.savePending({ matterId: MATTER, matterRevision: repo.revisions.get(`matter:${MATTER}`) ?? 0 }, downloaded.delivery, "reviewer-1");
    expect(saved).toMatchObject({ created: true, revision: expect.any(Number) });
    const filed = repo.commands.at(-1)!.envelope.payload as Json;
    expect(filed.title).toBe(`Matter intelligence ${downloaded.delivery.bundle.completedAt}`);
    expect(filed.content).toBe(canonicalJson(downloaded.delivery));
    expect(filed.metadata.components).toHaveLength(14);
    expect((await svc().intelligence.acknowledge(downloaded.record)).state).toBe("acknowledged");

    const decided = await svc().review.decide(
      { matterId: MATTER, matterRevision: saved.revision },
      { reviewId: saved.reviewId, artefactVersionId: saved.artefactVersionId, status: "approved", decidedBy: "reviewer-1", note: "" },
    );
    expect((repo.commands.at(-1)!.envelope.payload as Json).id).toMatch(/^matter-intelligence-decision:[0-9a-f-]{36}$/);
    expect(decided.revision).toBeGreaterThan(saved.revision);
  });

  it("fails a stale download with its own code", async () => {
    const { prepared, ready } = await resultReady();
    outbox.currentRevisions = (revisions) => revisions.map((r) => ({ ...r, revision: r.revision + 1 }));
    expect(await failure(svc().intelligence.download(ready, prepared.task as Json))).toBe("matter_intelligence_result_stale");
  });

  it("refuses a delivery with a receipt signed by an unknown key and saves nothing", async () => {
    const stranger = testSigningKey("ed25519", "key-1");
    const keys = (n: number) => Array.from({ length: n }, (_, i) => (i === 3 ? stranger : key));
    const { prepared, ready } = await resultReady(undefined, (task) => boundMatterDelivery(task, keys(15)));
    const commands = repo.commands.length;
    expect(await failure(svc().intelligence.download(ready, prepared.task as Json))).toBe("matter_intelligence_receipt_signature_invalid");
    expect(repo.commands.length).toBe(commands);
  });
});

// ---- A run found again after a restart ----------------------------------------------------------------------

describe("a matter-intelligence run interrupted and found again after a restart", () => {
  const gateInput = (prepared: Awaited<ReturnType<typeof prepare>>) =>
    ({ ...base(), payload: { payloadHash: prepared.record.payloadHash, disclosureManifest: disclosureManifest(prepared) } }) as never;
  const outboxClient = () => new RunOutboxClient("/cases", outbox.invoke as never);
  const moveTo = (record: RunRecord, target: string) =>
    outboxClient().transition({
      desktopRequestId: record.desktopRequestId, matterId: record.matterId, expectedRevision: record.revision, target,
      correlationId: record.desktopRequestId, causationId: `${record.desktopRequestId}:test-${target}`, idempotencyKey: `${record.desktopRequestId}:test-${target}`,
    });

  // Each interruption leaves the run where a closed window would: the steps up to it done, none after.
  const interrupted: Record<string, () => Promise<unknown>> = {
    local_created: () => prepare(),
    admission_pending: async () => {
      const prepared = await prepare();
      await svc().runs.prepareEgress(prepared.record, gateInput(prepared), prepared.context, prepared.task);
    },
    admitted: async () => {
      const prepared = await prepare();
      const egress = await svc().runs.prepareEgress(prepared.record, gateInput(prepared), prepared.context, prepared.task);
      await svc().runs.admit(egress.record, prepared.task, egress);
    },
    staging: async () => {
      const prepared = await prepare();
      const egress = await svc().runs.prepareEgress(prepared.record, gateInput(prepared), prepared.context, prepared.task);
      await moveTo(await svc().runs.admit(egress.record, prepared.task, egress), "staging");
    },
    downloaded: async () => {
      const { prepared, ready } = await resultReady();
      await svc().intelligence.download(ready, prepared.task as Json);
    },
  };

  it.each(Object.keys(interrupted))("in %s goes on the view's way forward to a saved proposal and an acknowledged run", async (state) => {
    await interrupted[state]();
    built = undefined; // the restart: new services, nothing of the last session in memory
    const facade = new MatterIntelligenceFacade(svc() as never, config as never);
    const recovered = (await facade.recover(MATTER))!;
    expect(recovered.record.state).toBe(state);

    let record: IntelligenceRecord = recovered.record;
    if (state === "local_created" || state === "admission_pending") record = (await facade.submit(MATTER, recovered));
    if (state === "admitted" || state === "staging") record = (await facade.resumeStaging(MATTER, recovered));
    if (record.state === "submitted") {
      cloud.advance(record.cloudRunId!, "running");
      cloud.complete(record.cloudRunId!, canonicalJson(boundMatterDelivery(recovered.task as Json, key)), { state: "completed" });
      record = (await facade.progress(MATTER, record));
    }
    expect(record.state).toMatch(/^(result_ready|downloaded)$/);
    const done = await facade.downloadAndPersist({ matterId: MATTER, matterRevision: repo.revisions.get(`matter:${MATTER}`) ?? 0, prepared: recovered, record, reviewerId: "reviewer-1" });
    expect(done.record.state).toBe("acknowledged");
    expect(done.saved).toMatchObject({ created: true });
    expect(cloud.calls("admit").every((call) => call.body.desktopRequestId === recovered.record.desktopRequestId)).toBe(true);
    expect(new Set(cloud.calls("admit").map((call) => call.body.desktopRequestId)).size).toBe(1);
  });
});

// ---- The reader ---------------------------------------------------------------------------------------------

describe("MatterIntelligenceBundleReader.list", () => {
  const reader = () =>
    createMatterIntelligenceBundleReader({
      workspacePath: "/cases",
      receiptVerifier: new ReceiptVerifier([key]),
      invoke: ((name: string, args: Json) => repo.answer({ cmd: name, args })) as never,
    });

  /** A delivery saved and decided through the services, then `change` applied to the stored rows. */
  async function approved(deliver?: (task: Json) => Json, status: "approved" | "rejected" = "approved") {
    const { prepared, ready } = await resultReady(undefined, deliver);
    const { delivery } = await svc().intelligence.download(ready, prepared.task as Json);
    const scope = () => ({ matterId: MATTER, matterRevision: repo.revisions.get(`matter:${MATTER}`) ?? 0 });
    const saved = await svc().review.savePending(scope(), delivery, "reviewer-1");
    await svc().review.decide(scope(), { reviewId: saved.reviewId, artefactVersionId: saved.artefactVersionId, status, decidedBy: "reviewer-1" });
    return { delivery, saved };
  }

  it("lists an approved bundle, verified, frozen and projected", async () => {
    const { delivery, saved } = await approved();
    const [entry] = await reader().list({ matterId: MATTER, tenantId: "tenant-1" });
    expect(entry).toMatchObject({ bundleId: "bundle-1", digest: delivery.bundle.bundleDigest, verified: true, proposalOnly: true, immutable: true });
    expect(entry.review).toEqual({ reviewId: expect.any(String), versionId: saved.artefactVersionId, status: "approved" });
    expect(entry.facts.map((f) => f.title)).toEqual(["fact", "claim"]);
    expect(entry.timeline[0].detail).toBe("2024-01-05");
    expect(entry.provenance.sourceAnchors[0]).toEqual({
      anchorId: "generation-1:0",
      documentId: hostSpans[0].documentId,
      documentVersionId: "version-1",
      contentHash: hostSpans[0].documentContentHash,
      pageStart: hostSpans[0].pageStart,
      paragraphStart: hostSpans[0].paragraphStart,
    });
    expect(Object.isFrozen(entry) && Object.isFrozen(entry.facts[0].provenance)).toBe(true);
  });

  it("lists the approved bundle through the workspace's services after a restart, as the view asks for it", async () => {
    const { saved } = await approved();
    built = undefined;
    const [entry] = await new MatterIntelligenceFacade(svc() as never, config as never).listBundles(MATTER);
    expect(entry).toMatchObject({ bundleId: "bundle-1", verified: true, review: { versionId: saved.artefactVersionId, status: "approved" } });
  });

  it("keeps at most 12 facts and claims, cuts texts at 1,000 units and leaves out a slice with a wrong quote hash", async () => {
    const quote = "Hello";
    await approved((task) =>
      boundMatterDelivery(task, key, (d) => {
        for (const a of d.componentArtifacts) {
          if (a.componentType !== "facts" && a.componentType !== "claims") continue;
          a.items = Array.from({ length: 12 }, (_, i) => ({ ...a.items[0], itemId: `${a.componentType}-${i}`, statement: "x".repeat(1_500) }));
          for (const item of a.items) {
            item.provenance = structuredClone(item.provenance);
            item.provenance.sourceAnchorIds = ["generation-1:0"];
            item.provenance.evidenceSlices = [
              { ...item.provenance.evidenceSlices[0], anchorId: "generation-1:0", exactQuote: quote, exactQuoteHash: bytesDigest(encoder.encode(quote)) },
              { ...item.provenance.evidenceSlices[0], anchorId: "generation-1:0", exactQuote: quote, exactQuoteHash: bytesDigest(encoder.encode("other")) },
            ];
          }
          a.itemCount = 12;
        }
        d.bundle.counts.facts = 12;
        d.bundle.counts.claims = 12;
        d.bundle.counts.total = Object.entries(d.bundle.counts).filter(([k]) => k !== "total").reduce((s, [, v]) => s + (v as number), 0);
      }),
    );
    const [entry] = await reader().list({ matterId: MATTER, tenantId: "tenant-1" });
    expect(entry.facts).toHaveLength(12);
    expect(entry.facts.every((f) => f.title === "fact")).toBe(true);
    expect(entry.facts[0].detail).toHaveLength(1_000);
    expect(entry.facts[0].provenance.evidence).toEqual([{ anchorId: "generation-1:0", quote, quoteHash: bytesDigest(encoder.encode(quote)), start: 0, end: 5 }]);
  });

  it.each([
    ["a rejected bundle", (_rows: FakeRepository["artefacts"]) => {}, "rejected"],
    ["a blocking finding on the approval", (rows: FakeRepository["artefacts"]) => rows.reviews.filter((r) => r.status === "approved").forEach((r) => (r.findings = [{ code: "c", severity: "blocking", message: "m" }]))],
    ["metadata without the component list", (rows: FakeRepository["artefacts"]) => rows.versions.forEach((v) => delete v.metadata.components)],
    ["content that no longer hashes to its hash", (rows: FakeRepository["artefacts"]) => rows.versions.forEach((v) => (v.content = v.content.replace("bundle-1", "bundle-2")))],
    ["another tenant", () => {}, "approved", "tenant-2"],
  ] as const)("leaves out %s", async (_name, change, status: "approved" | "rejected" = "approved", tenantId: string = "tenant-1") => {
    await approved(undefined, status);
    change(repo.artefacts);
    expect(await reader().list({ matterId: MATTER, tenantId })).toEqual([]);
  });
});
