export { WorkspaceProvider, useWorkspace, UNAUTHORIZED_WORKSPACE } from "./WorkspaceProvider";
export type { WorkspaceContextValue } from "./WorkspaceProvider";
