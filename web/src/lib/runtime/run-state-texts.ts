// The words for the state a run is in, as the run views show it: the local states of the run outbox, the cloud's
// own states, and the steps a view takes itself around them (authorizing, verifying, the review that follows).
// No view shows the state's name as it is stored.

export const RUN_STATE_TEXTS: Readonly<Record<string, string>> = Object.freeze({
  // The run outbox's states.
  local_created: "Not submitted yet",
  admission_pending: "Waiting for the Runtime to admit it",
  admitted: "Admitted; the inputs are not sent yet",
  staging: "Sending the inputs",
  submitted: "Submitted",
  cloud_running: "Running in the Cloud Runtime",
  awaiting_approval: "Awaiting approval",
  paused: "Paused",
  result_ready: "Result ready",
  downloaded: "Result downloaded, not verified yet",
  acknowledged: "Result received",
  reconciliation_required: "To be checked with the Runtime",
  failed: "Failed",
  cancelled: "Cancelled",
  expired: "Expired",
  // The cloud's states where they differ from the outbox's.
  created: "Created",
  validating: "Being checked by the Runtime",
  queued: "Queued",
  planning: "Being planned",
  running: "Running",
  awaiting_input: "Waiting for input",
  rework_required: "Being reworked",
  delivered: "Result delivered",
  completed: "Completed",
  admission_rejected: "Not admitted by the Runtime",
  approval_rejected: "Approval refused",
  // The views' own steps.
  idle: "Ready",
  ready: "Ready",
  authorizing: "Asking for authorization",
  submitting: "Submitting",
  downloading: "Downloading the result",
  verifying: "Verifying the result",
  verified: "Result verified",
  pending_review: "Saved, pending independent review",
  error: "Stopped; the message below says why",
});

export const UNKNOWN_RUN_STATE = "In a state this workstation does not know";

/** The words for a run's state. */
export const runStateText = (state: string | null | undefined): string =>
  state && Object.hasOwn(RUN_STATE_TEXTS, state) ? RUN_STATE_TEXTS[state] : UNKNOWN_RUN_STATE;

/** A name the Runtime gives a step or stage ("entity_extraction", "draft.model_call") as words. */
export const stepWords = (name: string): string => name.replace(/[._:-]+/g, " ").replace(/\s+/g, " ").trim();
