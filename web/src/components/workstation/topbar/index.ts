export { TopBar, exportDraft, NEW_CASE_MATTER, SIGN_OUT_FAILED } from "./TopBar";
export type { TopBarProps } from "./TopBar";
export { ApplicationMenu } from "./ApplicationMenu";
export type { Menu, MenuEntry, MenuItem } from "./ApplicationMenu";
export { ShortcutsDialog } from "./ShortcutsDialog";
export { useGlobalShortcuts } from "./useGlobalShortcuts";
export { updateReport, aboutText, exitWhenSettled, BUNDLED_VERSION, EXIT_SETTLE_LIMIT_MS } from "./app-actions";
