// The matter-intelligence branch of the composition: the run configuration of the signed-in user, and the
// services built when the configuration check allows them, or the reason why there are none.
import { atTestServicePort } from "../../../lib/desktop-bridge";
import { ReceiptVerifier, type ReceiptKey } from "../../../lib/runtime/receipts";
import type { ConfigurationResult } from "./composition-config";

/** The settings fixed when the interface is built; a release build without them fails closed. */
export const RUNTIME_SETTINGS = {
  cloudUrl: atTestServicePort("cloud", import.meta.env.CLOUD_RUNTIME_URL) ?? "",
  matterIntelligenceReceiptKeys: import.meta.env.MATTER_INTELLIGENCE_RECEIPT_KEYS ?? "",
  orgPolicyDigest: import.meta.env.RUNTIME_ORG_POLICY_DIGEST ?? "",
  tenantId: import.meta.env.RUNTIME_TENANT_ID ?? "",
  organizationId: import.meta.env.RUNTIME_ORGANIZATION_ID ?? "",
  providerClass: import.meta.env.RUNTIME_PROVIDER_CLASS ?? "",
  corpusManifestId: import.meta.env.COPILOT_CORPUS_MANIFEST_ID ?? "",
};

export interface RemoteServices<T> {
  services: T | null;
  disabledReason: string | null;
}

export interface SignedInUser {
  id?: string | null;
  app_metadata?: Record<string, unknown> | null;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** Who runs matter intelligence and under which organisation: the user's own tenant and organisation, else the build's. */
export function workstationIdentity(user: SignedInUser | null | undefined, settings: typeof RUNTIME_SETTINGS = RUNTIME_SETTINGS) {
  const metadata = user?.app_metadata ?? {};
  return {
    principalId: text(user?.id),
    tenantId: text(metadata.tenant_id) || settings.tenantId,
    organizationId: text(metadata.organization_id) || settings.organizationId,
    orgPolicyDigest: settings.orgPolicyDigest,
    providerClass: settings.providerClass,
    corpusManifestId: settings.corpusManifestId,
  };
}

export interface BranchOptions {
  workspacePath: string;
  cloudUrl: string;
  credential: { credential(): Promise<string> };
  receiptVerifier: ReceiptVerifier;
  workstationConfig: unknown;
}

/** The services when the check allows them; a throw while building them is "invalid_production_configuration". */
export function composeMatterIntelligence<T>(input: {
  configuration: ConfigurationResult;
  workspacePath: string;
  cloudUrl: string;
  accessToken: () => string;
  workstationConfig: unknown;
  create: (options: BranchOptions) => T;
}): RemoteServices<T> {
  const { configuration } = input;
  if (!configuration.enabled) return { services: null, disabledReason: configuration.disabledReason };
  try {
    const services = input.create({
      workspacePath: input.workspacePath,
      cloudUrl: input.cloudUrl,
      credential: { credential: async () => input.accessToken() },
      receiptVerifier: new ReceiptVerifier((configuration.keys ?? []) as ReceiptKey[]),
      workstationConfig: input.workstationConfig,
    });
    return { services, disabledReason: null };
  } catch {
    return { services: null, disabledReason: "invalid_production_configuration" };
  }
}
