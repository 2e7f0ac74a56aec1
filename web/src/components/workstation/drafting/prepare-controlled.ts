// The window event "ombra-prepare-controlled-drafting": its detail's operation names the controlled-drafting task
// the panel opens with. Any other detail names none, and the event is ignored.
export const PREPARE_CONTROLLED_EVENT = "ombra-prepare-controlled-drafting";

export const CONTROLLED_TASK_OF_OPERATION: Readonly<Record<string, string>> = Object.freeze({
  "drafting.create": "controlled_drafting.create_proposal",
  "drafting.review": "controlled_drafting.review_proposal",
  "drafting.edit": "controlled_drafting.edit_proposal",
});

/** The task type the event's detail asks for, or null when it asks for none this view knows. */
export function controlledTaskOf(detail: unknown): string | null {
  if (typeof detail !== "object" || detail === null) return null;
  const operation = (detail as { operation?: unknown }).operation;
  return typeof operation === "string" && Object.hasOwn(CONTROLLED_TASK_OF_OPERATION, operation) ? CONTROLLED_TASK_OF_OPERATION[operation] : null;
}
