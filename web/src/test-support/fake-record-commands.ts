// The fake repository's working records: the timeline, workflow, graph and billing commands.
import { blank, DECODE, decodeRefusal, invalid, persistence, TASK_MEMBERS } from "./fake-repository-checks";
import type { FakeRepositoryContext, RecordKind, Reply } from "./fake-repository-types";

/** The timeline and workflow commands: checks in the host's order, then one change of the kind's rows. */
export function recordCommand(context: FakeRepositoryContext, envelope: Record<string, any>, payload: Record<string, any>, reply: Reply) {
  const { repo, advance, matterKey } = context;
  const refusal = decodeRefusal(payload);
  if (refusal) throw refusal;
  const type = payload.type as string;
  const matterId = payload.matterId as string;
  const bound: Record<string, unknown> = { workflowReplace: matterId, taskSetActive: matterId, chronologyClear: matterId, clientLinkMatter: matterId, taskAdd: payload.task?.id };
  const entityId = type in bound ? bound[type] : payload.id;
  const scope = envelope.scope as { scopeType: string; scopeId: string };
  if (scope.scopeType !== "matter" || scope.scopeId !== matterId || envelope.entity?.entityId !== entityId) {
    throw invalid("command envelope does not match its payload");
  }
  const key = matterKey(matterId);
  if (!repo.revisions.has(key)) throw { code: "NOT_FOUND", entity: "scope" };
  if (repo.revisions.get(key) !== envelope.expectedRevision) throw { code: "REVISION_CONFLICT", current_revision: repo.revisions.get(key) };
  const rows = repo.records;
  const taken = (id: unknown) => Object.values(rows).some((list) => list.some((row) => row.id === id));
  const removeOne = (kind: RecordKind, entity: string) => {
    const at = rows[kind].findIndex((row) => row.id === payload.id && row.matterId === matterId);
    if (at < 0) throw { code: "NOT_FOUND", entity };
    rows[kind].splice(at, 1);
  };
  const updateOne = (kind: RecordKind, entity: string, values: Record<string, unknown>) => {
    const row = rows[kind].find((r) => r.id === payload.id && r.matterId === matterId);
    if (!row) throw { code: "NOT_FOUND", entity };
    Object.assign(row, values);
  };
  const checkTask = (task: Record<string, unknown>) => {
    for (const name of TASK_MEMBERS.slice(0, 5)) if (typeof task[name] !== "string") throw `${DECODE}missing field \`${name}\``;
    for (const name of ["id", "phase", "title"]) if (blank(task[name])) throw invalid(`${name} is invalid`);
    if (!["pending", "in-progress", "completed"].includes(task.status as string)) throw invalid("status is invalid");
  };
  const taskRow = (task: Record<string, any>) => ({
    id: task.id, matterId, phase: task.phase, title: task.title, description: task.description, status: task.status, isActive: task.isActive === true,
  });
  let event = "";
  let data: unknown = { id: payload.id };
  switch (type) {
    case "chronologyAdd":
    case "chronologyUpdate": {
      for (const name of ["id", "matterId", "date", "event"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
      const values = { documentId: payload.documentId ?? null, date: payload.date, event: payload.event, sourceReference: payload.sourceReference };
      if (type === "chronologyAdd") {
        if (taken(payload.id)) throw persistence;
        rows.chronology.push({ id: payload.id, matterId, ...values, createdAt: "2026-01-01 00:00:00" });
        event = "chronology.added";
      } else {
        updateOne("chronology", "chronology", values);
        event = "chronology.updated";
      }
      break;
    }
    case "chronologyRemove":
      removeOne("chronology", "chronology");
      event = "chronology.removed";
      break;
    case "chronologyClear": {
      const before = rows.chronology.length;
      rows.chronology = rows.chronology.filter((row) => row.matterId !== matterId);
      event = "chronology.cleared";
      data = { matterId, removed: before - rows.chronology.length };
      break;
    }
    case "citationAdd": {
      for (const name of ["id", "matterId", "section", "act"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
      if (taken(payload.id)) throw persistence;
      const { type: _tag, ...row } = payload;
      rows.citations.push({ legalPropositionId: null, documentId: null, sourceSnapshotId: null, ...row, createdAt: "2026-01-01 00:00:00" });
      event = "citation.added";
      break;
    }
    case "citationRemove":
      removeOne("citations", "citation");
      event = "citation.removed";
      break;
    case "deadlineAdd":
    case "deadlineUpdate": {
      for (const name of ["id", "matterId", "label", "date"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
      if (!["hearing", "limitation", "filing", "other"].includes(payload.deadlineType)) throw invalid("type is invalid");
      const values = { label: payload.label, date: payload.date, type: payload.deadlineType, notified: payload.notified === true };
      if (type === "deadlineAdd") {
        if (taken(payload.id)) throw persistence;
        rows.deadlines.push({ id: payload.id, matterId, ...values });
        event = "deadline.added";
      } else {
        updateOne("deadlines", "deadline", values);
        event = "deadline.updated";
      }
      break;
    }
    case "deadlineRemove":
      removeOne("deadlines", "deadline");
      event = "deadline.removed";
      break;
    case "researchNoteAdd":
      for (const name of ["id", "matterId", "content", "source"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
      if (!Array.isArray(payload.citations)) throw invalid("citations must be an array");
      if (taken(payload.id)) throw persistence;
      rows.researchNotes.push({ id: payload.id, matterId, content: payload.content, citationsJson: payload.citations, source: payload.source, createdAt: "2026-01-01 00:00:00" });
      event = "researchNote.added";
      break;
    case "researchNoteRemove":
      removeOne("researchNotes", "researchNote");
      event = "researchNote.removed";
      break;
    case "workflowReplace": {
      const tasks = payload.tasks as Record<string, any>[];
      if (tasks.length > 500) throw invalid("workflow has too many tasks");
      const seen = new Set<string>();
      for (const task of tasks) {
        checkTask(task);
        if (seen.has(task.id)) throw invalid("task ids must be unique");
        seen.add(task.id);
      }
      const others = rows.tasks.filter((row) => row.matterId !== matterId);
      if (tasks.some((task) => others.some((row) => row.id === task.id))) throw persistence;
      rows.tasks = [...others, ...tasks.map(taskRow)];
      event = "workflow.replaced";
      data = { matterId, taskCount: tasks.length };
      break;
    }
    case "taskAdd":
      checkTask(payload.task);
      if (taken(payload.task.id)) throw persistence;
      rows.tasks.push(taskRow(payload.task));
      event = "task.added";
      data = { id: payload.task.id };
      break;
    case "taskSetStatus":
      if (!["pending", "in-progress", "completed"].includes(payload.status)) throw invalid("status is invalid");
      updateOne("tasks", "task", { status: payload.status });
      event = "task.statusSet";
      data = { id: payload.id, status: payload.status };
      break;
    case "taskSetActive": {
      const taskId = payload.taskId ?? null;
      if (taskId !== null && !rows.tasks.some((row) => row.id === taskId && row.matterId === matterId)) throw { code: "NOT_FOUND", entity: "task" };
      for (const row of rows.tasks) if (row.matterId === matterId) row.isActive = row.id === taskId;
      event = "task.activeSet";
      data = { taskId };
      break;
    }
    case "manualGraphAddNode":
      for (const name of ["id", "matterId", "nodeType", "label"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
      if (!Number.isFinite(payload.x) || !Number.isFinite(payload.y)) throw invalid("node position is invalid");
      if (taken(payload.id)) throw persistence;
      rows.graphNodes.push({ id: payload.id, matterId, nodeType: payload.nodeType, label: payload.label, summary: payload.summary, details: payload.details, x: payload.x, y: payload.y, createdAt: "2026-01-01 00:00:00" });
      event = "manualGraph.nodeAdded";
      break;
    case "manualGraphAddEdge":
      for (const name of ["id", "matterId", "sourceNodeId", "targetNodeId", "relationshipType"]) if (blank(payload[name])) throw invalid(`${name} is invalid`);
      if (payload.sourceNodeId === payload.targetNodeId) throw invalid("graph edge cannot reference itself");
      if (taken(payload.id)) throw persistence;
      rows.graphEdges.push({ id: payload.id, matterId, sourceNodeId: payload.sourceNodeId, targetNodeId: payload.targetNodeId, relationshipType: payload.relationshipType, label: payload.label, createdAt: "2026-01-01 00:00:00" });
      event = "manualGraph.edgeAdded";
      break;
    case "clientLinkMatter": {
      const clientId = payload.clientId ?? null;
      const client = clientId === null ? null : repo.clients.find((c) => c.id === clientId);
      if (client === undefined) throw { code: "NOT_FOUND", entity: "client" };
      const matter = repo.matters.find((m) => m.id === matterId);
      if (!matter) throw { code: "NOT_FOUND", entity: "matter" };
      Object.assign(matter, { clientId, clientName: client ? client.name : "" });
      event = "matter.clientLinked";
      data = { clientId, matterId };
      break;
    }
    case "billingEntryCreate":
    case "invoiceCreate": {
      const entry = type === "billingEntryCreate";
      const texts = entry ? ["id", "matterId", "description", "entryDate"] : ["id", "matterId", "invoiceNumber", "issueDate", "dueDate"];
      for (const name of texts) if (blank(payload[name])) throw invalid(`${name} is invalid`);
      if (entry && !["Time", "Expense", "FlatFee"].includes(payload.entryType)) throw invalid("entryType is invalid");
      if (!(entry ? ["Unbilled", "Billed", "Paid"] : ["Draft", "Sent", "Paid", "Overdue"]).includes(payload.status)) throw invalid("status is invalid");
      const amounts = entry ? ["quantity", "rate", "totalAmount"] : ["taxRate", "discount", "totalBilled"];
      if (amounts.some((name) => typeof payload[name] !== "number" || !Number.isFinite(payload[name]) || payload[name] < 0)) throw invalid("amount is invalid");
      if (taken(payload.id) || (!entry && rows.invoices.some((row) => row.invoiceNumber === payload.invoiceNumber))) throw persistence;
      const { type: _tag, ...row } = payload;
      rows[entry ? "billingEntries" : "invoices"].push({ ...row, createdAt: "2026-01-01 00:00:00" });
      event = entry ? "billingEntry.created" : "invoice.created";
      break;
    }
    case "billingEntryRemove":
      removeOne("billingEntries", "billingEntry");
      event = "billingEntry.removed";
      break;
    case "invoiceRemove":
      removeOne("invoices", "invoice");
      event = "invoice.removed";
      break;
    case "billingEntrySetStatus":
    case "invoiceSetStatus": {
      const entry = type === "billingEntrySetStatus";
      if (!(entry ? ["Unbilled", "Billed", "Paid"] : ["Draft", "Sent", "Paid", "Overdue"]).includes(payload.status)) throw invalid("status is invalid");
      updateOne(entry ? "billingEntries" : "invoices", entry ? "billingEntry" : "invoice", { status: payload.status });
      event = entry ? "billingEntry.statusSet" : "invoice.statusSet";
      data = { id: payload.id, status: payload.status };
      break;
    }
  }
  return reply(advance(key, envelope.expectedRevision), event, data);
}
