// The matter-intelligence services of one workspace and signed-in user: one run outbox client (outbox, context
// and revision source), one cloud client, one run orchestrator, the delivery review over the workspace's
// artefact commands, the preparation over its document commands and the cloud's matter authorization, the run
// service, the cloud's concept search and the configuration.
import { desktopFetch } from "../../desktop-bridge/desktop-fetch";
import { toNativeError } from "../../desktop-bridge/native-failure";
import { createArtefactRepository, createArtefactService } from "../../matter/artefact-repository";
import { toRepositoryFailure } from "../../matter/repository";
import type { MatterRecordsPort } from "../../matter/services";
import { CloudRuntimeClient, type CloudCredentials } from "../cloud-client";
import { documentPolicies } from "../egress-policy";
import { RunOrchestrator } from "../orchestrator";
import { RunOutboxClient, type HostInvoker } from "../outbox-client";
import type { ReceiptVerifier } from "../receipts";
import { RedactionApplier } from "../redaction";
import { MatterIntelligenceBundleReader } from "./bundle-reader";
import type { MatterIntelligenceConfig } from "./config";
import { MatterIntelligencePreparation } from "./preparation";
import { MatterIntelligenceDeliveryReview, type MatterScope } from "./review";
import { MatterIntelligenceRunService } from "./run-service";

export interface MatterIntelligenceServicesOptions {
  workspacePath: string;
  cloudUrl: string;
  credential: CloudCredentials;
  receiptVerifier: ReceiptVerifier;
  workstationConfig?: MatterIntelligenceConfig | null;
  /** The host command invoker; the bridge's own by default. */
  invoke?: HostInvoker;
  /** The text of the signed document egress policy bundle; without one no document has a policy. */
  policyBundle?: string | null;
  /** How the cloud is reached; the host's HTTP plug-in by default. */
  fetch?: (input: string, init: RequestInit) => Promise<Response>;
}

export interface MatterIntelligenceServices {
  preparation: MatterIntelligencePreparation;
  intelligence: MatterIntelligenceRunService;
  review: MatterIntelligenceDeliveryReview;
  semanticSearch: (runId: string, query: string, limit?: number) => Promise<Record<string, unknown>[]>;
  runs: RunOrchestrator;
  /** The matter's approved bundles, each verified again as it is read. */
  bundles: MatterIntelligenceBundleReader;
  config: MatterIntelligenceConfig | null;
}

const bridgeInvoke: HostInvoker = (name, args) => import("../../desktop-bridge/command-map").then((bridge) => bridge.invokeCommand(name, args));

/** The artefact records of one matter, each command expecting the scope's revision. */
export function scopedMatterRecords(workspacePath: string, invoke: HostInvoker, scope: MatterScope): MatterRecordsPort {
  const query = async (members: { type: string } & Record<string, unknown>) => {
    try {
      return await invoke("execute_repository_query", { workspacePath, envelope: { version: 1, query: members } });
    } catch (rejection) {
      throw toRepositoryFailure(rejection);
    }
  };
  return {
    async command(_matterId, build) {
      try {
        return await invoke("execute_repository_command", { workspacePath, envelope: build(scope.matterRevision) });
      } catch (rejection) {
        throw toRepositoryFailure(rejection);
      }
    },
    async list<T>(type: string, matterId: string) {
      const answer = await query({ type, matterId });
      return { revision: answer.revision, items: (Array.isArray(answer.items) ? answer.items : []) as T[] };
    },
    async query<T>(type: string, matterId: string, members: Record<string, unknown>) {
      return (await query({ ...members, type, matterId })) as unknown as T & { revision: number };
    },
  };
}

export function createMatterIntelligenceServices(options: MatterIntelligenceServicesOptions): MatterIntelligenceServices {
  const { workspacePath, receiptVerifier } = options;
  const invoke = options.invoke ?? bridgeInvoke;
  const config = options.workstationConfig ?? null;
  const outbox = new RunOutboxClient(workspacePath, invoke);
  const cloud = new CloudRuntimeClient(
    { baseUrl: options.cloudUrl, fetch: options.fetch ?? ((input, init) => desktopFetch(input, init)) },
    options.credential,
  );
  const runs = new RunOrchestrator({ outbox, cloud, redaction: new RedactionApplier() });
  const artefactsAt = (scope: MatterScope) => createArtefactService(createArtefactRepository(scopedMatterRecords(workspacePath, invoke, scope)));
  const review = new MatterIntelligenceDeliveryReview(artefactsAt, receiptVerifier);
  const policies = documentPolicies(options.policyBundle, config?.tenantId ?? "", config?.orgPolicyDigest ?? "", (bundle) =>
    invoke("verify_document_egress_policy_signature", { value: bundle }),
  );
  const preparation = new MatterIntelligencePreparation({
    async listSpans(input) {
      try {
        return await invoke("list_matter_intelligence_spans", { input: { workspacePath, ...input } });
      } catch (failure) {
        throw toNativeError(failure);
      }
    },
    authorize: (request) => cloud.issueMatterAuthorization(request),
    verifier: receiptVerifier,
    policies,
  });
  return {
    preparation,
    intelligence: new MatterIntelligenceRunService(runs, review),
    review,
    semanticSearch: (runId, query, limit) => cloud.semanticSearch(runId, query, limit),
    runs,
    bundles: createMatterIntelligenceBundleReader({ workspacePath, receiptVerifier, invoke }),
    config,
  };
}

/** The reader of a workspace's approved bundles, over its artefact queries. */
export function createMatterIntelligenceBundleReader(options: {
  workspacePath: string;
  receiptVerifier: ReceiptVerifier;
  invoke?: HostInvoker;
}): MatterIntelligenceBundleReader {
  const records = scopedMatterRecords(options.workspacePath, options.invoke ?? bridgeInvoke, { matterId: "", matterRevision: 0 });
  return new MatterIntelligenceBundleReader({ artefacts: createArtefactService(createArtefactRepository(records)), verifier: options.receiptVerifier });
}
