import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { waitFor } from "@testing-library/react";
import { createFakeMatter, createFakeRepository, installFakeHost, removeFakeHost, type FakeRepository } from "../../test-support/fake-host";
import type { ErrorReport, ErrorReporter } from "../error-report";
import { createMatterController, type MatterController } from "./controller";
import { RepositoryFailure } from "./repository";
import { createWorkstationServices } from "./services";
import { matterStore, recordsOf, resetMatterStore } from "./store";

let repo: FakeRepository;
let controller: MatterController;
let reports: { report: ErrorReport; failure: unknown }[];

const reporter: ErrorReporter = {
  report(input, failure) {
    const report = { ...input, severity: "error", userMessage: input.userMessage ?? "", technicalMessage: "", context: {}, occurredAt: "" } as ErrorReport;
    reports.push({ report, failure });
    return report;
  },
};

async function createMatter(id: string) {
  await createFakeMatter(repo, id);
  repo.commands.length = 0;
}

beforeEach(async () => {
  // Each test starts at the workspace's first matter, not at one an earlier test worked in.
  localStorage.clear();
  reports = [];
  repo = createFakeRepository({ delayMs: 2 });
  installFakeHost((call) => repo.answer(call));
  await createMatter("m-2");
  await createMatter("m-1");
  const generation = resetMatterStore("/cases");
  controller = createMatterController(createWorkstationServices("/cases"), { generation, reporter });
  await controller.load();
});
afterEach(() => {
  controller.dispose();
  removeFakeHost();
});

const records = (matterId = "m-1") => recordsOf(matterStore.getState(), matterId);
const payloads = () => repo.commands.map((c) => c.envelope.payload as Record<string, unknown>);
const last = () => repo.commands[repo.commands.length - 1].envelope as Record<string, any>;

describe("timeline and workflow envelopes", () => {
  it("loads the matter's lists with the matter", () => {
    expect(matterStore.getState().activeMatterId).toBe("m-1");
    expect(records()).toMatchObject({ loaded: true, chronology: [], deadlines: [], workflowTasks: [] });
  });

  it.each([
    ["chronologyAdd", (c: MatterController) => c.addChronologyEntry({ id: "e1", date: "2024-03-05", event: "FIR", source: "" }), ["date", "documentId", "event", "id", "matterId", "sourceReference"], "chronology", "e1"],
    ["citationAdd", (c: MatterController) => c.addCitation({ id: "c1", section: "302", act: "IPC" }), ["act", "changeNote", "documentId", "equivalent", "id", "legalPropositionId", "matterId", "section", "sourceReference", "sourceSnapshotId", "status"], "citation", "c1"],
    ["deadlineAdd", (c: MatterController) => c.addDeadline({ id: "d1", label: "Hearing", date: "2025-03-10" }), ["date", "deadlineType", "id", "label", "matterId", "notified"], "deadline", "d1"],
    ["workflowReplace", (c: MatterController) => c.selectWorkflowTemplate("criminal-bail-trial"), ["matterId", "tasks"], "workflow", "m-1"],
  ])("%s carries exactly its members", async (type, run, members, entityType, entityId) => {
    await expect(run(controller)).resolves.toEqual({ ok: true });
    const envelope = last();
    expect(envelope.payload.type).toBe(type);
    expect(Object.keys(envelope.payload).filter((k) => k !== "type").sort()).toEqual(members);
    expect(envelope).toMatchObject({ scope: { scopeType: "matter", scopeId: "m-1" }, entity: { entityType, entityId }, expectedRevision: 0 });
  });

  it("sends the defaults of absent members and the follow-up commands with the revisions of the answers before them", async () => {
    await controller.addChronologyEntry({ id: "e1", date: "2024-03-05", event: "FIR" });
    await controller.updateChronologyEntry("e1", { event: "FIR lodged", source: "" });
    await controller.addCitation({ id: "c1", section: "302", act: "IPC" });
    await controller.addDeadline({ id: "d1", label: "Hearing", date: "2025-03-10" });
    await controller.updateDeadline("d1", { label: "Final hearing" });
    await controller.removeDeadline("d1");
    await controller.removeCitation("c1");
    await controller.removeChronologyEntry("e1");
    expect(payloads()).toEqual([
      { type: "chronologyAdd", id: "e1", matterId: "m-1", documentId: null, date: "2024-03-05", event: "FIR", sourceReference: "" },
      { type: "chronologyUpdate", id: "e1", matterId: "m-1", documentId: null, date: "2024-03-05", event: "FIR lodged", sourceReference: "" },
      { type: "citationAdd", id: "c1", matterId: "m-1", legalPropositionId: null, documentId: null, sourceSnapshotId: null, section: "302", act: "IPC", status: "unverified", equivalent: "", changeNote: "", sourceReference: "" },
      { type: "deadlineAdd", id: "d1", matterId: "m-1", label: "Hearing", date: "2025-03-10", deadlineType: "hearing", notified: false },
      { type: "deadlineUpdate", id: "d1", matterId: "m-1", label: "Final hearing", date: "2025-03-10", deadlineType: "hearing", notified: false },
      { type: "deadlineRemove", id: "d1", matterId: "m-1" },
      { type: "citationRemove", id: "c1", matterId: "m-1" },
      { type: "chronologyRemove", id: "e1", matterId: "m-1" },
    ]);
    expect(repo.commands.map((c) => c.envelope.expectedRevision)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(matterStore.getState().matters.find((m) => m.id === "m-1")?.revision).toBe(8);
  });

  it("applies one template to two matters with matter-suffixed task ids, the first active", async () => {
    await expect(controller.selectWorkflowTemplate("commercial-contract")).resolves.toEqual({ ok: true });
    await controller.switchMatter("m-2");
    await expect(controller.selectWorkflowTemplate("commercial-contract")).resolves.toEqual({ ok: true });
    const tasks = (payloads()[0].tasks as { id: string; isActive: boolean; status: string }[]);
    expect(tasks.map((t) => t.id)).toEqual(["comm-1", "comm-2", "comm-3", "comm-4", "comm-5", "comm-6"].map((id) => `${id}:m-1`));
    expect(tasks.map((t) => t.isActive)).toEqual([true, false, false, false, false, false]);
    expect(Object.keys(tasks[0]).sort()).toEqual(["description", "id", "isActive", "phase", "status", "title"]);
    expect(records("m-2").workflowTasks.map((t) => t.id)[0]).toBe("comm-1:m-2");
    expect(records("m-1").workflowTasks).toHaveLength(6);
  });

  it("advances a task's status, sets the focus task, resets the workflow and refuses an unknown task", async () => {
    await controller.selectWorkflowTemplate("criminal-bail-trial");
    const [first, second] = records().workflowTasks;
    await controller.toggleTaskStatus(first.id);
    await controller.toggleTaskStatus(first.id);
    await controller.toggleTaskStatus(first.id);
    expect(records().workflowTasks[0].status).toBe("pending");
    await controller.setActiveTask(second.id);
    expect(records().workflowTasks.filter((t) => t.isActive).map((t) => t.id)).toEqual([second.id]);
    await expect(controller.toggleTaskStatus("nope")).resolves.toEqual({ ok: false, error: "Task not found" });
    await controller.selectWorkflowTemplate(null);
    expect(records().workflowTasks).toEqual([]);
    expect(payloads().map((p) => [p.type, p.status ?? p.taskId ?? null])).toEqual([
      ["workflowReplace", null], ["taskSetStatus", "in-progress"], ["taskSetStatus", "completed"], ["taskSetStatus", "pending"],
      ["taskSetActive", second.id], ["workflowReplace", null],
    ]);
  });
});

describe("failures", () => {
  it("reloads chronology, citations and deadlines after a revision conflict and reports it", async () => {
    repo.bump("matter:m-1");
    repo.records.deadlines.push({ id: "other", matterId: "m-1", label: "From another window", date: "2025-01-01", type: "other", notified: false });
    const result = await controller.addChronologyEntry({ id: "e1", date: "2024-03-05", event: "FIR" });
    expect(result).toEqual({ ok: false, error: "REVISION_CONFLICT" });
    expect(reports.map((r) => [r.report.code, r.report.operation])).toEqual([["TIMELINE_REVISION_CONFLICT", "timeline.addChronology"]]);
    await waitFor(() => expect(records().deadlines.map((d) => d.id)).toEqual(["other"]));
    expect(records().chronology).toEqual([]);
    await expect(controller.addChronologyEntry({ id: "e1", date: "2024-03-05", event: "FIR" })).resolves.toEqual({ ok: true });
  });

  it("turns a decode refusal text into a persistence failure, takes the entry back and answers the text", async () => {
    const text = "invalid args `envelope` for command `execute_repository_command`: missing field `event`";
    repo.failNext("chronologyAdd", text);
    const result = await controller.addChronologyEntry({ id: "e1", date: "2024-03-05", event: "FIR" });
    expect(result).toEqual({ ok: false, error: text });
    expect(reports[0].report).toMatchObject({ code: "TIMELINE_COMMAND_FAILED", userMessage: text });
    expect(reports[0].failure).toBeInstanceOf(RepositoryFailure);
    expect((reports[0].failure as RepositoryFailure).code).toBe("PERSISTENCE_ERROR");
    expect(records().chronology).toEqual([]);
  });

  it("puts a removed deadline back at its place when the host refuses", async () => {
    for (const id of ["a", "b", "c"]) await controller.addDeadline({ id, label: id, date: "2025-03-10" });
    repo.failNext("deadlineRemove", { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" });
    await expect(controller.removeDeadline("b")).resolves.toEqual({ ok: false, error: "The local repository operation failed" });
    expect(records().deadlines.map((d) => d.id)).toEqual(["a", "b", "c"]);
  });

  it("refuses before sending what the host would refuse", async () => {
    await expect(controller.addDeadline({ label: "  ", date: "2025-03-10" })).resolves.toEqual({ ok: false, error: "Deadline id, label, and date are required" });
    await expect(controller.addCitation({ section: "", act: "IPC" })).resolves.toEqual({ ok: false, error: "Citation id, section, and act are required" });
    await expect(controller.updateDeadline("missing", {})).resolves.toEqual({ ok: false, error: "Deadline not found" });
    await expect(controller.removeChronologyEntry("missing")).resolves.toEqual({ ok: false, error: "Chronology entry not found" });
    expect(repo.commands).toEqual([]);
    expect(records().deadlines).toEqual([]);
  });
});

describe("quick changes", () => {
  it("lands two quick deletes", async () => {
    await controller.addDeadline({ id: "a", label: "A", date: "2025-03-10" });
    await controller.addDeadline({ id: "b", label: "B", date: "2025-03-11" });
    const both = await Promise.all([controller.removeDeadline("a"), controller.removeDeadline("b")]);
    expect(both).toEqual([{ ok: true }, { ok: true }]);
    expect(repo.records.deadlines).toEqual([]);
    expect(records().deadlines).toEqual([]);
  });

  it("edits deadline b right after an optimistic add, by id", async () => {
    await controller.addDeadline({ id: "a", label: "A", date: "2025-03-10" });
    await controller.addDeadline({ id: "b", label: "B", date: "2025-03-11" });
    const adding = controller.addDeadline({ id: "new", label: "New", date: "2025-01-01" });
    const editing = controller.updateDeadline("b", { label: "B changed" });
    expect(records().deadlines.map((d) => d.label)).toEqual(["A", "B changed", "New"]);
    await Promise.all([adding, editing]);
    expect(repo.records.deadlines.map((d) => [d.id, d.label])).toEqual([["a", "A"], ["b", "B changed"], ["new", "New"]]);
  });
});

describe("matterHealth", () => {
  it("is replaced when a finding's message changes at an equal count", async () => {
    await controller.addChronologyEntry({ id: "e1", date: "2024-03-05", event: "First event" });
    const before = matterStore.getState().matterHealth!;
    expect(before.audit.map((f) => f.message)).toContain('Ungrounded event: timeline entry "First event..." is missing a verified source document or reference.');
    await controller.updateChronologyEntry("e1", { event: "Second event" });
    const after = matterStore.getState().matterHealth!;
    expect(after.audit.length).toBe(before.audit.length);
    expect(after.score).toBe(before.score);
    expect(after.audit.map((f) => f.message)).toContain('Ungrounded event: timeline entry "Second event..." is missing a verified source document or reference.');
  });
});
