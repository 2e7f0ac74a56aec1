import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type HostCall } from "../../test-support/fake-host";
import * as bridge from "./commands";
import type { BridgeResult } from "./result";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeHost();
});

type Case = [string, () => Promise<BridgeResult<unknown>>, BridgeResult<unknown>];

describe("checks made before any host call", () => {
  it.each<Case>([
    ["scan without a path", () => bridge.scanWorkspaceLocally(""), { ok: false, error: "A workspace path is required." }],
    ["scanWorkspace without a path", () => bridge.scanWorkspace(""), { ok: false, error: "A workspace path is required." }],
    ["initializeDb without a path", () => bridge.initializeDb(""), { ok: true, data: undefined }],
    ["save draft without a scope", () => bridge.saveDraftRecovery("/w", "m1", "", "t", "c"), { ok: false, error: "Draft recovery requires an active matter" }],
    ["save draft without a matter", () => bridge.saveDraftRecovery("/w", "", "s", "t", "c"), { ok: false, error: "Draft recovery requires an active matter" }],
    ["load draft without a scope", () => bridge.loadDraftRecovery("/w", "m1", ""), { ok: true, data: null }],
    ["remove draft without a path", () => bridge.removeDraftRecoveryCheckpoint("", "m1", "s"), { ok: true, data: undefined }],
    ["encryption status without a path", () => bridge.getWorkspaceEncryptionStatus(""), { ok: false, error: "Encryption status requires the native app." }],
    ["export key without a passphrase", () => bridge.exportWorkspaceRecoveryKey("/w", "/k", ""), { ok: false, error: "Workspace, destination and passphrase are required." }],
    ["import key without a file", () => bridge.importWorkspaceRecoveryKey("/w", "", "p"), { ok: false, error: "Workspace, recovery file and passphrase are required." }],
    ["restore without a backup", () => bridge.scheduleDatabaseRestore("/w", "", "/k", "p"), { ok: false, error: "Workspace, backup, recovery file and passphrase are required." }],
  ])("%s", async (_name, run, expected) => {
    const calls = installFakeHost();
    await expect(run()).resolves.toEqual(expected);
    expect(calls).toEqual([]);
  });

  it.each<Case>([
    ["allowWorkspacePath normalises and calls nothing", () => bridge.allowWorkspacePath("C:\\Cases\\Alpha\\"), { ok: true, data: "C:/Cases/Alpha" }],
    ["allowWorkspacePath of an empty path", () => bridge.allowWorkspacePath(""), { ok: true, data: "" }],
    ["writeBinaryFile", () => bridge.writeBinaryFile("/a.pdf", new Uint8Array([1])), { ok: false, error: "Writing files requires the desktop app." }],
    ["getDefaultWorkspace", () => bridge.getDefaultWorkspace(), { ok: false, error: "Desktop features are not available in the browser." }],
    ["createDatabaseBackup", () => bridge.createDatabaseBackup("/w"), { ok: false, error: "Desktop features are not available in the browser." }],
  ])("in a plain browser: %s", async (_name, run, expected) => {
    await expect(run()).resolves.toEqual(expected);
  });
});

type CallCase = [string, () => Promise<BridgeResult<unknown>>, unknown, HostCall, BridgeResult<unknown>];

describe("host calls", () => {
  const page = { entries: [{ path: "a" }], has_more: true, next_cursor: 1 };
  it.each<CallCase>([
    ["scanWorkspaceLocally", () => bridge.scanWorkspaceLocally("/w", 5, 10), page,
      { cmd: "scan_directory_paginated", args: { path: "/w", cursor: 5, pageSize: 10 } }, { ok: true, data: { ...page, truncated: true } }],
    ["scanWorkspace", () => bridge.scanWorkspace("/w"), { entries: [], has_more: false },
      { cmd: "scan_directory_paginated", args: { path: "/w", cursor: 0, pageSize: 2000 } }, { ok: true, data: { entries: [], has_more: false, truncated: false } }],
    ["writeBinaryFile", () => bridge.writeBinaryFile("/a.bin", new Uint8Array([0, 255])), { path: "/a.bin", bytes_written: 2, fingerprint: "f" },
      { cmd: "write_selected_export", args: { path: "/a.bin", contents: "AP8=" } }, { ok: true, data: { path: "/a.bin", bytes_written: 2, fingerprint: "f" } }],
    ["consumeControlledExport", () => bridge.consumeControlledExport("/w", "controlled-export:t", "/out.html"),
      { destinationPath: "/out.html", outputDigest: "sha256:d" },
      { cmd: "consume_controlled_export", args: { workspacePath: "/w", authorization: "controlled-export:t", destinationPath: "/out.html" } },
      { ok: true, data: { destinationPath: "/out.html", outputDigest: "sha256:d" } }],
    ["getDefaultWorkspace (text)", () => bridge.getDefaultWorkspace(), "/home/u/Documents/Tessaron",
      { cmd: "get_default_workspace", args: {} }, { ok: true, data: "/home/u/Documents/Tessaron" }],
    ["getDefaultWorkspace (data member)", () => bridge.getDefaultWorkspace(), { data: "/d" },
      { cmd: "get_default_workspace", args: {} }, { ok: true, data: "/d" }],
    ["allowWorkspacePath (answer)", () => bridge.allowWorkspacePath("/w/"), "/real/w/",
      { cmd: "allow_workspace_path", args: { path: "/w/" } }, { ok: true, data: "/real/w" }],
    ["allowWorkspacePath (no text answer)", () => bridge.allowWorkspacePath("C:\\w\\"), null,
      { cmd: "allow_workspace_path", args: { path: "C:\\w\\" } }, { ok: true, data: "C:/w" }],
    ["initializeDb", () => bridge.initializeDb("/w"), "Database initialized",
      { cmd: "initialize_database", args: { workspacePath: "/w" } }, { ok: true, data: undefined }],
    ["saveDraftRecovery", () => bridge.saveDraftRecovery("/w", "m", "s", "T", "C"), { savedAt: "2026-01-01T00:00:00Z" },
      { cmd: "save_draft_recovery", args: { workspacePath: "/w", matterId: "m", scopeKey: "s", title: "T", content: "C" } }, { ok: true, data: { savedAt: "2026-01-01T00:00:00Z" } }],
    ["loadDraftRecovery", () => bridge.loadDraftRecovery("/w", "m", "s"), null,
      { cmd: "load_draft_recovery", args: { workspacePath: "/w", matterId: "m", scopeKey: "s" } }, { ok: true, data: null }],
    ["removeDraftRecoveryCheckpoint", () => bridge.removeDraftRecoveryCheckpoint("/w", "m", "s"), true,
      { cmd: "remove_draft_recovery", args: { workspacePath: "/w", matterId: "m", scopeKey: "s" } }, { ok: true, data: undefined }],
    ["checkDatabaseIntegrity", () => bridge.checkDatabaseIntegrity("/w"), { healthy: true },
      { cmd: "check_database_integrity", args: { workspacePath: "/w" } }, { ok: true, data: { healthy: true } }],
    ["createDatabaseBackup", () => bridge.createDatabaseBackup("/w"), { backupPath: "/w/b" },
      { cmd: "create_database_backup", args: { workspacePath: "/w" } }, { ok: true, data: { backupPath: "/w/b" } }],
    ["getWorkspaceEncryptionStatus", () => bridge.getWorkspaceEncryptionStatus("/w"), { encrypted: true },
      { cmd: "get_workspace_encryption_status", args: { workspacePath: "/w" } }, { ok: true, data: { encrypted: true } }],
    ["exportWorkspaceRecoveryKey", () => bridge.exportWorkspaceRecoveryKey("/w", "/k", "p"), "ok",
      { cmd: "export_workspace_recovery_key", args: { workspacePath: "/w", destinationPath: "/k", passphrase: "p" } }, { ok: true, data: undefined }],
    ["importWorkspaceRecoveryKey", () => bridge.importWorkspaceRecoveryKey("/w", "/k", "p"), "ok",
      { cmd: "import_workspace_recovery_key", args: { workspacePath: "/w", recoveryPath: "/k", passphrase: "p" } }, { ok: true, data: undefined }],
    ["scheduleDatabaseRestore", () => bridge.scheduleDatabaseRestore("/w", "/b", "/k", "p"), "ok",
      { cmd: "schedule_database_restore", args: { workspacePath: "/w", backupPath: "/b", recoveryPath: "/k", passphrase: "p" } }, { ok: true, data: undefined }],
  ])("%s", async (_name, run, answer, expectedCall, expected) => {
    const calls = installFakeHost(() => answer);
    await expect(run()).resolves.toEqual(expected);
    expect(calls).toEqual([expectedCall]);
  });

  it.each([
    [{ version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: "Path was not approved by the native picker" } }, "Path was not approved by the native picker"],
    [{ version: 1, code: "NATIVE_COMMAND_FAILED", details: {} }, "NATIVE_COMMAND_FAILED"],
    ["command get_default_workspace missing required key path", "command get_default_workspace missing required key path"],
  ])("a host failure comes back as ok false (%j)", async (failure, message) => {
    installFakeHost(() => {
      throw failure;
    });
    await expect(bridge.getDefaultWorkspace()).resolves.toEqual({ ok: false, error: message });
    await expect(bridge.createDatabaseBackup("/w")).resolves.toEqual({ ok: false, error: message });
  });

  it("runs database initialisations one after another, past a failure", async () => {
    const order: string[] = [];
    let releaseFirst!: () => void;
    installFakeHost(({ args }) => {
      const path = (args as { workspacePath: string }).workspacePath;
      order.push(`start ${path}`);
      if (path !== "/a") return "ok";
      return new Promise((_, reject) => (releaseFirst = () => reject("disk full")));
    });
    const first = bridge.initializeDb("/a");
    const second = bridge.initializeDb("/b");
    await vi.waitFor(() => expect(order).toEqual(["start /a"]));
    releaseFirst();
    await expect(first).resolves.toEqual({ ok: false, error: "disk full" });
    await expect(second).resolves.toEqual({ ok: true, data: undefined });
    expect(order).toEqual(["start /a", "start /b"]);
  });
});
