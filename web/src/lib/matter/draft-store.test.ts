import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeMatter, createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository, type HostCall } from "../../test-support/fake-host";
import { createMatterController, type MatterController } from "./controller";
import { isOpenReview } from "./review-operations";
import { createWorkstationServices, type WorkstationServices } from "./services";
import { matterStore, recordsOf, resetMatterStore } from "./store";

let repo: FakeRepository;
let calls: HostCall[];
let services: WorkstationServices;
let controller: MatterController;
// A query type whose next answer waits until the test lets it go.
let gate: { type: string; open: Promise<void> } | null = null;

beforeEach(async () => {
  repo = createFakeRepository();
  calls = installFakeHost(async (call) => {
    const query = (call.args as { envelope?: { query?: { type?: string } } })?.envelope?.query;
    if (gate && query?.type === gate.type) {
      // Answered now, delivered when the gate opens: a stale answer.
      const held = gate.open;
      gate = null;
      const answer = await repo.answer(call);
      await held;
      return answer;
    }
    return repo.answer(call);
  });
  await createFakeMatter(repo, "m-2");
  await createFakeMatter(repo, "m-1");
  repo.commands.length = 0;
  services = createWorkstationServices("/cases");
  controller = createMatterController(services, { generation: resetMatterStore("/cases") });
  await controller.load();
});
afterEach(() => {
  controller.dispose();
  removeFakeHost();
});

const versions = (matterId = "m-1") => recordsOf(matterStore.getState(), matterId).draftVersions;
const sentTypes = () => repo.commands.map((c) => (c.envelope.payload as { type: string }).type);
const queries = (type: string) => calls.filter((c) => (c.args as { envelope?: { query?: { type?: string } } })?.envelope?.query?.type === type);

describe("the draft store", () => {
  it("opens a matter without writing, and its first save ensures the legal draft and saves version 1", async () => {
    expect(matterStore.getState().activeMatterId).toBe("m-1");
    expect(versions()).toEqual([]);
    expect(repo.commands).toEqual([]);

    const saved = await controller.saveDraft("<p>Two words</p>", "Bail plea", { documentType: "bail" });
    expect(saved).toMatchObject({ ok: true, draft: { versionNumber: 1, title: "Bail plea", wordCount: 2, metadata: { documentType: "bail" } } });
    expect(sentTypes()).toEqual(["artefactEnsureDefaultLegalDraft", "artefactVersionSave"]);
    expect(matterStore.getState().toast).toEqual({ message: "Draft version 1 saved", type: "success" });
    expect(versions().map((v) => [v.versionNumber, v.content])).toEqual([[1, "<p>Two words</p>"]]);

    await controller.saveDraft("<p>Second</p>", "Bail plea", {});
    expect(sentTypes()).toEqual(["artefactEnsureDefaultLegalDraft", "artefactVersionSave", "artefactVersionSave"]);
    // Each version says whether it is the draft's current one.
    expect(versions().map((v) => [v.versionNumber, v.current])).toEqual([
      [1, false],
      [2, true],
    ]);
  });

  it("reloads the versions and says so as information after a revision moved elsewhere", async () => {
    await controller.saveDraft("<p>one</p>", "T", {});
    repo.bump("matter:m-1");
    const refused = await controller.saveDraft("<p>two</p>", "T", {});
    expect(refused).toMatchObject({ ok: false, conflict: true });
    expect(matterStore.getState().toast).toEqual({ message: "Draft changed elsewhere. Saved versions were reloaded.", type: "info" });
    expect(versions().map((v) => v.content)).toEqual(["<p>one</p>"]);
    expect(await controller.saveDraft("<p>two</p>", "T", {})).toMatchObject({ ok: true, draft: { versionNumber: 2 } });
  });

  it("drops a load that a newer one overtook", async () => {
    await controller.saveDraft("<p>first</p>", "T", {});
    let release!: () => void;
    gate = { type: "artefactGet", open: new Promise<void>((resolve) => (release = resolve)) };
    const late = controller.switchMatter("m-1");
    await new Promise((resolve) => setTimeout(resolve, 20));
    // Another window adds a version; the newer load reads it, the late one answers the old list afterwards.
    repo.artefacts.versions.push({ ...repo.artefacts.versions[0], id: "artefact-version:other", versionNumber: 2, content: "<p>elsewhere</p>" });
    await controller.switchMatter("m-1");
    release();
    await late;
    expect(versions().map((v) => v.content)).toEqual(["<p>first</p>", "<p>elsewhere</p>"]);
  });

  it("lists another matter's versions for the palette once while its revision stands", async () => {
    await controller.switchMatter("m-2");
    await controller.saveDraft("<p>in m-2</p>", "T", {});
    await controller.switchMatter("m-1");
    const before = queries("artefactGet").length;
    const store = controller;
    expect((await store.listMatterDrafts("m-2")).map((v) => v.content)).toEqual(["<p>in m-2</p>"]);
    expect((await store.listMatterDrafts("m-2")).map((v) => v.content)).toEqual(["<p>in m-2</p>"]);
    expect(queries("artefactGet").length - before).toBe(1);
    repo.bump("matter:m-2");
    await store.listMatterDrafts("m-2");
    expect(queries("artefactGet").length - before).toBe(2);
    expect(await store.listMatterDrafts("m-unknown")).toEqual([]);
    const aborted = new AbortController();
    aborted.abort();
    await expect(store.listMatterDrafts("m-2", aborted.signal)).rejects.toMatchObject({ name: "AbortError", message: "Search cancelled" });
  });

  it("refuses a save without the desktop host's repository", async () => {
    controller.dispose();
    const offline = createMatterController(null, { generation: resetMatterStore(null) });
    await offline.load();
    await offline.createMatterNow({ id: "m-9", name: "Offline" });
    expect(await offline.saveDraft("<p>x</p>", "T", {})).toEqual({ ok: false, error: "Draft artefact persistence is unavailable.", conflict: false });
    offline.dispose();
  });
});

describe("the review of a saved version", () => {
  const toast = () => matterStore.getState().toast;

  it("submits a pending review with the findings, decides it once, and the request is then no longer open", async () => {
    const saved = await controller.saveDraft("<p>Grounds</p>", "Bail plea", {});
    const version = saved.draft!;
    expect(await controller.submitReview(version, [{ code: "EMPTY_DRAFT", severity: "blocking", message: "Draft is empty." }])).toEqual({ ok: true });
    expect(toast()).toEqual({ message: "Review submitted for version 1", type: "success" });
    const [request] = await controller.loadVersionReviews(version);
    expect(request).toMatchObject({ status: "pending", artefactVersionId: version.id, findings: [{ code: "EMPTY_DRAFT" }] });
    expect(request.id).toMatch(/^review-[0-9a-f-]{36}$/);
    expect(isOpenReview(request, [request])).toBe(true);

    expect(await controller.decideReview(version, request, "changes-requested", "Fix the prayer")).toEqual({ ok: true });
    expect(toast()).toEqual({ message: "Review marked changes requested", type: "success" });
    const rows = await controller.loadVersionReviews(version);
    const decision = rows.find((r) => r.decisionOfReviewId === request.id)!;
    expect(decision).toMatchObject({ status: "changes-requested", note: "Fix the prayer", reviewer: { id: "local-user" } });
    expect(decision.id).toMatch(/^review-decision-/);
    expect(rows.filter((r) => isOpenReview(r, rows))).toEqual([]);
  });

  it("refuses without a version or a pending request of that version, sending nothing", async () => {
    const version = (await controller.saveDraft("<p>a</p>", "T", {})).draft!;
    repo.commands.length = 0;
    expect(await controller.submitReview(null, [])).toEqual({ ok: false, error: "Save a draft version before submitting a review." });
    const foreign = { id: "r-x", artefactVersionId: "other", status: "pending" } as Parameters<MatterController["decideReview"]>[1];
    expect(await controller.decideReview(version, foreign, "approved")).toEqual({ ok: false, error: "Select a pending review for this exact saved version." });
    expect(await controller.submitReview(version, [{ code: "", severity: "info", message: "m" }])).toMatchObject({ ok: false });
    expect(toast()).toEqual({ message: "Review could not be saved: Review finding code and message are required", type: "error" });
    expect(repo.commands).toEqual([]);
  });

  it("reloads and says so as information when the matter's revision moved elsewhere", async () => {
    const version = (await controller.saveDraft("<p>a</p>", "T", {})).draft!;
    repo.bump("matter:m-1");
    expect(await controller.submitReview(version, [])).toMatchObject({ ok: false, conflict: true });
    expect(toast()).toEqual({ message: "Review state changed elsewhere. Versions and reviews were reloaded.", type: "info" });
    expect(await controller.submitReview(version, [])).toEqual({ ok: true });
  });
});
