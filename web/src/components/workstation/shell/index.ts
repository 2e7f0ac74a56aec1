export { Workstation } from "./Workstation";
export { WorkstationShell, NARROW_LAYOUT, COPILOT_DRAWER, SYNC_BANNER } from "./WorkstationShell";
export { useShellLayout, WRITE_DELAY_MS, RESIZE_DELAY_MS } from "./useShellLayout";
export { useDraftHolder, UNTITLED } from "./useDraftHolder";
export type { GeneratedDraft } from "./useDraftHolder";
