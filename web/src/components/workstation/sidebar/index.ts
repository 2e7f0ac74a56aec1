// The workstation's left column: activity bar, explorer and document search.
export { SidebarPanel, ACTIVITY_ITEMS } from "./SidebarPanel";
export type { SidebarPanelProps } from "./SidebarPanel";
export { SidebarPreferencesStore, PREFERENCES_KEY, preferencesKey } from "./model";
export type { SidebarPreferences, SidebarTab } from "./model";
