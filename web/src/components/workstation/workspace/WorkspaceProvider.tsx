// Holds the one workspace folder of the interface: it reopens the last folder (or the host's default folder) at
// start, has the host approve every folder before it is used, scans it for the explorer and remembers it as a
// profile.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  allowWorkspacePath,
  getDefaultWorkspace,
  isDesktop,
  normalizePath,
  openFileDialog,
  scanWorkspace,
  type ScanEntry,
} from "../../../lib/desktop-bridge";
import {
  lastSegment,
  readActivePath,
  readWorkspaceProfiles,
  upsertWorkspaceProfile,
  writeActivePath,
  type WorkspaceProfile,
} from "../../../lib/workspace";

export const UNAUTHORIZED_WORKSPACE = "The selected workspace could not be authorized.";

type FileEntry = Pick<ScanEntry, "path" | "name" | "extension"> & Partial<ScanEntry>;

export interface WorkspaceContextValue {
  isDesktopMode: boolean;
  workspacePath: string | null;
  workspaceProfiles: WorkspaceProfile[];
  fileTree: ScanEntry[];
  selectedFile: FileEntry | null;
  fileContent: null;
  isScanning: boolean;
  isLoadingFile: boolean;
  error: string | null;
  setWorkspace(path: string | null, options?: { name?: string; shared?: boolean }): Promise<boolean>;
  closeWorkspace(): Promise<boolean>;
  selectFile(entryOrPath: FileEntry | string | null | undefined): void;
  refreshWorkspace(): Promise<void>;
  clearSelection(): void;
  openFileDialog: typeof openFileDialog;
}

const nothing = async () => {};
const STANDBY: WorkspaceContextValue = {
  isDesktopMode: false,
  workspacePath: null,
  workspaceProfiles: [],
  fileTree: [],
  selectedFile: null,
  fileContent: null,
  isScanning: false,
  isLoadingFile: false,
  error: null,
  setWorkspace: async () => false,
  closeWorkspace: async () => false,
  selectFile: () => {},
  refreshWorkspace: nothing,
  clearSelection: () => {},
  openFileDialog,
};

const WorkspaceContext = createContext<WorkspaceContextValue | null>(null);

export function useWorkspace(): WorkspaceContextValue {
  return useContext(WorkspaceContext) ?? STANDBY;
}

function truncationMessage(total: number) {
  return `Workspace has more than ${total} files. Showing first batch.`;
}

export function WorkspaceProvider({ children }: { children?: ReactNode }) {
  const [isDesktopMode] = useState(isDesktop);
  const [workspacePath, setWorkspacePath] = useState<string | null>(null);
  const [workspaceProfiles, setProfiles] = useState<WorkspaceProfile[]>(readWorkspaceProfiles);
  const [fileTree, setFileTree] = useState<ScanEntry[]>([]);
  const [selectedFile, setSelectedFile] = useState<FileEntry | null>(null);
  const [isScanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Start: the stored folder when the host still approves it, else the host's default folder.
  useEffect(() => {
    let live = true;
    void (async () => {
      const stored = readActivePath();
      if (typeof stored === "string" && stored && !stored.startsWith("[object")) {
        const approved = await allowWorkspacePath(stored);
        if (!live) return;
        if (approved.ok && typeof approved.data === "string" && approved.data) {
          setWorkspacePath(normalizePath(approved.data));
          return;
        }
      }
      writeActivePath(null);
      const folder = await getDefaultWorkspace().catch(() => null);
      if (!live || !folder?.ok || typeof folder.data !== "string" || !folder.data) return;
      const path = normalizePath(folder.data);
      setWorkspacePath(path);
      setProfiles(upsertWorkspaceProfile({ path, name: "Default Workspace", shared: false }).profiles);
      writeActivePath(path);
    })();
    return () => {
      live = false;
    };
  }, []);

  // Every new path: approve again, then scan its first page.
  useEffect(() => {
    if (!workspacePath) return;
    void (async () => {
      await allowWorkspacePath(workspacePath);
      if (!mounted.current) return;
      setScanning(true);
      setError(null);
      const page = await scanWorkspace(workspacePath);
      if (!mounted.current) return;
      if (page.ok) {
        setFileTree(page.data.entries);
        if (page.data.truncated) setError(truncationMessage(page.data.total_files));
      } else {
        setError(page.error);
        setFileTree([]);
      }
      setScanning(false);
    })();
  }, [workspacePath]);

  const setWorkspace = useCallback(async (path: string | null, options: { name?: string; shared?: boolean } = {}) => {
    if (!path) {
      setWorkspacePath(null);
      setSelectedFile(null);
      setFileTree([]);
      writeActivePath(null);
      return true;
    }
    const normalized = normalizePath(path);
    const approved = await allowWorkspacePath(normalized);
    if (!approved.ok) {
      if (mounted.current) setError(approved.error || UNAUTHORIZED_WORKSPACE);
      return false;
    }
    if (!mounted.current) return false;
    setWorkspacePath(normalized);
    setSelectedFile(null);
    writeActivePath(normalized);
    setProfiles(upsertWorkspaceProfile({ path: normalized, name: options.name, shared: options.shared }).profiles);
    return true;
  }, []);

  const refreshWorkspace = useCallback(async () => {
    if (!workspacePath) return;
    setScanning(true);
    setError(null);
    const page = await scanWorkspace(workspacePath);
    if (!mounted.current) return;
    if (page.ok) setFileTree(page.data.entries);
    else setError(page.error);
    setScanning(false);
  }, [workspacePath]);

  const selectFile = useCallback((entryOrPath: FileEntry | string | null | undefined) => {
    if (!entryOrPath) return;
    let entry: FileEntry;
    if (typeof entryOrPath === "string") {
      const name = lastSegment(entryOrPath);
      const dot = name.lastIndexOf(".");
      entry = { path: entryOrPath, name, extension: dot >= 0 ? name.slice(dot + 1) : "" };
    } else entry = entryOrPath;
    if (entry.is_dir) return;
    setSelectedFile(entry);
    setError(null);
  }, []);

  const value = useMemo<WorkspaceContextValue>(
    () => ({
      isDesktopMode,
      workspacePath,
      workspaceProfiles,
      fileTree,
      selectedFile,
      fileContent: null,
      isScanning,
      isLoadingFile: false,
      error,
      setWorkspace,
      closeWorkspace: () => setWorkspace(null),
      selectFile,
      refreshWorkspace,
      clearSelection: () => setSelectedFile(null),
      openFileDialog,
    }),
    [isDesktopMode, workspacePath, workspaceProfiles, fileTree, selectedFile, isScanning, error, setWorkspace, selectFile, refreshWorkspace],
  );
  return <WorkspaceContext.Provider value={value}>{children}</WorkspaceContext.Provider>;
}
