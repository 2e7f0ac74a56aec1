import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { waitFor } from "@testing-library/react";
import { createFakeRepository, emitHostEvent, installFakeHost, removeFakeHost, type FakeRepository, type HostCall } from "../../test-support/fake-host";
import { createMatterController } from "./controller";
import { extractionText } from "./extraction";
import { createWorkstationServices, type WorkstationServices } from "./services";
import { matterStore, resetMatterStore } from "./store";

let repo: FakeRepository;
let services: WorkstationServices;
let calls: HostCall[];
beforeEach(() => {
  repo = createFakeRepository();
  calls = installFakeHost((call) => repo.answer(call));
  services = createWorkstationServices("/cases");
});
afterEach(() => {
  services.dispose();
  removeFakeHost();
});

const named = (cmd: string) => calls.filter((c) => c.cmd === cmd);
const shown = (versionId: string) => {
  const e = matterStore.getState().extraction[versionId];
  return e ? extractionText(e) : null;
};

async function openWorkspace() {
  const controller = createMatterController(services, { generation: resetMatterStore("/cases") });
  await controller.load();
  await controller.createMatterNow({ id: "matter-a", name: "A" }, []);
  return controller;
}

describe("the extraction queue", () => {
  it("settles the workspace once before the first run, then runs until the host answers null", async () => {
    repo.jobs.push({ id: "job:old", documentVersionId: "document-version:old", status: "pending" });
    const controller = await openWorkspace();
    const order = () => calls.map((c) => c.cmd).filter((c) => c === "recover_document_operations" || c === "run_next_document_job");
    await waitFor(() => expect(order()).toEqual(["recover_document_operations", "run_next_document_job", "run_next_document_job"]));
    expect(repo.jobs[0].status).toBe("completed");
    expect(named("recover_document_operations")[0].args).toEqual({ workspacePath: "/cases" });
    // A second load of the same workspace does not ask again.
    await controller.load();
    expect(named("recover_document_operations")).toHaveLength(1);
  });

  it("runs once more after each import and stops at a failure with its text", async () => {
    repo.jobs.push({ id: "job:1", documentVersionId: "v1", status: "pending" }, { id: "job:2", documentVersionId: "v2", status: "pending" });
    repo.failNext("run_next_document_job", "Database lock error: poisoned lock: another task failed inside");
    await expect(services.documents.runJobs()).resolves.toBe("Database lock error: poisoned lock: another task failed inside");
    expect(repo.jobs.map((j) => j.status)).toEqual(["pending", "pending"]);
    // Asked again while it runs, the queue goes round once more after its null: the late job runs too.
    const running = services.documents.runJobs();
    const joined = services.documents.runJobs();
    repo.jobs.push({ id: "job:3", documentVersionId: "v3", status: "pending" });
    await expect(Promise.all([running, joined])).resolves.toEqual([null, null]);
    expect(repo.jobs.map((j) => j.status)).toEqual(["completed", "completed", "completed"]);
  });

  it("shows each document queued, extracting page n of m, then done or needing review", async () => {
    await openWorkspace();
    await waitFor(() => expect(named("run_next_document_job").length).toBeGreaterThan(0));
    // Held back until the test lets the runner go, so the queued and extracting states can be seen.
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    repo.others.run_next_document_job = async () => {
      await gate;
      delete repo.others.run_next_document_job;
      return repo.answer({ cmd: "run_next_document_job", args: { workspacePath: "/cases" } });
    };
    const imported: string[] = [];
    for (const name of ["brief.docx", "report.pdf", "scan.pdf"]) {
      imported.push((await services.documents.import({ matterId: "matter-a", sourcePath: `/cases/A/${name}` })).documentVersionId);
    }
    // The controller runs the queue once the imported documents are listed.
    void services.documents.runJobs();
    const [brief, report, scanned] = imported;
    repo.jobs.find((j) => j.documentVersionId === report)!.outcome = "failed";
    repo.reviews.push({
      matterId: "matter-a", documentVersionId: scanned, documentId: "d", documentName: "scan.pdf",
      reason: "scanned_or_image_pdf", status: "open", createdAt: "2026-12-01 10:00:00", resolvedAt: null,
    });
    // The matter's list is not read again: each job may end before it is.
    expect(imported.map(shown)).toEqual(["Queued", "Queued", "Queued"]);
    emitHostEvent("document-job-progress", { jobId: "j", documentVersionId: report, pagesDone: 3, pageCount: 200 });
    emitHostEvent("document-job-progress", { jobId: "j", documentVersionId: report, pagesDone: "4", pageCount: 200 });
    expect(shown(report)).toBe("Extracting page 3 of 200");
    release();
    await waitFor(() => expect(shown(scanned)).toBe("Needs review"));
    expect([shown(brief), shown(report)]).toEqual(["Done", "Needs review"]);
    // A progress event that comes after the answer leaves the finished state.
    emitHostEvent("document-job-progress", { jobId: "j", documentVersionId: brief, pagesDone: 1, pageCount: 1 });
    expect(shown(brief)).toBe("Done");
  });

  it("tells the entries a recovery skipped in one notice", async () => {
    repo.recovery = { adopted: 1, imports: 0, jobs: 0, skipped: ["document-version:7: unsupported legacy document", "document-delete:ab: bytes differ"] };
    await createMatterController(services, { generation: resetMatterStore("/cases") }).load();
    await waitFor(() =>
      expect(matterStore.getState().toast?.message ?? "").toContain(
        "Document recovery left 2 items for later: document-version:7: unsupported legacy document; document-delete:ab: bytes differ",
      ),
    );
  });

  it("shows what the workspace recorded of an extraction after a restart, and never over what this window saw", async () => {
    const documents: [string, string, string | null][] = [
      ["complete", "document-version:c", "Done"], ["limited", "document-version:l", "Done"], ["needs_ocr", "document-version:n", "Needs review"],
      ["failed", "document-version:f", "Needs review"], ["pending", "document-version:p", null],
    ];
    for (const [state, versionId] of documents) {
      repo.documents.push({ id: `d-${state}`, matterId: "matter-a", name: `${state}.pdf`, sourcePath: "", currentVersionId: versionId, extractionState: state });
    }
    matterStore.setState({ extraction: {} });
    const controller = await openWorkspace();
    await controller.switchMatter("matter-a");
    await waitFor(() => expect(shown("document-version:c")).toBe("Done"));
    expect(documents.map(([, versionId]) => shown(versionId))).toEqual(documents.map(([, , text]) => text));
    matterStore.setState({ extraction: { ...matterStore.getState().extraction, "document-version:p": { stage: "queued" } } });
    await controller.switchMatter("matter-a");
    expect(shown("document-version:p")).toBe("Queued");
  });
});
