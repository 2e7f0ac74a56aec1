// The one screen after start-up and sign-in: top bar, panes (activity bar and explorer, centre view, copilot),
// status bar and overlays. It owns the pane layout, the view registry and switching, the draft the drafting view
// edits and the window events through which other parts ask it to act; the matter data comes from the data layer.
import { FolderOpen, Loader2, Upload } from "lucide-react";
import { Suspense, useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { onPageDownload, pageDownloadNotice } from "../../../lib/desktop-bridge";
import { LEGACY_PENDING_TEXT } from "../../../lib/matter";
import { LEFT_MAX, LEFT_MIN, RIGHT_MAX, RIGHT_MIN, type ShortcutAction } from "../../../lib/shell";
import { closeCaseFolder, importDocuments, selectCaseFolder } from "../../../lib/workspace";
import { Button } from "../../primitives/Button";
import { ErrorBoundary } from "../../primitives/ErrorBoundary";
import { useAuth } from "../auth";
import {
  artifactCenterFor,
  closeArtifact,
  emptyArtifactCenter,
  InspectorViewModelProvider,
  openArtifact,
  useInspectorRegistry,
  useMediaQuery,
  type ArtifactTab,
} from "../copilot";
import { useMatter, useMatterCommands, useMatterProjection, useNotifications, useServicePorts } from "../matter";
import { CommandPalette } from "../palette";
import { exportDraft, NEW_CASE_MATTER, ShortcutsDialog, TopBar, useGlobalShortcuts } from "../topbar";
import { useWorkspace } from "../workspace";
import { RecordsLoadFailure } from "./RecordsLoadFailure";
import { Separator } from "./Separator";
import { useDraftHolder, type GeneratedDraft } from "./useDraftHolder";
import { useShellLayout } from "./useShellLayout";
import { Lazy, modules, VIEW_IDS, VIEW_LABELS, ViewBoundary, type ViewId } from "./views";

export const NARROW_LAYOUT = "(max-width: 760px)";
export const COPILOT_DRAWER = "(max-width: 899px)";
export const SYNC_BANNER = "Syncing workspace and organizing case matters in the background...";

const isViewId = (id: unknown): id is ViewId => typeof id === "string" && (VIEW_IDS as readonly string[]).includes(id);

const nextFrame = (run: () => void) =>
  typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : setTimeout(run, 0);

function Placeholder({ label }: { label: string }) {
  return <div className="ws-pane-placeholder" role="status" aria-label={`Loading ${label}`} />;
}

function ShellBody() {
  const { user } = useAuth();
  const workspace = useWorkspace();
  const matter = useMatter();
  const { createMatter, importDocuments: importPaths, saveDraft, importLegacyMatter } = useMatterCommands();
  const { applicationReporter } = useServicePorts();
  const { showToast } = useNotifications();
  const isWorkspaceSyncing = useMatterProjection((s) => s.isWorkspaceSyncing);
  const legacyPending = useMatterProjection((s) => s.legacyPending);
  const matterHealth = useMatterProjection((s) => s.matterHealth);
  const toast = useMatterProjection((s) => s.toast);
  const inspector = useInspectorRegistry();
  const narrow = useMediaQuery(NARROW_LAYOUT);
  const drawerMode = useMediaQuery(COPILOT_DRAWER);
  const workspaceId = workspace.workspacePath ?? "browser";
  const principalId = user?.id ?? "offline";
  const { layout, update } = useShellLayout(workspaceId, principalId);

  const [view, setView] = useState<ViewId>("overview");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [request, setRequest] = useState<{ conversationId: string | null; sequence: number }>({ conversationId: null, sequence: 0 });
  const [artifacts, setArtifacts] = useState(() => emptyArtifactCenter(null));
  const mainRef = useRef<HTMLElement | null>(null);
  const copilotToggleRef = useRef<HTMLButtonElement | null>(null);
  const copilotPanelRef = useRef<HTMLElement | null>(null);

  const active = matter.activeMatter;
  const activeId = active?.id ?? null;
  const holder = useDraftHolder(activeId, active?.draftVersions ?? [], saveDraft);
  const center = artifactCenterFor(artifacts, activeId);
  const sidebarOpen = !layout.leftCollapsed;
  const copilotOpen = drawerMode ? drawerOpen : !layout.rightCollapsed;

  const switchView = useCallback(
    (id: string) => {
      if (id === "copilot") {
        window.dispatchEvent(new CustomEvent("ombra-open-copilot"));
        return;
      }
      if (!isViewId(id)) return;
      setView(id);
      if (narrow) update({ leftCollapsed: true });
      nextFrame(() => mainRef.current?.focus({ preventScroll: true }));
    },
    [narrow, update],
  );

  const openCopilot = useCallback(
    (conversationId?: string | null) => {
      if (drawerMode) setDrawerOpen(true);
      else update({ rightCollapsed: false });
      setRequest((before) => ({ conversationId: conversationId ?? null, sequence: before.sequence + 1 }));
    },
    [drawerMode, update],
  );
  const toggleCopilot = () => (drawerMode ? setDrawerOpen((open) => !open) : update({ rightCollapsed: !layout.rightCollapsed }));
  const closeCopilot = () => {
    if (drawerMode) setDrawerOpen(false);
    else update({ rightCollapsed: true });
    nextFrame(() => copilotToggleRef.current?.focus());
  };
  const toggleSidebar = () => update({ leftCollapsed: sidebarOpen });

  const onOpenFolder = () => void selectCaseFolder({ openFileDialog: workspace.openFileDialog, setWorkspace: workspace.setWorkspace, showToast });
  const onCloseFolder = () => void closeCaseFolder({ setWorkspace: workspace.setWorkspace, showToast });
  const onImport = () =>
    void importDocuments({
      activeMatterId: activeId,
      importDocuments: importPaths,
      isDesktopMode: workspace.isDesktopMode,
      openFileDialog: workspace.openFileDialog,
      showToast,
      workspacePath: workspace.workspacePath,
    });

  // A file the page offered for download (the billing CSV) was saved where the save dialog said, or was not.
  const notify = useRef(showToast);
  notify.current = showToast;
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void onPageDownload((download) => notify.current(pageDownloadNotice(download), download.ok ? "success" : "error")).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  // The window events, handled with the latest state.
  const handlers = useRef({ switchView, openCopilot, holder, activeId });
  handlers.current = { switchView, openCopilot, holder, activeId };
  useEffect(() => {
    const onSetView = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      if (detail) handlers.current.switchView(String(detail));
    };
    const onOpenCopilot = (event: Event) => {
      const detail = (event as CustomEvent).detail as { conversationId?: string } | undefined;
      handlers.current.openCopilot(detail?.conversationId ?? null);
    };
    const onShortcuts = () => setShortcutsOpen((open) => !open);
    const onGenerated = (event: Event) => {
      const detail = (event as CustomEvent<GeneratedDraft>).detail;
      void handlers.current.holder.intake(detail, () => handlers.current.switchView("drafting"));
    };
    window.addEventListener("ombra-set-view", onSetView);
    window.addEventListener("ombra-open-copilot", onOpenCopilot);
    window.addEventListener("ombra-toggle-shortcuts-help", onShortcuts);
    window.addEventListener("ombra-open-generated-draft", onGenerated);
    return () => {
      window.removeEventListener("ombra-set-view", onSetView);
      window.removeEventListener("ombra-open-copilot", onOpenCopilot);
      window.removeEventListener("ombra-toggle-shortcuts-help", onShortcuts);
      window.removeEventListener("ombra-open-generated-draft", onGenerated);
    };
  }, []);

  const onShortcut = (action: ShortcutAction) => {
    switch (action) {
      case "toggle-sidebar":
        return toggleSidebar();
      case "focus-drafting":
        setView("drafting");
        return void nextFrame(() => window.dispatchEvent(new CustomEvent("ombra-focus-draft-editor")));
      case "open-copilot":
        return openCopilot(null);
      case "open-intelligence":
        return setView("intelligence");
      case "toggle-shortcuts":
        return setShortcutsOpen((open) => !open);
      case "open-settings":
        return setSettingsOpen(true);
      case "open-folder":
        return onOpenFolder();
      case "import-documents":
        return onImport();
      case "close-folder":
        return onCloseFolder();
      case "new-matter":
        return void createMatter(NEW_CASE_MATTER);
      case "save-draft":
        return void holder.save();
      case "export-draft":
        return exportDraft(switchView);
    }
  };
  useGlobalShortcuts(onShortcut);

  const onOpenArtifact = (tab: ArtifactTab) => {
    setArtifacts(openArtifact(center, tab));
    if (drawerMode) setDrawerOpen(false);
  };

  function centreView(): ReactNode {
    if (matter.loadStatus === "failed") {
      return <RecordsLoadFailure reason={matter.loadError} onRetry={matter.reload} onOpenFolder={workspace.isDesktopMode ? onOpenFolder : null} />;
    }
    if (center.tabs.length > 0) {
      const Center = modules.CopilotArtifactCenter;
      return (
        <Lazy label="Copilot artifact">
          <Center
            state={center}
            onSelect={(id: string) => setArtifacts({ ...center, activeId: id })}
            onClose={(id: string) => setArtifacts(closeArtifact(center, id))}
          />
        </Lazy>
      );
    }
    const m = modules;
    switch (view) {
      case "overview":
        if (!active) {
          return (
            <section className="ws-empty-state ws-overview-empty">
              <FolderOpen size={36} aria-hidden="true" />
              <h2>No Case Files Loaded</h2>
              <p>Open a local case folder or import documents to begin.</p>
              <div className="ws-empty-actions">
                {workspace.isDesktopMode && (
                  <Button variant="primary" onClick={onOpenFolder}>
                    <FolderOpen size={16} aria-hidden="true" /> Open Case Folder
                  </Button>
                )}
                <Button onClick={onImport}>
                  <Upload size={16} aria-hidden="true" /> Import Documents
                </Button>
              </div>
            </section>
          );
        }
        return (
          <Lazy label="overview">
            <m.OverviewDashboard activeMatter={active} matterHealth={matterHealth} setCurrentView={switchView} onImportFiles={onImport} />
          </Lazy>
        );
      case "evidence":
        return (
          <div className="ws-two-pane">
            <section className="ws-pane" aria-label="Chronology">
              <Lazy label="chronology">
                <m.ChronologyEngine />
              </Lazy>
            </section>
            <section className={workspace.selectedFile ? "ws-pane ws-pane--flush" : "ws-pane"} aria-label="Document">
              {workspace.selectedFile ? (
                <Lazy label="document preview">
                  <m.DocumentPreview file={workspace.selectedFile} />
                </Lazy>
              ) : (
                <p className="ws-muted">Select a file from the explorer to preview it.</p>
              )}
            </section>
          </div>
        );
      case "drafting":
        return (
          <Lazy label="drafting workspace">
            <m.DuzirUra
              content={holder.content}
              setContent={holder.setContent}
              title={holder.title}
              setTitle={holder.setTitle}
              externalRevision={holder.revision}
              metadata={holder.metadata}
              onMetadataChange={holder.mergeMetadata}
            />
          </Lazy>
        );
      case "research":
        return (
          <div className="ws-two-pane">
            <section className="ws-pane" aria-label="Compliance Checker">
              <h2 className="ws-section-heading">Compliance Checker</h2>
              <Lazy label="compliance checker">
                <m.LiveCitator />
              </Lazy>
            </section>
            <section className="ws-pane" aria-label="Research Notebook">
              <h2 className="ws-section-heading">Research Notebook</h2>
              <Lazy label="research notebook">
                <m.ResearchPinboard />
              </Lazy>
            </section>
          </div>
        );
      case "intelligence":
        return (
          <Lazy label="Matter Intelligence">
            <m.MatterIntelligenceWorkspace />
          </Lazy>
        );
      case "calendar":
        return (
          <Lazy label="calendar">
            <m.DeadlineTracker />
          </Lazy>
        );
      case "clients":
        return (
          <Lazy label="client directory">
            <m.ClientDirectory />
          </Lazy>
        );
      case "billing":
        return (
          <Lazy label="billing">
            <m.BillingPanel />
          </Lazy>
        );
      case "graph":
        return (
          <Lazy label="knowledge graph">
            <m.CaseKnowledgeGraph />
          </Lazy>
        );
      case "recents":
        return (
          <Lazy label="recent matters">
            <m.RecentsPanel />
          </Lazy>
        );
    }
  }

  const rootStyle = { "--ws-copilot-width": `${layout.rightWidth}px`, "--ws-inspector-width": `${layout.rightWidth}px` } as CSSProperties;
  const sidebarStyle = { "--ws-sidebar-width": `${48 + (sidebarOpen ? layout.leftWidth : 0)}px` } as CSSProperties;
  const mode = drawerMode ? "drawer" : "docked";
  const overlayOpen = narrow && sidebarOpen;
  const files = active?.files.length ?? 0;
  const SidebarPanel = modules.SidebarPanel;
  const CopilotWorkspace = modules.CopilotWorkspace;
  const SettingsPanel = modules.SettingsPanel;

  return (
    <div
      className={narrow ? "ws-root ws-root--narrow" : "ws-root"}
      data-copilot-mode={mode}
      data-inspector-mode={mode}
      data-copilot-open={String(copilotOpen)}
      data-inspector-open={String(copilotOpen)}
      style={rootStyle}
    >
      <TopBar
        sidebarOpen={sidebarOpen}
        copilotOpen={copilotOpen}
        copilotToggleRef={copilotToggleRef}
        onToggleSidebar={toggleSidebar}
        onToggleCopilot={toggleCopilot}
        onOpenSettings={() => setSettingsOpen(true)}
        onOpenFolder={onOpenFolder}
        onCloseFolder={onCloseFolder}
        onImportDocuments={onImport}
        onSaveDraft={() => void holder.save()}
        onSwitchView={switchView}
      />

      {isWorkspaceSyncing && (
        <div className="ws-sync-banner" role="status">
          <Loader2 size={14} className="ws-spin" aria-hidden="true" /> {SYNC_BANNER}
        </div>
      )}

      {legacyPending && (
        <div className="ws-sync-banner ws-legacy-banner" role="status">
          <span>{LEGACY_PENDING_TEXT}</span>
          <Button size="sm" onClick={() => void importLegacyMatter()}>
            Import matter.json
          </Button>
        </div>
      )}

      {workspace.error && (
        <div className="ws-workspace-error" role="alert">
          {workspace.error}
        </div>
      )}

      <div className="ws-panes">
        {overlayOpen && (
          <button type="button" className="ws-scrim" aria-label="Close explorer sidebar" onClick={() => update({ leftCollapsed: true })} />
        )}
        <div className={sidebarOpen ? "ws-sidebar ws-sidebar--open" : "ws-sidebar"} style={sidebarStyle}>
          <ErrorBoundary title="Sidebar Explorer" message="An error occurred in the workspace explorer." minHeight={120}>
            <Suspense fallback={<Placeholder label="explorer" />}>
              <SidebarPanel
                currentView={view}
                setCurrentView={switchView}
                isOpen={sidebarOpen}
                setIsOpen={(open: boolean) => update({ leftCollapsed: !open })}
                onOpenSettings={() => setSettingsOpen(true)}
                narrow={narrow}
                workspaceId={workspaceId}
                principalId={principalId}
              />
            </Suspense>
          </ErrorBoundary>
        </div>
        {sidebarOpen && !narrow && (
          <Separator label="Resize explorer sidebar" side="left" width={layout.leftWidth} min={LEFT_MIN} max={LEFT_MAX} onWidth={(w) => update({ leftWidth: w })} />
        )}
        <main id="workstation-main" ref={mainRef} className="ws-main" tabIndex={overlayOpen ? undefined : -1} aria-label={VIEW_LABELS[view]}>
          <ErrorBoundary
            title="Workspace View Error"
            message="This view encountered an error. You can switch to another view or reset without losing your matter data."
          >
            <ViewBoundary view={view} reporter={applicationReporter}>
              {centreView()}
            </ViewBoundary>
          </ErrorBoundary>
        </main>
        {copilotOpen && !drawerMode && (
          <Separator
            label="Resize Copilot sidebar"
            side="right"
            width={layout.rightWidth}
            min={RIGHT_MIN}
            max={RIGHT_MAX}
            onWidth={(w) => update({ rightWidth: w })}
          />
        )}
        {copilotOpen && (
          <div className="ws-copilot">
            <ErrorBoundary title="Inspector Error" message="The side inspector encountered an error." minHeight={120}>
              <Suspense fallback={<Placeholder label="Copilot" />}>
                <CopilotWorkspace
                  sidebar
                  drawer={drawerMode}
                  request={request}
                  panelRef={copilotPanelRef}
                  inspectorViewModel={inspector.read(view)}
                  onOpenArtifact={onOpenArtifact}
                  onClose={closeCopilot}
                />
              </Suspense>
            </ErrorBoundary>
          </div>
        )}
      </div>

      <footer className="ws-statusbar" role="status" aria-live="polite">
        <span className="ws-status-item">
          {isWorkspaceSyncing ? (
            <>
              <Loader2 size={11} className="ws-spin" aria-hidden="true" /> Syncing workspace...
            </>
          ) : (
            <>
              <span className="ws-status-dot" aria-hidden="true" /> {active?.name ?? "No Matter"}
            </>
          )}
        </span>
        <span className="ws-status-item">{files} files</span>
        <span className="ws-status-item">{active?.chronology.length ?? 0} dates</span>
        <span className="ws-status-item ws-status-item--extra">{active?.citations.length ?? 0} citations</span>
        <span className="ws-status-item ws-status-item--extra">{active?.deadlines.length ?? 0} deadlines</span>
      </footer>

      {toast && (
        <div
          className={`ws-toast ws-toast--${toast.type ?? "info"}`}
          role={toast.type === "error" ? "alert" : "status"}
          aria-live={toast.type === "error" ? "assertive" : "polite"}
        >
          {toast.message}
        </div>
      )}
      <Suspense fallback={null}>
        <SettingsPanel isOpen={settingsOpen} onClose={() => setSettingsOpen(false)} />
      </Suspense>
      <CommandPalette />
      {shortcutsOpen && <ShortcutsDialog onClose={() => setShortcutsOpen(false)} />}
    </div>
  );
}

export function WorkstationShell() {
  return (
    <InspectorViewModelProvider>
      <ShellBody />
    </InspectorViewModelProvider>
  );
}
