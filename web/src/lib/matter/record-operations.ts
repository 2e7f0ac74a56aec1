// What the matter panels call to change a matter's timeline and workflow. A timeline change shows at once and
// is sent through the matter's queue; on success it stays (and is laid over any reload that came between), on a
// revision conflict the conflict's reload shows what the workspace holds, on any other failure the change is
// taken back. Records are found by id, never by list position. Every call answers {ok, error} and never throws.
import { textOf } from "../desktop-bridge";
import type { ErrorReporter } from "../error-report";
import { isRevisionConflict, makeClientId } from "./repository";
import type { WorkstationServices } from "./services";
import { matterStore, recordsOf, selectActiveMatter, updateIfCurrent, type MatterRecords } from "./store";
import { createTimelineRepository, type ChronologyEntry, type Citation, type Deadline } from "./timeline-repository";
import { createResearchWorkflowRepository, createResearchWorkflowService, type ResearchNote } from "./workflow-repository";
import { nextTaskStatus, templateTasks } from "./workflow-templates";

export interface RecordResult {
  ok: boolean;
  error?: string;
}

export interface NewChronologyEntry {
  id?: string;
  date?: string;
  event?: string;
  source?: string;
  sourceReference?: string;
  documentId?: string | null;
}

export type ChronologyChanges = Partial<Pick<ChronologyEntry, "date" | "event" | "source" | "sourceReference" | "documentId">>;

export interface NewCitation {
  id?: string;
  section?: string;
  act?: string;
  status?: string;
  equivalent?: string;
  changeNote?: string;
  sourceReference?: string;
  documentId?: string | null;
}

export interface NewDeadline {
  id?: string;
  label?: string;
  date?: string;
  type?: string;
  notified?: boolean;
}

export interface NewPinnedResearch {
  id?: string;
  content?: string;
  source?: string;
  citations?: unknown;
  citationsJson?: unknown;
  /** Shown by the notebook; not stored. */
  pinnedAt?: string;
}

export type DeadlineChanges = Partial<Pick<Deadline, "label" | "date" | "type" | "notified">>;
/** A deadline named by its id (or a record with its id); a list position is accepted but the panels never use one. */
export type DeadlineRef = string | { id: string } | number;

export interface RecordOperations {
  addChronologyEntry(input: NewChronologyEntry): Promise<RecordResult>;
  updateChronologyEntry(id: string, changes: ChronologyChanges): Promise<RecordResult>;
  removeChronologyEntry(id: string): Promise<RecordResult>;
  addCitation(input: NewCitation): Promise<RecordResult>;
  removeCitation(id: string): Promise<RecordResult>;
  addDeadline(input: NewDeadline): Promise<RecordResult>;
  updateDeadline(ref: DeadlineRef, changes: DeadlineChanges): Promise<RecordResult>;
  removeDeadline(ref: DeadlineRef): Promise<RecordResult>;
  selectWorkflowTemplate(templateId?: string | null): Promise<RecordResult>;
  toggleTaskStatus(taskId: string, status?: string): Promise<RecordResult>;
  setActiveTask(taskId: string | null): Promise<RecordResult>;
  addPinnedResearch(input: NewPinnedResearch): Promise<RecordResult>;
  removePinnedResearch(id: string): Promise<RecordResult>;
  /** Reloads the matter's notes and tasks. */
  reloadWorkflow(matterId: string): Promise<void>;
}

type TimelineKind = "chronology" | "citations" | "deadlines";
type Keyed = { id: string };

const OK: RecordResult = { ok: true };
const NO_MATTER = "Select a matter first";

const byDate = (a: ChronologyEntry, b: ChronologyEntry) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0);

/** The list with `record` in place of the one with its id, or added (after every entry not later than it). */
function put<T extends Keyed>(list: T[], record: T, order?: (a: T, b: T) => number): T[] {
  if (!order) {
    const held = list.some((item) => item.id === record.id);
    return held ? list.map((item) => (item.id === record.id ? record : item)) : [...list, record];
  }
  const rest = list.filter((item) => item.id !== record.id);
  const at = rest.findIndex((item) => order(item, record) > 0);
  return at < 0 ? [...rest, record] : [...rest.slice(0, at), record, ...rest.slice(at)];
}

const without = <T extends Keyed>(list: T[], id: string) => list.filter((item) => item.id !== id);

function putBackAt<T extends Keyed>(list: T[], record: T, index: number): T[] {
  if (list.some((item) => item.id === record.id)) return list;
  const at = Math.min(Math.max(index, 0), list.length);
  return [...list.slice(0, at), record, ...list.slice(at)];
}

export function createRecordOperations(options: {
  services: WorkstationServices | null;
  generation: number;
  reporter: ErrorReporter;
  /** Called after every successful change, to refresh the matter's health. */
  onChanged(): void;
}): RecordOperations {
  const { services, generation, reporter, onChanged } = options;
  const timeline = services ? createTimelineRepository(services.records) : null;
  const workflow = services ? createResearchWorkflowService(createResearchWorkflowRepository(services.records)) : null;
  const current = () => matterStore.getState().generation === generation;
  const activeId = () => selectActiveMatter(matterStore.getState())?.id ?? null;
  const records = (matterId: string) => recordsOf(matterStore.getState(), matterId);

  function patch(matterId: string, change: (r: MatterRecords) => Partial<MatterRecords>) {
    updateIfCurrent(generation, (state) => {
      const before = recordsOf(state, matterId);
      return { records: { ...state.records, [matterId]: { ...before, ...change(before) } } };
    });
  }

  function edit<K extends TimelineKind>(matterId: string, kind: K, change: (list: MatterRecords[K]) => MatterRecords[K]) {
    patch(matterId, (r) => ({ [kind]: change(r[kind]) }) as Partial<MatterRecords>);
  }

  function report(operation: string, matterId: string, failure: unknown): RecordResult {
    const error = textOf(failure);
    const code = isRevisionConflict(failure) ? "TIMELINE_REVISION_CONFLICT" : "TIMELINE_COMMAND_FAILED";
    reporter.report({ code, operation, userMessage: error, context: { matterId } }, failure);
    return { ok: false, error };
  }

  /** Shows a change at once, sends it, keeps it on success and takes it back on a failure other than a conflict. */
  async function change(
    operation: string,
    matterId: string,
    steps: { apply(): void; undo(): void; send(): Promise<unknown> },
  ): Promise<RecordResult> {
    steps.apply();
    if (!services) return OK;
    try {
      await steps.send();
      if (current()) {
        steps.apply();
        onChanged();
      }
      return OK;
    } catch (failure) {
      if (!current()) return { ok: false, error: textOf(failure) };
      if (!isRevisionConflict(failure)) steps.undo();
      return report(operation, matterId, failure);
    }
  }

  function findDeadline(matterId: string, ref: DeadlineRef): Deadline | undefined {
    const list = records(matterId).deadlines;
    if (typeof ref === "number") return list[ref];
    const id = typeof ref === "string" ? ref : ref?.id;
    return list.find((d) => d.id === id);
  }

  /** Sends a workflow or research-note command and reloads the notes and tasks after it; nothing is shown before
   * the host's answer. Without a workspace the change is made in memory. */
  async function workflowStep(matterId: string, send: () => Promise<unknown>, inMemory: (r: MatterRecords) => Partial<MatterRecords>): Promise<RecordResult> {
    if (!workflow) {
      patch(matterId, inMemory);
      onChanged();
      return OK;
    }
    try {
      await send();
      if (!current()) return OK;
      await operations.reloadWorkflow(matterId);
      onChanged();
      return OK;
    } catch (failure) {
      return { ok: false, error: textOf(failure) };
    }
  }

  const operations: RecordOperations = {
    async addChronologyEntry(input) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const reference = input.sourceReference || input.source || "";
      const entry: ChronologyEntry = {
        id: input.id || makeClientId("chrono"),
        matterId,
        documentId: input.documentId ?? null,
        date: input.date ?? "",
        event: input.event ?? "",
        sourceReference: reference,
        source: reference,
      };
      return change("timeline.addChronology", matterId, {
        apply: () => edit(matterId, "chronology", (list) => put(list, entry, byDate)),
        undo: () => edit(matterId, "chronology", (list) => without(list, entry.id)),
        send: () => timeline!.addChronology(matterId, entry),
      });
    },

    async updateChronologyEntry(id, changes) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      if (!id) return { ok: false, error: "Chronology ID is required" };
      const old = records(matterId).chronology.find((e) => e.id === id);
      if (!old) return { ok: false, error: "Chronology entry not found" };
      const reference = changes.sourceReference ?? changes.source ?? old.sourceReference;
      const next: ChronologyEntry = {
        ...old,
        date: changes.date ?? old.date,
        event: changes.event ?? old.event,
        documentId: changes.documentId !== undefined ? changes.documentId : old.documentId,
        sourceReference: reference,
        source: reference,
      };
      return change("timeline.updateChronology", matterId, {
        apply: () => edit(matterId, "chronology", (list) => put(list, next, byDate)),
        undo: () => edit(matterId, "chronology", (list) => (list.some((e) => e.id === id) ? put(list, old, byDate) : list)),
        send: () => timeline!.updateChronology(matterId, next),
      });
    },

    async removeChronologyEntry(id) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      if (!id) return { ok: false, error: "Chronology ID is required" };
      const list = records(matterId).chronology;
      const index = list.findIndex((e) => e.id === id);
      if (index < 0) return { ok: false, error: "Chronology entry not found" };
      const old = list[index];
      return change("timeline.removeChronology", matterId, {
        apply: () => edit(matterId, "chronology", (l) => without(l, id)),
        undo: () => edit(matterId, "chronology", (l) => putBackAt(l, old, index)),
        send: () => timeline!.removeChronology(matterId, id),
      });
    },

    async addCitation(input) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const { citations, files } = records(matterId);
      const key = `${input.section ?? ""}::${input.act ?? ""}`;
      if (citations.some((c) => `${c.section}::${c.act}` === key)) return { ok: false, error: "Citation already exists" };
      const candidate = input.documentId ?? input.sourceReference;
      const citation: Citation = {
        id: input.id || makeClientId("cite"),
        matterId,
        legalPropositionId: null,
        documentId: candidate && files.some((f) => f.id === candidate) ? candidate : null,
        sourceSnapshotId: null,
        section: input.section ?? "",
        act: input.act ?? "",
        status: input.status || "unverified",
        equivalent: input.equivalent ?? "",
        changeNote: input.changeNote ?? "",
        sourceReference: input.sourceReference ?? "",
      };
      return change("timeline.addCitation", matterId, {
        apply: () => edit(matterId, "citations", (list) => put(list, citation)),
        undo: () => edit(matterId, "citations", (list) => without(list, citation.id)),
        send: () => timeline!.addCitation(matterId, citation),
      });
    },

    async removeCitation(id) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      if (!id) return { ok: false, error: "Citation ID is required" };
      const list = records(matterId).citations;
      const index = list.findIndex((c) => c.id === id);
      if (index < 0) return { ok: false, error: "Citation not found" };
      const old = list[index];
      return change("timeline.removeCitation", matterId, {
        apply: () => edit(matterId, "citations", (l) => without(l, id)),
        undo: () => edit(matterId, "citations", (l) => putBackAt(l, old, index)),
        send: () => timeline!.removeCitation(matterId, id),
      });
    },

    async addDeadline(input) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const deadline: Deadline = {
        id: input.id || makeClientId("dl"),
        matterId,
        label: input.label ?? "",
        date: input.date ?? "",
        type: input.type || "hearing",
        notified: input.notified ?? false,
      };
      return change("timeline.addDeadline", matterId, {
        apply: () => edit(matterId, "deadlines", (list) => put(list, deadline)),
        undo: () => edit(matterId, "deadlines", (list) => without(list, deadline.id)),
        send: () => timeline!.addDeadline(matterId, deadline),
      });
    },

    async updateDeadline(ref, changes) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const old = findDeadline(matterId, ref);
      if (!old) return { ok: false, error: "Deadline not found" };
      const next: Deadline = {
        ...old,
        label: changes.label ?? old.label,
        date: changes.date ?? old.date,
        type: changes.type ?? old.type,
        notified: changes.notified ?? old.notified,
      };
      return change("timeline.updateDeadline", matterId, {
        apply: () => edit(matterId, "deadlines", (list) => put(list, next)),
        undo: () => edit(matterId, "deadlines", (list) => (list.some((d) => d.id === old.id) ? put(list, old) : list)),
        send: () => timeline!.updateDeadline(matterId, next),
      });
    },

    async removeDeadline(ref) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const old = findDeadline(matterId, ref);
      if (!old) return { ok: false, error: "Deadline not found" };
      const index = records(matterId).deadlines.indexOf(old);
      return change("timeline.removeDeadline", matterId, {
        apply: () => edit(matterId, "deadlines", (l) => without(l, old.id)),
        undo: () => edit(matterId, "deadlines", (l) => putBackAt(l, old, index)),
        send: () => timeline!.removeDeadline(matterId, old.id),
      });
    },

    async selectWorkflowTemplate(templateId) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const tasks = templateTasks(templateId, matterId);
      return workflowStep(
        matterId,
        () => workflow!.replaceWorkflow(matterId, tasks),
        () => ({ workflowTasks: tasks.map((t) => ({ ...t, matterId })) }),
      );
    },

    async toggleTaskStatus(taskId, status) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const task = records(matterId).workflowTasks.find((t) => t.id === taskId);
      if (!task) return { ok: false, error: "Task not found" };
      const next = status ?? nextTaskStatus(task.status);
      return workflowStep(
        matterId,
        () => workflow!.setTaskStatus(matterId, taskId, next),
        (r) => ({ workflowTasks: r.workflowTasks.map((t) => (t.id === taskId ? { ...t, status: next } : t)) }),
      );
    },

    async setActiveTask(taskId) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      return workflowStep(
        matterId,
        () => workflow!.setActiveTask(matterId, taskId),
        (r) => ({ workflowTasks: r.workflowTasks.map((t) => ({ ...t, isActive: t.id === taskId })) }),
      );
    },

    async addPinnedResearch(input) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      const note = {
        id: input.id || makeClientId("note"),
        content: input.content ?? "",
        citations: input.citationsJson ?? input.citations ?? [],
        source: input.source || "Manual Note",
      };
      const row: ResearchNote = { id: note.id, matterId, content: note.content, citationsJson: note.citations, source: note.source };
      return workflowStep(
        matterId,
        () => workflow!.addResearchNote(matterId, note),
        (r) => ({ researchNotes: [...r.researchNotes, row] }),
      );
    },

    async removePinnedResearch(id) {
      const matterId = activeId();
      if (!matterId) return { ok: false, error: NO_MATTER };
      return workflowStep(
        matterId,
        () => workflow!.removeResearchNote(matterId, id),
        (r) => ({ researchNotes: r.researchNotes.filter((n) => n.id !== id) }),
      );
    },

    async reloadWorkflow(matterId) {
      if (!workflow) return;
      const { notes, tasks } = await workflow.loadMatter(matterId);
      patch(matterId, () => ({ researchNotes: notes, workflowTasks: tasks }));
    },
  };
  return operations;
}
