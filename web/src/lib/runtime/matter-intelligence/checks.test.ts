// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  boundMatterDelivery,
  boundMatterTask,
  MATTER_CHECK_TIME,
  matterSpan,
  priorResult,
  sealMatterTask,
  testSigningKey,
} from "../../../test-support/matter-intelligence";
import { canonicalDigest, digestWithout } from "../canonical";
import { ReceiptVerifier } from "../receipts";
import {
  authorizedDocumentVersions,
  checkDeliveryBinding,
  checkMatterIntelligenceTask,
  parseAndValidate,
  spanInputReference,
} from "./checks";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const codeOf = (run: () => void): string | undefined => {
  try {
    run();
    return undefined;
  } catch (error) {
    return (error as Error).message;
  }
};
const task = (change?: (t: Json) => void) => boundMatterTask(change);
/** A bound task, then one change made after sealing (so the bindings no longer hold). */
const broken = (change: (t: Json) => void, reseal = true) => {
  const t = boundMatterTask();
  change(t);
  return reseal ? sealMatterTask(t) : t;
};
const superseded = (t: Json) => (t.selectedDocumentSpans[0].versionLifecycle = "superseded");
const omission = (versionId: string, lifecycle = "active") => ({
  matterReference: "matter:1", documentId: "document-2", documentVersionId: versionId,
  documentContentHash: `sha256:${"0".repeat(64)}`, versionLifecycle: lifecycle, reason: "needs_ocr",
});
const withPrior = (t: Json) => {
  t.analysisPolicy.allowPriorResults = true;
  t.priorResultReferences.push(priorResult());
};

const taskCases: [string, Json, string | undefined, Date?][] = [
  ["a bound task", task(), undefined],
  ["a task that may mutate", broken((t) => (t.noMutation = false)), "matter_intelligence_mutation_forbidden"],
  ["a receipt digest that does not close over the receipt", broken((t) => (t.authorizationReceipt.issuer = "other"), false), "matter_authorization_digest_invalid"],
  ["a selection changed after the receipt", broken((t) => (t.requestedSourceScope = ["other"]), false), "matter_authorization_digest_invalid"],
  ["a receipt of another principal", broken((t) => (t.authorizationReceipt.principalId = "principal-2")), "matter_authorization_binding_invalid"],
  ["permitted dimensions in another order", sealMatterTask(broken((t) => t.authorizationReceipt.permittedDimensions.reverse(), false), false), "matter_authorization_binding_invalid"],
  ["a receipt issued exactly at the time", task(), undefined, new Date("2025-03-01T09:30:00Z")],
  ["a receipt expiring exactly at the time", task(), "matter_authorization_expired", new Date("2025-03-02T09:30:00Z")],
  ["a receipt issued after the time", task(), "matter_authorization_expired", new Date("2025-03-01T09:29:59Z")],
  ["a dimension twice", task((t) => t.analysisPolicy.dimensions.push("facts")), "matter_intelligence_duplicate_binding"],
  ["a prior result id twice", task((t) => { withPrior(t); t.priorResultReferences.push(priorResult()); }), "matter_intelligence_duplicate_binding"],
  ["a span of a superseded version", task(superseded), "matter_document_selection_invalid"],
  ["a span of a superseded version, allowed", task((t) => { superseded(t); t.analysisPolicy.allowUnchangedSupersededVersions = true; }), undefined],
  ["a span counted in UTF-16 units of a UTF-8 encoding", task((t) => (t.selectedDocumentSpans[0].offsetUnit = "utf16_code_unit")), "matter_document_selection_invalid"],
  ["a span ending where it starts", task((t) => (t.selectedDocumentSpans[0].endOffset = 0)), "matter_document_selection_invalid"],
  ["a span of an archived document", task((t) => (t.selectedDocumentSpans[0].documentLifecycle = "archived")), "matter_document_selection_invalid"],
  ["a span of another matter", task((t) => (t.selectedDocumentSpans[0].matterReference = "matter:2")), "matter_document_selection_invalid"],
  ["two spans of one generation and ordinal", task((t) => t.selectedDocumentSpans.push({ ...matterSpan(0), anchorId: "anchor-9" })), "matter_document_selection_invalid"],
  ["pages 7 to 3", task((t) => Object.assign(t.selectedDocumentSpans[0], { pageStart: 7, pageEnd: 3 })), "matter_document_selection_invalid"],
  ["an omission of another version", task((t) => t.documentOmissions.push(omission("version-2"))), undefined],
  ["an omission of a version with selected spans", task((t) => t.documentOmissions.push(omission("version-1"))), "matter_document_omission_invalid"],
  ["two omissions of one version", task((t) => t.documentOmissions.push(omission("version-2"), { ...omission("version-2"), reason: "unsupported" })), "matter_document_omission_invalid"],
  ["an omission of a superseded version", task((t) => t.documentOmissions.push(omission("version-2", "superseded"))), "matter_document_omission_invalid"],
  ["a prior result, allowed", task(withPrior), undefined],
  ["a prior result, not allowed", task((t) => { withPrior(t); t.analysisPolicy.allowPriorResults = false; }), "matter_prior_result_invalid"],
  ["a prior result acknowledged for another result", task((t) => { withPrior(t); t.priorResultReferences[0].digest = `sha256:${"e".repeat(64)}`; }), "matter_prior_result_invalid"],
  ["a prior result of another tenant", task((t) => { withPrior(t); t.priorResultReferences[0].tenantId = "tenant-2"; }), "matter_prior_result_invalid"],
  ["a prior result listed before the spans", broken((t) => { withPrior(t); t.inputReferences = [priorResult(), ...t.inputReferences]; }), "matter_input_reference_binding_invalid"],
  ["an input reference of another span digest", broken((t) => (t.inputReferences[0].digest = `sha256:${"e".repeat(64)}`)), "matter_input_reference_binding_invalid"],
  ["no revision of a span's generation", broken((t) => (t.inputRevisions = t.inputRevisions.filter((r: Json) => r.entityType !== "extraction_generation"))), "matter_input_revision_binding_invalid"],
  ["fewer spans than the policy's minimum", task((t) => (t.analysisPolicy.minimumUsableDocumentSpans = 2)), "matter_minimum_input_unmet"],
  ["no revision of the matter", broken((t) => (t.inputRevisions = t.inputRevisions.filter((r: Json) => r.entityType !== "matter"))), "matter_revision_binding_invalid"],
];

describe("checkMatterIntelligenceTask", () => {
  it.each(taskCases)("%s", (_name, value, expected, at = MATTER_CHECK_TIME) => {
    expect(codeOf(() => checkMatterIntelligenceTask(value, at))).toBe(expected);
  });

  it("names a span by its anchor and digest", () => {
    const span = matterSpan(3);
    expect(spanInputReference(span)).toEqual({
      referenceId: "anchor-3", kind: "matter_document_span", digest: canonicalDigest(span), anchorId: "anchor-3",
      documentVersionId: "version-1", spanDigest: canonicalDigest(span),
    });
  });

  it("orders document versions by root collation: lower before upper case, punctuation before digits", () => {
    const ids = ["vB", "v1", "v_a", "vb", "v-a", "va"];
    const t = task((x) => (x.selectedDocumentSpans = ids.map((id, i) => ({ ...matterSpan(i), documentVersionId: id }))));
    expect(authorizedDocumentVersions(t).map((v) => v.documentVersionId)).toEqual(["v_a", "v-a", "v1", "va", "vb", "vB"]);
  });
});

describe("checkDeliveryBinding and parseAndValidate", () => {
  const key = testSigningKey("ed25519");
  const p256 = testSigningKey("ecdsa-p256-sha256", "key-2");
  const verifier = new ReceiptVerifier([key, p256]);
  const bound = task();
  const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

  const bindingCases: [string, Json, string | undefined][] = [
    ["a bound delivery", boundMatterDelivery(bound, key), undefined],
    ["a bundle of another task", boundMatterDelivery(task((t) => (t.requestedSourceScope = ["other"])), key), "matter_intelligence_delivery_binding_invalid"],
    ["a bundle whose anchors are not the task's spans", boundMatterDelivery(bound, key, (d) => (d.bundle.provenance.sourceAnchors[0].pageEnd = 2)), "matter_intelligence_delivery_binding_invalid"],
    ["an artifact whose count is not its items'", boundMatterDelivery(bound, key, (d) => (d.componentArtifacts[0].itemCount = 2)), "matter_intelligence_component_binding_invalid"],
    ["an artifact of another execution manifest", boundMatterDelivery(bound, key, (d) => (d.componentArtifacts[3].executionManifestDigest = `sha256:${"e".repeat(64)}`)), "matter_intelligence_component_binding_invalid"],
    ["a component receipt of another run", boundMatterDelivery(bound, key, (d) => (d.componentArtifacts[2].receipt.runId = "run-2")), "matter_intelligence_component_binding_invalid"],
    ["component receipts listed in another order", edit(boundMatterDelivery(bound, key), (d) => {
      d.bundle.receipt.componentReceiptDigests.reverse();
      d.bundle.receipt.receiptDigest = digestWithout(d.bundle.receipt, ["receiptDigest"]);
    }), "matter_intelligence_bundle_receipt_binding_invalid"],
  ];

  it.each(bindingCases)("checkDeliveryBinding: %s", (_name, delivery, expected) => {
    expect(codeOf(() => checkDeliveryBinding(bound, delivery))).toBe(expected);
  });

  it("answers a delivery signed by Ed25519 and P-256 keys, receipts in component order then the bundle's", async () => {
    const keys = Array.from({ length: 15 }, (_, i) => (i % 2 === 0 ? key : p256));
    const delivery = boundMatterDelivery(bound, keys);
    await expect(parseAndValidate(bytes(delivery), bound, verifier)).resolves.toEqual(delivery);
  });

  const unknown = testSigningKey("ed25519", "key-9");
  const parseCases: [string, Uint8Array, string][] = [
    ["bytes that are not UTF-8", new Uint8Array([0x7b, 0xff, 0x7d]), "matter_intelligence_delivery_invalid"],
    ["text that is not JSON", new TextEncoder().encode("{"), "matter_intelligence_delivery_invalid"],
    ["a delivery of 13 components", bytes(edit(boundMatterDelivery(bound, key), (d) => d.componentArtifacts.pop())), "matter_intelligence_delivery_schema_invalid"],
    ["a delivery of another task", bytes(boundMatterDelivery(task((t) => (t.requestedSourceScope = ["other"])), key)), "matter_intelligence_delivery_binding_invalid"],
    ["one component receipt signed by an unknown key", bytes(boundMatterDelivery(bound, Array.from({ length: 15 }, (_, i) => (i === 5 ? unknown : key)))), "matter_intelligence_receipt_signature_invalid"],
    ["a bundle receipt signed by an unknown key", bytes(boundMatterDelivery(bound, Array.from({ length: 15 }, (_, i) => (i === 14 ? unknown : key)))), "matter_intelligence_receipt_signature_invalid"],
  ];

  it.each(parseCases)("parseAndValidate refuses %s", async (_name, input, expected) => {
    await expect(parseAndValidate(input, bound, verifier)).rejects.toThrow(expected);
  });
});

function edit(value: Json, change: (v: Json) => void): Json {
  const copy = structuredClone(value);
  change(copy);
  return copy;
}
