// The workstation's settings drawer: the profile and its settings, the workspace's local security (encryption,
// recovery key, backup schedule) and diagnostics (integrity and custody checks, backup, restore). It stores
// nothing itself: the settings go to the matter data layer, the rest are host commands.
import { X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import {
  checkDatabaseIntegrity,
  createDatabaseBackup,
  exportWorkspaceRecoveryKey,
  firstChosenPath,
  getWorkspaceEncryptionStatus,
  openFileDialog,
  RECOVERY_KEY_FILTER,
  saveFileDialog,
  scheduleDatabaseRestore,
  textOf,
  type BackupSchedule,
  type EncryptionStatus,
  type IntegrityReport,
} from "../../../lib/desktop-bridge";
import { Button, IconButton } from "../../primitives/Button";
import { useAuth } from "../auth";
import { useMatter, useModalDialog } from "../matter";
import { useWorkspace } from "../workspace";
import { usePrompts } from "./prompts";
import { useSettingField } from "./useSettingField";
import { CopilotSettings } from "./CopilotSettings";
import "./settings.css";

export const SETTINGS_TABS = [
  { id: "profile", label: "Profile" },
  { id: "security", label: "Local Security" },
  { id: "copilot", label: "Copilot" },
  { id: "diagnostics", label: "Diagnostics" },
] as const;
type TabId = (typeof SETTINGS_TABS)[number]["id"];

const TEXT_SETTINGS = [
  { key: "lawyerName", label: "Lawyer full name" },
  { key: "barEnrollment", label: "Bar Council enrollment number" },
  { key: "defaultJurisdiction", label: "Default practice jurisdiction" },
] as const;


interface CustodyReport {
  healthy: boolean;
  problems: string[];
}

/** The tab that an arrow, Home or End selects from `index`, wrapping round; null for other keys. */
export function tabForKey(index: number, key: string, count: number = SETTINGS_TABS.length): number | null {
  if (key === "ArrowRight") return (index + 1) % count;
  if (key === "ArrowLeft") return (index - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

function SettingText({ label, stored, save }: { label: string; stored: string; save(value: string): void }) {
  const field = useSettingField(stored, save);
  return (
    <label className="st-field">
      <span>{label}</span>
      <input className="om-input" type="text" value={field.value} onChange={(event) => field.change(event.target.value)} onBlur={field.flush} />
    </label>
  );
}

/** Sign-out where the panel runs inside the sign-in provider (always, in the application). */
function useOptionalAuth() {
  try {
    return useAuth();
  } catch {
    return null;
  }
}


// Panel state that outlives a closing: shown again on the next opening.
interface Kept {
  tab: TabId;
  integrity: IntegrityReport | null;
  custody: CustodyReport | null;
}

export function SettingsPanel({ isOpen, onClose }: { isOpen: boolean; onClose(): void }) {
  const [kept, setKept] = useState<Kept>({ tab: "profile", integrity: null, custody: null });
  if (!isOpen) return null;
  return <OpenPanel kept={kept} setKept={setKept} onClose={onClose} />;
}

function OpenPanel({ kept, setKept, onClose }: { kept: Kept; setKept(update: (before: Kept) => Kept): void; onClose(): void }) {
  const matter = useMatter();
  const workspace = useWorkspace();
  const auth = useOptionalAuth();
  const prompts = usePrompts();
  const workspacePath = workspace.workspacePath;
  const [status, setStatus] = useState<EncryptionStatus | null>(null);
  const [schedule, setSchedule] = useState<BackupSchedule | null>(null);
  const [busy, setBusy] = useState(false);
  const ref = useModalDialog<HTMLElement>(true, () => {
    if (!prompts.isAsking()) onClose();
  });
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);
  const { showToast, documents } = matter;
  const tab = kept.tab;

  // Read each time the security tab is shown, so that a read that failed (the credential store busy, say) is
  // not the last word while the panel stays open.
  const onSecurityTab = tab === "security";
  useEffect(() => {
    if (!workspacePath || !onSecurityTab) return;
    let live = true;
    void getWorkspaceEncryptionStatus(workspacePath).then((answer) => {
      if (live && answer.ok) setStatus(answer.data);
    });
    documents.getBackupSchedule().then(
      (answer) => live && setSchedule(answer as BackupSchedule),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [workspacePath, documents, onSecurityTab]);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const exportKey = async () => {
    if (!workspacePath) return;
    const passphrase = await prompts.askPassphrase("Enter a recovery passphrase of at least 12 characters.", true);
    if (!passphrase) return;
    const target = await saveFileDialog({
      title: "Export Tessaron Recovery Key",
      defaultPath: "tessaron-workspace.tessaron-recovery",
      filters: RECOVERY_KEY_FILTER,
    });
    if (!target.ok || !target.data) return;
    const destination = target.data;
    await run(async () => {
      const answer = await exportWorkspaceRecoveryKey(workspacePath, destination, passphrase);
      showToast(answer.ok ? "Encrypted recovery key exported" : answer.error, answer.ok ? "success" : "error");
    });
  };

  const scheduleRestore = async () => {
    if (!workspacePath) return;
    const backup = await openFileDialog({ title: "Select Encrypted Tessaron Backup", filters: [{ name: "Encrypted database", extensions: ["db"] }] });
    const backupPath = backup.ok ? firstChosenPath(backup.data) : null;
    if (!backupPath) return;
    const recovery = await openFileDialog({ title: "Select Tessaron Recovery Key", filters: RECOVERY_KEY_FILTER });
    const recoveryPath = recovery.ok ? firstChosenPath(recovery.data) : null;
    if (!recoveryPath) return;
    const passphrase = await prompts.askPassphrase("Enter the recovery-key passphrase.");
    if (!passphrase) return;
    if (!(await prompts.confirm("Verify this backup and activate it after the next restart?"))) return;
    await run(async () => {
      const answer = await scheduleDatabaseRestore(workspacePath, backupPath, recoveryPath, passphrase);
      showToast(answer.ok ? "Restore verified and scheduled" : answer.error, answer.ok ? "success" : "error");
    });
  };

  const checkIntegrity = () =>
    run(async () => {
      if (!workspacePath) return;
      const [database, custody] = await Promise.all([
        checkDatabaseIntegrity(workspacePath),
        documents.validateDocumentConsistency().then(
          (report) => report,
          (failure) => ({ healthy: false, problems: [textOf(failure)] }),
        ),
      ]);
      setKept((before) => ({ ...before, integrity: database.ok ? database.data : before.integrity, custody }));
      if (database.ok && database.data.healthy && custody.healthy) showToast("Database and document custody checks passed", "success");
      else showToast(database.ok ? "Workspace integrity issues found" : database.error, "error");
    });

  const backup = () =>
    run(async () => {
      if (!workspacePath) return;
      const answer = await createDatabaseBackup(workspacePath);
      showToast(answer.ok ? `Backup created at ${answer.data.backupPath}` : answer.error, answer.ok ? "success" : "error");
    });

  const setBackups = (enabled: boolean, hours: number) =>
    run(async () => {
      try {
        const answer = (await documents.setBackupSchedule(enabled, hours)) as BackupSchedule;
        setSchedule(answer);
        showToast(enabled ? "Encrypted backup schedule enabled" : "Encrypted backup schedule disabled", "success");
      } catch (failure) {
        showToast(textOf(failure), "error");
      }
    });

  const selectTab = (id: TabId) => setKept((before) => ({ ...before, tab: id }));
  const onTabKey = (index: number, event: KeyboardEvent) => {
    const next = tabForKey(index, event.key);
    if (next === null) return;
    event.preventDefault();
    selectTab(SETTINGS_TABS[next].id);
    tabs.current[next]?.focus();
  };

  const email = matter.userProfile.email;
  const noWorkspace = !workspacePath;
  const theme = matter.appSettings.theme;

  return (
    <div
      className="st-backdrop"
      data-dialog-backdrop=""
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <aside
        ref={ref}
        className="ws-settings-drawer st-drawer"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        aria-describedby="settings-description"
        aria-busy={busy}
      >
        <header className="st-header">
          <div>
            <h2 id="settings-title">Workstation Settings</h2>
            <p id="settings-description">Profile, local security, and diagnostics</p>
          </div>
          <IconButton label="Close workstation settings" size="sm" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </header>
        <p className="ws-visually-hidden" role="status" aria-live="polite">
          {busy ? "Settings operation in progress" : ""}
        </p>
        <div role="tablist" aria-label="Settings categories" className="st-tabs">
          {SETTINGS_TABS.map((item, index) => (
            <button
              key={item.id}
              ref={(element) => {
                tabs.current[index] = element;
              }}
              type="button"
              role="tab"
              id={`settings-tab-${item.id}`}
              aria-controls={`settings-panel-${item.id}`}
              aria-selected={tab === item.id}
              tabIndex={tab === item.id ? 0 : -1}
              className="st-tab"
              onClick={() => selectTab(item.id)}
              onKeyDown={(event) => onTabKey(index, event)}
            >
              {item.label}
            </button>
          ))}
        </div>
        <div role="tabpanel" id={`settings-panel-${tab}`} aria-labelledby={`settings-tab-${tab}`} className="st-panel">
          {tab === "profile" && (
            <>
              <div className="st-card">
                <strong>{email || "Offline Workspace"}</strong>
                <span>{matter.userProfile.role || "Local Profile (Guest)"}</span>
                <Button
                  variant="danger"
                  size="sm"
                  onClick={() => {
                    onClose();
                    void auth?.signOut();
                  }}
                >
                  {email ? "Sign Out Profile" : "Exit to Sign In"}
                </Button>
              </div>
              {TEXT_SETTINGS.map((setting) => (
                <SettingText
                  key={setting.key}
                  label={setting.label}
                  stored={matter.appSettings[setting.key] ?? ""}
                  save={(value) => void matter.saveAppSetting(setting.key, value)}
                />
              ))}
              <div role="radiogroup" aria-label="Theme" className="st-theme">
                <span className="st-group-label">Theme</span>
                {(["light", "dark"] as const).map((choice) => (
                  <Button
                    key={choice}
                    role="radio"
                    aria-checked={theme === choice}
                    variant={theme === choice ? "primary" : "secondary"}
                    size="sm"
                    onClick={() => void matter.saveAppSetting("theme", choice)}
                  >
                    {choice}
                  </Button>
                ))}
              </div>
            </>
          )}
          {tab === "security" && (
            <>
              <div className="st-card">
                <strong>Encrypted local workspace</strong>
                <span>{status?.unlockable ? "SQLCipher database is encrypted and unlockable." : "Encryption status unavailable."}</span>
                <code>{workspacePath || "No workspace open"}</code>
              </div>
              <Button disabled={busy || noWorkspace || !status?.unlockable} onClick={() => void exportKey()}>
                Export Encrypted Recovery Key
              </Button>
              <div className="st-card">
                <strong>Encrypted Backup Schedule</strong>
                <span>
                  {schedule?.enabled ? `Every ${schedule.intervalHours} hours. Next: ${schedule.nextDueAt || "pending"}` : "Scheduled backups are disabled."}
                </span>
                <div className="st-row">
                  <Button variant="primary" size="sm" disabled={busy || noWorkspace} onClick={() => void setBackups(true, 24)}>
                    Daily
                  </Button>
                  <Button size="sm" disabled={busy || noWorkspace} onClick={() => void setBackups(true, 168)}>
                    Weekly
                  </Button>
                  {schedule?.enabled && (
                    <Button size="sm" disabled={busy} onClick={() => void setBackups(false, schedule.intervalHours || 24)}>
                      Disable
                    </Button>
                  )}
                </div>
              </div>
            </>
          )}
          {tab === "copilot" && <CopilotSettings notify={showToast} />}
          {tab === "diagnostics" && (
            <>
              <Button variant="primary" disabled={busy || noWorkspace} onClick={() => void checkIntegrity()}>
                Run Database Integrity Check
              </Button>
              {kept.integrity && (
                <div className="st-card" data-testid="integrity-report">
                  <strong>{kept.integrity.healthy ? "Healthy" : "Issues found"}</strong>
                  <span>Quick check: {kept.integrity.quickCheck}</span>
                  <span>Foreign-key violations: {kept.integrity.foreignKeyViolations?.length ?? 0}</span>
                </div>
              )}
              {kept.custody && (
                <div className="st-card" data-testid="custody-report">
                  <strong>Document custody: {kept.custody.healthy ? "Healthy" : "Issues found"}</strong>
                  {kept.custody.problems.map((problem, index) => (
                    <p key={index}>{problem}</p>
                  ))}
                </div>
              )}
              <div className="st-row">
                <Button disabled={busy || noWorkspace} onClick={() => void backup()}>
                  Create Local Database Backup
                </Button>
                <Button disabled={busy || noWorkspace} onClick={() => void scheduleRestore()}>
                  Verify and Schedule Restore
                </Button>
              </div>
            </>
          )}
        </div>
        {prompts.node}
      </aside>
    </div>
  );
}
