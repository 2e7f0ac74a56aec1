export { AppRoot, UPDATE_MARKER_KEY } from "./AppRoot";
export { UpdateSplash, UPDATE_CHECK_LIMIT_MS } from "./UpdateSplash";
export type { SplashPhase } from "./UpdateSplash";
export { OpeningWorkspaceScreen } from "./OpeningWorkspaceScreen";
export { ErrorBoundary, DEFAULT_PANEL_TITLE, DEFAULT_PANEL_MESSAGE, RENDER_CRASH_CODE, RENDER_CRASH_OPERATION } from "./ErrorBoundary";
export type { ErrorBoundaryProps } from "./ErrorBoundary";
