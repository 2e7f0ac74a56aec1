import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { matterStore } from "../../../lib/matter";
import { eachWorkstationHarness, WORKSPACE, type Harness } from "../../../test-support/workstation-harness";
import { PASSPHRASE_MISMATCH } from "./prompts";
import { SettingsPanel, tabForKey } from "./SettingsPanel";

let h: Harness;
let dialogs: { open: (string | null)[]; save: (string | null)[] };
let schedule: { enabled: boolean; intervalHours: number; nextDueAt: string | null };
const harness = eachWorkstationHarness();

beforeEach(() => {
  h = harness();
  h.seed("m1", "Sharma bail");
  dialogs = { open: [], save: [] };
  schedule = { enabled: false, intervalHours: 24, nextDueAt: null };
  Object.assign(h.repo.others, {
    get_workspace_encryption_status: () => ({ encrypted: true, keyAvailable: true, unlockable: true, recoveryRequired: false }),
    get_backup_schedule: () => schedule,
    set_backup_schedule: ({ input }: { input: { enabled: boolean; intervalHours: number } }) => {
      schedule = { enabled: input.enabled, intervalHours: input.intervalHours, nextDueAt: input.enabled ? "2026-12-16 10:00:00" : null };
      return schedule;
    },
    check_database_integrity: () => ({ healthy: true, quickCheck: "ok", foreignKeyViolations: [], migrationCount: 14, latestMigration: 14, tableCount: 30 }),
    create_database_backup: () => ({ backupPath: "/cases/backups/one.db", sourcePath: "/cases/ombra_matter.db", bytesWritten: 1, createdAt: "now" }),
    export_workspace_recovery_key: ({ passphrase }: { passphrase: string }) => {
      if (passphrase.length < 12) throw { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: "Recovery passphrase must be at least 12 characters" } };
      return null;
    },
    schedule_database_restore: () => null,
    "plugin:dialog|open": () => dialogs.open.shift() ?? null,
    "plugin:dialog|save": () => dialogs.save.shift() ?? null,
  });
});

function Drawer() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>open settings</button>
      <SettingsPanel isOpen={open} onClose={() => setOpen(false)} />
    </>
  );
}

const hostCalls = (cmd: string) => h.calls.filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, unknown>);
const toast = () => matterStore.getState().toast;
const tab = (name: string) => screen.getByRole("tab", { name });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

async function open(tabName?: string) {
  await h.mount(<Drawer />);
  await screen.findByRole("dialog", { name: "Workstation Settings" });
  if (tabName) fireEvent.click(tab(tabName));
}

async function answerPassphrase(first: string, second?: string) {
  const prompt = await screen.findByRole("dialog", { name: /passphrase/ });
  const fields = prompt.querySelectorAll("input");
  fireEvent.change(fields[0], { target: { value: first } });
  if (second !== undefined) fireEvent.change(fields[1], { target: { value: second } });
  fireEvent.click(within(prompt).getByRole("button", { name: "OK" }));
}

describe("the tab list", () => {
  it.each<[number, string, number | null]>([
    [2, "ArrowRight", 0],
    [0, "ArrowLeft", 2],
    [1, "Home", 0],
    [0, "End", 2],
    [0, "ArrowDown", null],
  ])("from tab %i, %s selects %s", (index, key, expected) => {
    expect(tabForKey(index, key, 3)).toBe(expected);
  });

  it("wraps from Diagnostics to Profile, moving the focus, with only the selected tab in the tab order", async () => {
    await open("Diagnostics");
    tab("Diagnostics").focus();
    fireEvent.keyDown(tab("Diagnostics"), { key: "ArrowRight" });
    expect(tab("Profile").getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(tab("Profile"));
    expect([tab("Profile").tabIndex, tab("Local Security").tabIndex, tab("Diagnostics").tabIndex]).toEqual([0, -1, -1]);
    expect(screen.getByLabelText("Lawyer full name")).toBeTruthy();
  });
});

describe("profile settings", () => {
  it("saves fast typing once with the whole text, a blur at once, and the theme at once", async () => {
    await open();
    const name = screen.getByLabelText("Lawyer full name");
    for (const text of ["a", "ab", "abc", "abcd"]) fireEvent.change(name, { target: { value: text } });
    const sets = () => h.repo.commands.map((c) => c.envelope.payload as { type: string; key: string; value: string }).filter((p) => p.type === "settingSet");
    await new Promise((r) => setTimeout(r, 300));
    expect(sets()).toEqual([]);
    await waitFor(() => expect(sets()).toEqual([{ type: "settingSet", key: "lawyerName", value: "abcd" }]));
    await new Promise((r) => setTimeout(r, 600));
    expect(sets()).toHaveLength(1);
    const bar = screen.getByLabelText("Bar Council enrollment number");
    fireEvent.change(bar, { target: { value: "D/123/2020" } });
    fireEvent.blur(bar);
    await waitFor(() => expect(sets().at(-1)).toMatchObject({ key: "barEnrollment", value: "D/123/2020" }));
    fireEvent.click(screen.getByRole("radio", { name: "dark" }));
    await waitFor(() => expect(sets().at(-1)).toMatchObject({ key: "theme", value: "dark" }));
    expect(screen.getByRole("radio", { name: "dark" }).getAttribute("aria-checked")).toBe("true");
    expect(h.repo.settings.get("lawyerName")).toBe("abcd");
  });

  it("sends a pending edit when the panel closes", async () => {
    await open();
    fireEvent.change(screen.getByLabelText("Default practice jurisdiction"), { target: { value: "Delhi High Court" } });
    fireEvent.click(button("Close workstation settings"));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(h.repo.settings.get("defaultJurisdiction")).toBe("Delhi High Court"));
  });
});

describe("local security", () => {
  it("sends nothing when the pass phrase is cancelled, mismatched, or the save dialog is cancelled", async () => {
    await open("Local Security");
    await waitFor(() => expect(screen.getByText("SQLCipher database is encrypted and unlockable.")).toBeTruthy());
    fireEvent.click(button("Export Encrypted Recovery Key"));
    const prompt = await screen.findByRole("dialog", { name: "Enter a recovery passphrase of at least 12 characters." });
    fireEvent.click(within(prompt).getByRole("button", { name: "Cancel" }));
    await answerAfterClick(() => fireEvent.click(button("Export Encrypted Recovery Key")), "a long passphrase", "a long passphrasf");
    expect(await screen.findByText(PASSPHRASE_MISMATCH)).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: /passphrase/ })).toBeNull());
    expect(screen.getByRole("dialog", { name: "Workstation Settings" })).toBeTruthy();
    await answerAfterClick(() => fireEvent.click(button("Export Encrypted Recovery Key")), "a long passphrase", "a long passphrase");
    await waitFor(() => expect(hostCalls("plugin:dialog|save")).toHaveLength(1));
    expect(hostCalls("export_workspace_recovery_key")).toEqual([]);
    expect(toast()).toBeNull();
  });

  it("passes 11 characters to the host and shows its refusal, then exports to the picked file", async () => {
    await open("Local Security");
    await waitFor(() => expect(button("Export Encrypted Recovery Key").disabled).toBe(false));
    dialogs.save.push("/keys/a.tessaron-recovery", "/keys/b.tessaron-recovery");
    await answerAfterClick(() => fireEvent.click(button("Export Encrypted Recovery Key")), "elevenchars", "elevenchars");
    await waitFor(() => expect(toast()).toMatchObject({ message: "Recovery passphrase must be at least 12 characters", type: "error" }));
    expect(hostCalls("plugin:dialog|save")[0]).toMatchObject({
      options: { title: "Export Tessaron Recovery Key", defaultPath: "tessaron-workspace.tessaron-recovery", filters: [{ name: "Tessaron Recovery Key", extensions: ["tessaron-recovery"] }] },
    });
    await answerAfterClick(() => fireEvent.click(button("Export Encrypted Recovery Key")), "twelve chars", "twelve chars");
    await waitFor(() => expect(toast()).toMatchObject({ message: "Encrypted recovery key exported", type: "success" }));
    expect(hostCalls("export_workspace_recovery_key")).toEqual([
      { workspacePath: WORKSPACE, destinationPath: "/keys/a.tessaron-recovery", passphrase: "elevenchars" },
      { workspacePath: WORKSPACE, destinationPath: "/keys/b.tessaron-recovery", passphrase: "twelve chars" },
    ]);
  });

  it("turns Daily on and, at 168 hours, Disable sends the current interval", async () => {
    schedule = { enabled: true, intervalHours: 168, nextDueAt: "2026-12-20 10:00:00" };
    await open("Local Security");
    expect(await screen.findByText("Every 168 hours. Next: 2026-12-20 10:00:00")).toBeTruthy();
    fireEvent.click(button("Disable"));
    await waitFor(() => expect(screen.getByText("Scheduled backups are disabled.")).toBeTruthy());
    expect(hostCalls("set_backup_schedule")).toEqual([{ input: { workspacePath: WORKSPACE, enabled: false, intervalHours: 168 } }]);
    expect(toast()?.message).toBe("Encrypted backup schedule disabled");
    expect(screen.queryByRole("button", { name: "Disable" })).toBeNull();
    fireEvent.click(button("Daily"));
    await waitFor(() => expect(screen.getByText("Every 24 hours. Next: 2026-12-16 10:00:00")).toBeTruthy());
    expect(toast()?.message).toBe("Encrypted backup schedule enabled");
  });
});

async function answerAfterClick(click: () => void, first: string, second?: string) {
  click();
  await answerPassphrase(first, second);
}

describe("diagnostics", () => {
  it("shows a failing custody check as its own problem beside a healthy database", async () => {
    await open("Diagnostics");
    fireEvent.click(button("Run Database Integrity Check"));
    await waitFor(() => expect(screen.getByTestId("custody-report")).toBeTruthy());
    expect(screen.getByTestId("integrity-report").textContent).toBe("HealthyQuick check: okForeign-key violations: 0");
    expect(screen.getByTestId("custody-report").textContent).toBe("Document custody: Issues foundCommand validate_document_consistency not found");
    expect(toast()).toMatchObject({ message: "Workspace integrity issues found", type: "error" });
    h.repo.others.validate_document_consistency = () => ({ healthy: true, problems: [] });
    fireEvent.click(button("Run Database Integrity Check"));
    await waitFor(() => expect(toast()?.message).toBe("Database and document custody checks passed"));
    fireEvent.click(button("Create Local Database Backup"));
    await waitFor(() => expect(toast()?.message).toBe("Backup created at /cases/backups/one.db"));
  });

  it("sends no restore when a dialog is cancelled or the question declined, and schedules it when confirmed", async () => {
    await open("Diagnostics");
    fireEvent.click(button("Verify and Schedule Restore"));
    await waitFor(() => expect(hostCalls("plugin:dialog|open")).toHaveLength(1));
    dialogs.open.push("/backups/one.db", "/keys/a.tessaron-recovery");
    await answerAfterClick(() => fireEvent.click(button("Verify and Schedule Restore")), "the passphrase");
    const question = await screen.findByRole("dialog", { name: "Verify this backup and activate it after the next restart?" });
    fireEvent.click(within(question).getByRole("button", { name: "No" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: /Verify this backup/ })).toBeNull());
    expect(hostCalls("schedule_database_restore")).toEqual([]);
    expect(toast()).toBeNull();
    dialogs.open.push("/backups/one.db", "/keys/a.tessaron-recovery");
    await answerAfterClick(() => fireEvent.click(button("Verify and Schedule Restore")), "the passphrase");
    fireEvent.click(within(await screen.findByRole("dialog", { name: /Verify this backup/ })).getByRole("button", { name: "Yes" }));
    await waitFor(() => expect(toast()?.message).toBe("Restore verified and scheduled"));
    expect(hostCalls("schedule_database_restore")).toEqual([
      { workspacePath: WORKSPACE, backupPath: "/backups/one.db", recoveryPath: "/keys/a.tessaron-recovery", passphrase: "the passphrase" },
    ]);
    expect(hostCalls("plugin:dialog|open")[1]).toMatchObject({ options: { title: "Select Encrypted Tessaron Backup", filters: [{ name: "Encrypted database", extensions: ["db"] }] } });
  });

  it("keeps the tab and reports over a closing", async () => {
    await open("Diagnostics");
    fireEvent.click(button("Run Database Integrity Check"));
    await waitFor(() => expect(screen.getByTestId("integrity-report")).toBeTruthy());
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => button("open settings").click());
    expect(tab("Diagnostics").getAttribute("aria-selected")).toBe("true");
    expect(screen.getByTestId("integrity-report")).toBeTruthy();
  });
});

describe("the Copilot tab", () => {
  it("saves and removes a key through the host, clears the field, and keeps the own-key switch off by default", async () => {
    const calls: Array<[string, unknown]> = [];
    localStorage.removeItem("ombra_copilot_cross_provider_fallback");
    let flags = { gemini: false, nvidia: false, pinecone: false };
    Object.assign(h.repo.others, {
      provider_keys_set: () => flags,
      store_provider_key: (args: { provider: "gemini"; key: string }) => {
        calls.push(["store", args]);
        flags = { ...flags, [args.provider]: true };
        return flags;
      },
      clear_provider_key: (args: { provider: "gemini" }) => {
        calls.push(["clear", args]);
        flags = { ...flags, [args.provider]: false };
        return flags;
      },
    });
    await open("Copilot");
    expect((await screen.findByTestId("key-state-gemini")).textContent).toBe("No key");
    const field = screen.getByLabelText("Google Gemini API key") as HTMLInputElement;
    expect(field.type).toBe("password");
    fireEvent.change(field, { target: { value: "AIza-test-key" } });
    fireEvent.click(within(field.closest(".st-card") as HTMLElement).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.getByTestId("key-state-gemini").textContent).toBe("Key set"));
    expect(field.value).toBe("");
    fireEvent.click(within(field.closest(".st-card") as HTMLElement).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.getByTestId("key-state-gemini").textContent).toBe("No key"));
    expect(calls).toEqual([
      ["store", { provider: "gemini", key: "AIza-test-key" }],
      ["clear", { provider: "gemini" }],
    ]);
    const toggle = screen.getByRole("switch", { name: "Answer with my own model keys when the Copilot cloud is unavailable" }) as HTMLInputElement;
    expect(toggle.checked).toBe(false);
    fireEvent.click(toggle);
    expect(toggle.checked).toBe(true);
    expect(localStorage.getItem("ombra_copilot_cross_provider_fallback")).toBe("true");
  });
});
