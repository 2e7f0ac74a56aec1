// Carries a prepared matter-intelligence run through the run orchestrator: egress under a disclosure manifest of
// exactly the selected spans, the prior results, the authorization receipt and the task; admission and staging;
// progress; the download, read only once its delivery is bound to the task and signed; the acknowledgement.
import { CloudError } from "../cloud-error";
import type { EgressGateInput } from "../messages";
import type { RunOrchestrator, RunRecord } from "../orchestrator";
import { matterIntelligenceTaskDigest } from "./checks";
import type { PreparedMatterIntelligenceRun } from "./preparation";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** What the caller gives of the gate input; the payload's hash and disclosure manifest are the run's. */
export interface GateInputBase {
  protocolVersion: 1;
  providerClass: string;
  orgPolicyDigest: string;
  payload: Record<string, unknown>;
  userConfirmation?: EgressGateInput["userConfirmation"];
}

export type MatterIntelligenceRuns = Pick<
  RunOrchestrator,
  "prepareEgress" | "admit" | "stageAndSubmit" | "resumeStaging" | "poll" | "reconcile" | "download" | "acknowledge" | "get"
>;

const fail = (code: string): never => {
  throw new Error(code);
};

/** Each selected span's manifest item, the prior results, the authorization receipt, then the task: all restricted. */
export function disclosureManifest(prepared: PreparedMatterIntelligenceRun): EgressGateInput["payload"]["disclosureManifest"] {
  const task = prepared.task as Json;
  const items = new Map(prepared.context.manifest.items.map((item) => [item.itemId, item]));
  const restricted = (referenceId: string, digest: string) => ({ referenceId, digest, sensitivity: "restricted" });
  const spans = (task.selectedDocumentSpans as Json[]).map((span) => {
    const item = items.get(span.anchorId);
    if (item === undefined || item.digest !== span.extractionHash) fail("matter_intelligence_disclosure_context_mismatch");
    return restricted(span.anchorId, item!.digest);
  });
  const receipt = task.authorizationReceipt;
  return [
    ...spans,
    ...(task.priorResultReferences as Json[]).map((prior) => restricted(prior.referenceId, prior.digest)),
    restricted(receipt.receiptId, receipt.receiptDigest),
    restricted(`task:${prepared.record.desktopRequestId}`, matterIntelligenceTaskDigest(task)),
  ];
}

export class MatterIntelligenceRunService {
  constructor(
    private readonly orchestrator: MatterIntelligenceRuns,
    private readonly review: { parseAndValidate(bytes: Uint8Array, task: Json): Promise<Json> },
  ) {}

  /** Egress, admission and, once admitted, staging; a deferred step answers the record it left. */
  async submit(prepared: PreparedMatterIntelligenceRun, base: GateInputBase): Promise<RunRecord> {
    const { record, context, task } = prepared;
    const input = {
      ...base,
      payload: { ...base.payload, payloadHash: record.payloadHash, disclosureManifest: disclosureManifest(prepared) },
    } as EgressGateInput;
    let egress;
    try {
      egress = await this.orchestrator.prepareEgress(record, input, context, task);
    } catch (error) {
      // A cloud failure of the egress step is recorded before it is raised: the record it left is the answer.
      // A check that refused the step is raised with its code.
      if (!(error instanceof CloudError)) throw error;
      return this.orchestrator.get(record.desktopRequestId, record.matterId);
    }
    const admitted = await this.orchestrator.admit(egress.record, task, egress);
    if (admitted.state !== "admitted") return admitted;
    return this.orchestrator.stageAndSubmit(admitted, egress);
  }

  /** Finishes the staging of an admitted run from the task and context the outbox kept of it. */
  resumeStaging(prepared: PreparedMatterIntelligenceRun): Promise<RunRecord> {
    return this.orchestrator.resumeStaging(prepared);
  }

  progress(record: RunRecord): Promise<RunRecord> {
    return this.orchestrator.poll(record);
  }

  reconcile(record: RunRecord): Promise<RunRecord> {
    return this.orchestrator.reconcile(record);
  }

  /** The result's bytes, the record and the delivery checked against the task. */
  async download(record: RunRecord, task: Json): Promise<{ bytes: Uint8Array; record: RunRecord; delivery: Json }> {
    let downloaded: { bytes: Uint8Array; record: RunRecord };
    try {
      downloaded = await this.orchestrator.download(record);
    } catch (error) {
      if ((error as Error)?.message === "result_stale") fail("matter_intelligence_result_stale");
      throw error;
    }
    if (downloaded.record.stale) fail("matter_intelligence_result_stale");
    const delivery = await this.review.parseAndValidate(downloaded.bytes, task);
    return { ...downloaded, delivery };
  }

  acknowledge(record: RunRecord): Promise<RunRecord> {
    return this.orchestrator.acknowledge(record);
  }
}
