// Wrappers of the host commands that the views use. Each checks its arguments before any call and answers a
// BridgeResult: a host failure (the time-out included) becomes its message, never an exception.
import {
  invokeCommand,
  type BackupResult,
  type DraftRecovery,
  type EncryptionStatus,
  type HostCommand,
  type HostCommands,
  type HostReply,
  type IntegrityReport,
  type ScanPage,
  type WrittenExport,
} from "./command-map";
import { base64Of } from "../../host-api/http";
import { isDesktop, runSerialized } from "./invoker";
import { describeNativeFailure } from "./native-failure";
import { normalizePath } from "./files";
import { done, failWith, succeed, type BridgeResult } from "./result";

async function call<K extends HostCommand>(
  name: K,
  args: HostCommands[K]["args"],
): Promise<BridgeResult<HostReply<K>>> {
  try {
    return succeed(await invokeCommand(name, args));
  } catch (failure) {
    return failWith(describeNativeFailure(failure));
  }
}

function dropData<T>(result: BridgeResult<T>): BridgeResult {
  return result.ok ? done() : result;
}

export type WorkspaceScan = ScanPage & { truncated: boolean };

export async function scanWorkspaceLocally(path: string, cursor = 0, pageSize = 2000): Promise<BridgeResult<WorkspaceScan>> {
  if (!path) return failWith("A workspace path is required.");
  const result = await call("scan_directory_paginated", { path, cursor, pageSize });
  return result.ok ? succeed({ ...result.data, truncated: result.data.has_more === true }) : result;
}

export function scanWorkspace(path: string): Promise<BridgeResult<WorkspaceScan>> {
  return scanWorkspaceLocally(path);
}

export async function writeBinaryFile(path: string, bytes: Uint8Array): Promise<BridgeResult<WrittenExport>> {
  if (!isDesktop()) return failWith("Writing files requires the desktop app.");
  // The bytes go as base64 text, not a list of numbers that the page writes and the host reads one by one.
  return call("write_selected_export", { path, contents: base64Of(bytes) });
}

export function consumeControlledExport(
  workspacePath: string,
  authorization: string,
  destinationPath: string,
): Promise<BridgeResult<HostReply<"consume_controlled_export">>> {
  return call("consume_controlled_export", { workspacePath, authorization, destinationPath });
}

function memberData(answer: unknown): unknown {
  return typeof answer === "object" && answer !== null && "data" in answer ? (answer as { data: unknown }).data : answer;
}

export async function getDefaultWorkspace(): Promise<BridgeResult<string>> {
  const result = await call("get_default_workspace", {});
  return result.ok ? succeed(memberData(result.data) as string) : result;
}

export async function allowWorkspacePath(path: string): Promise<BridgeResult<string>> {
  if (!isDesktop() || !path) return succeed(normalizePath(path));
  const result = await call("allow_workspace_path", { path });
  if (!result.ok) return result;
  const answer = memberData(result.data);
  return succeed(normalizePath(typeof answer === "string" ? answer : path));
}

export async function initializeDb(workspacePath: string): Promise<BridgeResult> {
  if (!workspacePath) return done();
  return dropData(await runSerialized(() => call("initialize_database", { workspacePath })));
}

export async function saveDraftRecovery(
  workspacePath: string,
  matterId: string,
  scopeKey: string,
  title: string,
  content: string,
): Promise<BridgeResult<{ savedAt: string }>> {
  if (!workspacePath || !matterId || !scopeKey) return failWith("Draft recovery requires an active matter");
  return call("save_draft_recovery", { workspacePath, matterId, scopeKey, title, content });
}

export async function loadDraftRecovery(
  workspacePath: string,
  matterId: string,
  scopeKey: string,
): Promise<BridgeResult<DraftRecovery | null>> {
  if (!workspacePath || !matterId || !scopeKey) return succeed(null);
  return call("load_draft_recovery", { workspacePath, matterId, scopeKey });
}

export async function removeDraftRecoveryCheckpoint(
  workspacePath: string,
  matterId: string,
  scopeKey: string,
): Promise<BridgeResult> {
  if (!workspacePath || !matterId || !scopeKey) return done();
  return dropData(await call("remove_draft_recovery", { workspacePath, matterId, scopeKey }));
}

export function checkDatabaseIntegrity(workspacePath: string): Promise<BridgeResult<IntegrityReport>> {
  return call("check_database_integrity", { workspacePath });
}

export function createDatabaseBackup(workspacePath: string): Promise<BridgeResult<BackupResult>> {
  return call("create_database_backup", { workspacePath });
}

export async function getWorkspaceEncryptionStatus(workspacePath: string): Promise<BridgeResult<EncryptionStatus>> {
  if (!workspacePath) return failWith("Encryption status requires the native app.");
  return call("get_workspace_encryption_status", { workspacePath });
}

export async function exportWorkspaceRecoveryKey(
  workspacePath: string,
  destinationPath: string,
  passphrase: string,
): Promise<BridgeResult> {
  if (!workspacePath || !destinationPath || !passphrase) {
    return failWith("Workspace, destination and passphrase are required.");
  }
  return dropData(await call("export_workspace_recovery_key", { workspacePath, destinationPath, passphrase }));
}

export async function importWorkspaceRecoveryKey(
  workspacePath: string,
  recoveryPath: string,
  passphrase: string,
): Promise<BridgeResult> {
  if (!workspacePath || !recoveryPath || !passphrase) {
    return failWith("Workspace, recovery file and passphrase are required.");
  }
  return dropData(await call("import_workspace_recovery_key", { workspacePath, recoveryPath, passphrase }));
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
  return dropData(await call("schedule_database_restore", { workspacePath, backupPath, recoveryPath, passphrase }));
}
