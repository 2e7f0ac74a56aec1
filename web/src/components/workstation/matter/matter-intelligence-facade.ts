// The matter-intelligence view's actions turned into calls of the run services: each bound to one matter, with the
// matter's run configuration, and with the checks that keep a run, its records and its concept index to that matter.

export const SELECTION_REQUIRED = "matter_intelligence_selection_required";
export const PRIOR_NOT_REVIEWED = "matter_intelligence_prior_not_reviewed";
export const CROSS_MATTER_FORBIDDEN = "matter_intelligence_cross_matter_forbidden";
export const SEARCH_BINDING_INVALID = "matter_intelligence_search_binding_invalid";
export const SEARCH_UNAVAILABLE = "matter_intelligence_search_unavailable";
export const SEARCH_EXPIRED = "matter_intelligence_search_expired";
export const SEARCH_RESULT_INVALID = "matter_intelligence_search_result_invalid";
export const MATTER_INTELLIGENCE_TASK = "matter.intelligence.analyze";
const SEARCH_LIMIT = 20;

type Json = Record<string, unknown>;

/** A run record as the views and the facade read it. */
export interface IntelligenceRecord extends Json {
  matterId: string;
  desktopRequestId?: string;
  state?: string;
  cloudState?: string | null;
  cloudRunId?: string | null;
  progressEvents?: Json[];
}

export interface PreparedIntelligenceRun extends Json {
  record: IntelligenceRecord;
  task?: Json;
  context?: unknown;
}

/** A verified delivery: the bundle and its component artifacts. */
export interface IntelligenceDelivery extends Json {
  bundle: Json;
  componentArtifacts: Json[];
}

export interface MatterIntelligenceConfig {
  tenantId: string;
  principalId: string;
  organizationId: string;
  orgPolicyDigest: string;
  providerClass: string;
  corpusManifestId?: string | null;
  policy: Json;
  resourceBudget: Json;
  contextPolicy: Json;
  contextLimits: Json;
}

/** The run orchestrator's operations that matter intelligence steers. */
export interface IntelligenceRuns {
  pause(record: IntelligenceRecord): Promise<IntelligenceRecord>;
  resume(record: IntelligenceRecord): Promise<IntelligenceRecord>;
  cancel(record: IntelligenceRecord): Promise<IntelligenceRecord>;
  retry(record: IntelligenceRecord): Promise<IntelligenceRecord>;
  recoverTask(matterId: string, taskType: string): Promise<PreparedIntelligenceRun | null>;
}

export interface MatterIntelligenceServicesLike {
  preparation: { prepare(request: Json, orchestrator: IntelligenceRuns): Promise<PreparedIntelligenceRun> };
  intelligence: {
    submit(prepared: PreparedIntelligenceRun, options: Json): Promise<IntelligenceRecord>;
    resumeStaging(prepared: PreparedIntelligenceRun): Promise<IntelligenceRecord>;
    progress(record: IntelligenceRecord): Promise<IntelligenceRecord>;
    reconcile(record: IntelligenceRecord): Promise<IntelligenceRecord>;
    download(record: IntelligenceRecord, task: unknown): Promise<{ record: IntelligenceRecord; delivery: IntelligenceDelivery } & Json>;
    acknowledge(record: IntelligenceRecord): Promise<IntelligenceRecord>;
  };
  review: {
    savePending(scope: { matterId: string; matterRevision: number }, delivery: IntelligenceDelivery, reviewerId: string | null): Promise<Json>;
    decide(scope: { matterId: string; matterRevision: number }, decision: Json): Promise<Json>;
  };
  semanticSearch(runId: string, query: string, limit?: number): Promise<unknown[]>;
  runs: IntelligenceRuns;
  /** The reader of the matter's approved bundles; without one none are listed. */
  bundles?: { list(scope: { matterId: string; tenantId: string }): Promise<readonly Json[]> };
  config: MatterIntelligenceConfig | null;
}

export interface PriorResult {
  reviewStatus?: string;
  reference?: { matterReference?: string } & Json;
}

export interface PrepareInput {
  matterId: string;
  matterRevision: number;
  documentVersionIds: string[];
  pages: number[];
  selectedAnchorIds?: string[];
  priors?: PriorResult[];
  desktopRequestId?: string;
}

export interface DownloadInput {
  matterId: string;
  matterRevision: number;
  record: IntelligenceRecord;
  prepared: PreparedIntelligenceRun | null;
  reviewerId: string | null;
}

export interface DecideInput {
  matterId: string;
  matterRevision: number;
  reviewId: string;
  artefactVersionId: string;
  decision: string;
  decidedBy: string;
  note?: string;
}

export interface SearchAnswer {
  results: unknown[];
  expiresAt: string;
}

const isObject = (value: unknown): value is Json => !!value && typeof value === "object" && !Array.isArray(value);

/** An empty matter id, or a record of another matter, is refused. */
export function assertMatter(matterId: string, record: { matterId?: unknown } | null | undefined): void {
  if (!matterId || !record || record.matterId !== matterId) throw new Error(CROSS_MATTER_FORBIDDEN);
}

/** The descriptor of the run's transient concept index: the first item's of the "semantic_concepts" component. */
export function conceptDescriptor(delivery: { componentArtifacts?: unknown } | null | undefined): Json | null {
  const artifacts = Array.isArray(delivery?.componentArtifacts) ? delivery.componentArtifacts : [];
  const concepts = artifacts.find((artifact) => isObject(artifact) && artifact.componentType === "semantic_concepts") as Json | undefined;
  const first = Array.isArray(concepts?.items) ? concepts.items[0] : undefined;
  return isObject(first) && isObject(first.descriptor) ? first.descriptor : null;
}

export class MatterIntelligenceFacade {
  constructor(
    private readonly services: MatterIntelligenceServicesLike,
    private readonly config: MatterIntelligenceConfig,
    private readonly newRunId: () => string = () => crypto.randomUUID(),
  ) {}

  async prepare(input: PrepareInput): Promise<PreparedIntelligenceRun> {
    const { matterId } = input;
    if (!matterId || !input.documentVersionIds?.length) throw new Error(SELECTION_REQUIRED);
    const priors = input.priors ?? [];
    for (const prior of priors) {
      if (prior?.reviewStatus !== "approved" || prior.reference?.matterReference !== matterId) throw new Error(PRIOR_NOT_REVIEWED);
    }
    const runId = input.desktopRequestId || this.newRunId();
    const config = this.config;
    const request: Json = {
      matterId,
      authorizationRevision: input.matterRevision,
      tenantId: config.tenantId,
      principalId: config.principalId,
      organizationId: config.organizationId,
      documentVersionIds: [...new Set(input.documentVersionIds)],
      pages: input.pages,
      selectedAnchorIds: input.selectedAnchorIds,
      context: { protocolVersion: 1, runId, desktopRequestId: runId, limits: config.contextLimits },
      policy: config.policy,
      contextPolicy: config.contextPolicy,
      resourceBudget: config.resourceBudget,
      priorResultReferences: priors.map((prior) => prior.reference),
    };
    if (config.corpusManifestId) request.corpusManifestId = config.corpusManifestId;
    return this.services.preparation.prepare(request, this.services.runs);
  }

  async submit(matterId: string, prepared: PreparedIntelligenceRun): Promise<IntelligenceRecord> {
    assertMatter(matterId, prepared?.record);
    const { providerClass, orgPolicyDigest } = this.config;
    return this.services.intelligence.submit(prepared, { protocolVersion: 1, providerClass, orgPolicyDigest, payload: {} });
  }

  /** An admitted run whose staging was cut off: its kept payload staged again, and the run submitted. */
  async resumeStaging(matterId: string, prepared: PreparedIntelligenceRun): Promise<IntelligenceRecord> {
    assertMatter(matterId, prepared?.record);
    return this.services.intelligence.resumeStaging(prepared);
  }

  async progress(matterId: string, record: IntelligenceRecord) {
    assertMatter(matterId, record);
    return this.services.intelligence.progress(record);
  }

  async reconcile(matterId: string, record: IntelligenceRecord) {
    assertMatter(matterId, record);
    return this.services.intelligence.reconcile(record);
  }

  async pause(matterId: string, record: IntelligenceRecord) {
    assertMatter(matterId, record);
    return this.services.runs.pause(record);
  }

  async resume(matterId: string, record: IntelligenceRecord) {
    assertMatter(matterId, record);
    return this.services.runs.resume(record);
  }

  async cancel(matterId: string, record: IntelligenceRecord) {
    assertMatter(matterId, record);
    return this.services.runs.cancel(record);
  }

  async retry(matterId: string, record: IntelligenceRecord) {
    assertMatter(matterId, record);
    return this.services.runs.retry(record);
  }

  async recover(matterId: string): Promise<PreparedIntelligenceRun | null> {
    const run = await this.services.runs.recoverTask(matterId, MATTER_INTELLIGENCE_TASK);
    if (!run) return null;
    assertMatter(matterId, run.record);
    return run;
  }

  /** Downloads and verifies the delivery, files it for review, and only then acknowledges the download. */
  async downloadAndPersist(input: DownloadInput) {
    const { matterId, matterRevision } = input;
    assertMatter(matterId, input.record);
    const downloaded = await this.services.intelligence.download(input.record, input.prepared?.task);
    const saved = await this.services.review.savePending({ matterId, matterRevision }, downloaded.delivery, input.reviewerId);
    const record = await this.services.intelligence.acknowledge(downloaded.record);
    return { ...downloaded, saved, record };
  }

  /** The matter's approved bundles of this tenant, each verified again; a bundle that fails is left out. */
  async listBundles(matterId: string): Promise<readonly Json[]> {
    if (!matterId) throw new Error(CROSS_MATTER_FORBIDDEN);
    return (await this.services.bundles?.list({ matterId, tenantId: this.config.tenantId })) ?? [];
  }

  async decide(input: DecideInput): Promise<Json> {
    const { matterId, matterRevision } = input;
    return this.services.review.decide(
      { matterId, matterRevision },
      { reviewId: input.reviewId, artefactVersionId: input.artefactVersionId, status: input.decision, decidedBy: input.decidedBy, note: input.note },
    );
  }

  async search(matterId: string, runId: string, delivery: IntelligenceDelivery | null, query: string, now: number = Date.now()): Promise<SearchAnswer> {
    const bundle = isObject(delivery?.bundle) ? delivery.bundle : null;
    const receipt = bundle && isObject(bundle.receipt) ? bundle.receipt : null;
    if (!matterId || !runId || bundle?.matterReference !== matterId || receipt?.runId !== runId) throw new Error(SEARCH_BINDING_INVALID);
    const descriptor = conceptDescriptor(delivery);
    if (!descriptor || descriptor.matterReference !== matterId || descriptor.runId !== runId) throw new Error(SEARCH_UNAVAILABLE);
    const expiresAt = String(descriptor.expiresAt ?? "");
    const expiry = Date.parse(expiresAt);
    if (!(expiry > now)) throw new Error(SEARCH_EXPIRED);
    const results = await this.services.semanticSearch(runId, query.trim(), SEARCH_LIMIT);
    const valid = Array.isArray(results) && results.every(
      (result) => isObject(result) && result.indexId === descriptor.indexId && typeof result.itemId === "string" && typeof result.concept === "string",
    );
    if (!valid) throw new Error(SEARCH_RESULT_INVALID);
    return { results, expiresAt };
  }
}
