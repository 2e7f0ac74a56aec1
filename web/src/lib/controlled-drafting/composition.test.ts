import { describe, expect, it } from "vitest";
import { draftingKeys, draftingTemplate } from "../../test-support/controlled-drafting";
import { digestOf } from "../../test-support/runtime-protocol";
import { digestWithout } from "../runtime/canonical";
import { composeControlledDrafting, type CompositionInput } from "./composition";

const key = draftingKeys().runtime;
const keyList = JSON.stringify([{ issuer: key.issuer, signingKeyId: key.signingKeyId, issuerCapabilityDigest: key.issuerCapabilityDigest, signatureAlgorithm: key.signatureAlgorithm, publicJwk: key.publicJwk }]);
const configuration = JSON.stringify({ tenantId: "t", organizationId: "o", orgPolicyDigest: digestOf(5), providerClass: "first_party", template: draftingTemplate(), policy: {}, resourceBudget: {}, contextPolicy: {}, priorResults: [] });
const input = (change: Partial<CompositionInput> = {}): CompositionInput => ({
  desktop: true, workspacePath: "/cases", cloudUrl: "http://127.0.0.1:1", hasCredential: true, credential: { credential: async () => "token" },
  receiptKeys: keyList, configuration, appMetadata: { controlled_drafting_role: "partner", entitlements: ["controlled_drafting.approve"] },
  invoke: (() => Promise.reject(new Error("no host"))) as never, artefacts: {} as never, consume: async () => ({ ok: false, error: "no host" }), ...change,
});

describe("controlled drafting composition", () => {
  it.each([
    ["everything present", {}, null],
    ["no desktop host", { desktop: false }, "desktop_runtime_unavailable"],
    ["no workspace", { workspacePath: "" }, "workspace_unavailable"],
    ["no cloud address", { cloudUrl: "" }, "cloud_runtime_unconfigured"],
    ["no access token", { hasCredential: false }, "authenticated_credential_unavailable"],
    ["no receipt keys", { receiptKeys: undefined }, "receipt_trust_unconfigured"],
    ["an empty key list", { receiptKeys: "[]" }, "receipt_trust_unconfigured"],
    ["keys that do not parse", { receiptKeys: "[{" }, "invalid_receipt_trust_configuration"],
    ["no drafting configuration", { configuration: undefined }, "drafting_policy_unconfigured"],
  ])("%s", (_name, change, reason) => {
    const composed = composeControlledDrafting(input(change));
    expect(composed.disabledReason).toBe(reason);
    expect(composed.services === null).toBe(reason !== null && reason !== "drafting_policy_unconfigured");
  });

  it("takes the reviewer's role and entitlements from the user's application metadata", () => {
    expect(composeControlledDrafting(input()).services!.approvalPolicy).toEqual({ policyDigest: digestOf(5), reviewerRole: "partner", selfApprovalAllowed: false, entitlements: ["controlled_drafting.approve"] });
  });

  it("runs with the test build's own settings: the fixture keys and a configuration whose policy its digest seals", () => {
    const composed = composeControlledDrafting(input({ receiptKeys: import.meta.env.CONTROLLED_DRAFTING_RECEIPT_KEYS, configuration: import.meta.env.CONTROLLED_DRAFTING_CONFIG }));
    expect(composed.disabledReason).toBeNull();
    const { policy, template } = composed.services!.config!;
    expect(policy.policyDigest).toBe(digestWithout(policy, ["policyDigest"]));
    expect(template.lifecycle).toBe("active");
    expect(JSON.parse(import.meta.env.CONTROLLED_DRAFTING_RECEIPT_KEYS!).map((k: { issuer: string }) => k.issuer)).toEqual(["development-runtime", "development-approval"]);
  });
});
