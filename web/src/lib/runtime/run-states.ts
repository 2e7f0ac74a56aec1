// How the cloud's run states read locally, the order that tells progress from a step back, and when a failed
// step is due again.

const CLOUD_TO_LOCAL: Readonly<Record<string, string>> = {
  created: "admission_pending",
  validating: "admission_pending",
  staging: "staging",
  queued: "submitted",
  paused: "paused",
  planning: "cloud_running",
  running: "cloud_running",
  awaiting_input: "cloud_running",
  verifying: "cloud_running",
  rework_required: "cloud_running",
  awaiting_approval: "awaiting_approval",
  result_ready: "result_ready",
  delivered: "result_ready",
  completed: "result_ready",
  admission_rejected: "failed",
  approval_rejected: "failed",
  failed: "failed",
  cancelled: "cancelled",
  expired: "expired",
};

const RANK: Readonly<Record<string, number>> = {
  local_created: 0,
  admission_pending: 1,
  admitted: 2,
  staging: 3,
  submitted: 4,
  cloud_running: 5,
  awaiting_approval: 5,
  paused: 5,
  result_ready: 6,
  downloaded: 7,
  acknowledged: 8,
  reconciliation_required: -1,
  failed: 99,
  cancelled: 99,
  expired: 99,
};

export const TERMINAL_RUN_STATES: ReadonlySet<string> = new Set(["acknowledged", "failed", "cancelled", "expired"]);

/** The local state of a cloud state, or undefined for a state the table does not know. */
export function cloudStateToRunState(cloudState: string | null | undefined): string | undefined {
  return typeof cloudState === "string" && Object.hasOwn(CLOUD_TO_LOCAL, cloudState) ? CLOUD_TO_LOCAL[cloudState] : undefined;
}

/** The rank of a local state; a state outside the table ranks with reconciliation_required. */
export function runStateRank(state: string): number {
  return Object.hasOwn(RANK, state) ? RANK[state] : -1;
}

export const RETRY_WAIT_MAX_MS = 60_000;

/** The wait before the next attempt after the n-th failure in a row (n from 1): 1 s, 2 s, 4 s ... at most 60 s. */
export function retryWaitMs(n: number): number {
  return Math.min(RETRY_WAIT_MAX_MS, 1_000 * 2 ** Math.min(Math.max(n, 1) - 1, 6));
}

/**
 * The time of a run record ("YYYY-MM-DD HH:MM:SSZ", with a blank) in milliseconds; the blank is read as "T",
 * since engines differ on the blank form. A text that still does not parse is undefined.
 */
export function recordTimeMs(text: string | null | undefined): number | undefined {
  if (typeof text !== "string") return undefined;
  const parsed = Date.parse(text.replace(" ", "T"));
  return Number.isNaN(parsed) ? undefined : parsed;
}
