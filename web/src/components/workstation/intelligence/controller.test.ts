// The controller's phases against a fake of the matter-intelligence projection: recovery at binding, each step's
// transition, the revisions it takes and gives, and what a failure leaves.
import { describe, expect, it, vi } from "vitest";
import type { MatterIntelligenceProjection } from "../matter";
import { IntelligenceController, type ControllerDeps } from "./controller";
import { alertText } from "./intelligence-model";

const record = (state: string, matterId = "m1") => ({ matterId, desktopRequestId: "run-1", state, cloudRunId: "cloud-1" });
const delivery = { bundle: { bundleDigest: "sha256:b" }, componentArtifacts: [] };

function setup(change: Partial<Record<keyof MatterIntelligenceProjection, unknown>> = {}) {
  const services = {
    config: { policy: {}, resourceBudget: {} },
    recover: vi.fn(async () => null),
    prepare: vi.fn(async () => ({ record: record("local_created"), task: { selectedDocumentSpans: [] } })),
    submit: vi.fn(async () => record("submitted")),
    progress: vi.fn(async () => record("cloud_running")),
    reconcile: vi.fn(async () => record("result_ready")),
    pause: vi.fn(async () => record("paused")),
    resume: vi.fn(async () => record("cloud_running")),
    cancel: vi.fn(async () => record("cancelled")),
    retry: vi.fn(async () => record("cloud_running")),
    downloadAndPersist: vi.fn(async () => ({ record: record("acknowledged"), delivery, saved: { reviewId: "rev-1", artefactVersionId: "av-1", revision: 9 } })),
    decide: vi.fn(async () => ({ revision: 10 })),
    search: vi.fn(async () => ({ results: [{ itemId: "c1" }], expiresAt: "2026-01-01T00:00:00Z" })),
    ...change,
  };
  const mocks = services as unknown as Record<string, ReturnType<typeof vi.fn>>;
  const revisions: Record<string, number> = { m1: 4 };
  const deps: ControllerDeps = {
    showToast: vi.fn(),
    setMatterRevision: vi.fn((matterId: string, revision: number) => void (revisions[matterId] = revision)),
    revisionOf: (matterId) => revisions[matterId],
    profile: () => ({ id: "user-1", email: "lawyer@example.test" }),
  };
  const controller = new IntelligenceController(deps);
  return { services: services as unknown as MatterIntelligenceProjection, mocks, deps, controller, revisions };
}

describe("IntelligenceController", () => {
  it("takes up an interrupted run of the matter at binding, and ignores one that arrives for a matter left", async () => {
    const { services, mocks, controller } = setup({ recover: vi.fn(async () => ({ record: record("cloud_running"), task: {} })) });
    await controller.bind(services, "m1");
    expect(controller.getState()).toMatchObject({ phase: "recovered", record: { state: "cloud_running" } });
    expect(services.recover).toHaveBeenCalledWith("m1");

    let answer!: (run: unknown) => void;
    mocks.recover.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve))).mockResolvedValueOnce(null);
    const first = controller.bind(services, "m1");
    await controller.bind(services, "m2");
    answer({ record: record("cloud_running") });
    await first;
    expect(controller.getState().phase).toBe("select");

    mocks.recover.mockRejectedValueOnce(new Error("runtime_task_recovery_unavailable"));
    await controller.bind(services, "m1");
    expect(controller.getState()).toMatchObject({ phase: "select", error: null });
  });

  it("walks select → authorized → running → run states → pending_review → approved, and restarts to select", async () => {
    const { services, deps, controller, revisions } = setup();
    await controller.bind(services, "m1");
    await controller.prepare({ documents: ["v1", "v2"], pages: "3, 0, x, 2, 2.5, 7", priors: [] });
    expect(services.prepare).toHaveBeenCalledWith({ matterId: "m1", matterRevision: 4, documentVersionIds: ["v1", "v2"], pages: [3, 2, 7], priors: [] });
    expect(controller.getState()).toMatchObject({ phase: "authorized", record: { state: "local_created" } });

    await controller.submit();
    expect(controller.getState()).toMatchObject({ phase: "running", record: { state: "submitted" } });
    await controller.act("pause");
    expect(controller.getState().phase).toBe("paused");
    await controller.act("refresh");
    expect(services.progress).toHaveBeenCalledWith("m1", record("paused"));
    await controller.act("reconcile");
    expect(controller.getState().phase).toBe("result_ready");

    await controller.download();
    expect(services.downloadAndPersist).toHaveBeenCalledWith(expect.objectContaining({ matterId: "m1", matterRevision: 4, reviewerId: "user-1" }));
    expect(revisions.m1).toBe(9);
    expect(controller.getState()).toMatchObject({ phase: "pending_review", delivery, saved: { reviewId: "rev-1" }, busy: false });
    expect(deps.showToast).toHaveBeenLastCalledWith("Verified bundle saved as an immutable proposal pending review.", "success");

    await controller.decide("approved");
    expect(services.decide).toHaveBeenCalledWith({
      matterId: "m1",
      matterRevision: 9,
      reviewId: "rev-1",
      artefactVersionId: "av-1",
      decision: "approved",
      decidedBy: "user-1",
    });
    expect(revisions.m1).toBe(10);
    expect(controller.getState().phase).toBe("approved");
    expect(deps.showToast).toHaveBeenLastCalledWith("Matter Intelligence proposal approved. Canonical matter data was not changed.", "success");

    controller.restart();
    expect(controller.getState()).toMatchObject({ phase: "select", record: null, delivery: null, saved: null });
  });

  it("refreshes a run that needs recovery by reconciling it, and a blank pages field sends none", async () => {
    const { services, mocks, controller } = setup({ prepare: vi.fn(async () => ({ record: record("reconciliation_required"), task: {} })) });
    await controller.bind(services, "m1");
    await controller.prepare({ documents: ["v1"], pages: "  ", priors: [] });
    expect(mocks.prepare.mock.calls[0][0]).toMatchObject({ pages: [] });
    await controller.act("refresh");
    expect(services.reconcile).toHaveBeenCalledOnce();
    expect(services.progress).not.toHaveBeenCalled();
  });

  it("keeps a failure as the error and its toast, passes it on and leaves the state before it", async () => {
    const { services, deps, controller } = setup({ submit: vi.fn(async () => Promise.reject(new Error("Error: egress_policy_missing"))) });
    await controller.bind(services, "m1");
    await controller.prepare({ documents: ["v1"], pages: "", priors: [] });
    await expect(controller.submit()).rejects.toThrow("egress_policy_missing");
    expect(controller.getState()).toMatchObject({ phase: "authorized", busy: false, error: "Error: egress_policy_missing" });
    // The notice says it in words, as the alert does.
    expect(deps.showToast).toHaveBeenCalledWith(alertText("Error: egress_policy_missing"), "error");
    expect(alertText("Error: egress_policy_missing")).not.toMatch(/egress_policy_missing/);
  });

  it("takes the stored record of the same run after a delivery that failed its checks, keeping the alert", async () => {
    const refused = new Error("matter_intelligence_receipt_signature_invalid");
    const cases: [() => Promise<unknown>, string][] = [
      [async () => ({ record: record("downloaded"), task: {} }), "downloaded"],
      [async () => ({ record: { ...record("downloaded"), desktopRequestId: "run-2" }, task: {} }), "result_ready"],
      [async () => null, "result_ready"],
      [async () => Promise.reject(new Error("runtime_task_recovery_unavailable")), "result_ready"],
    ];
    for (const [stored, shown] of cases) {
      const { services, mocks, controller } = setup({
        prepare: vi.fn(async () => ({ record: record("result_ready"), task: {} })),
        downloadAndPersist: vi.fn(async () => Promise.reject(refused)),
      });
      await controller.bind(services, "m1");
      await controller.prepare({ documents: ["v1"], pages: "", priors: [] });
      mocks.recover.mockImplementationOnce(stored);
      await expect(controller.download()).rejects.toBe(refused);
      expect(controller.getState(), String(stored)).toMatchObject({ record: { state: shown }, error: refused.message, busy: false });
    }
  });

  it("refuses a decision without a filed review", async () => {
    const { services, controller } = setup();
    await controller.bind(services, "m1");
    await expect(controller.decide("rejected")).rejects.toThrow("matter_intelligence_review_unavailable");
    expect(services.decide).not.toHaveBeenCalled();
    expect(controller.getState().error).toBe("matter_intelligence_review_unavailable");
  });

  it("names the reviewer by the profile's e-mail, else as reviewer, when the profile has no id", async () => {
    for (const [profile, reviewer] of [[{ email: "lawyer@example.test" }, "lawyer@example.test"], [{}, "reviewer"]] as const) {
      const { services, deps, controller } = setup();
      deps.profile = () => profile;
      await controller.bind(services, "m1");
      await controller.download();
      expect(services.downloadAndPersist).toHaveBeenCalledWith(expect.objectContaining({ reviewerId: reviewer }));
    }
  });

  it("shows a failed concept search in the search state only", async () => {
    const { services, deps, controller } = setup({ search: vi.fn(async () => Promise.reject(new Error("matter_intelligence_search_expired"))) });
    await controller.bind(services, "m1");
    await controller.search("easement");
    expect(controller.getState()).toMatchObject({ error: null, busy: false, search: { error: "matter_intelligence_search_expired", results: [], busy: false } });
    expect(deps.showToast).not.toHaveBeenCalled();
  });
});
