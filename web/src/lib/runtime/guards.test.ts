// @vitest-environment node
// The redaction applier and the receipt verifier: what leaves under a redacting decision, and which signatures
// the web view's own cryptography accepts.
import { describe, expect, it } from "vitest";
import { fixtureKey, generateSigningKey, signObject, type SigningKey } from "../../../../e2e/lib/fake-cloud.mjs";
import { contextManifest, contextPayload, egressDecision } from "../../test-support/runtime-protocol";
import { canonicalDigest, canonicalJson, digestWithout } from "./canonical";
import type { EgressDecision, UploadEnvelope } from "./messages";
import { RedactionApplier } from "./redaction";
import { ReceiptVerifier, type ReceiptKey } from "./receipts";

/** An envelope of three items whose digests bind, with an omission and two conflicts that involve item-1. */
function envelope(task?: Record<string, unknown>): UploadEnvelope {
  const payload = contextPayload(3);
  const manifest = { ...contextManifest(3), payloadDigest: canonicalDigest(payload) } as Record<string, unknown>;
  manifest.omissions = [{ itemId: "item-1", reason: "token_budget" }, { itemId: "item-9", reason: "duplicate_digest" }];
  manifest.conflicts = [
    { conflictId: "c-1", itemIds: ["item-0", "item-1"], reason: "dates differ" },
    { conflictId: "c-2", itemIds: ["item-0", "item-2"], reason: "names differ" },
  ];
  manifest.manifestDigest = digestWithout(manifest, ["manifestDigest"]);
  const result = { manifest, payload } as unknown as UploadEnvelope;
  if (task) result.task = task as never;
  return result;
}

function redactedEnvelope(source: UploadEnvelope): UploadEnvelope {
  const payload = { items: source.payload.items.filter((item) => item.itemId !== "item-1") };
  const manifest = {
    ...source.manifest,
    items: source.manifest.items.filter((item) => item.itemId !== "item-1"),
    omissions: [{ itemId: "item-9", reason: "duplicate_digest" }],
    conflicts: [source.manifest.conflicts[1]],
    payloadDigest: canonicalDigest(payload),
  } as Record<string, unknown>;
  manifest.manifestDigest = digestWithout(manifest, ["manifestDigest"]);
  const result = { manifest, payload } as unknown as UploadEnvelope;
  if (source.task) result.task = source.task;
  return result;
}

function decision(source: UploadEnvelope, changes: Partial<EgressDecision> = {}): EgressDecision {
  return {
    ...(egressDecision() as unknown as EgressDecision),
    outcome: "allow_with_redaction",
    originalPayloadHash: canonicalDigest(source),
    authorisedPayloadHash: canonicalDigest(redactedEnvelope(source)),
    redactions: [{ referenceId: "span-1", reasonCode: "secret" }],
    ...changes,
  };
}

describe("RedactionApplier.apply", () => {
  const applier = new RedactionApplier();

  it("answers the canonical bytes of the envelope without the redacted item and its traces", () => {
    for (const task of [undefined, { taskType: "legal.research", taskVersion: "1" }]) {
      const source = envelope(task);
      const bytes = applier.apply(source, decision(source));
      const expected = redactedEnvelope(source);
      expect(new TextDecoder().decode(bytes)).toBe(canonicalJson(expected));
      const sent = JSON.parse(new TextDecoder().decode(bytes));
      expect(sent.manifest.inputRevisions).toEqual(source.manifest.inputRevisions);
      expect(sent.manifest.omissions).toEqual([{ itemId: "item-9", reason: "duplicate_digest" }]);
      expect(sent.manifest.conflicts.map((c: { conflictId: string }) => c.conflictId)).toEqual(["c-2"]);
      expect("task" in sent).toBe(task !== undefined);
    }
  });

  it("refuses with the first problem's code", () => {
    const source = envelope();
    const withPayload = (payload: unknown) => ({ ...source, payload } as UploadEnvelope);
    const duplicated = { items: [...source.payload.items, source.payload.items[0]] };
    const duplicatedEnvelope = {
      ...source,
      payload: duplicated,
      manifest: { ...source.manifest, payloadDigest: canonicalDigest(duplicated) },
    } as UploadEnvelope;
    const repeatedReference = {
      ...source,
      manifest: { ...source.manifest, items: [source.manifest.items[0], { ...source.manifest.items[1], referenceId: "span-0" }, source.manifest.items[2]] },
    } as UploadEnvelope;
    const shortManifest = { ...source, manifest: { ...source.manifest, items: source.manifest.items.slice(0, 2) } } as UploadEnvelope;
    const cases: [UploadEnvelope, EgressDecision, string][] = [
      [source, decision(source, { outcome: "allow" }), "redaction_decision_mismatch"],
      [source, decision(source, { redactions: [] }), "redaction_decision_mismatch"],
      [withPayload({ items: "none" }), decision(source), "redaction_payload_mismatch"],
      [withPayload(contextPayload(2)), decision(source), "redaction_payload_mismatch"],
      [source, decision(source, { originalPayloadHash: canonicalDigest(source.payload) }), "redaction_payload_mismatch"],
      [duplicatedEnvelope, decision(duplicatedEnvelope), "duplicate_payload_item"],
      [repeatedReference, decision(repeatedReference), "redaction_manifest_mismatch"],
      [shortManifest, decision(shortManifest), "redaction_manifest_mismatch"],
      [source, decision(source, { redactions: [{ referenceId: "span-1", reasonCode: "privacy" }] }), "unsupported_redaction_reason"],
      [source, decision(source, { redactions: [{ referenceId: "span-7", reasonCode: "policy" }] }), "unknown_redaction_reference"],
      [
        source,
        decision(source, { redactions: [{ referenceId: "span-1", reasonCode: "policy" }, { referenceId: "span-1", reasonCode: "restricted" }] }),
        "duplicate_redaction_reference",
      ],
      [source, decision(source, { authorisedPayloadHash: canonicalDigest(source) }), "redaction_hash_mismatch"],
    ];
    for (const [input, given, message] of cases) expect(() => applier.apply(input, given), message).toThrow(message);
  });
});

const asReceiptKey = (key: SigningKey): ReceiptKey => ({
  issuer: key.issuer,
  signingKeyId: key.signingKeyId,
  issuerCapabilityDigest: key.issuerCapabilityDigest,
  signatureAlgorithm: key.signatureAlgorithm,
  publicJwk: key.publicJwk,
});

/** A receipt whose signed payload digest binds its content, signed by the key. */
function receipt(key: SigningKey, content: Record<string, unknown> = { receiptId: "receipt-1", runId: "run-1" }, options?: { der?: boolean }) {
  const unsigned = {
    ...content,
    issuer: key.issuer,
    issuerCapabilityDigest: key.issuerCapabilityDigest,
    signingKeyId: key.signingKeyId,
    signatureAlgorithm: key.signatureAlgorithm,
  };
  const signed = signObject({ ...unsigned, signedPayloadDigest: canonicalDigest(unsigned) }, key, options) as Record<string, unknown>;
  return { ...signed, receiptDigest: digestWithout(signed, ["receiptDigest"]) } as Record<string, unknown>;
}

const generatedKey = (issuer: string, signingKeyId: string, issuerCapabilityDigest: string): SigningKey =>
  generateSigningKey({ issuer, signingKeyId, issuerCapabilityDigest });

describe("ReceiptVerifier.verify", () => {
  const ed = fixtureKey("runtime");
  const ec = fixtureKey("document-egress-policy");
  const verifier = new ReceiptVerifier([asReceiptKey(ed), asReceiptKey(ec)]);

  it("accepts a receipt signed by exactly one configured key, in either algorithm", async () => {
    expect(await verifier.verify(receipt(ed))).toBe(true);
    expect(await verifier.verify(receipt(ec))).toBe(true);
    const padded = receipt(ed);
    padded.signature = `${padded.signature}==`.slice(0, Math.ceil((padded.signature as string).length / 4) * 4);
    expect(await verifier.verify(padded)).toBe(true);
  });

  it("answers false for every other receipt", async () => {
    const good = receipt(ed);
    const cases: [string, unknown][] = [
      ["changed content under the old digest", { ...good, runId: "run-2" }],
      ["a digest that was recomputed but not signed", (() => {
        const changed: Record<string, unknown> = { ...good, runId: "run-2" };
        changed.signedPayloadDigest = digestWithout(changed, ["signedPayloadDigest", "signature", "receiptDigest"]);
        return changed;
      })()],
      ["a DER signature", receipt(ec, undefined, { der: true })],
      ["a signature that does not decode", { ...good, signature: "@@@@" }],
      ["another issuer", { ...good, issuer: "someone-else" }],
      ["another capability digest", { ...good, issuerCapabilityDigest: `sha256:${"0".repeat(64)}` }],
      ["another key id", { ...good, signingKeyId: "development-runtime-2" }],
      ["the other algorithm", { ...good, signatureAlgorithm: "ecdsa-p256-sha256" }],
      ["no signature", { ...good, signature: undefined }],
      ["not an object", "receipt"],
    ];
    for (const [what, value] of cases) expect(await verifier.verify(value), what).toBe(false);
  });

  it("matches any key of the issuer without a key id, and none when two match", async () => {
    const first = generatedKey("issuer-x", "x-1", `sha256:${"1".repeat(64)}`);
    const second = generatedKey("issuer-x", "x-2", `sha256:${"1".repeat(64)}`);
    const withoutKeyId = (key: SigningKey) => {
      const unsigned = { receiptId: "r", issuer: key.issuer, issuerCapabilityDigest: key.issuerCapabilityDigest };
      const signed = { ...unsigned, signedPayloadDigest: canonicalDigest(unsigned) } as Record<string, unknown>;
      return { ...signed, signature: signObject(signed, key).signature };
    };
    expect(await new ReceiptVerifier([asReceiptKey(first)]).verify(withoutKeyId(first))).toBe(true);
    expect(await new ReceiptVerifier([asReceiptKey(first), asReceiptKey(second)]).verify(withoutKeyId(first))).toBe(false);
    const broken = { ...asReceiptKey(first), publicJwk: { kty: "OKP", crv: "Ed25519", x: "AAAA" } };
    expect(await new ReceiptVerifier([broken]).verify(receipt(first))).toBe(false);
  });

  it("cannot be built without keys", () => {
    expect(() => new ReceiptVerifier([])).toThrow("matter_receipt_trust_unconfigured");
  });
});
