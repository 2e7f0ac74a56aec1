// Prepares a matter-intelligence run from exact spans: the host's spans of the selected versions and pages,
// each document's verified egress policy, a context of exactly those spans, and a task that the cloud's matter
// authorization binds. Every refusal comes before the run is recorded; the authorization is the only request
// that leaves the workstation here, and only once every policy is verified and the context matches the spans.
import type { DocumentOmission, ExactSpan, MatterSpanSelection } from "../../desktop-bridge/command-map";
import type { AssembledContext, ContextAssemblyRequest, ContextPolicyMetadata, RuntimeTask } from "../messages";
import type { CreatedRun, RunOrchestrator } from "../orchestrator";
import type { ReceiptVerifier } from "../receipts";
import { authorizedTaskSelectionDigest, checkMatterIntelligenceTask, spanInputReference } from "./checks";
import type { MatterIntelligencePolicy } from "./config";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** What the cloud may hold of one run: input revisions and manifest entries, as it bounds them. */
export const MAX_SELECTION_REVISIONS = 256;
export const MAX_SELECTION_SPANS = 1_024;
/** The largest context an assembly request may ask for; the configuration's limits are held to them. */
export const CONTEXT_LIMIT_BOUNDS = { maxItems: 1_024, maxBytes: 10_000_000, maxTokens: 2_500_000 } as const;

export interface MatterIntelligencePreparationRequest {
  matterId: string;
  /** The matter's revision. */
  authorizationRevision: number;
  tenantId: string;
  principalId: string;
  organizationId: string;
  documentVersionIds: string[];
  pages?: number[];
  selectedAnchorIds?: string[] | null;
  context: Pick<ContextAssemblyRequest, "protocolVersion" | "runId" | "desktopRequestId" | "limits">;
  policy: MatterIntelligencePolicy;
  contextPolicy: ContextPolicyMetadata;
  resourceBudget: Record<string, unknown>;
  priorResultReferences?: Json[];
  corpusManifestId?: string;
}

export type PreparedMatterIntelligenceRun = CreatedRun;

export interface MatterIntelligencePreparationOptions {
  /** The host's `list_matter_intelligence_spans` for the workspace. */
  listSpans(input: { matterId: string; documentVersionIds: string[]; pages?: number[] }): Promise<MatterSpanSelection>;
  /** The cloud's `issueMatterAuthorization`. */
  authorize(request: unknown): Promise<Json>;
  verifier: Pick<ReceiptVerifier, "verify">;
  /** The verified egress policy of a document version, or null (`DocumentEgressPolicy`). */
  policies: { policy(documentId: string, version: { id: string; sourceHash: string }): Promise<ContextPolicyMetadata | null> };
  now?: () => Date;
}

const fail = (code: string): never => {
  throw new Error(code);
};

interface SpanGroup {
  documentId: string;
  documentVersionId: string;
  spans: ExactSpan[];
}

function groupByVersion(spans: readonly ExactSpan[]): SpanGroup[] {
  const groups = new Map<string, SpanGroup>();
  for (const span of spans) {
    let group = groups.get(span.documentVersionId);
    if (group === undefined) {
      group = { documentId: span.documentId, documentVersionId: span.documentVersionId, spans: [] };
      groups.set(span.documentVersionId, group);
    }
    group.spans.push(span);
  }
  return [...groups.values()];
}

/** The manifest's input revisions: the matter, then each distinct document, version and extraction generation. */
function selectionRevisions(spans: readonly ExactSpan[]): number {
  const entries = new Set<string>();
  for (const s of spans) {
    entries.add(`document\u0000${s.documentId}`);
    entries.add(`version\u0000${s.documentVersionId}`);
    entries.add(`generation\u0000${s.extractionGenerationId}`);
  }
  return 1 + entries.size;
}

function checkExactSelection(spans: readonly ExactSpan[], selected: readonly string[] | null | undefined): void {
  if (selected === undefined || selected === null) return;
  const wanted = new Set(selected);
  if (selected.length === 0 || wanted.size !== selected.length) fail("matter_intelligence_exact_span_selection_mismatch");
  if (spans.length !== selected.length || spans.some((s) => !wanted.has(s.anchorId))) fail("matter_intelligence_exact_span_selection_mismatch");
}

/** One manifest item per span, named by its anchor and carrying its extraction hash, and its payload item. */
function checkExactContext(spans: readonly ExactSpan[], context: AssembledContext): void {
  const counted = (ids: readonly string[]) => {
    const counts = new Map<string, number>();
    for (const id of ids) counts.set(id, (counts.get(id) ?? 0) + 1);
    return counts;
  };
  const manifestCounts = counted(context.manifest.items.map((item) => item.itemId));
  const payloadCounts = counted(context.payload.items.map((item) => item.itemId));
  const digests = new Map(context.manifest.items.map((item) => [item.itemId, item.digest]));
  for (const span of spans) {
    if (manifestCounts.get(span.anchorId) !== 1 || payloadCounts.get(span.anchorId) !== 1 || digests.get(span.anchorId) !== span.extractionHash) {
      fail("matter_intelligence_exact_context_mismatch");
    }
  }
}

export class MatterIntelligencePreparation {
  private readonly now: () => Date;

  constructor(private readonly options: MatterIntelligencePreparationOptions) {
    this.now = options.now ?? (() => new Date());
  }

  async prepare(request: MatterIntelligencePreparationRequest, orchestrator: Pick<RunOrchestrator, "create">): Promise<PreparedMatterIntelligenceRun> {
    const { matterId } = request;
    const listed = await this.options.listSpans({
      matterId,
      documentVersionIds: request.documentVersionIds,
      ...(request.pages !== undefined ? { pages: request.pages } : {}),
    });
    const spans = listed.spans;
    const omissions: DocumentOmission[] = listed.omissions;
    const groups = groupByVersion(spans);

    // A document leaves only under its own signed approval, never under the configuration's policy.
    const policies: ContextPolicyMetadata[] = [];
    for (const group of groups) {
      const first = group.spans[0];
      const policy = await this.options.policies.policy(group.documentId, { id: group.documentVersionId, sourceHash: first.documentContentHash });
      if (policy === null) fail("matter_intelligence_document_policy_missing");
      policies.push(policy!);
    }

    checkExactSelection(spans, request.selectedAnchorIds);
    if (spans.length < (request.policy.minimumUsableDocumentSpans ?? 1)) fail("matter_intelligence_minimum_input_unmet");
    if (spans.length > MAX_SELECTION_SPANS || selectionRevisions(spans) > MAX_SELECTION_REVISIONS) fail("matter_intelligence_selection_too_large");

    const documents = groups.map((group, i) => {
      const first = group.spans[0];
      return {
        documentVersionId: group.documentVersionId,
        sourceHash: first.documentContentHash,
        startPage: Math.min(...group.spans.map((s) => s.pageStart)),
        endPage: Math.max(...group.spans.map((s) => s.pageEnd)),
        policy: policies[i],
        spanOrdinals: group.spans.map((s) => s.spanOrdinal),
        anchorIds: group.spans.map((s) => s.anchorId),
        extractionGenerationId: first.extractionGenerationId,
        extractionCompletionDigest: first.extractionCompletionDigest,
      };
    });
    const { limits } = request.context;
    const bounded = {
      maxItems: Math.min(limits.maxItems, CONTEXT_LIMIT_BOUNDS.maxItems),
      maxBytes: Math.min(limits.maxBytes, CONTEXT_LIMIT_BOUNDS.maxBytes),
      maxTokens: Math.min(limits.maxTokens, CONTEXT_LIMIT_BOUNDS.maxTokens),
      minItems: limits.minItems,
    };
    const contextRequest = { ...request.context, limits: bounded, matterId, documents, entities: [] } as ContextAssemblyRequest;
    const priors = request.priorResultReferences ?? [];

    return orchestrator.create(contextRequest, async (context) => {
      checkExactContext(spans, context);
      const task: Json = {
        protocolVersion: 1,
        taskType: "matter.intelligence.analyze",
        taskVersion: "1",
        tenantId: request.tenantId,
        principalId: request.principalId,
        organizationId: request.organizationId,
        authorizationRevision: request.authorizationRevision,
        matterReference: matterId,
        inputRevisions: context.manifest.inputRevisions,
        requestedSourceScope: ["matter_document"],
        inputReferences: [...spans.map(spanInputReference), ...priors],
        resourceBudget: request.resourceBudget,
        ...(request.corpusManifestId ? { corpusManifestId: request.corpusManifestId } : {}),
        proposalOnly: true,
        noMutation: true,
        selectedDocumentSpans: spans,
        documentOmissions: omissions,
        priorResultReferences: priors,
        analysisPolicy: request.policy,
      };
      const receipt = await this.options.authorize(task);
      task.authorizationReceipt = receipt;
      const signed = await this.options.verifier.verify(receipt);
      if (!signed || receipt?.authorizedTaskSelectionDigest !== authorizedTaskSelectionDigest(task)) fail("matter_authorization_signature_invalid");
      checkMatterIntelligenceTask(task, this.now());
      return task as RuntimeTask;
    });
  }
}
