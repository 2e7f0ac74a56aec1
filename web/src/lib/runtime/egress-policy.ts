// The egress policy of one document version, from a signed, short-lived policy bundle: the one source of a
// document's policy metadata for anything that leaves the workstation. A missing, stale, foreign or unverified
// bundle gives no policy, and a document without one is not disclosed.
import { invokeCommand } from "../desktop-bridge/command-map";
import { digestWithout } from "./canonical";
import type { ContextPolicyMetadata } from "./messages";

export const POLICY_WINDOW_MAX_MS = 86_400_000;

/** Checks a bundle's signature through the host's trust bundle: true only when the host accepts it. */
export class EgressPolicySignatureVerifier {
  constructor(private readonly check: (bundle: unknown) => Promise<unknown> = (bundle) =>
    invokeCommand("verify_document_egress_policy_signature", { value: bundle })) {}

  async verify(bundle: unknown): Promise<boolean> {
    try {
      await this.check(bundle);
      return true;
    } catch {
      return false;
    }
  }
}

/** The bundle from its configuration text; anything that is not a JSON object counts as no bundle. */
export function parsePolicyBundle(text: string | null | undefined): Record<string, unknown> | null {
  if (typeof text !== "string") return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const withPrefix = (hash: unknown): unknown => (typeof hash === "string" && !hash.startsWith("sha256:") ? `sha256:${hash}` : hash);

export class DocumentEgressPolicy {
  private signatureChecked: Promise<boolean> | undefined;

  constructor(
    private readonly bundle: Record<string, unknown> | null,
    private readonly tenantId: string,
    private readonly organizationPolicyDigest: string,
    private readonly verifier: EgressPolicySignatureVerifier,
    private readonly clock: () => number = Date.now,
  ) {}

  /** A copy of the approved policy of the document version, or null. Never fails. */
  async policy(documentId: string, version: { id: string; sourceHash: string }): Promise<ContextPolicyMetadata | null> {
    try {
      const bundle = this.bundle;
      if (bundle === null || !this.current(bundle)) return null;
      if (!(await this.signed(bundle))) return null;
      if (!Array.isArray(bundle.approvals)) return null;
      const matching = bundle.approvals.filter(
        (approval: Record<string, unknown> | null) =>
          typeof approval === "object" &&
          approval !== null &&
          approval.documentId === documentId &&
          approval.documentVersionId === version.id &&
          withPrefix(approval.sourceHash) === withPrefix(version.sourceHash),
      );
      if (matching.length !== 1) return null;
      const policy = (matching[0] as { policy?: Record<string, unknown> }).policy;
      if (typeof policy !== "object" || policy === null) return null;
      if (policy.policyApproved !== true || policy.instructionTrust !== "data_only") return null;
      return structuredClone(policy) as unknown as ContextPolicyMetadata;
    } catch {
      return null;
    }
  }

  private current(bundle: Record<string, unknown>): boolean {
    const issued = typeof bundle.issuedAt === "string" ? Date.parse(bundle.issuedAt) : NaN;
    const expires = typeof bundle.expiresAt === "string" ? Date.parse(bundle.expiresAt) : NaN;
    if (Number.isNaN(issued) || Number.isNaN(expires)) return false;
    const now = this.clock();
    if (issued > now || expires <= now || expires - issued > POLICY_WINDOW_MAX_MS) return false;
    if (bundle.tenantId !== this.tenantId || bundle.organizationPolicyDigest !== this.organizationPolicyDigest) return false;
    return Number.isInteger(bundle.revision) && (bundle.revision as number) >= 1;
  }

  // The bundle does not change, so its digest and signature are checked once.
  private signed(bundle: Record<string, unknown>): Promise<boolean> {
    this.signatureChecked ??= (async () =>
      bundle.signedPayloadDigest === digestWithout(bundle, ["signedPayloadDigest", "signature"]) &&
      (await this.verifier.verify(bundle)))().catch(() => false);
    return this.signatureChecked;
  }
}

/** The policies of a workspace's bundle text for a tenant and policy digest, its signature checked by `check`. */
export function documentPolicies(
  bundleText: string | null | undefined,
  tenantId: string,
  organizationPolicyDigest: string,
  check: (bundle: unknown) => Promise<unknown>,
): DocumentEgressPolicy {
  return new DocumentEgressPolicy(parsePolicyBundle(bundleText), tenantId, organizationPolicyDigest, new EgressPolicySignatureVerifier(check));
}
