// Wrappers of the host commands that the views use. Each checks its arguments before any call and answers a
// BridgeResult: a host failure (the time-out included) becomes its message, never an exception.
import { invokeNative, invokeNativeUntimed, isDesktop, runSerialized, type NativeInvoker } from "./invoker";
import { describeNativeFailure } from "./native-failure";
import { normalizePath } from "./files";
import { done, failWith, succeed, type BridgeResult } from "./result";

async function call<T>(
  invoker: () => Promise<NativeInvoker>,
  command: string,
  args: Record<string, unknown> = {},
): Promise<BridgeResult<T>> {
  try {
    const invoke = await invoker();
    return succeed(await invoke<T>(command, args));
  } catch (failure) {
    return failWith(describeNativeFailure(failure));
  }
}

const timed = <T,>(command: string, args?: Record<string, unknown>) => call<T>(invokeNative, command, args);
const untimed = <T,>(command: string, args?: Record<string, unknown>) => call<T>(invokeNativeUntimed, command, args);

function dropData<T>(result: BridgeResult<T>): BridgeResult {
  return result.ok ? done() : result;
}

export interface ScanEntry {
  path: string;
  name: string;
  extension: string;
  size: number;
  is_dir: boolean;
  modified: string;
  fingerprint: string;
  depth: number;
}

/** One page of a workspace scan, as the host answers it. */
export interface ScanPage {
  root: string;
  entries: ScanEntry[];
  total_files: number;
  total_dirs: number;
  total_size: number;
  cursor: number;
  next_cursor: number | null;
  has_more: boolean;
  scan_duration_ms: number;
}

export type WorkspaceScan = ScanPage & { truncated: boolean };

export async function scanWorkspaceLocally(path: string, cursor = 0, pageSize = 2000): Promise<BridgeResult<WorkspaceScan>> {
  if (!path) return failWith("A workspace path is required.");
  const result = await timed<ScanPage>("scan_directory_paginated", { path, cursor, pageSize });
  return result.ok ? succeed({ ...result.data, truncated: result.data.has_more === true }) : result;
}

export function scanWorkspace(path: string): Promise<BridgeResult<WorkspaceScan>> {
  return scanWorkspaceLocally(path);
}

export interface WrittenExport {
  path: string;
  bytes_written: number;
  fingerprint: string;
}

export async function writeBinaryFile(path: string, bytes: Uint8Array): Promise<BridgeResult<WrittenExport>> {
  if (!isDesktop()) return failWith("Writing files requires the desktop app.");
  return timed<WrittenExport>("write_selected_export", { path, contents: Array.from(bytes) });
}

export function consumeControlledExport(
  workspacePath: string,
  authorization: unknown,
  destinationPath: string,
): Promise<BridgeResult<unknown>> {
  return timed("consume_controlled_export", { workspacePath, authorization, destinationPath });
}

function memberData(answer: unknown): unknown {
  return typeof answer === "object" && answer !== null && "data" in answer ? (answer as { data: unknown }).data : answer;
}

export async function getDefaultWorkspace(): Promise<BridgeResult<string>> {
  const result = await timed<unknown>("get_default_workspace");
  return result.ok ? succeed(memberData(result.data) as string) : result;
}

export async function allowWorkspacePath(path: string): Promise<BridgeResult<string>> {
  if (!isDesktop() || !path) return succeed(normalizePath(path));
  const result = await timed<unknown>("allow_workspace_path", { path });
  if (!result.ok) return result;
  const answer = memberData(result.data);
  return succeed(normalizePath(typeof answer === "string" ? answer : path));
}

export async function initializeDb(workspacePath: string): Promise<BridgeResult> {
  if (!workspacePath) return done();
  return dropData(await runSerialized(() => untimed("initialize_database", { workspacePath })));
}

export async function saveDraftRecovery(
  workspacePath: string,
  matterId: string,
  scopeKey: string,
  title: string,
  content: string,
): Promise<BridgeResult<{ savedAt: string }>> {
  if (!workspacePath || !matterId || !scopeKey) return failWith("Draft recovery requires an active matter");
  return timed("save_draft_recovery", { workspacePath, matterId, scopeKey, title, content });
}

export interface DraftRecovery {
  title: string;
  content: string;
  savedAt: string;
}

export async function loadDraftRecovery(
  workspacePath: string,
  matterId: string,
  scopeKey: string,
): Promise<BridgeResult<DraftRecovery | null>> {
  if (!workspacePath || !matterId || !scopeKey) return succeed(null);
  return timed("load_draft_recovery", { workspacePath, matterId, scopeKey });
}

export async function removeDraftRecoveryCheckpoint(
  workspacePath: string,
  matterId: string,
  scopeKey: string,
): Promise<BridgeResult> {
  if (!workspacePath || !matterId || !scopeKey) return done();
  return dropData(await timed("remove_draft_recovery", { workspacePath, matterId, scopeKey }));
}

export interface IntegrityReport {
  healthy: boolean;
  quickCheck: string;
  foreignKeyViolations: number;
  migrationCount: number;
  latestMigration: string | null;
  tableCount: number;
}

export function checkDatabaseIntegrity(workspacePath: string): Promise<BridgeResult<IntegrityReport>> {
  return untimed("check_database_integrity", { workspacePath });
}

export interface BackupResult {
  backupPath: string;
  sourcePath: string;
  bytesWritten: number;
  createdAt: string;
}

export function createDatabaseBackup(workspacePath: string): Promise<BridgeResult<BackupResult>> {
  return untimed("create_database_backup", { workspacePath });
}

export interface EncryptionStatus {
  encrypted: boolean;
  keyAvailable: boolean;
  unlockable: boolean;
  recoveryRequired: boolean;
}

export async function getWorkspaceEncryptionStatus(workspacePath: string): Promise<BridgeResult<EncryptionStatus>> {
  if (!workspacePath) return failWith("Encryption status requires the native app.");
  return timed("get_workspace_encryption_status", { workspacePath });
}

export async function exportWorkspaceRecoveryKey(
  workspacePath: string,
  destinationPath: string,
  passphrase: string,
): Promise<BridgeResult> {
  if (!workspacePath || !destinationPath || !passphrase) {
    return failWith("Workspace, destination and passphrase are required.");
  }
  return dropData(await untimed("export_workspace_recovery_key", { workspacePath, destinationPath, passphrase }));
}

export async function importWorkspaceRecoveryKey(
  workspacePath: string,
  recoveryPath: string,
  passphrase: string,
): Promise<BridgeResult> {
  if (!workspacePath || !recoveryPath || !passphrase) {
    return failWith("Workspace, recovery file and passphrase are required.");
  }
  return dropData(await untimed("import_workspace_recovery_key", { workspacePath, recoveryPath, passphrase }));
}

export async function scheduleDatabaseRestore(
  workspacePath: string,
  backupPath: string,
  recoveryPath: string,
  passphrase: string,
): Promise<BridgeResult> {
  if (!workspacePath || !backupPath || !recoveryPath || !passphrase) {
    return failWith("Workspace, backup, recovery file and passphrase are required.");
  }
  return dropData(
    await untimed("schedule_database_restore", { workspacePath, backupPath, recoveryPath, passphrase }),
  );
}
