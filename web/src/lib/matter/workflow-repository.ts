// Research notes and the task workflow of a matter over the repository: the two list queries and the six
// commands, and the service that checks what the host would refuse before anything is sent.
import { buildMatterCommand, RepositoryFailure } from "./repository";
import type { MatterRecordsPort } from "./services";
import type { TaskInput } from "./workflow-templates";

export interface ResearchNote {
  id: string;
  matterId: string;
  content: string;
  citationsJson: unknown;
  source: string;
  createdAt?: string;
}

export interface WorkflowTask extends TaskInput {
  matterId: string;
}

export interface NewResearchNote {
  id: string;
  content: string;
  citations: unknown;
  source: string;
}

export const MAX_WORKFLOW_TASKS = 500;

export type ResearchWorkflowRepository = ReturnType<typeof createResearchWorkflowRepository>;

export function createResearchWorkflowRepository(port: MatterRecordsPort) {
  const send = (matterId: string, entityType: string, entityId: string, payload: { type: string } & Record<string, unknown>) =>
    port.command(matterId, (expected) => buildMatterCommand(matterId, expected, entityType, entityId, payload));
  return {
    listResearchNotes: (matterId: string) => port.list<ResearchNote>("researchNoteList", matterId),
    listTasks: (matterId: string) => port.list<WorkflowTask>("taskList", matterId),
    addResearchNote: (matterId: string, note: NewResearchNote) =>
      send(matterId, "researchNote", note.id, {
        type: "researchNoteAdd",
        id: note.id,
        matterId,
        content: note.content,
        citations: note.citations,
        source: note.source,
      }),
    removeResearchNote: (matterId: string, id: string) => send(matterId, "researchNote", id, { type: "researchNoteRemove", id, matterId }),
    replaceWorkflow: (matterId: string, tasks: TaskInput[]) =>
      send(matterId, "workflow", matterId, { type: "workflowReplace", matterId, tasks: tasks.map(taskInput) }),
    addTask: (matterId: string, task: TaskInput) => send(matterId, "task", task.id, { type: "taskAdd", matterId, task: taskInput(task) }),
    setTaskStatus: (matterId: string, id: string, status: string) => send(matterId, "task", id, { type: "taskSetStatus", id, matterId, status }),
    setActiveTask: (matterId: string, taskId: string | null) => send(matterId, "workflow", matterId, { type: "taskSetActive", matterId, taskId }),
  };
}

/** Exactly the six members of a task as a command carries it. */
function taskInput(task: TaskInput): TaskInput {
  return { id: task.id, phase: task.phase, title: task.title, description: task.description, status: task.status, isActive: task.isActive };
}

const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";
const refuse = (message: string) => Promise.reject(new RepositoryFailure("VALIDATION_ERROR", message));

function workflowRefusal(tasks: TaskInput[]): string | null {
  if (tasks.length > MAX_WORKFLOW_TASKS || new Set(tasks.map((t) => t.id)).size !== tasks.length) {
    return "Workflow task ids must be unique and limited to 500";
  }
  if (tasks.some((t) => blank(t.id) || blank(t.phase) || blank(t.title))) return "Task id, phase, and title are required";
  return null;
}

export type ResearchWorkflowService = ReturnType<typeof createResearchWorkflowService>;

/** The repository with the checks of the web side in front of it. */
export function createResearchWorkflowService(repository: ResearchWorkflowRepository) {
  return {
    ...repository,
    async loadMatter(matterId: string) {
      const [notes, tasks] = await Promise.all([repository.listResearchNotes(matterId), repository.listTasks(matterId)]);
      return { notes: notes.items, tasks: tasks.items, revision: Math.max(notes.revision, tasks.revision) };
    },
    addResearchNote(matterId: string, note: NewResearchNote) {
      if (blank(note.id) || blank(note.content) || blank(note.source)) return refuse("Research note id, content, and source are required");
      if (!Array.isArray(note.citations)) return refuse("Research note citations must be an array");
      return repository.addResearchNote(matterId, note);
    },
    replaceWorkflow(matterId: string, tasks: TaskInput[]) {
      const refusal = workflowRefusal(tasks);
      return refusal ? refuse(refusal) : repository.replaceWorkflow(matterId, tasks);
    },
    addTask(matterId: string, task: TaskInput) {
      const refusal = workflowRefusal([task]);
      return refusal ? refuse(refusal) : repository.addTask(matterId, task);
    },
  };
}
