// Workspace folder selection: the stored profiles and the user's folder actions.
export {
  PROFILES_KEY,
  ACTIVE_PATH_KEY,
  readWorkspaceProfiles,
  upsertWorkspaceProfile,
  workspaceProfileId,
  readActivePath,
  writeActivePath,
  lastSegment,
} from "./profiles";
export type { WorkspaceProfile, ProfileInput } from "./profiles";
export { caseFolderName, selectCaseFolder, closeCaseFolder, importDocuments } from "./selection";
export type { NoticeKind, Notify } from "./selection";
