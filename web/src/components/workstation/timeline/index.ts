export { ChronologyEngine } from "./ChronologyEngine";
export { DeadlineTracker } from "./DeadlineTracker";
export { prepareChronology, buildCourtSynopsis } from "./chronology";
export type { PreparedEntry } from "./chronology";
