// The workflow template catalogue: the fixed task lists from which a matter's workflow starts, and the rule
// that tells from a matter's task ids which template is in use. A template's task ids are its catalogue ids
// followed by ":" and the matter id ("crim-1:m-42"): task ids are unique in the whole workspace, as matter ids
// are, so one template applies to any number of matters, and the "crim-" and "comm-" prefixes still tell the
// template (also of workflows stored with the bare catalogue ids).

export type TaskStatus = "pending" | "in-progress" | "completed";

export interface TemplateTask {
  id: string;
  phase: string;
  title: string;
  description: string;
  status: "pending";
}

export interface WorkflowTemplate {
  id: string;
  name: string;
  description: string;
  tasks: readonly TemplateTask[];
}

export interface TaskInput {
  id: string;
  phase: string;
  title: string;
  description: string;
  status: string;
  isActive: boolean;
}

const task = (id: string, phase: string, title: string, description: string): TemplateTask => ({ id, phase, title, description, status: "pending" });

export const workflowTemplates: readonly WorkflowTemplate[] = [
  {
    id: "criminal-bail-trial",
    name: "Criminal Defense (Bail & Trial)",
    description: "Bail application, evidence analysis, and discharge preparation",
    tasks: [
      task("crim-1", "Pre-Trial Analysis", "Analyze FIR for statutory loopholes", "Analyze the allegations, sections cited, and check for discrepancies."),
      task("crim-2", "Pre-Trial Analysis", "Extract incident chronology", "Compile a complete timeline of dates from FIR and arrest orders."),
      task("crim-3", "Bail Stage", "Draft Regular Bail Application (u/s 480 BNSS)", "Draft regular bail application citing lack of custodial necessity."),
      task("crim-4", "Bail Stage", "Prepare rejoinder to prosecution objections", "Counter prosecution assertions of flight risk or tampering."),
      task("crim-5", "Trial Preparation", "Draft application for Discharge", "Argue that charges are groundless and seek discharge."),
      task("crim-6", "Trial Preparation", "Prepare cross-examination strategy", "Detail questions for key prosecution witnesses."),
    ],
  },
  {
    id: "commercial-contract",
    name: "Commercial Contract Dispute",
    description: "Legal demand notices, plaint drafting, and interim injunction applications",
    tasks: [
      task("comm-1", "Pre-Litigation", "Draft & issue Legal Demand Notice", "State details of breach, claim amount, and response deadline."),
      task("comm-2", "Pre-Litigation", "Review opponent notice reply", "Examine opposite party defenses and identify counterpoints."),
      task("comm-3", "Filing Stage", "Draft Plaint (Order VII Rule 1 CPC)", "Draft lawsuit plaint detailing cause of action and jurisdiction."),
      task("comm-4", "Filing Stage", "Prepare Interim Injunction Application (Order XXXIX)", "Seek temporary stay orders during lawsuit pendency."),
      task("comm-5", "Defense & Trial", "Draft Written Statement", "Prepare paragraph-wise reply to opposition claims."),
      task("comm-6", "Defense & Trial", "Draft Affidavit in Evidence", "Examine-in-chief affidavit for lead witness."),
    ],
  },
];

/** The task id of a catalogue task in one matter. */
export const templateTaskId = (catalogueId: string, matterId: string) => `${catalogueId}:${matterId}`;

/** The tasks that choosing `templateId` gives the matter: all pending, the first active; none for no template. */
export function templateTasks(templateId: string | null | undefined, matterId: string): TaskInput[] {
  const template = workflowTemplates.find((t) => t.id === templateId);
  if (!template) return [];
  return template.tasks.map((t, index) => ({
    id: templateTaskId(t.id, matterId),
    phase: t.phase,
    title: t.title,
    description: t.description,
    status: "pending",
    isActive: index === 0,
  }));
}

/** The workflow in use: none without tasks, the template that a task id's prefix names, else "custom". */
export function activeWorkflowIdOf(tasks: readonly { id: string }[]): string | null {
  if (tasks.length === 0) return null;
  if (tasks.some((t) => t.id.startsWith("crim-"))) return "criminal-bail-trial";
  if (tasks.some((t) => t.id.startsWith("comm-"))) return "commercial-contract";
  return "custom";
}

/** The status after `status`: pending, in progress, completed, and back to pending. */
export function nextTaskStatus(status: string): TaskStatus {
  if (status === "pending") return "in-progress";
  if (status === "in-progress") return "completed";
  return "pending";
}
