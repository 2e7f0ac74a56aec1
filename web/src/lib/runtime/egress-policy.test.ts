// The policy of a document version from a signed bundle: the window, the binding to this tenant and
// organisation, the digest, the host's signature check and the one matching approval.
import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost } from "../../test-support/fake-host";
import { contextPolicy, digestOf } from "../../test-support/runtime-protocol";
import { digestWithout } from "./canonical";
import { DocumentEgressPolicy, EgressPolicySignatureVerifier, parsePolicyBundle } from "./egress-policy";

const NOW = Date.parse("2025-03-01T12:00:00Z");
const HOUR = 3_600_000;
const TENANT = "tenant-1";
const ORG = digestOf(77);
const VERSION = { id: "document-version:1", sourceHash: digestOf(11) };

function bundle(changes: Record<string, unknown> = {}): Record<string, unknown> {
  const unsigned: Record<string, unknown> = {
    version: 1,
    tenantId: TENANT,
    organizationPolicyDigest: ORG,
    revision: 1,
    approvals: [
      { documentId: "document:1", documentVersionId: VERSION.id, sourceHash: digestOf(11), policy: contextPolicy() },
      { documentId: "document:2", documentVersionId: "document-version:2", sourceHash: digestOf(12).slice(7), policy: contextPolicy() },
    ],
    issuedAt: new Date(NOW - HOUR).toISOString(),
    expiresAt: new Date(NOW + HOUR).toISOString(),
    issuer: "development-egress-policy",
    issuerCapabilityDigest: digestOf(3),
    signingKeyId: "development-egress-policy-1",
    signatureAlgorithm: "ecdsa-p256-sha256",
    ...changes,
  };
  return { ...unsigned, signedPayloadDigest: digestWithout(unsigned, []), signature: "c2lnbmF0dXJl" };
}

const policyOf = (value: Record<string, unknown> | null, version = VERSION, documentId = "document:1") =>
  new DocumentEgressPolicy(value, TENANT, ORG, new EgressPolicySignatureVerifier(), () => NOW).policy(documentId, version);

afterEach(() => removeFakeHost());

describe("DocumentEgressPolicy.policy", () => {
  it("answers a copy of the one approved policy once the host has checked the signature", async () => {
    const calls = installFakeHost(() => null);
    const signed = bundle();
    const policy = await policyOf(signed);
    expect(policy).toEqual(contextPolicy());
    expect(calls).toEqual([{ cmd: "verify_document_egress_policy_signature", args: { value: signed } }]);
    (policy as unknown as Record<string, unknown>).sensitivity = "public";
    expect(((signed.approvals as { policy: unknown }[])[0]).policy).toEqual(contextPolicy());
    expect(await policyOf(bundle(), { id: "document-version:2", sourceHash: digestOf(12) }, "document:2")).toEqual(contextPolicy());
  });

  it("answers nothing for a bundle that is missing, outside its window, foreign, unsigned or refused", async () => {
    installFakeHost(() => null);
    const stale = bundle();
    stale.revision = 2;
    const first = (bundle().approvals as Record<string, unknown>[])[0];
    const cases: [string, Record<string, unknown> | null][] = [
      ["no bundle", null],
      ["issued in the future", bundle({ issuedAt: new Date(NOW + 1).toISOString() })],
      ["expired", bundle({ expiresAt: new Date(NOW).toISOString() })],
      ["a window of 24 hours and 1 ms", bundle({ issuedAt: new Date(NOW - 24 * HOUR).toISOString(), expiresAt: new Date(NOW + 1).toISOString() })],
      ["an unreadable time", bundle({ issuedAt: "yesterday" })],
      ["another tenant", bundle({ tenantId: "tenant-2" })],
      ["another organisation policy", bundle({ organizationPolicyDigest: digestOf(78) })],
      ["revision 0", bundle({ revision: 0 })],
      ["a fractional revision", bundle({ revision: 1.5 })],
      ["content changed under the digest", stale],
      ["two approvals of the version", bundle({ approvals: [first, { ...first }] })],
      ["an unapproved policy", bundle({ approvals: [{ documentId: "document:1", documentVersionId: VERSION.id, sourceHash: digestOf(11), policy: { ...contextPolicy(), policyApproved: false } }] })],
      ["an instruction-bearing policy", bundle({ approvals: [{ documentId: "document:1", documentVersionId: VERSION.id, sourceHash: digestOf(11), policy: { ...contextPolicy(), instructionTrust: "instructions" } }] })],
      ["another source hash", bundle({ approvals: [{ documentId: "document:1", documentVersionId: VERSION.id, sourceHash: digestOf(12), policy: contextPolicy() }] })],
      ["approvals that are no list", bundle({ approvals: {} })],
    ];
    for (const [what, value] of cases) expect(await policyOf(value), what).toBeNull();
    expect(await policyOf(bundle({ issuedAt: new Date(NOW - 23 * HOUR).toISOString(), expiresAt: new Date(NOW + HOUR).toISOString() }))).toEqual(contextPolicy());

    removeFakeHost();
    installFakeHost(() => {
      throw "P-256 signature verification failed";
    });
    expect(await policyOf(bundle())).toBeNull();
  });

  it("reads the bundle from configuration text only when it is a JSON object", () => {
    expect(parsePolicyBundle(JSON.stringify(bundle()))).toEqual(bundle());
    for (const text of ["not json", "[]", "null", "7", "", undefined, null]) expect(parsePolicyBundle(text)).toBeNull();
  });
});
