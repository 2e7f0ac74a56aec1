import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeMatter, createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository } from "../../test-support/fake-host";
import { createArtefactRepository, createArtefactService, type ArtefactService } from "./artefact-repository";
import { RepositoryFailure } from "./repository";
import { createWorkstationServices, type WorkstationServices } from "./services";

let repo: FakeRepository;
let services: WorkstationServices;
let artefacts: ArtefactService;

beforeEach(async () => {
  repo = createFakeRepository();
  installFakeHost((call) => repo.answer(call));
  await createFakeMatter(repo, "m-1");
  repo.commands.length = 0;
  services = createWorkstationServices("/cases");
  artefacts = createArtefactService(createArtefactRepository(services.records));
});
afterEach(() => {
  services.dispose();
  removeFakeHost();
});

const sent = () => repo.commands.map((c) => c.envelope as Record<string, any>);

describe("the artefact client", () => {
  it("ensures, saves, reviews and reads back with the matter's revisions and the host's payload members", async () => {
    const ensured = await artefacts.ensureDefaultDraft("m-1", "  Plaint  ");
    expect(ensured.data).toEqual({ created: true, id: expect.stringMatching(/^artefact:/) });
    const artefactId = (ensured.data as { id: string }).id;
    const saved = await artefacts.saveVersion("m-1", { artefactId, title: " Draft ", content: "<p>Two words</p>" });
    const version = saved.data as { id: string; versionNumber: number; wordCount: number };
    expect(version).toMatchObject({ versionNumber: 1, wordCount: 2 });
    await artefacts.submitReview("m-1", {
      id: "review-1", artefactVersionId: version.id, findings: [{ code: "c", severity: "info", message: "m" }],
    });
    const decided = await artefacts.decideReview("m-1", {
      id: "review-decision-1", reviewId: "review-1", artefactVersionId: version.id, status: "approved", decidedBy: "u-1",
    });
    expect((decided.data as { approvalId: string }).approvalId).toMatch(/^approval:/);

    expect(sent().map((e) => [e.expectedRevision, e.entity.entityType, e.entity.entityId, e.scope])).toEqual([
      [0, "artefact", "m-1", { scopeType: "matter", scopeId: "m-1" }],
      [1, "artefact", artefactId, { scopeType: "matter", scopeId: "m-1" }],
      [2, "review", "review-1", { scopeType: "matter", scopeId: "m-1" }],
      [3, "reviewDecision", "review-decision-1", { scopeType: "matter", scopeId: "m-1" }],
    ]);
    expect(sent().map((e) => e.payload)).toEqual([
      { type: "artefactEnsureDefaultLegalDraft", matterId: "m-1", title: "Plaint" },
      { type: "artefactVersionSave", matterId: "m-1", artefactId, title: "Draft", content: "<p>Two words</p>", contentFormat: "html", metadata: {}, createdBy: null },
      {
        type: "reviewSubmit", id: "review-1", matterId: "m-1", artefactVersionId: version.id, reviewerId: null, reviewerEmail: null,
        findings: [{ code: "c", severity: "info", message: "m" }], note: "",
      },
      { type: "reviewDecide", id: "review-decision-1", matterId: "m-1", reviewId: "review-1", artefactVersionId: version.id, status: "approved", decidedBy: "u-1", note: "" },
    ]);

    const got = await artefacts.get("m-1", artefactId);
    expect(got.revision).toBe(4);
    expect(services.revisions.of({ scopeType: "matter", scopeId: "m-1" })).toBe(4);
    expect(got.data).toMatchObject({ currentVersionId: version.id, title: "Draft", kind: "legal-draft" });
    expect(got.versions.map((v) => v.id)).toEqual([version.id]);
    expect(got.reviews.map((r) => [r.id, r.status, r.decisionOfReviewId])).toEqual([
      ["review-1", "pending", null],
      ["review-decision-1", "approved", "review-1"],
    ]);
    expect((await artefacts.listVersionReviews("m-1", version.id)).items).toEqual(got.reviews);
    expect((await artefacts.list("m-1")).items.map((a) => a.id)).toEqual([artefactId]);
  });

  const big = "€".repeat(500_000);
  const cases: Array<[string, (s: ArtefactService) => Promise<unknown>, string]> = [
    ["a blank draft title", (s) => s.ensureDefaultDraft("m-1", " \t"), "Artefact title is required"],
    ["a blank matter-intelligence title", (s) => s.ensureMatterIntelligence("m-1", ""), "Artefact title is required"],
    ["a bundle over 10 MiB", (s) => s.persistMatterIntelligenceBundle("m-1", { bundleDigest: "sha256:x", title: "t", content: "a".repeat(10_485_761), metadata: {} }), "Matter intelligence bundle exceeds the 10 MiB deliverable limit"],
    ["a proposal over the limit", (s) => s.persistControlledDraftingProposal("m-1", { desktopRequestId: "d", task: {}, result: {}, resultBytes: new Uint8Array(10_485_761) }), "Controlled drafting result exceeds the deliverable limit"],
    ["an export hash in upper case", (s) => s.authorizeControlledExport("m-1", { artefactId: "a", artefactVersionId: "v", contentHash: `sha256:${"A".repeat(64)}`, blockingLocalChecks: 0, format: "html", outputBytes: [] }), "Controlled export content hash is invalid"],
    ["an approval for another matter", (s) => s.approveControlledDraft("m-1", { candidateVersionId: "v", matterReference: "m-2" }), "Controlled approval matter mismatch"],
    ["a version without an artefact", (s) => s.saveVersion("m-1", { artefactId: " ", title: "t", content: "" }), "Artefact id and title are required"],
    ["a version without a title", (s) => s.saveVersion("m-1", { artefactId: "a", title: "", content: "" }), "Artefact id and title are required"],
    ["content over 1,500,000 UTF-8 bytes", (s) => s.saveVersion("m-1", { artefactId: "a", title: "t", content: `${big}x` }), "Artefact content is too large"],
    ["a review without its version", (s) => s.submitReview("m-1", { id: "r", artefactVersionId: "", findings: [] }), "Review id and artefact version are required"],
    ["501 findings", (s) => s.submitReview("m-1", { id: "r", artefactVersionId: "v", findings: Array.from({ length: 501 }, () => ({ code: "c", message: "m" })) }), "Review findings must be an array limited to 500 items"],
    ["findings that are no list", (s) => s.submitReview("m-1", { id: "r", artefactVersionId: "v", findings: {} }), "Review findings must be an array limited to 500 items"],
    ["a finding without its message", (s) => s.submitReview("m-1", { id: "r", artefactVersionId: "v", findings: [{ code: "c", message: " " }] }), "Review finding code and message are required"],
    ["a decision without its decider", (s) => s.decideReview("m-1", { id: "d", reviewId: "r", artefactVersionId: "v", status: "approved", decidedBy: "" }), "Review decision identity is incomplete"],
  ];
  it.each(cases)("refuses %s with nothing sent", async (_, call, message) => {
    await expect(call(artefacts)).rejects.toEqual(new RepositoryFailure("VALIDATION_ERROR", message));
    expect(repo.commands).toEqual([]);
  });

  it("sends content of exactly 1,500,000 bytes, and the fake refuses members the host does not list", async () => {
    const { data } = await artefacts.ensureDefaultDraft("m-1");
    const artefactId = (data as { id: string }).id;
    await expect(artefacts.saveVersion("m-1", { artefactId, title: "t", content: big })).resolves.toMatchObject({ revision: 2 });
    const wrong = await repo
      .answer({
        cmd: "execute_repository_command",
        args: {
          workspacePath: "/cases",
          envelope: { ...sent()[0], commandId: "x", expectedRevision: 2, payload: { type: "artefactEnsureDefaultLegalDraft", matter_id: "m-1", title: "t" } },
        },
      })
      .catch((refusal: unknown) => refusal);
    expect(wrong).toMatch(/^invalid args `envelope` for command `execute_repository_command`: unknown field `matter_id`/);
  });
});
