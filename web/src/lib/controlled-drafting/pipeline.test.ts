// @vitest-environment node
// The pipeline over the real run orchestrator, the in-memory run outbox and the loopback cloud fake, with an
// artefact service and a span listing of its own: the main road, each refusal of preparation, download and
// accept, resuming by state, and the working-copy edits.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakeCloud, type FakeCloud } from "../../../../e2e/lib/fake-cloud.mjs";
import {
  BASE_CONTENT_HASH,
  BASE_HTML,
  baseVersion,
  draftingKeys,
  draftingPolicy,
  draftingResult,
  draftingSpan,
  draftingTemplate,
  priorBinding,
  sealSigned,
} from "../../test-support/controlled-drafting";
import { createFakeOutbox, type FakeOutbox } from "../../test-support/fake-outbox";
import { contextPolicy, resourceEnvelope } from "../../test-support/runtime-protocol";
import type { ControlledProposal } from "../matter/artefact-repository";
import { bytesDigest, canonicalDigest, digestWithout } from "../runtime/canonical";
import { CloudRuntimeClient } from "../runtime/cloud-client";
import type { AssembledContext, ContextAssemblyRequest } from "../runtime/messages";
import { RunOrchestrator, type CreatedRun, type RunRecord } from "../runtime/orchestrator";
import { RunOutboxClient } from "../runtime/outbox-client";
import { ReceiptVerifier } from "../runtime/receipts";
import { editableTextDigest } from "./editable-text";
import { applyRedline, insertClause, type EditContext, type Redline } from "./edits";
import { ControlledDraftingPipeline, ControlledDraftingPreparation, DocumentPolicyMissing, DRAFTING_SCHEMA, type PreparationRequest, type SubmitOptions } from "./pipeline";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const keys = draftingKeys();
const trusted = (key: typeof keys.runtime) => ({ issuer: key.issuer, signingKeyId: key.signingKeyId, issuerCapabilityDigest: key.issuerCapabilityDigest, signatureAlgorithm: key.signatureAlgorithm, publicJwk: key.publicJwk });
const verifier = new ReceiptVerifier([trusted(keys.runtime)]);
const schema = DRAFTING_SCHEMA;
const OPTIONS: SubmitOptions = { protocolVersion: 1, providerClass: "first_party", orgPolicyDigest: `sha256:${"5".repeat(64)}`, payload: {} };
const encoder = new TextEncoder();

let cloud: FakeCloud;
let outbox: FakeOutbox;
let orchestrator: RunOrchestrator;
let persisted: ControlledProposal[];
let spans: Json[];
let manifestItems: ((request: ContextAssemblyRequest) => Json[]) | null;
let signer = keys.runtime;
let current: { kind: "legal-draft" | "research-memo"; currentVersionId: string } = { kind: "legal-draft", currentVersionId: "draft-1-v2" };
let serial = 0;

/** The host's context of the request's spans: one item per anchor with the span's extraction hash. */
function spanContext(request: ContextAssemblyRequest): AssembledContext {
  const anchors = request.documents.flatMap((d) => d.anchorIds ?? []);
  const byAnchor = new Map(spans.map((s) => [s.anchorId, s]));
  const items = manifestItems?.(request) ?? anchors.map((anchorId) => ({ itemId: anchorId, referenceId: anchorId, digest: byAnchor.get(anchorId)!.extractionHash, tokenEstimate: 3, policy: contextPolicy() }));
  const payload = { items: items.map((item) => ({ itemId: item.itemId, content: "Smith and Jones." })) };
  const manifest: Json = {
    protocolVersion: 1, manifestVersion: 1, runId: request.runId, desktopRequestId: request.desktopRequestId, matterReference: request.matterId,
    inputRevisions: [{ entityType: "matter", entityId: request.matterId, revision: 3 }], items, omissions: [], conflicts: [], payloadDigest: canonicalDigest(payload),
  };
  manifest.manifestDigest = digestWithout(manifest, ["manifestDigest"]);
  return { manifest, payload, omissions: [], conflicts: [] } as unknown as AssembledContext;
}

const artefacts = {
  get: async () => ({
    data: { id: "draft-1", matterId: "matter:1", title: "Claim", createdAt: "", updatedAt: "", ...current },
    versions: [{ id: "draft-1-v2", artefactId: "draft-1", versionNumber: 2, title: "Claim", content: BASE_HTML, contentFormat: "html" as const, wordCount: 4, contentHash: BASE_CONTENT_HASH, metadata: {}, createdBy: null, createdAt: "" }],
    reviews: [],
  }),
  persistControlledDraftingProposal: async (_matterId: string, proposal: ControlledProposal) => {
    persisted.push(proposal);
    return { commandId: "c", revision: 4, event: {}, data: { artefactVersionId: "draft-1-v3" } } as never;
  },
};
const authorization = {
  calls: 0,
  async authorize(task: Json) {
    this.calls++;
    const receipt: Json = {
      receiptVersion: 1, receiptId: `authorization-${++serial}`, tenantId: task.tenantId, principalId: task.principalId, organizationId: task.organizationId,
      matterReference: task.matterReference, matterRevision: task.matterRevision, taskType: task.taskType, taskVersion: task.taskVersion,
      selectionDigest: canonicalDigest(task), policyDigest: task.policy.policyDigest, issuedAt: "2026-01-01T00:00:00Z", expiresAt: "2099-01-01T00:00:00Z",
    };
    return sealSigned(receipt, signer);
  },
  verify: (receipt: unknown) => verifier.verify(receipt),
};

function request(change: (r: PreparationRequest) => void = () => {}): PreparationRequest {
  const policy = draftingPolicy();
  policy.policyDigest = digestWithout(policy, ["policyDigest"]);
  const id = `drafting-${++serial}`;
  const r: PreparationRequest = {
    matterId: "matter:1", matterRevision: 3, tenantId: "tenant-1", principalId: "principal-1", organizationId: "organization-1",
    taskType: "controlled_drafting.create_proposal", documentType: "pleading", baseVersion: baseVersion(), documentVersionIds: ["version-1"],
    priorResults: [priorBinding("prior-research"), priorBinding("prior-citation", "citation_verification_report", "citation.verify_research_result")],
    template: draftingTemplate(), policy, resourceBudget: resourceEnvelope(), draftingInstructions: "Draft the claim.",
    context: { protocolVersion: 1, runId: id, desktopRequestId: id, limits: { maxItems: 1024, maxBytes: 10_000_000, maxTokens: 100_000, minItems: 1 } },
  };
  change(r);
  return r;
}

// The signed policy of each document version, as the workspace's bundle gives it; none for those in `unpolicied`.
let signedPolicies: Map<string, Json>;
let unpolicied: Set<string>;
const policies = { policy: async (_documentId: string, version: { id: string }) => (unpolicied.has(version.id) ? null : (signedPolicies.get(version.id) ?? contextPolicy())) as never };
const preparation = () => new ControlledDraftingPreparation({ listSpans: async () => structuredClone(spans) as never }, artefacts, authorization, schema, policies);
const pipeline = () => new ControlledDraftingPipeline(orchestrator, schema, verifier, artefacts);

async function failure(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error("expected a failure");
}

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(async () => {
  await cloud.close();
});
beforeEach(() => {
  outbox = createFakeOutbox((r) => spanContext(r));
  orchestrator = new RunOrchestrator({
    outbox: new RunOutboxClient("/cases", outbox.invoke),
    cloud: new CloudRuntimeClient({ baseUrl: cloud.url }, { credential: async () => cloud.token }),
  });
  persisted = [];
  spans = [draftingSpan(0), draftingSpan(1)];
  manifestItems = null;
  signedPolicies = new Map();
  unpolicied = new Set();
  signer = keys.runtime;
  current = { kind: "legal-draft", currentVersionId: "draft-1-v2" };
});

/** A run carried to result_ready with the bytes the cloud answers (a signed result of its task by default). */
async function ready(bytes?: (prepared: CreatedRun, runId: string) => Uint8Array | string) {
  const prepared = await preparation().prepare(request(), orchestrator);
  const p = pipeline();
  const submitted = await p.submit(prepared, OPTIONS);
  const runId = submitted.cloudRunId!;
  cloud.advance(runId, "running");
  const running = await p.progress(submitted);
  cloud.complete(runId, bytes?.(prepared, runId) ?? JSON.stringify(draftingResult(prepared.task as Json, keys.runtime, undefined, runId)), { state: "completed" });
  const record = await p.progress(running);
  return { prepared, p, record, runId };
}

describe("controlled drafting pipeline", () => {
  it("prepares, submits, downloads, verifies and saves the proposal", async () => {
    const before = authorization.calls;
    const { prepared, p, record } = await ready();
    expect(authorization.calls).toBe(before + 1);
    expect(Object.isFrozen((prepared.task as Json).sourceSpans[0])).toBe(true);
    expect(prepared.task.inputReferences).toHaveLength(6);
    expect(record.state).toBe("result_ready");
    const { capability, record: downloaded } = await p.download(record, prepared.task as Json);
    expect(downloaded.state).toBe("downloaded");
    expect(await p.accept({ matterId: "matter:1", matterRevision: 3 }, capability)).toEqual({ artefactVersionId: "draft-1-v3", revision: 4 });
    expect(persisted).toHaveLength(1);
    expect(persisted[0].desktopRequestId).toBe(record.desktopRequestId);
    expect(bytesDigest(persisted[0].resultBytes as Uint8Array)).toBe(record.resultHash);
    expect((await p.acknowledge(downloaded)).state).toBe("acknowledged");
  });

  const refusals: [string, () => void, (r: PreparationRequest) => void, string][] = [
    ["a matter revision below 1", () => {}, (r) => (r.matterRevision = 0), "controlled_drafting_matter_not_authorized"],
    ["a stale base version", () => (current = { ...current, currentVersionId: "draft-1-v3" }), () => {}, "controlled_drafting_base_version_stale"],
    ["a base of another content hash", () => {}, (r) => (r.baseVersion.contentHash = `sha256:${"0".repeat(64)}`), "controlled_drafting_base_version_stale"],
    ["no spans", () => (spans = []), () => {}, "controlled_drafting_source_scope_invalid"],
    ["a span of another matter", () => (spans[1].matterReference = "matter:2"), () => {}, "controlled_drafting_source_scope_invalid"],
    ["an anchor selected twice", () => {}, (r) => (r.selectedAnchorIds = ["anchor-0", "anchor-0"]), "controlled_drafting_exact_span_selection_mismatch"],
    ["an anchor that no span has", () => {}, (r) => (r.selectedAnchorIds = ["anchor-0", "anchor-9"]), "controlled_drafting_exact_span_selection_mismatch"],
    ["an unacknowledged prior result", () => {}, (r) => (r.priorResults![0].acknowledgement.acknowledged = false), "controlled_drafting_prior_result_invalid"],
    ["two prior results of one reference", () => {}, (r) => r.priorResults!.push(priorBinding("prior-research")), "controlled_drafting_prior_result_invalid"],
    ["a context without one of the spans", () => (manifestItems = () => [{ itemId: "anchor-0", referenceId: "anchor-0", digest: spans[0].extractionHash, tokenEstimate: 3, policy: contextPolicy() }]), () => {}, "controlled_drafting_exact_context_mismatch"],
    ["an authorization signed by an untrusted key", () => (signer = keys.runtimeP256), () => {}, "controlled_drafting_authorization_invalid"],
  ];
  it.each(refusals)("refuses to prepare with %s", async (_name, arrange, change, code) => {
    arrange();
    expect(await failure(preparation().prepare(request(change), orchestrator))).toBe(code);
    expect(outbox.runs.size).toBe(0);
  });

  /** A second document, version-2, beside the first: the second span is of it. */
  const secondDocument = () => (spans[1] = { ...spans[1], documentId: "document-2", documentVersionId: "version-2", documentContentHash: `sha256:${"2".repeat(64)}` });

  it("assembles each document under its own signed policy, never the configuration's", async () => {
    secondDocument();
    signedPolicies.set("version-2", { ...contextPolicy(), authorityClass: "secondary" });
    let seen: ContextAssemblyRequest | undefined;
    const assemble = outbox.assemble;
    outbox.assemble = (r) => ((seen = r), assemble(r));
    await preparation().prepare(request(), orchestrator);
    expect(seen!.documents.map((d) => [d.documentVersionId, d.policy])).toEqual([
      ["version-1", contextPolicy()],
      ["version-2", { ...contextPolicy(), authorityClass: "secondary" }],
    ]);
  });

  it("refuses a selection with a document no signed policy covers, naming it, before anything is authorized, recorded or sent", async () => {
    secondDocument();
    unpolicied.add("version-2");
    const asked = authorization.calls;
    const refused = await preparation().prepare(request(), orchestrator).then(() => null, (error: unknown) => error);
    expect(refused).toBeInstanceOf(DocumentPolicyMissing);
    expect(refused).toMatchObject({ message: "controlled_drafting_document_policy_missing", documentVersionIds: ["version-2"] });
    expect(authorization.calls).toBe(asked);
    expect(outbox.runs.size).toBe(0);
  });

  it("keeps only the selected spans, in their listed order", async () => {
    const prepared = await preparation().prepare(request((r) => (r.selectedAnchorIds = ["anchor-1"])), orchestrator);
    expect((prepared.task as Json).sourceSpans.map((s: Json) => s.anchorId)).toEqual(["anchor-1"]);
  });

  const downloads: [string, (prepared: CreatedRun, runId: string) => Uint8Array | string, string][] = [
    ["bytes that are JSON but not UTF-8", () => new Uint8Array([...encoder.encode('{"a":"'), 0xc3, 0x28, ...encoder.encode('"}')]), "controlled_drafting_result_invalid"],
    ["a result whose clause was changed after signing", (prepared, runId) => {
      const result = draftingResult(prepared.task as Json, keys.runtime, undefined, runId);
      result.sections[0].clauses[0].text = "Smith alone holds the claim.";
      return JSON.stringify(result);
    }, "controlled_drafting_binding:result"],
    ["receipts signed by an untrusted key", (prepared, runId) => JSON.stringify(draftingResult(prepared.task as Json, keys.runtimeP256, undefined, runId)), "controlled_drafting_receipt_signature_invalid"],
    ["a result without its support statuses", (prepared, runId) => JSON.stringify(draftingResult(prepared.task as Json, keys.runtime, (r) => r.sections[0].clauses.forEach((c: Json) => delete c.supportStatus), runId)), "controlled_drafting_result_schema_invalid"],
    ["receipts of another cloud run", (prepared) => JSON.stringify(draftingResult(prepared.task as Json, keys.runtime, undefined, "cloud-run-other")), "controlled_drafting_run_binding_invalid"],
  ];
  it.each(downloads)("refuses a download of %s and saves nothing", async (_name, bytes, code) => {
    const { prepared, p, record } = await ready(bytes);
    expect(await failure(p.download(record, prepared.task as Json))).toBe(code);
    expect(persisted).toEqual([]);
  });

  it("accepts only the verified download it made, for the task's matter and revision", async () => {
    const { prepared, p, record } = await ready();
    const { capability } = await p.download(record, prepared.task as Json);
    expect(await failure(p.accept({ matterId: "matter:1", matterRevision: 3 }, { ...capability }))).toBe("controlled_drafting_verified_download_required");
    expect(await failure(p.accept({ matterId: "matter:1", matterRevision: 4 }, capability))).toBe("controlled_drafting_cross_matter");
    expect(await failure(p.accept({ matterId: "matter:2", matterRevision: 3 }, capability))).toBe("controlled_drafting_cross_matter");
    expect(persisted).toEqual([]);
  });

  it("resumes a run awaiting approval without a cloud call, and an earlier one by staging it", async () => {
    const prepared = await preparation().prepare(request(), orchestrator);
    const p = pipeline();
    const calls = cloud.requests.length;
    const waiting = { ...prepared, record: { ...prepared.record, state: "awaiting_approval" } as RunRecord };
    expect(await p.resume(waiting, OPTIONS)).toBe(waiting.record);
    expect(cloud.requests.length).toBe(calls);
    expect((await p.resume(prepared, OPTIONS)).state).toBe("submitted");
  });

  it("recovers the matter's run only when it belongs to the matter", async () => {
    const prepared = await preparation().prepare(request(), orchestrator);
    const found = { record: prepared.record, context: prepared.context, task: structuredClone(prepared.task) };
    const stub = (run: Json | null) => new ControlledDraftingPipeline({ ...orchestrator, recoverControlled: async () => run } as never, schema, verifier, artefacts);
    expect((await stub(found).recover("matter:1"))!.record).toEqual(prepared.record);
    expect(await stub(null).recover("matter:1")).toBeNull();
    expect(await failure(stub({ ...found, record: { ...found.record, matterId: "matter:2" } }).recover("matter:1"))).toBe("controlled_drafting_recovery_binding_invalid");
  });
});

describe("working-copy edits", () => {
  const astral = "<p>\u{1F600} Smith &amp; Jones</p>";
  const context = (change: Partial<EditContext> = {}, html = BASE_HTML): EditContext => ({
    activeMatterId: "matter:1", baseMatterId: "matter:1", baseArtefactId: "draft-1", activeArtefactId: "draft-1", baseVersionId: "draft-1-v2",
    activeVersionId: "draft-1-v2", baseContentHash: bytesDigest(encoder.encode(html)).slice(7), baseEditableTextDigest: editableTextDigest(html),
    baseContent: html, workingHtml: html, offsetUnit: "unicode_code_point", ...change,
  });
  const redline = (start: number, end: number, html = BASE_HTML, change: Partial<Redline> = {}): Redline => ({
    operation: "replace", baseDocumentVersionId: "draft-1-v2", baseEditableTextDigest: editableTextDigest(html), offsetUnit: "unicode_code_point",
    startOffset: start, endOffset: end, proposedText: "X", ...change,
  });
  const codeOf = (run: () => string) => {
    try {
      return run();
    } catch (error) {
      return (error as Error).message;
    }
  };

  it.each([
    ["the whole text replaced at end = length", () => applyRedline(context(), redline(0, 26), true), "<p>X</p>"],
    ["end one beyond the text", () => applyRedline(context(), redline(0, 27), true), "controlled_drafting_redline_bounds"],
    ["a start after the end", () => applyRedline(context(), redline(3, 2), true), "controlled_drafting_redline_bounds"],
    ["an astral character before the offset", () => applyRedline(context({}, astral), redline(2, 7, astral), true), "<p>\u{1F600} X &amp; Jones</p>"],
    ["a delete", () => applyRedline(context(), redline(0, 5, BASE_HTML, { operation: "delete" }), true), "<p>Smith &amp; Jones&#39;s claim</p>"],
    ["a redline of another base version", () => applyRedline(context(), redline(0, 1, BASE_HTML, { baseDocumentVersionId: "draft-1-v1" }), true), "controlled_drafting_base_version_stale"],
    ["a redline of another editable text", () => applyRedline(context(), redline(0, 1, astral), true), "controlled_drafting_editable_text_binding_invalid"],
    ["an unconfirmed edit", () => applyRedline(context(), redline(0, 1), false), "controlled_drafting_edit_not_confirmed"],
    ["another active matter", () => applyRedline(context({ activeMatterId: "matter:2" }), redline(0, 1), true), "controlled_drafting_matter_switched"],
    ["another loaded version", () => insertClause(context({ activeVersionId: "draft-1-v1" }), "More.", true), "controlled_drafting_base_version_stale"],
    ["a working copy with one extra space", () => insertClause(context({ workingHtml: `${BASE_HTML} ` }), "More.", true), "controlled_drafting_working_copy_modified"],
    ["a clause after the text", () => insertClause(context(), "A & B\nC", true), "<p>ClaimSmith &amp; Jones&#39;s claim</p><p>A &amp; B<br>C</p>"],
  ])("%s", (_name, run, expected) => {
    expect(codeOf(run)).toBe(expected);
  });
});
