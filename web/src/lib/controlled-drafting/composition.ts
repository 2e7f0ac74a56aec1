// Whether this window can run controlled drafting, and the services it runs with: the desktop host, a workspace,
// the cloud runtime's address, the user's access token and trusted receipt keys must all be present; the first
// that is missing is the reason drafting is off.
import { configuredCloudRuntimeBase } from "../desktop-bridge/cloud-addresses";
import { invokeCommand } from "../desktop-bridge/command-map";
import { consumeControlledExport } from "../desktop-bridge/commands";
import { isDesktop } from "../desktop-bridge/invoker";
import { createArtefactRepository, createArtefactService, type ArtefactService } from "../matter/artefact-repository";
import type { MatterRecordsPort } from "../matter/services";
import type { CloudCredentials } from "../runtime/cloud-client";
import type { HostInvoker } from "../runtime/outbox-client";
import { ReceiptVerifier, type ReceiptKey } from "../runtime/receipts";
import type { ApprovalPolicy } from "./approval";
import type { ControlledExportConsume } from "./export";
import { acceptDraftingConfiguration, createControlledDraftingServices, type ControlledDraftingServices } from "./services";

export interface ControlledDraftingComposition {
  services: ControlledDraftingServices | null;
  disabledReason: string | null;
}

export interface CompositionInput {
  desktop: boolean;
  workspacePath: string | null | undefined;
  cloudUrl: string | null | undefined;
  hasCredential: boolean;
  credential: CloudCredentials;
  /** The trusted drafting receipt keys as the installation gives them: a JSON list of keys. */
  receiptKeys: string | null | undefined;
  configuration: string | null | undefined;
  /** The signed-in user's application metadata. */
  appMetadata: Record<string, unknown> | null | undefined;
  orgPolicyDigest?: string;
  invoke: HostInvoker;
  artefacts: ArtefactService | null;
  consume: ControlledExportConsume;
  /** The text of the workspace's signed document egress policy bundle, as the host keeps it. */
  policyBundle?: string | null;
}

const off = (disabledReason: string): ControlledDraftingComposition => ({ services: null, disabledReason });

/** The approval policy of the signed-in user under the installation's policy digest. */
export function approvalPolicyOf(appMetadata: Record<string, unknown> | null | undefined, policyDigest: string): ApprovalPolicy {
  const role = appMetadata?.controlled_drafting_role;
  const entitlements = appMetadata?.entitlements;
  return {
    policyDigest,
    reviewerRole: typeof role === "string" ? role : "",
    selfApprovalAllowed: false,
    entitlements: Array.isArray(entitlements) ? entitlements.filter((e): e is string => typeof e === "string") : [],
  };
}

export function composeControlledDrafting(input: CompositionInput): ControlledDraftingComposition {
  if (!input.desktop) return off("desktop_runtime_unavailable");
  if (!input.workspacePath || !input.artefacts) return off("workspace_unavailable");
  if (!input.cloudUrl) return off("cloud_runtime_unconfigured");
  if (!input.hasCredential) return off("authenticated_credential_unavailable");
  if (!input.receiptKeys) return off("receipt_trust_unconfigured");
  let verifier: ReceiptVerifier;
  try {
    const keys = JSON.parse(input.receiptKeys) as ReceiptKey[];
    if (!Array.isArray(keys) || keys.length === 0) return off("receipt_trust_unconfigured");
    verifier = new ReceiptVerifier(keys);
  } catch {
    return off("invalid_receipt_trust_configuration");
  }
  try {
    const config = acceptDraftingConfiguration(input.configuration);
    const services = createControlledDraftingServices({
      workspacePath: input.workspacePath,
      cloudUrl: input.cloudUrl,
      credential: input.credential,
      receiptVerifier: verifier,
      approvalPolicy: approvalPolicyOf(input.appMetadata, config?.orgPolicyDigest ?? ""),
      invoke: input.invoke,
      artefacts: input.artefacts,
      consume: input.consume,
      config,
      policyBundle: input.policyBundle,
    });
    return { services, disabledReason: config ? null : "drafting_policy_unconfigured" };
  } catch {
    return off("invalid_production_configuration");
  }
}

/** The composition of this window: the bridge, the build's settings and the workspace's artefact service. */
export function composeForWindow(input: {
  workspacePath: string | null | undefined;
  records: MatterRecordsPort | null;
  hasCredential: boolean;
  credential: CloudCredentials;
  appMetadata: Record<string, unknown> | null | undefined;
  policyBundle?: string | null;
}): ControlledDraftingComposition {
  return composeControlledDrafting({
    desktop: isDesktop(),
    workspacePath: input.workspacePath,
    cloudUrl: configuredCloudRuntimeBase,
    hasCredential: input.hasCredential,
    credential: input.credential,
    receiptKeys: import.meta.env.CONTROLLED_DRAFTING_RECEIPT_KEYS,
    configuration: import.meta.env.CONTROLLED_DRAFTING_CONFIG,
    appMetadata: input.appMetadata,
    invoke: invokeCommand,
    artefacts: input.records ? createArtefactService(createArtefactRepository(input.records)) : null,
    consume: consumeControlledExport,
    policyBundle: input.policyBundle,
  });
}
