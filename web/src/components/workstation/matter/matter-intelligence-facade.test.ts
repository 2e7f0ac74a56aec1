// The matter-intelligence facade and its projection, against fakes of the run services: what each action sends,
// the order of download, filing and acknowledgement, and the checks that keep a run to its matter.
import { describe, expect, it, vi } from "vitest";
import { MatterIntelligenceFacade, type MatterIntelligenceConfig, type MatterIntelligenceServicesLike } from "./matter-intelligence-facade";
import { buildRuntimeProjection } from "./runtime-projection";

const config: MatterIntelligenceConfig = {
  tenantId: "tenant-1",
  principalId: "user-1",
  organizationId: "org-1",
  orgPolicyDigest: `sha256:${"a".repeat(64)}`,
  providerClass: "managed",
  corpusManifestId: "corpus-1",
  policy: { minimumConfidence: 0.35, transientIndexTtlSeconds: 900 },
  resourceBudget: { maxCostMicros: 10_000_000, currency: "USD", maxModelTotalTokens: 240_000 },
  contextPolicy: { sensitivity: "restricted" },
  contextLimits: { maxItems: 10_000 },
};

const NOW = Date.parse("2026-01-01T10:00:00Z");
const record = (matterId = "m1", state = "result_ready") => ({ matterId, desktopRequestId: "run-1", state, cloudRunId: "cloud-1" });
const delivery = (descriptor: Record<string, unknown> | null = { matterReference: "m1", runId: "cloud-1", indexId: "ix-1", expiresAt: "2026-01-01T10:15:00Z" }) => ({
  bundle: { matterReference: "m1", receipt: { runId: "cloud-1" } },
  componentArtifacts: [
    { componentType: "entities", items: [{ itemId: "e1" }] },
    ...(descriptor ? [{ componentType: "semantic_concepts", items: [{ itemId: "c1", descriptor }] }] : []),
  ],
});

function fakes() {
  const calls: string[] = [];
  const services = {
    preparation: { prepare: vi.fn(async (request: Record<string, unknown>) => ({ record: record(String(request.matterId), "local_created"), task: { t: 1 } })) },
    intelligence: {
      submit: vi.fn(async () => record("m1", "submitted")),
      resumeStaging: vi.fn(async () => record("m1", "submitted")),
      progress: vi.fn(async () => record("m1", "cloud_running")),
      reconcile: vi.fn(async () => record("m1", "result_ready")),
      download: vi.fn(async () => (calls.push("download"), { bytes: new Uint8Array(), record: record("m1", "downloaded"), delivery: delivery() })),
      acknowledge: vi.fn(async (r: { matterId: string }) => (calls.push("acknowledge"), { ...r, state: "acknowledged" })),
    },
    review: {
      savePending: vi.fn(async () => (calls.push("savePending"), { reviewId: "rev-1", artefactVersionId: "av-1", revision: 7 })),
      decide: vi.fn(async () => ({ revision: 8 })),
    },
    semanticSearch: vi.fn(async () => [{ indexId: "ix-1", itemId: "c1", concept: "easement" }] as unknown[]),
    runs: {
      pause: vi.fn(async () => record("m1", "paused")),
      resume: vi.fn(async () => record("m1", "cloud_running")),
      cancel: vi.fn(async () => record("m1", "cancelled")),
      retry: vi.fn(async () => record("m1", "cloud_running")),
      recoverTask: vi.fn(async () => null as never),
    },
    config,
  } satisfies MatterIntelligenceServicesLike;
  return { services, calls, facade: new MatterIntelligenceFacade(services, config, () => "new-run") };
}

describe("MatterIntelligenceFacade", () => {
  it("prepares from the selection with the configuration, each version once, and the run id as request id", async () => {
    const { services, facade } = fakes();
    const approved = { reviewStatus: "approved", reference: { referenceId: "p1", matterReference: "m1" } };
    await facade.prepare({ matterId: "m1", matterRevision: 4, documentVersionIds: ["a", "b", "a"], pages: [3], priors: [approved] });
    const [request, orchestrator] = services.preparation.prepare.mock.calls[0] as unknown as [Record<string, unknown>, unknown];
    expect(orchestrator).toBe(services.runs);
    expect(request).toMatchObject({
      matterId: "m1",
      authorizationRevision: 4,
      tenantId: "tenant-1",
      principalId: "user-1",
      organizationId: "org-1",
      documentVersionIds: ["a", "b"],
      pages: [3],
      context: { protocolVersion: 1, runId: "new-run", desktopRequestId: "new-run", limits: config.contextLimits },
      policy: config.policy,
      priorResultReferences: [approved.reference],
      corpusManifestId: "corpus-1",
    });
  });

  it.each([
    [{ documentVersionIds: [] }, "matter_intelligence_selection_required"],
    [{ matterId: "" }, "matter_intelligence_selection_required"],
    [{ priors: [{ reviewStatus: "pending", reference: { matterReference: "m1" } }] }, "matter_intelligence_prior_not_reviewed"],
    [{ priors: [{ reviewStatus: "approved", reference: { matterReference: "m2" } }] }, "matter_intelligence_prior_not_reviewed"],
  ])("refuses the selection %j with %s before any service is called", async (change, code) => {
    const { services, facade } = fakes();
    await expect(facade.prepare({ matterId: "m1", matterRevision: 0, documentVersionIds: ["a"], pages: [], ...change })).rejects.toThrow(code);
    expect(services.preparation.prepare).not.toHaveBeenCalled();
  });

  it("submits with the provider class and policy digest, and steers only records of its matter", async () => {
    const { services, facade } = fakes();
    await facade.submit("m1", { record: record(), task: {} });
    expect(services.intelligence.submit).toHaveBeenCalledWith(expect.anything(), {
      protocolVersion: 1,
      providerClass: "managed",
      orgPolicyDigest: config.orgPolicyDigest,
      payload: {},
    });
    for (const name of ["progress", "reconcile", "pause", "resume", "cancel", "retry"] as const) {
      await expect(facade[name]("m1", record("m2"))).rejects.toThrow("matter_intelligence_cross_matter_forbidden");
      await expect(facade[name]("", record(""))).rejects.toThrow("matter_intelligence_cross_matter_forbidden");
    }
    await expect(facade.submit("m1", { record: record("m2") })).rejects.toThrow("matter_intelligence_cross_matter_forbidden");
    await expect(facade.resumeStaging("m1", { record: record("m2") })).rejects.toThrow("matter_intelligence_cross_matter_forbidden");
    expect(services.intelligence.resumeStaging).not.toHaveBeenCalled();
    services.runs.recoverTask.mockResolvedValueOnce({ record: record("m2") } as never);
    await expect(facade.recover("m1")).rejects.toThrow("matter_intelligence_cross_matter_forbidden");
    expect(services.runs.recoverTask).toHaveBeenCalledWith("m1", "matter.intelligence.analyze");
    expect(services.runs.pause).not.toHaveBeenCalled();
  });

  it("lists the matter's approved bundles of the configuration's tenant, and none without a reader", async () => {
    const { services, facade } = fakes();
    const list = vi.fn(async () => [{ bundleId: "bundle-1" }]);
    const withReader = new MatterIntelligenceFacade({ ...services, bundles: { list } }, config);
    expect(await withReader.listBundles("m1")).toEqual([{ bundleId: "bundle-1" }]);
    expect(list).toHaveBeenCalledWith({ matterId: "m1", tenantId: config.tenantId });
    expect(await facade.listBundles("m1")).toEqual([]);
    await expect(withReader.listBundles("")).rejects.toThrow("matter_intelligence_cross_matter_forbidden");
  });

  it("acknowledges only after the review was filed, and a failed filing leaves the run unacknowledged", async () => {
    const { services, calls, facade } = fakes();
    const answer = await facade.downloadAndPersist({ matterId: "m1", matterRevision: 5, record: record(), prepared: { record: record(), task: { t: 1 } }, reviewerId: "user-1" });
    expect(calls).toEqual(["download", "savePending", "acknowledge"]);
    expect(services.intelligence.download).toHaveBeenCalledWith(record(), { t: 1 });
    expect(services.review.savePending).toHaveBeenCalledWith({ matterId: "m1", matterRevision: 5 }, delivery(), "user-1");
    expect(services.intelligence.acknowledge).toHaveBeenCalledWith(record("m1", "downloaded"));
    expect(answer).toMatchObject({ saved: { reviewId: "rev-1", revision: 7 }, record: { state: "acknowledged" }, delivery: delivery() });

    const failing = fakes();
    failing.services.review.savePending.mockRejectedValueOnce(new Error("matter_intelligence_bundle_not_saved"));
    await expect(failing.facade.downloadAndPersist({ matterId: "m1", matterRevision: 5, record: record(), prepared: null, reviewerId: null })).rejects.toThrow(
      "matter_intelligence_bundle_not_saved",
    );
    expect(failing.services.intelligence.acknowledge).not.toHaveBeenCalled();
  });

  it("records a decision with the scope and the decision as status", async () => {
    const { services, facade } = fakes();
    await facade.decide({ matterId: "m1", matterRevision: 7, reviewId: "rev-1", artefactVersionId: "av-1", decision: "approved", decidedBy: "user-1" });
    expect(services.review.decide).toHaveBeenCalledWith(
      { matterId: "m1", matterRevision: 7 },
      { reviewId: "rev-1", artefactVersionId: "av-1", status: "approved", decidedBy: "user-1", note: undefined },
    );
  });

  it("searches the run's concept index with the trimmed query while it lasts", async () => {
    const { services, facade } = fakes();
    await expect(facade.search("m1", "cloud-1", delivery(), "  easement ", NOW)).resolves.toEqual({
      results: [{ indexId: "ix-1", itemId: "c1", concept: "easement" }],
      expiresAt: "2026-01-01T10:15:00Z",
    });
    expect(services.semanticSearch).toHaveBeenCalledWith("cloud-1", "easement", 20);
  });

  const descriptor = { matterReference: "m1", runId: "cloud-1", indexId: "ix-1", expiresAt: "2026-01-01T10:15:00Z" };
  it.each([
    ["another matter's bundle", "m2", "cloud-1", delivery(), "matter_intelligence_search_binding_invalid"],
    ["another run", "m1", "cloud-2", delivery(), "matter_intelligence_search_binding_invalid"],
    ["no concept component", "m1", "cloud-1", delivery(null), "matter_intelligence_search_unavailable"],
    ["a descriptor of another run", "m1", "cloud-1", delivery({ ...descriptor, runId: "cloud-9" }), "matter_intelligence_search_unavailable"],
    ["an expiry equal to now", "m1", "cloud-1", delivery({ ...descriptor, expiresAt: new Date(NOW).toISOString() }), "matter_intelligence_search_expired"],
  ])("refuses %s", async (_name, matterId, runId, given, code) => {
    const { services, facade } = fakes();
    await expect(facade.search(matterId, runId, given, "q", NOW)).rejects.toThrow(code);
    expect(services.semanticSearch).not.toHaveBeenCalled();
  });

  it.each([
    [[{ indexId: "ix-2", itemId: "c1", concept: "x" }]],
    [[{ indexId: "ix-1", itemId: 3, concept: "x" }]],
    [[{ indexId: "ix-1", itemId: "c1" }]],
    [{ results: [] }],
  ])("refuses the answer %j", async (answer) => {
    const { services, facade } = fakes();
    services.semanticSearch.mockResolvedValueOnce(answer as never);
    await expect(facade.search("m1", "cloud-1", delivery(), "q", NOW)).rejects.toThrow("matter_intelligence_search_result_invalid");
  });
});

describe("the matter-intelligence projection", () => {
  const project = (active: string, services: MatterIntelligenceServicesLike | null, reason: string | null = null) =>
    buildRuntimeProjection({
      copilotService: null,
      copilotDiagnostic: null,
      matterIntelligenceServices: services,
      matterIntelligenceDisabledReason: reason,
      principalId: "user-1",
      activeMatterId: () => active,
    });

  it("offers the frozen policy and budget, and calls for the active matter only", async () => {
    const { services } = fakes();
    const projection = project("m1", services).matterIntelligence!;
    expect(projection.config).toEqual({ policy: config.policy, resourceBudget: config.resourceBudget });
    expect(Object.isFrozen(projection.config.policy)).toBe(true);
    await expect(projection.prepare({ matterId: "m2", matterRevision: 0, documentVersionIds: ["a"], pages: [] })).rejects.toThrow("runtime_matter_unauthorized");
    await expect(projection.pause("m2", record("m2"))).rejects.toThrow("runtime_matter_unauthorized");
    await expect(project("", services).matterIntelligence!.recover("")).rejects.toThrow("runtime_matter_unauthorized");
    expect(services.preparation.prepare).not.toHaveBeenCalled();
    await projection.pause("m1", record());
    expect(services.runs.pause).toHaveBeenCalledOnce();
  });

  it("is missing with the composition's reason without services or without a configuration", () => {
    const { services } = fakes();
    expect(project("m1", services).diagnostics.matterIntelligence).toEqual({ enabled: true, disabledReason: null });
    const unconfigured = project("m1", { ...services, config: null });
    expect(unconfigured.matterIntelligence).toBeNull();
    expect(unconfigured.diagnostics.matterIntelligence.enabled).toBe(false);
    expect(project("m1", null, "receipt_trust_unconfigured").diagnostics.matterIntelligence).toEqual({ enabled: false, disabledReason: "receipt_trust_unconfigured" });
  });
});
