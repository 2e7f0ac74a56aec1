// The user's actions on the workspace folder that the shell's menus and the sidebar call.
import { textOf, type BridgeResult, type OpenDialogChoice, type OpenFileDialogOptions } from "../desktop-bridge";

export type NoticeKind = "success" | "error" | "info";
export type Notify = (message: string, kind: NoticeKind) => void;
type OpenDialog = (options: OpenFileDialogOptions) => Promise<BridgeResult<OpenDialogChoice>>;
type SetWorkspace = (path: string | null, options?: { name?: string; shared?: boolean }) => Promise<boolean>;

export function caseFolderName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? "Case Folder";
}

export async function selectCaseFolder({
  openFileDialog,
  setWorkspace,
  showToast,
}: {
  openFileDialog: OpenDialog;
  setWorkspace: SetWorkspace;
  showToast: Notify;
}): Promise<boolean> {
  try {
    const choice = await openFileDialog({ directory: true, title: "Select Case Folder" });
    if (!choice.ok) return false;
    const path = Array.isArray(choice.data) ? choice.data[0] : choice.data;
    if (!path) return false;
    const name = caseFolderName(path);
    if (!(await setWorkspace(path, { name }))) return false;
    showToast(`Workspace folder set to: ${name}`, "success");
    return true;
  } catch (failure) {
    showToast(`Error importing folder: ${textOf(failure)}`, "error");
    return false;
  }
}

export async function closeCaseFolder({ setWorkspace, showToast }: { setWorkspace: SetWorkspace; showToast: Notify }): Promise<boolean> {
  try {
    await setWorkspace(null);
    showToast("Case folder closed", "info");
    return true;
  } catch (failure) {
    showToast(`Error closing folder: ${textOf(failure)}`, "error");
    return false;
  }
}

const plural = (count: number, word: string) => `${word}${count === 1 ? "" : "s"}`;

export async function importDocuments({
  activeMatterId,
  importDocuments: importPaths,
  isDesktopMode,
  openFileDialog,
  showToast,
  workspacePath,
}: {
  activeMatterId: string | null | undefined;
  importDocuments: (paths: string[]) => Promise<{ ok: boolean; duplicate?: boolean; error?: string }[]>;
  isDesktopMode: boolean;
  openFileDialog: OpenDialog;
  showToast: Notify;
  workspacePath: string | null;
}): Promise<void> {
  if (!isDesktopMode) {
    showToast("Secure document custody requires the desktop application.", "error");
    return;
  }
  if (!workspacePath || !activeMatterId) {
    showToast("Select a workspace and matter before importing documents.", "error");
    return;
  }
  const choice = await openFileDialog({ multiple: true, title: "Import Documents" });
  if (!choice.ok) {
    showToast(choice.error, "error");
    return;
  }
  const paths = (Array.isArray(choice.data) ? choice.data : choice.data ? [choice.data] : []).filter(Boolean);
  if (!paths.length) return;
  const results = await importPaths(paths);
  const failed = results.filter((r) => !r.ok);
  const held = results.filter((r) => r.ok && r.duplicate).length;
  const imported = results.filter((r) => r.ok && !r.duplicate).length;
  if (failed.length) {
    showToast(`${failed.length} ${plural(failed.length, "import")} failed: ${failed[0].error ?? "Unknown error"}`, "error");
  } else if (held) {
    showToast(`${imported} imported, ${held} already in secure custody`, "success");
  } else {
    showToast(`Imported ${imported} ${plural(imported, "document")}`, "success");
  }
}
