import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeRepository, emitHostEvent, installFakeHost, removeFakeHost, type FakeRepository } from "../../test-support/fake-host";
import { createMatterController } from "./controller";
import { matterNameForFile } from "./names";
import { createWorkstationServices, type WorkstationServices } from "./services";
import { matterStore, resetMatterStore } from "./store";

describe("matterNameForFile", () => {
  it.each([
    [{ name: "plaint.pdf", relativePath: "Kapoor Estate/plaint.pdf" }, "Kapoor Estate"],
    [{ name: "Sharma v. State of Delhi - Bail Application.pdf", relativePath: "Sharma v. State of Delhi - Bail Application.pdf" }, "Sharma v. State of Delhi"],
    [{ name: "Mehta_vs_Orion (Reply).docx" }, "Mehta v. Orion"],
    [{ name: "CS 123 of 2024 written statement.pdf" }, "CS 123/2024"],
    [{ name: "notes.txt", relativePath: "notes.txt" }, "General Case Files"],
  ])("names %j %s", (file, name) => {
    expect(matterNameForFile(file)).toBe(name);
  });
});

let repo: FakeRepository;
let services: WorkstationServices;
beforeEach(() => {
  repo = createFakeRepository();
  installFakeHost((call) => repo.answer(call));
  services = createWorkstationServices("/cases");
});
afterEach(() => {
  services.dispose();
  removeFakeHost();
});

const file = (path: string) => ({ path, name: path.split("/").pop()!, is_dir: false });

describe("syncWorkspace", () => {
  it("groups the files by matter, creates the missing matters and imports only what is not held", async () => {
    const generation = resetMatterStore("/cases");
    const controller = createMatterController(services, { generation });
    await controller.load();
    await controller.createMatterNow({ id: "matter-kapoor", name: "Kapoor Estate" }, ["/cases/Kapoor Estate/deed.pdf"]);
    await controller.syncWorkspace([
      file("/cases/Kapoor Estate/deed.pdf"),
      file("/cases/Kapoor Estate/will.pdf"),
      { path: "/cases/Kapoor Estate", name: "Kapoor Estate", is_dir: true },
      file("/cases/Sharma v. State - FIR.pdf"),
      file("/cases/notes.txt"),
    ]);
    const byName = Object.fromEntries(repo.matters.map((m) => [m.name, m.id]));
    expect(Object.keys(byName).sort()).toEqual(["General Case Files", "Kapoor Estate", "Sharma v. State"]);
    const held = (name: string) => repo.documents.filter((d) => d.matterId === byName[name]).map((d) => d.name);
    expect(held("Kapoor Estate")).toEqual(["deed.pdf", "will.pdf"]);
    expect(held("Sharma v. State")).toEqual(["Sharma v. State - FIR.pdf"]);
    expect(held("General Case Files")).toEqual(["notes.txt"]);
    expect(repo.revisions.get("workspace")).toBe(3);
    expect(matterStore.getState().isWorkspaceSyncing).toBe(false);
    expect(matterStore.getState().matters).toHaveLength(3);
  });

  it("drops what a controller of an earlier workspace answers after the change", async () => {
    const controller = createMatterController(services, { generation: resetMatterStore("/cases") });
    const loading = controller.load();
    resetMatterStore("/other");
    await loading;
    expect(matterStore.getState()).toMatchObject({ workspacePath: "/other", status: "idle", matters: [] });
  });
});

describe("load", () => {
  it("keeps a matter created while the first load still read the workspace, and keeps it active", async () => {
    // The first read of the matter list is held until the matter is made; its older answer must not win.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let reached!: () => void;
    const listing = new Promise<void>((resolve) => (reached = resolve));
    let firstList = true;
    installFakeHost(async (call) => {
      const query = (call.args as { envelope?: { query?: { type?: string } } }).envelope?.query;
      if (call.cmd === "execute_repository_query" && query?.type === "matterList" && firstList) {
        firstList = false;
        const answer = repo.answer(call);
        reached();
        await held;
        return answer;
      }
      return repo.answer(call);
    });
    const controller = createMatterController(services, { generation: resetMatterStore("/cases") });
    const loading = controller.load();
    await listing;
    await controller.createMatterNow({ id: "matter-land", name: "Land dispute" }, []);
    release();
    await loading;
    const state = matterStore.getState();
    expect(state.status).toBe("ready");
    expect(state.matters.map((m) => m.name)).toEqual(["Land dispute"]);
    expect(state.activeMatterId).toBe("matter-land");
  });

  it("opens the matter last worked in, not the last created, at the next start", async () => {
    localStorage.clear();
    const first = createMatterController(services, { generation: resetMatterStore("/cases") });
    await first.load();
    await first.createMatterNow({ id: "matter-old", name: "Older matter" }, []);
    await first.createMatterNow({ id: "matter-new", name: "Newer matter" }, []);
    await first.switchMatter("matter-old");
    first.dispose();

    const again = createMatterController(services, { generation: resetMatterStore("/cases") });
    await again.load();
    expect(matterStore.getState().activeMatterId).toBe("matter-old");
    again.dispose();

    // A remembered matter that is gone: the workspace's first matter.
    repo.matters.splice(repo.matters.findIndex((m) => m.id === "matter-old"), 1);
    const later = createMatterController(services, { generation: resetMatterStore("/cases") });
    await later.load();
    expect(matterStore.getState().activeMatterId).toBe("matter-new");
    later.dispose();
  });
});

describe("createMatterNow", () => {
  it("says which ticked file was not taken and why, in the one notice after the creation", async () => {
    const refused = "This file belongs to the workspace itself (its database or its document store), not to a matter, so it cannot be imported as a case document";
    installFakeHost((call) => {
      const input = (call.args as { input?: { sourcePath?: string } }).input;
      if (call.cmd === "import_document" && input?.sourcePath?.endsWith("ombra_matter.db")) {
        throw { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: refused } };
      }
      return repo.answer(call);
    });
    const controller = createMatterController(services, { generation: resetMatterStore("/cases") });
    await controller.load();
    await controller.createMatterNow({ id: "matter-db", name: "Release build check" }, ["/cases/ombra_matter.db"]);
    expect(matterStore.getState().toast).toEqual({ message: `Matter created: Release build check. A file was not imported: ombra_matter.db: ${refused}`, type: "error" });
    expect(repo.matters.map((m) => m.name)).toEqual(["Release build check"]);
    controller.dispose();
  });
});

describe("importDocuments", () => {
  it("shows each file's copy progress as it comes, and only the progress of the file being imported", async () => {
    installFakeHost((call) => {
      if (call.cmd === "import_document") {
        const { sourcePath } = (call.args as { input: { sourcePath: string } }).input;
        emitHostEvent("document-import-progress", { sourcePath: "/elsewhere/other.pdf", bytesCopied: 1, totalBytes: 1 });
        emitHostEvent("document-import-progress", { sourcePath, bytesCopied: 1536, totalBytes: 2048 });
        emitHostEvent("document-import-progress", { sourcePath, bytesCopied: "lots", totalBytes: 2048 });
      }
      return repo.answer(call);
    });
    const controller = createMatterController(services, { generation: resetMatterStore("/cases") });
    await controller.load();
    await controller.createMatterNow({ id: "matter-a", name: "A" }, []);
    const shown: string[] = [];
    const stop = matterStore.subscribe((state) => {
      if (state.toast && shown.at(-1) !== state.toast.message) shown.push(state.toast.message);
    });
    const results = await controller.importDocuments(["/cases/A/deed.pdf", "/cases/A/will.pdf"]);
    stop();
    expect(results.map((r) => r.ok)).toEqual([true, true]);
    expect(shown.filter((m) => m.startsWith("Importing"))).toEqual([
      "Importing deed.pdf (1 of 2), 75 %",
      "Importing will.pdf (2 of 2), 75 %",
    ]);
  });
});
