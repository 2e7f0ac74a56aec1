import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository } from "../../test-support/fake-host";
import { createMatterController } from "./controller";
import { buildLegacyImportPayload, leftOutText, legacyImportedText, NO_LEGACY_MATTER } from "./legacy-import";
import { createWorkstationServices, type WorkstationServices } from "./services";
import { matterStore, resetMatterStore } from "./store";

let ids = 0;
const newId = (prefix: string) => `${prefix}-new-${++ids}`;
const map = (content: unknown) => buildLegacyImportPayload(content, newId);

beforeEach(() => {
  ids = 0;
});

describe("buildLegacyImportPayload", () => {
  it("takes each list from the first of its keys that holds an array, and the brief from the first object", () => {
    const { payload } = map({
      id: "m-1",
      files: "not a list",
      documents: [{ id: "d-1", path: "a.pdf" }],
      timeline: [{ id: "c-1", date: "2024-01-02", event: "Filed" }],
      pinnedResearch: [{ id: "n-1", content: "Note" }],
      researchNotes: [{ id: "n-2", content: "Other" }],
      workflowTasks: [{ id: "t-1" }],
      draftVersions: [{ id: "v-1" }],
      billing_entries: [{ id: "b-1", description: "Drafting", entryDate: "2024-01-02" }],
      brief: { summary: "S" },
    });
    expect((payload.documents as { id: string }[]).map((d) => d.id)).toEqual(["d-1"]);
    expect((payload.chronology as { id: string }[]).map((c) => c.id)).toEqual(["c-1"]);
    expect((payload.researchNotes as { id: string }[]).map((n) => n.id)).toEqual(["n-1"]);
    expect((payload.tasks as { id: string }[]).map((t) => t.id)).toEqual(["t-1"]);
    expect((payload.draftHistory as { id: string }[]).map((v) => v.id)).toEqual(["v-1"]);
    expect((payload.billingEntries as { id: string }[]).map((b) => b.id)).toEqual(["b-1"]);
    expect(payload.matterBrief).toEqual({ summary: "S", currentStatus: "", activeRisks: [], openQuestions: [], researchSummary: "", updatedAt: null });
    expect(payload.invoices).toEqual([]);
  });

  it("fills the matter's members from their sources and defaults", () => {
    expect(map({}).payload).toEqual({
      type: "legacyMatterImport", id: "matter-new-1", name: "Untitled Matter", clientId: null, clientName: "", court: "",
      caseNumber: "", category: "General", status: "Active", outcome: "None", opposingCounsel: "", judgeNotes: "",
      createdAt: null, documents: [], chronology: [], citations: [], deadlines: [], researchNotes: [], tasks: [],
      draftArtefactId: null, draftHistory: [], parties: [], witnesses: [], evidence: [], billingEntries: [], invoices: [],
      matterBrief: null,
    });
    const { payload } = map({
      id: "m-7", name: "  Rao v Rao  ", clientId: "client-1", client: "Rao", court: "High Court", caseNumber: "CS 4/2020",
      type: "Civil", status: "Closed", outcome: "Won", opposingCounsel: "X", judgeNotes: "Y", createdAt: "2020-05-01",
      draftArtefactId: "art-1",
    });
    expect(payload).toMatchObject({
      id: "m-7", name: "Rao v Rao", clientId: "client-1", clientName: "Rao", court: "High Court", caseNumber: "CS 4/2020",
      category: "Civil", status: "Active", outcome: "Won", opposingCounsel: "X", judgeNotes: "Y", createdAt: "2020-05-01",
      draftArtefactId: "art-1",
    });
  });

  it("maps each record kind with its alternative keys and honest defaults", () => {
    const { payload, leftOut } = map({
      documents: [
        { id: "d-1", name: "Plaint.PDF", size: 2048, type: "application/pdf", needsOcr: true, addedAt: "2021-01-01", sourceSnapshotId: "snap-1" },
        { id: "d-2", path: "exhibits/photo.jpeg", size: -4 },
        { id: "d-3", path: "notes/unknown.xyz", size: 1.5, kind: "filing", versionId: "ver-3", contentHash: "h3" },
      ],
      chronology: [{ id: "c-1", event_date: "2021-02-03", eventDescription: "Hearing", document_id: "d-9" }],
      citations: [{ id: "k-1", section: "302", act: "IPC", status: "old", change_note: "n", source: "p. 4", documentId: "d-1", source_snapshot_id: "snap-1" }],
      deadlines: [{ id: "dl-1", label: "Reply", deadline_date: "2021-03-04", type: "hearing", notified: "yes" }],
      research_notes: [{ content: "Read", citations_json: ["x"], created_at: "2021-01-05" }],
      tasks: [{ id: "t-1", status: "done", is_active: true, description: 5 }],
      draftHistory: [{ id: "v-1", content: "<p onclick='x'>Hi</p><script>bad()</script>", content_format: "text", content_hash: "abc", metadata: [1], saved_at: "2021-01-06" }],
      parties: [{ id: "p-1", role: "petitioner", contact_info: "c" }],
      witnesses: [{ id: "w-1", associated_party_id: "p-1", credibility_score: 4.5, testimony_summary: "t" }, { id: "w-2", credibilityScore: 3 }],
      evidence: [{ id: "e-1", document_id: "d-2", exhibit_number: "P-1", description: "Photo", admissibility_status: "proved" }],
      billingEntries: [{ id: "b-1", description: "Court fee", entry_type: "Expense", quantity: "2", rate: 50, total_amount: 100, entry_date: "2021-01-07", status: "Paid", created_at: "2021-01-07" }],
      invoices: [{ id: "i-1", invoice_number: "INV-1", issue_date: "2021-02-01", due_date: "2021-03-01", tax_rate: 18, total_billed: 118, status: "Sent" }],
      matter_brief: { current_status: "Pending", active_risks: ["r"], openQuestions: "none", research_summary: "rs", updated_at: "2021-04-01" },
    });
    expect(leftOut).toEqual([]);
    expect(payload.documents).toEqual([
      { id: "d-1", path: "Plaint.PDF", name: "Plaint.PDF", sizeBytes: 2048, fingerprint: "legacy:Plaint.PDF", mimeType: "application/pdf", needsOcr: true, kind: "source", versionId: null, sourceId: null, sourceSnapshotId: "snap-1", contentHash: null, createdAt: "2021-01-01" },
      { id: "d-2", path: "exhibits/photo.jpeg", name: "Untitled document", sizeBytes: 0, fingerprint: "legacy:exhibits/photo.jpeg", mimeType: "application/octet-stream", needsOcr: false, kind: "source", versionId: null, sourceId: null, sourceSnapshotId: null, contentHash: null, createdAt: null },
      { id: "d-3", path: "notes/unknown.xyz", name: "Untitled document", sizeBytes: 0, fingerprint: "legacy:notes/unknown.xyz", mimeType: "application/octet-stream", needsOcr: false, kind: "filing", versionId: "ver-3", sourceId: null, sourceSnapshotId: null, contentHash: "h3", createdAt: null },
    ]);
    expect(payload.chronology).toEqual([{ id: "c-1", documentId: null, date: "2021-02-03", event: "Hearing", sourceReference: "matter.json" }]);
    expect(payload.citations).toEqual([
      { id: "k-1", documentId: "d-1", sourceSnapshotId: "snap-1", section: "302", act: "IPC", status: "active", equivalent: "", changeNote: "n", sourceReference: "p. 4" },
    ]);
    expect(payload.deadlines).toEqual([{ id: "dl-1", label: "Reply", date: "2021-03-04", deadlineType: "hearing", notified: false }]);
    expect(payload.researchNotes).toEqual([{ id: "note-new-1", content: "Read", citations: ["x"], source: "Manual Note", createdAt: "2021-01-05" }]);
    expect(payload.tasks).toEqual([{ id: "t-1", phase: "General", title: "Untitled task", description: "5", status: "pending", isActive: true }]);
    expect(payload.draftHistory).toEqual([
      { id: "v-1", title: "Untitled Draft", content: "<p>Hi</p>", contentFormat: "text", contentHash: "abc", metadata: {}, createdBy: null, savedAt: "2021-01-06" },
    ]);
    expect(payload.parties).toEqual([{ id: "p-1", name: "Unnamed party", role: "Other", contactInfo: "c" }]);
    expect(payload.witnesses).toEqual([
      { id: "w-1", name: "Unnamed witness", associatedPartyId: "p-1", testimonySummary: "t", credibilityScore: null },
      { id: "w-2", name: "Unnamed witness", associatedPartyId: null, testimonySummary: "", credibilityScore: 3 },
    ]);
    expect(payload.evidence).toEqual([{ id: "e-1", documentId: "d-2", exhibitNumber: "P-1", description: "Photo", admissibilityStatus: "proved" }]);
    expect(payload.billingEntries).toEqual([
      { id: "b-1", description: "Court fee", entryType: "Expense", quantity: 2, rate: 50, totalAmount: 100, entryDate: "2021-01-07", status: "Paid", createdAt: "2021-01-07" },
    ]);
    expect(payload.invoices).toEqual([
      { id: "i-1", invoiceNumber: "INV-1", issueDate: "2021-02-01", dueDate: "2021-03-01", taxRate: 18, discount: 0, totalBilled: 118, status: "Sent", createdAt: null },
    ]);
    expect(payload.matterBrief).toEqual({ summary: "", currentStatus: "Pending", activeRisks: ["r"], openQuestions: [], researchSummary: "rs", updatedAt: "2021-04-01" });
  });

  it("leaves out records whose required text it would have to make up, names them, and unlinks what pointed at them", () => {
    const { payload, leftOut } = map({
      documents: [
        { id: "d-1", path: "a.pdf", sourceSnapshotId: "snap-1" },
        { id: "d-2" },
        { id: "d-3", path: "a.pdf" },
        { id: "d-4", name: "b.pdf" },
      ],
      chronology: [{ id: "c-1", event: "No date" }, { id: "c-2", date: " ", event: "Blank date" }, { id: "c-3", date: "2020-01-01" }, { id: "c-4", date: "2020-01-01", event: "Kept", documentId: "d-3" }],
      citations: [{ id: "k-1", act: "IPC" }, { id: "k-2", section: "1" }, { id: "k-3", section: "1", act: "A", documentId: "d-2", sourceSnapshotId: "snap-9" }],
      deadlines: [{ id: "dl-1", date: "2020-01-01" }, { id: "dl-2", label: "Reply" }],
      researchNotes: [{ id: "n-1" }],
      evidence: [{ id: "e-1", documentId: "d-2", description: "Left-out document" }, { id: "e-2", documentId: "d-1" }, { id: "e-3", description: "No document" }],
      billingEntries: [{ id: "b-1", entryDate: "2020-01-01" }, { id: "b-2", description: "Fee" }],
      invoices: [{ id: "i-1", issueDate: "a", dueDate: "b" }, { id: "i-2", invoiceNumber: "1", dueDate: "b" }, { id: "i-3", invoiceNumber: "1", issueDate: "a" }],
    });
    expect(leftOut).toEqual([
      { list: "documents", index: 1, id: "d-2", field: "path" },
      { list: "documents", index: 2, id: "d-3", field: "path" },
      { list: "chronology", index: 0, id: "c-1", field: "date" },
      { list: "chronology", index: 1, id: "c-2", field: "date" },
      { list: "chronology", index: 2, id: "c-3", field: "event" },
      { list: "citations", index: 0, id: "k-1", field: "section" },
      { list: "citations", index: 1, id: "k-2", field: "act" },
      { list: "deadlines", index: 0, id: "dl-1", field: "label" },
      { list: "deadlines", index: 1, id: "dl-2", field: "date" },
      { list: "researchNotes", index: 0, id: "n-1", field: "content" },
      { list: "evidence", index: 0, id: "e-1", field: "documentId" },
      { list: "evidence", index: 1, id: "e-2", field: "description" },
      { list: "evidence", index: 2, id: "e-3", field: "documentId" },
      { list: "billingEntries", index: 0, id: "b-1", field: "description" },
      { list: "billingEntries", index: 1, id: "b-2", field: "entryDate" },
      { list: "invoices", index: 0, id: "i-1", field: "invoiceNumber" },
      { list: "invoices", index: 1, id: "i-2", field: "issueDate" },
      { list: "invoices", index: 2, id: "i-3", field: "dueDate" },
    ]);
    expect((payload.documents as { id: string }[]).map((d) => d.id)).toEqual(["d-1", "d-4"]);
    expect(payload.chronology).toEqual([{ id: "c-4", documentId: null, date: "2020-01-01", event: "Kept", sourceReference: "matter.json" }]);
    expect(payload.citations).toMatchObject([{ id: "k-3", documentId: null, sourceSnapshotId: null }]);
    expect(leftOutText(leftOut.slice(0, 7))).toBe(
      "documents #2 (d-2) without path; documents #3 (d-3) without path; chronology #1 (c-1) without date; " +
        "chronology #2 (c-2) without date; chronology #3 (c-3) without event; and 2 more",
    );
    expect(legacyImportedText("M", leftOut.slice(2, 3), "ab")).toBe(
      'Imported "M" from matter.json. Left out 1 record the workstation cannot hold: chronology #1 (c-1) without date. ' +
        "The whole file is kept in .tessaron/legacy-import/matter-ab.json.",
    );
  });

  it("gives records without an id one of their own, and refuses content that is not an object", () => {
    const { payload } = map({ parties: [{ name: "A" }, "not a record"], tasks: [{}] });
    expect(payload.parties).toEqual([
      { id: "party-new-2", name: "A", role: "Other", contactInfo: "" },
      { id: "party-new-3", name: "Unnamed party", role: "Other", contactInfo: "" },
    ]);
    expect((payload.tasks as { id: string }[])[0].id).toBe("task-new-1");
    for (const content of [[], "matter", null, 5]) expect(() => map(content)).toThrow(NO_LEGACY_MATTER);
  });
});

describe("the import at start-up", () => {
  let repo: FakeRepository;
  let services: WorkstationServices;
  let calls: string[];
  beforeEach(() => {
    repo = createFakeRepository();
    calls = [];
    installFakeHost((call) => {
      if (call.cmd.includes("legacy")) calls.push(call.cmd);
      if (call.cmd === "execute_repository_command") calls.push((call.args as { envelope: { payload: { type: string } } }).envelope.payload.type);
      return repo.answer(call);
    });
    services = createWorkstationServices("/cases");
  });
  afterEach(() => {
    services.dispose();
    removeFakeHost();
  });

  const snapshot = { jsonData: { id: "m-legacy", name: "Legacy", chronology: [{ id: "c-1", event: "Undated" }] }, sourceHash: "ab".repeat(32) };

  it("imports the file's matter into an empty workspace, then removes the file and shows the matter", async () => {
    repo.others.prepare_legacy_matter_import = () => snapshot;
    repo.others.finalize_legacy_matter_import = (args) => {
      expect(args).toEqual({ workspacePath: "/cases", sourceHash: snapshot.sourceHash });
      return null;
    };
    await createMatterController(services, { generation: resetMatterStore("/cases") }).load();
    expect(calls).toEqual(["prepare_legacy_matter_import", "legacyMatterImport", "finalize_legacy_matter_import"]);
    const sent = repo.commands[0].envelope as { commandId: string; scope: unknown; entity: unknown; actor: unknown };
    expect(sent.commandId).toMatch(/^legacyMatterImport-[0-9a-f-]{36}$/);
    expect(sent).toMatchObject({ scope: { scopeType: "workspace", scopeId: repo.workspaceId }, entity: { entityType: "matter", entityId: "m-legacy" }, actor: { actorType: "local-user" } });
    const state = matterStore.getState();
    expect(state.matters.map((m) => m.id)).toEqual(["m-legacy"]);
    expect(state.activeMatterId).toBe("m-legacy");
    expect(state.toast?.message).toContain("chronology #1 (c-1) without date");
  });

  it("keeps the file when the import is refused and names the record; the next start tries again, and once a matter exists only asks whether the file waits", async () => {
    repo.others.prepare_legacy_matter_import = () => snapshot;
    repo.failNext("legacyMatterImport", { code: "VALIDATION_ERROR", message: "party.contactInfo is too large", record: { list: "parties", index: 0, id: "p-1" } });
    await createMatterController(services, { generation: resetMatterStore("/cases") }).load();
    expect(calls).toEqual(["prepare_legacy_matter_import", "legacyMatterImport"]);
    expect(matterStore.getState().toast).toEqual({
      type: "error",
      message: "The matter in matter.json could not be imported: party.contactInfo is too large (parties #1, p-1). matter.json is kept and the import is tried again at the next start.",
    });
    expect(matterStore.getState().matters).toEqual([]);

    // The next start tries again; once the workspace holds a matter, the window only asks whether the file waits.
    repo.others.finalize_legacy_matter_import = () => {
      repo.others.prepare_legacy_matter_import = () => null;
      return null;
    };
    calls.length = 0;
    await createMatterController(services, { generation: resetMatterStore("/cases") }).load();
    expect(calls).toEqual(["prepare_legacy_matter_import", "legacyMatterImport", "finalize_legacy_matter_import"]);
    calls.length = 0;
    await createMatterController(services, { generation: resetMatterStore("/cases") }).load();
    expect(calls).toEqual(["prepare_legacy_matter_import"]);
    expect(matterStore.getState().legacyPending).toBe(false);
  });

  it("sends the import again at the fresh revision when another window's matter overtook it, while the file is unchanged", async () => {
    let prepared = 0;
    repo.others.prepare_legacy_matter_import = () => {
      // Another window makes a matter between this window's read of the list and its import.
      if (++prepared === 1) repo.bump("workspace");
      return snapshot;
    };
    repo.others.finalize_legacy_matter_import = () => null;
    await createMatterController(services, { generation: resetMatterStore("/cases") }).load();
    expect(calls).toEqual([
      "prepare_legacy_matter_import",
      "legacyMatterImport",
      "prepare_legacy_matter_import",
      "legacyMatterImport",
      "finalize_legacy_matter_import",
    ]);
    expect(matterStore.getState().matters.map((m) => m.id)).toEqual(["m-legacy"]);
    expect(matterStore.getState().legacyPending).toBe(false);
  });

  it("keeps a file that changed meanwhile, and a file in a workspace with matters, named in the banner until imported", async () => {
    let prepared = 0;
    repo.others.prepare_legacy_matter_import = () => {
      if (++prepared === 1) repo.bump("workspace");
      return prepared === 1 ? snapshot : { ...snapshot, sourceHash: "cd".repeat(32) };
    };
    await createMatterController(services, { generation: resetMatterStore("/cases") }).load();
    expect(calls).toEqual(["prepare_legacy_matter_import", "legacyMatterImport", "prepare_legacy_matter_import"]);
    expect(matterStore.getState().toast?.message).toMatch(/^The matter in matter.json could not be imported: /);
    expect(matterStore.getState().legacyPending).toBe(true);

    // A matter of the workspace's own: the file is not imported at start-up, but the banner names it.
    const controller = createMatterController(services, { generation: resetMatterStore("/cases") });
    await controller.createMatterNow({ id: "m-own", name: "Own" });
    calls.length = 0;
    repo.others.prepare_legacy_matter_import = () => snapshot;
    await controller.load();
    expect(calls).toEqual(["prepare_legacy_matter_import"]);
    expect(matterStore.getState().legacyPending).toBe(true);

    // Asked for from the banner: imported beside the workspace's own matter, and the banner goes.
    repo.others.finalize_legacy_matter_import = () => null;
    calls.length = 0;
    await controller.importLegacyMatter();
    expect(calls).toEqual(["prepare_legacy_matter_import", "legacyMatterImport", "finalize_legacy_matter_import"]);
    expect(matterStore.getState().matters.map((m) => m.id).sort()).toEqual(["m-legacy", "m-own"]);
    expect(matterStore.getState().legacyPending).toBe(false);
  });
});
