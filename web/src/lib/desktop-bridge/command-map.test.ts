import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../test-support/fake-host";
import { invokeCommand, type IntegrityReport } from "./command-map";
import { NATIVE_TIMEOUT_MS } from "./invoker";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe("invokeCommand", () => {
  it("runs a long command without the time limit and times out any other", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const report: IntegrityReport = {
      healthy: false,
      quickCheck: "ok",
      foreignKeyViolations: [{ table: "documents", rowid: 4, parent: "matters", fkid: 0 }],
      migrationCount: 17,
      latestMigration: 17,
      tableCount: 30,
    };
    let finishCheck!: () => void;
    const calls = installFakeHost(({ cmd }) =>
      cmd === "check_database_integrity"
        ? new Promise((resolve) => (finishCheck = () => resolve(report)))
        : new Promise(() => {}),
    );
    const check = invokeCommand("check_database_integrity", { workspacePath: "/w" });
    const status = invokeCommand("get_workspace_encryption_status", { workspacePath: "/w" }).catch(
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(NATIVE_TIMEOUT_MS * 10);
    expect(await status).toBe("Native operation timed out: get_workspace_encryption_status");
    finishCheck();
    await expect(check).resolves.toEqual(report);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([
      { cmd: "check_database_integrity", args: { workspacePath: "/w" } },
      { cmd: "get_workspace_encryption_status", args: { workspacePath: "/w" } },
    ]);
  });
});
