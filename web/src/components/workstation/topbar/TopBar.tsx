// The workstation's title bar, left to right: brand, application menu, the palette's search trigger, the quick
// actions and the window controls. Its surface is the window's drag area; its controls are not.
import { HelpCircle, Loader2, MessageSquare, Moon, PanelLeft, RefreshCw, Search, Settings, Sun } from "lucide-react";
import { useMemo, type RefObject } from "react";
import "../../../styles/topbar.css";
import { textOf } from "../../../lib/desktop-bridge";
import { useAuth } from "../auth";
import { useMatter, useMatterCommands, useMatterProjection, useNotifications, useServicePorts } from "../matter";
import { flushSettingSaves } from "../settings/useSettingField";
import { useWorkspace } from "../workspace";
import { ApplicationMenu, type Menu } from "./ApplicationMenu";
import { aboutText, exitWhenSettled, updateReport } from "./app-actions";
import { copySelection, cutSelection, pasteText, redo, selectAll, undo } from "./editing";
import { ProfileMenu } from "./ProfileMenu";
import { WindowControls } from "./WindowControls";

export const SIGN_OUT_FAILED = "Unable to sign out. Please try again.";
export const NEW_CASE_MATTER = "New Case Matter";

export interface TopBarProps {
  sidebarOpen: boolean;
  copilotOpen: boolean;
  copilotToggleRef: RefObject<HTMLButtonElement | null>;
  onToggleSidebar(): void;
  onToggleCopilot(): void;
  onOpenSettings(): void;
  onOpenFolder(): void;
  onCloseFolder(): void;
  onImportDocuments(): void;
  onSaveDraft(): void;
  onSwitchView(view: string): void;
}

const send = (name: string, detail?: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));
const say = (text: string) => {
  if (typeof window.alert === "function") window.alert(text);
};

/** Switches to the drafting view and asks it to export the draft. */
export function exportDraft(switchView: (view: string) => void) {
  switchView("drafting");
  send("ombra-trigger-draft-export");
}

export function TopBar(props: TopBarProps) {
  const { signOut } = useAuth();
  const workspace = useWorkspace();
  const matter = useMatter();
  const { createMatter, saveAppSetting, syncWorkspace } = useMatterCommands();
  const { services } = useServicePorts();
  const { showToast } = useNotifications();
  const syncing = useMatterProjection((s) => s.isWorkspaceSyncing);
  const profile = useMatterProjection((s) => s.userProfile);
  const theme = useMatterProjection((s) => s.appSettings.theme) === "dark" ? "dark" : "light";

  const hasWorkspace = Boolean(workspace.workspacePath);
  const signedIn = Boolean(profile.email || profile.user);
  const email = profile.email || profile.user?.email || "";

  const doSignOut = () => {
    signOut().catch((failure: unknown) => {
      const message = failure === undefined || failure === null ? "" : textOf(failure);
      showToast(message || SIGN_OUT_FAILED, "error");
    });
  };

  const p = props;
  const menus = useMemo<Menu[]>(
    () => [
      {
        id: "file",
        label: "File",
        items: [
          { label: "New Case Matter...", shortcut: "Ctrl+N", action: () => void createMatter(NEW_CASE_MATTER) },
          { label: "Open Case Folder...", shortcut: "Ctrl+O", action: p.onOpenFolder },
          { label: "Close Case Folder", shortcut: "Ctrl+Shift+W", action: p.onCloseFolder, disabled: !hasWorkspace },
          "separator",
          { label: "Import Documents & Evidence...", shortcut: "Ctrl+Shift+O", action: p.onImportDocuments },
          { label: "Save Draft Pad", shortcut: "Ctrl+S", action: p.onSaveDraft },
          { label: "Export / Print Draft...", shortcut: "Ctrl+P", action: () => exportDraft(p.onSwitchView) },
          "separator",
          { label: "Settings & Preferences...", shortcut: "Ctrl+,", action: p.onOpenSettings },
          { label: "Sign Out Profile", action: doSignOut },
          {
            label: "Exit App",
            shortcut: "Alt+F4",
            // A settings field that waits for its delay is sent first, so the queue it joins is awaited too.
            action: () => {
              flushSettingSaves();
              void exitWhenSettled(services?.settled);
            },
          },
        ],
      },
      {
        id: "edit",
        label: "Edit",
        items: [
          { label: "Undo", shortcut: "Ctrl+Z", action: undo, editing: true },
          { label: "Redo", shortcut: "Ctrl+Y", action: redo, editing: true },
          "separator",
          { label: "Cut", shortcut: "Ctrl+X", action: () => void cutSelection(), editing: true },
          { label: "Copy", shortcut: "Ctrl+C", action: () => void copySelection(), editing: true },
          { label: "Paste", shortcut: "Ctrl+V", action: () => void pasteText(), editing: true },
          { label: "Select All", shortcut: "Ctrl+A", action: selectAll, editing: true },
          "separator",
          { label: "Search & Command Palette", shortcut: "Ctrl+K", action: () => send("ombra-open-global-search") },
          { label: "Find in Workspace Files", shortcut: "Ctrl+Shift+F", action: () => send("ombra-open-global-search") },
        ],
      },
      {
        id: "view",
        label: "View",
        items: [
          { label: "Toggle Explorer Sidebar", shortcut: "Ctrl+1", action: p.onToggleSidebar },
          { label: "Toggle Copilot Assistant", shortcut: "Ctrl+Shift+C", action: p.onToggleCopilot },
          "separator",
          { label: "Workspace Overview", action: () => p.onSwitchView("overview") },
          { label: "Documents & Evidence", action: () => p.onSwitchView("evidence") },
          { label: "Drafting Canvas", shortcut: "Ctrl+E", action: () => p.onSwitchView("drafting") },
          { label: "Legal Research & Citations", action: () => p.onSwitchView("research") },
          { label: "Matter Intelligence", shortcut: "Ctrl+Shift+I", action: () => p.onSwitchView("intelligence") },
          { label: "Case Knowledge Graph", action: () => p.onSwitchView("graph") },
          { label: "Court Calendar & Deadlines", action: () => p.onSwitchView("calendar") },
          { label: "Client Directory", action: () => p.onSwitchView("clients") },
          { label: "Billing & Invoices", action: () => p.onSwitchView("billing") },
          { label: "Recent Matters", action: () => p.onSwitchView("recents") },
        ],
      },
      {
        id: "help",
        label: "Help",
        items: [
          { label: "Keyboard Shortcuts Guide", shortcut: "Ctrl+/", action: () => send("ombra-toggle-shortcuts-help") },
          "separator",
          { label: "Check for Updates...", action: () => void updateReport().then(say) },
          { label: "About Tessaron Workstation", action: () => void aboutText().then(say) },
        ],
      },
    ],
    // The menus follow the shell's handlers and the workspace; doSignOut reads the latest context itself.
    [p.onOpenFolder, p.onCloseFolder, p.onImportDocuments, p.onSaveDraft, p.onSwitchView, p.onOpenSettings, p.onToggleSidebar, p.onToggleCopilot, hasWorkspace, createMatter, services, signOut],
  );

  const activeName = matter.activeMatter?.name;
  const nextTheme = theme === "light" ? "dark" : "light";
  return (
    <header className="ws-topbar" data-drag-region="">
      <span className="ws-brand" aria-label="Tessaron Legal" role="img">
        <span className="ws-brand-mark" aria-hidden="true">
          T
        </span>
        <span className="ws-brand-name" aria-hidden="true">
          Tessaron
        </span>
        <span className="ws-brand-badge" aria-hidden="true">
          LEGAL
        </span>
      </span>
      <ApplicationMenu menus={menus} />
      <div className="ws-topbar-centre">
        <button
          type="button"
          className="ws-search-trigger"
          aria-label="Search files, matters, or commands"
          data-no-drag=""
          onClick={() => send("ombra-open-global-search")}
        >
          <Search size={14} aria-hidden="true" />
          <span className="ws-search-trigger-text">{activeName ? `${activeName} - Search or type commands...` : "Search or type commands..."}</span>
          <span className="ws-search-trigger-keys" aria-hidden="true">
            <kbd className="ws-kbd">Ctrl</kbd>
            <kbd className="ws-kbd">K</kbd>
          </span>
        </button>
      </div>
      <div className="ws-topbar-actions" data-no-drag="">
        {hasWorkspace &&
          (syncing ? (
            <button
              type="button"
              className="ws-sync-button"
              disabled
              title="Syncing workspace data in the background..."
              aria-label="Syncing workspace data"
            >
              <Loader2 size={13} className="ws-spin" aria-hidden="true" /> Syncing...
            </button>
          ) : (
            <button
              type="button"
              className="ws-sync-button"
              title="Re-scan & sync case files from disk"
              aria-label="Sync workspace files"
              onClick={() => void syncWorkspace()}
            >
              <RefreshCw size={13} aria-hidden="true" /> Sync <span className="ws-sync-dot" aria-hidden="true" />
            </button>
          ))}
        <button
          type="button"
          className="om-icon-button ws-topbar-icon"
          title="Toggle Assets (Ctrl+1)"
          aria-label="Toggle explorer sidebar"
          aria-pressed={p.sidebarOpen}
          onClick={p.onToggleSidebar}
        >
          <PanelLeft size={16} aria-hidden="true" />
        </button>
        <button
          ref={p.copilotToggleRef}
          type="button"
          className="om-icon-button ws-topbar-icon"
          title="Toggle Copilot (Ctrl+Shift+C)"
          aria-label="Toggle Copilot"
          aria-controls="ombra-copilot-sidebar"
          aria-expanded={p.copilotOpen}
          onClick={p.onToggleCopilot}
        >
          <MessageSquare size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="om-icon-button ws-topbar-icon"
          title="Keyboard Shortcuts & Accessibility (Ctrl+/)"
          aria-label="Keyboard shortcuts and accessibility guide"
          onClick={() => send("ombra-toggle-shortcuts-help")}
        >
          <HelpCircle size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="om-icon-button ws-topbar-icon"
          aria-label={`Switch to ${nextTheme} theme`}
          title={`Switch to ${nextTheme} theme`}
          onClick={() => void saveAppSetting("theme", nextTheme)}
        >
          {theme === "light" ? <Moon size={16} aria-hidden="true" /> : <Sun size={16} aria-hidden="true" />}
        </button>
        <button
          type="button"
          className="om-icon-button ws-topbar-icon"
          aria-label="Open workstation settings"
          title="Open workstation settings"
          onClick={p.onOpenSettings}
        >
          <Settings size={16} aria-hidden="true" />
        </button>
        <ProfileMenu signedIn={signedIn} email={email} role={profile.role} onOpenSettings={p.onOpenSettings} onSignOut={doSignOut} />
        {!hasWorkspace && (
          <span className="ws-saved">
            <span className="ws-saved-dot" aria-hidden="true" /> Saved
          </span>
        )}
      </div>
      <WindowControls />
    </header>
  );
}
