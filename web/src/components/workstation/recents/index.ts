// The recents view: the active matter's documents, newest first, with the preview beside them.
export { RecentsPanel } from "./RecentsPanel";
export { recentEntries, filterEntries, shownDate } from "./model";
export type { RecentEntry } from "./model";
