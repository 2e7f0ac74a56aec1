export { AppRoot, UPDATE_MARKER_KEY } from "./AppRoot";
export { UpdateSplash } from "./UpdateSplash";
export type { SplashPhase } from "./UpdateSplash";
export { OpeningWorkspaceScreen } from "./OpeningWorkspaceScreen";
