// The approval and export clients and the configuration they run under: what each refuses before anything is
// sent, and what it sends.
import { describe, expect, it } from "vitest";
import { approvalReceipt, approvalRequest, CHECK_TIME, draftingKeys, draftingTemplate, priorBinding } from "../../test-support/controlled-drafting";
import { digestOf } from "../../test-support/runtime-protocol";
import { ReceiptVerifier } from "../runtime/receipts";
import { approvalRequestFor, ControlledApprovalClient, readReceiptFile, RECEIPT_FILE_LIMIT, reviewerStanding, type ApprovalPolicy } from "./approval";
import { ControlledExportExecutor } from "./export";
import { acceptDraftingConfiguration } from "./services";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const keys = draftingKeys();
const { approval } = keys;
const trusted = new ReceiptVerifier([{ issuer: approval.issuer, signingKeyId: approval.signingKeyId, issuerCapabilityDigest: approval.issuerCapabilityDigest, signatureAlgorithm: approval.signatureAlgorithm, publicJwk: approval.publicJwk }]);
const failure = async (promise: Promise<unknown>) => {
  try {
    await promise;
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error("expected a failure");
};

/** A client whose authority answers the receipt made from the request (changed by `answer`), recording what reaches the host. */
function client(answer: (receipt: Json) => void = () => {}) {
  const sent: Json[] = [];
  const verified: unknown[] = [];
  const authority = { request: async (request: Json) => approvalReceipt(approval, (r) => { for (const name of Object.keys(r)) if (name in request) r[name] = request[name]; r.role = request.requiredReviewerRole; answer(r); }) };
  const verifier = { verify: (r: unknown) => (verified.push(r), trusted.verify(r)) };
  const artefacts = { approveControlledDraft: async (_m: string, receipt: Json) => (sent.push(receipt), { commandId: "c", revision: 5, event: {}, data: { promoted: true } }) as never };
  return { c: new ControlledApprovalClient(authority, verifier, artefacts, () => CHECK_TIME), sent, verified };
}

describe("controlled approval client", () => {
  it("applies the authority's receipt for the request", async () => {
    const { c, sent } = client();
    const outcome = await c.requestAndApply({ matterId: "matter:1" }, approvalRequest());
    expect(outcome.promotion.revision).toBe(5);
    expect(sent).toEqual([outcome.receipt]);
  });

  it.each([
    ["an expiry moved by a second", (r: Json) => (r.expiresAt = "2098-12-31T23:59:59Z"), "controlled_approval_response_binding_mismatch"],
    ["another role", (r: Json) => (r.role = "senior-reviewer"), "controlled_approval_response_binding_mismatch"],
    ["self approval allowed", (r: Json) => (r.selfApprovalAllowed = true), "controlled_approval_response_binding_mismatch"],
  ])("refuses an answer with %s and sends nothing", async (_name, answer, code) => {
    const { c, sent } = client(answer);
    expect(await failure(c.requestAndApply({ matterId: "matter:1" }, approvalRequest()))).toBe(code);
    expect(sent).toEqual([]);
  });

  it("refuses a request that is not well formed before asking the authority", async () => {
    const { c, sent } = client();
    expect(await failure(c.requestAndApply({ matterId: "matter:1" }, approvalRequest((r) => (r.candidateContentHash = "abc"))))).toBe("controlled_draft_approval_request_invalid");
    expect(sent).toEqual([]);
  });

  it.each([
    ["a receipt for another matter, before its signature", approvalReceipt(approval, (r) => (r.matterReference = "matter:2")), "controlled_approval_matter_mismatch", 0],
    ["a receipt signed by another key", approvalReceipt(keys.runtimeP256), "controlled_approval_signature_untrusted", 1],
    ["an expired receipt", approvalReceipt(approval, (r) => (r.expiresAt = "2026-05-31T00:00:00Z")), "controlled_draft_approval_invalid", 0],
  ])("refuses to import %s", async (_name, receipt, code, verifications) => {
    const { c, sent, verified } = client();
    expect(await failure(c.importAndApply({ matterId: "matter:1" }, receipt))).toBe(code);
    expect(verified).toHaveLength(verifications);
    expect(sent).toEqual([]);
  });

  it.each([
    ["a file over 1 MiB", new Blob([" ".repeat(RECEIPT_FILE_LIMIT + 1)]), "controlled_approval_receipt_too_large"],
    ["a file that is not JSON", new Blob(["receipt"]), "controlled_approval_receipt_invalid"],
    ["a JSON list", new Blob(["[]"]), "controlled_approval_receipt_invalid"],
  ])("refuses %s", async (_name, file, code) => {
    expect(await failure(readReceiptFile(file))).toBe(code);
  });
});

describe("approval request of a candidate", () => {
  const policy: ApprovalPolicy = { policyDigest: digestOf(72), reviewerRole: "partner", selfApprovalAllowed: false, entitlements: ["controlled_drafting.approve"] };
  const metadata = {
    controlled: true, candidate: true, baseVersion: { documentId: "draft-1", documentVersionId: "draft-1-v2", contentHash: digestOf(73) },
    tenantId: "tenant-1", organizationId: "organization-1", resultId: "result-1", resultDigest: digestOf(71), runId: "cloud-run-1", draftAuthorPrincipalId: "principal-1",
  };
  const version = { id: "draft-1-v3", artefactId: "draft-1", contentHash: "ab".repeat(32), metadata };

  it("names the candidate's bare content hash in digest-text form and expires after the policy's time", () => {
    const request = approvalRequestFor({ matterId: "matter:1", version, reviewId: "review-1", role: "partner", decision: "approved", policy }, () => "id-1", () => CHECK_TIME)!;
    expect(request).toMatchObject({ approvalRequestId: "id-1", candidateContentHash: `sha256:${"ab".repeat(32)}`, baseVersionId: "draft-1-v2", reviewId: "review-1" });
    expect(request.expiresAt).toBe(new Date(CHECK_TIME + 15 * 60_000).toISOString());
  });

  it.each([
    ["no open review request", { reviewId: "" }],
    ["a result digest that is no digest text", { version: { ...version, metadata: { ...metadata, resultDigest: "digest" } } }],
  ])("makes none with %s", (_name, change) => {
    expect(approvalRequestFor({ matterId: "matter:1", version, reviewId: "review-1", role: "partner", decision: "approved", policy, ...change })).toBeNull();
  });

  it.each([
    ["the profile's controlled drafting role", { controlledDraftingRole: "partner", role: "associate", entitlements: ["controlled_drafting.approve"] }, { role: "partner", entitled: true }],
    ["no entitlement", { role: "associate", entitlements: [] }, { role: "associate", entitled: false }],
    ["the policy's role and entitlements", null, { role: "partner", entitled: true }],
  ])("a reviewer with %s", (_name, profile, standing) => {
    expect(reviewerStanding(profile, policy)).toEqual(standing);
  });
});

describe("controlled export executor", () => {
  // A version as the host renders it: section elements and clause ids, an apostrophe, a quote and a non-breaking space.
  const stored = `<section data-clause-id="c1"><p>Smith &amp; Jones&#39;s &quot;claim&quot;&nbsp;now</p></section>`;
  const loaded = `<p>Smith &amp; Jones's "claim"\u00a0now</p>`;
  const version = { id: "draft-1-v3", artefactId: "draft-1", content: stored, contentHash: "cd".repeat(32) };
  function executor(consumed: { ok: true; data: { destinationPath: string; outputDigest: string } } | { ok: false; error: string } = { ok: true, data: { destinationPath: "/out/a.html", outputDigest: digestOf(80) } }) {
    const authorized: Json[] = [];
    const artefacts = { authorizeControlledExport: async (_m: string, request: Json) => (authorized.push(request), { commandId: "c", revision: 6, event: {}, data: { authorization: "controlled-export:1" } }) as never };
    const consume = async () => consumed;
    return { e: new ControlledExportExecutor({ artefacts, consume, workspacePath: "/cases" }), authorized };
  }

  it("exports a loaded host-rendered version under its stored hash", async () => {
    const { e, authorized } = executor();
    const answer = await e.execute({ matter: { id: "matter:1" }, version, content: loaded, blockingLocalChecks: 0, destinationPath: "/out/a.html" });
    expect(answer.data.outputDigest).toBe(digestOf(80));
    expect(authorized).toEqual([{ artefactId: "draft-1", artefactVersionId: "draft-1-v3", contentHash: `sha256:${"cd".repeat(32)}`, blockingLocalChecks: 0, format: "controlled-html", outputBytes: [] }]);
  });

  it.each([
    ["no version", { version: null }, "Controlled export version is unavailable"],
    ["a working copy that was edited", { content: `${loaded}<p>More.</p>` }, "Working copy differs from the approved version"],
  ])("refuses %s and sends nothing", async (_name, change, message) => {
    const { e, authorized } = executor();
    expect(await failure(e.execute({ matter: { id: "matter:1" }, version, content: loaded, blockingLocalChecks: 0, destinationPath: "/out/a.html", ...change }))).toBe(message);
    expect(authorized).toEqual([]);
  });

  it("passes on the host's refusal", async () => {
    const { e } = executor({ ok: false, error: "Controlled export refuses to overwrite an existing file" });
    expect(await failure(e.execute({ matter: { id: "matter:1" }, version, content: loaded, blockingLocalChecks: 0, destinationPath: "/out/a.html" }))).toBe("Controlled export refuses to overwrite an existing file");
  });
});

describe("drafting configuration", () => {
  const config = () => ({
    tenantId: "tenant-1", organizationId: "organization-1", orgPolicyDigest: digestOf(5), providerClass: "first_party", template: draftingTemplate(),
    policy: {}, resourceBudget: {}, contextPolicy: {}, priorResults: [priorBinding("prior-research")],
  });
  it.each([
    ["a whole configuration", JSON.stringify(config()), true],
    ["no configuration", undefined, false],
    ["a text that does not parse", "{", false],
    ["a template of revision 0", JSON.stringify({ ...config(), template: { ...draftingTemplate(), revision: 0 } }), false],
    ["no provider class", JSON.stringify({ ...config(), providerClass: "" }), false],
    ["an unacknowledged prior result", JSON.stringify({ ...config(), priorResults: [{ ...priorBinding("p"), acknowledgement: { acknowledged: false } }] }), false],
  ])("%s", (_name, text, accepted) => {
    const accepted_ = acceptDraftingConfiguration(text);
    expect(accepted_ !== null).toBe(accepted);
    if (accepted_) expect(Object.isFrozen(accepted_.template)).toBe(true);
  });
});
