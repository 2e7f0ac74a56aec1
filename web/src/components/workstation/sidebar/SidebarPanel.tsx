// The left column of the workstation: the activity bar, always shown, and beside it the collapsible panel with
// the explorer (navigation, pinned and recent matters, recent conversations, the active matter's files) and the
// document search.
import {
  Bot,
  BookOpen,
  BrainCircuit,
  CalendarDays,
  ChevronDown,
  ChevronRight,
  CircleDollarSign,
  Clock3,
  FileSearch,
  FileText,
  FolderOpen,
  Gavel,
  GitFork,
  House,
  PanelLeftClose,
  PenLine,
  Pin,
  Rows3,
  Settings,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { caseFolderName, selectCaseFolder } from "../../../lib/workspace";
import { Button, IconButton } from "../../primitives/Button";
import { useMatter, useMatterProjection } from "../matter";
import { useWorkspace } from "../workspace";
import { FileTree } from "./FileTree";
import {
  extensionOf,
  isTypeAheadKey,
  latestMatters,
  MAX_RECENT,
  MAX_ROWS,
  navigate,
  recentMatters,
  showTab,
  SidebarPreferencesStore,
  togglePin,
  typeAhead,
  type SidebarPreferences,
  type SidebarTab,
  type TreeDocument,
  type TreeFile,
} from "./model";
import { SearchTab, type SearchHit } from "./SearchTab";
import "./sidebar.css";

export interface SidebarPanelProps {
  currentView: string;
  setCurrentView(view: string): void;
  isOpen: boolean;
  setIsOpen(open: boolean): void;
  onOpenSettings(): void;
  narrow: boolean;
  workspaceId: string;
  principalId: string;
}

interface ActivityItem {
  id: string;
  text: string;
  Icon: LucideIcon;
}

export const ACTIVITY_ITEMS: (ActivityItem | "separator")[] = [
  { id: "explorer", text: "Explorer (Files)", Icon: FileText },
  { id: "search", text: "Search workspace", Icon: FileSearch },
  { id: "recents", text: "Recents & Files", Icon: Clock3 },
  { id: "drafting", text: "Draft Pad", Icon: PenLine },
  { id: "research", text: "Research notebook", Icon: BookOpen },
  { id: "copilot", text: "Matter Copilot", Icon: Bot },
  { id: "intelligence", text: "Matter Intelligence (Ctrl+Shift+I)", Icon: BrainCircuit },
  "separator",
  { id: "clients", text: "Client Directory", Icon: Users },
  { id: "billing", text: "Matter Billing", Icon: CircleDollarSign },
  { id: "calendar", text: "Court Calendar", Icon: CalendarDays },
  { id: "graph", text: "Case Knowledge Graph", Icon: GitFork },
  { id: "hearing", text: "Hearing Mode is being rebuilt for grounded matter use", Icon: Gavel },
];

const NAVIGATION: ActivityItem[] = [
  { id: "overview", text: "Overview", Icon: House },
  { id: "evidence", text: "Documents & evidence", Icon: FileSearch },
  { id: "research", text: "Research", Icon: BookOpen },
  { id: "drafting", text: "Drafting", Icon: PenLine },
  { id: "copilot", text: "Copilot", Icon: Bot },
  { id: "intelligence", text: "Matter intelligence", Icon: BrainCircuit },
];

interface Conversation {
  id: string;
  title: string;
  matterId: string;
  matterName: string;
  updatedAt: string;
}

type ConversationLister = (matterId: string, principalId: string, query: string, signal: AbortSignal) => Promise<unknown>;

// The copilot service's conversation list, or null when it has none. Called once per service: a new
// function on every render would start the recent conversations again on every render.
function listerOf(copilot: unknown): ConversationLister | null {
  const list = (copilot as { list?: unknown } | null)?.list;
  if (typeof list !== "function") return null;
  return (matterId, principalId, query, signal) => list.call(copilot, matterId, principalId, query, signal);
}

const untitled = (name: string | undefined | null) => name || "Untitled Matter";

function Section({ title, open, onToggle, children }: { title: string; open: boolean; onToggle(): void; children: ReactNode }) {
  return (
    <section className="ws-sidebar-section">
      <button type="button" className="ws-sidebar-section-head" aria-expanded={open} onClick={onToggle}>
        {open ? <ChevronDown size={13} aria-hidden="true" /> : <ChevronRight size={13} aria-hidden="true" />}
        <span>{title}</span>
      </button>
      {open && <div className="ws-sidebar-section-body">{children}</div>}
    </section>
  );
}

interface MatterListProps {
  matters: { id: string; name: string }[];
  empty: string;
  activeId: string;
  pins: string[];
  onSwitch(id: string): void;
  onTogglePin(id: string): void;
}

function MatterList({ matters, empty, activeId, pins, onSwitch, onTogglePin }: MatterListProps) {
  const typed = useRef({ text: "", at: -Infinity });
  const rows = useRef<(HTMLButtonElement | null)[]>([]);
  if (matters.length === 0) return <p className="ws-muted ws-sidebar-note">{empty}</p>;
  const shown = matters.slice(0, MAX_ROWS);
  const onKeyDown = (event: KeyboardEvent) => {
    if (!isTypeAheadKey(event)) return;
    const now = Date.now();
    const text = typeAhead(typed.current.text, typed.current.at, event.key, now);
    typed.current = { text, at: now };
    const wanted = text.toLocaleLowerCase();
    const index = shown.findIndex((m) => untitled(m.name).toLocaleLowerCase().startsWith(wanted));
    if (index >= 0) rows.current[index]?.focus();
  };
  return (
    <>
      <ul className="ws-sidebar-matters" onKeyDown={onKeyDown}>
        {shown.map((matter, index) => {
          const name = untitled(matter.name);
          const pinned = pins.includes(matter.id);
          const current = matter.id === activeId;
          return (
            <li key={matter.id} className="ws-sidebar-matter">
              <button
                ref={(element) => {
                  rows.current[index] = element;
                }}
                type="button"
                className="ws-matter-item ws-sidebar-matter-button"
                title={name}
                aria-current={current ? "true" : undefined}
                onClick={() => onSwitch(matter.id)}
              >
                <span className={current ? "ws-sidebar-dot ws-sidebar-dot--active" : "ws-sidebar-dot"} aria-hidden="true" />
                <span className="ws-matter-item-name">{name}</span>
              </button>
              <IconButton
                label={`${pinned ? "Unpin" : "Pin"} ${name}`}
                size="sm"
                className="ws-sidebar-pin"
                aria-pressed={pinned}
                onClick={() => onTogglePin(matter.id)}
              >
                <Pin size={12} aria-hidden="true" />
              </IconButton>
            </li>
          );
        })}
      </ul>
      {matters.length > MAX_ROWS && <p className="ws-muted ws-sidebar-note">Showing {MAX_ROWS}. Use search for more.</p>}
    </>
  );
}

export function SidebarPanel(props: SidebarPanelProps) {
  const { currentView, setCurrentView, isOpen, setIsOpen, onOpenSettings, narrow, workspaceId, principalId } = props;
  const matter = useMatter();
  const workspace = useWorkspace();
  const [tab, setTab] = useState<SidebarTab>("explorer");
  const [sections, setSections] = useState({ pinned: true, recent: true, conversations: true, files: false });
  const [query, setQuery] = useState("");
  const [preferences, setPreferences] = useState<SidebarPreferences>(() => SidebarPreferencesStore.read(workspaceId, principalId));
  const [conversations, setConversations] = useState<Conversation[]>([]);
  const panelRef = useRef<HTMLElement | null>(null);

  useEffect(() => setPreferences(SidebarPreferencesStore.read(workspaceId, principalId)), [workspaceId, principalId]);

  const changePreferences = (next: SidebarPreferences) => {
    setPreferences(next);
    SidebarPreferencesStore.write(workspaceId, principalId, next);
  };

  // The state of the latest render, for the window event.
  const latest = useRef({ tab, isOpen, currentView, setCurrentView, setIsOpen });
  latest.current = { tab, isOpen, currentView, setCurrentView, setIsOpen };
  const apply = (next: { tab: SidebarTab; open: boolean; view: string }) => {
    const now = latest.current;
    setTab(next.tab);
    if (next.open !== now.isOpen) now.setIsOpen(next.open);
    if (next.view !== now.currentView) now.setCurrentView(next.view);
  };
  const applyRef = useRef(apply);
  applyRef.current = apply;

  useEffect(() => {
    const onSetTab = (event: Event) => {
      const now = latest.current;
      applyRef.current(showTab({ tab: now.tab, open: now.isOpen, view: now.currentView }, (event as CustomEvent).detail));
    };
    window.addEventListener("ombra-set-sidebar-tab", onSetTab);
    return () => window.removeEventListener("ombra-set-sidebar-tab", onSetTab);
  }, []);

  // In the narrow layout the open panel is a dialog that takes the focus.
  useEffect(() => {
    if (narrow && isOpen) panelRef.current?.focus();
  }, [narrow, isOpen]);

  // Recent conversations from the eight latest-updated matters.
  const lister = useMemo(() => listerOf(matter.copilot), [matter.copilot]);
  const matterKey = matter.matters.map((m) => `${m.id}\u0000${m.name}\u0000${m.updatedAt}`).join("\u0001");
  useEffect(() => {
    if (!lister || matter.matters.length === 0) {
      setConversations([]);
      return;
    }
    const controller = new AbortController();
    const sources = latestMatters(matter.matters, MAX_RECENT);
    void Promise.all(
      sources.map((source) =>
        lister(source.id, principalId, "", controller.signal).then(
          (items) =>
            (Array.isArray(items) ? (items as Partial<Conversation>[]) : []).map((item) => ({
              id: String(item.id ?? ""),
              title: String(item.title ?? ""),
              matterId: source.id,
              matterName: untitled(source.name),
              updatedAt: String(item.updatedAt ?? ""),
            })),
          () => [] as Conversation[],
        ),
      ),
    ).then((lists) => {
      if (controller.signal.aborted) return;
      const all = lists.flat().sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
      setConversations(all.slice(0, MAX_RECENT));
    });
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [lister, matterKey, principalId]);

  const activity = (id: string) => apply(navigate({ tab, open: isOpen, view: currentView }, id));
  const isCurrent = (id: string) => (id === "explorer" || id === "search" ? isOpen && tab === id : currentView === id);

  const openConversation = async (conversation: Conversation) => {
    await matter.switchMatter(conversation.matterId);
    window.dispatchEvent(new CustomEvent("ombra-open-copilot", { detail: { conversationId: conversation.id } }));
  };

  const openFile = (file: TreeFile) => {
    if (workspace.isDesktopMode && file.documentVersionId) {
      const { document, kind: _kind, ...row } = file;
      workspace.selectFile({ ...document, ...row, type: "file", path: "", id: file.sourceId } as never);
    }
    setCurrentView("evidence");
  };

  const openHit = (hit: SearchHit, passage: string) => {
    workspace.selectFile({
      id: hit.documentId,
      documentVersionId: hit.documentVersionId,
      name: hit.documentName,
      path: "",
      extension: extensionOf(hit.documentName.includes(".") ? hit.documentName : ""),
      size: 0,
      searchPassage: passage,
      searchPage: hit.page,
      searchParagraph: hit.paragraph,
    } as never);
    setCurrentView("evidence");
  };

  const pins = preferences.pinnedMatterIds;
  const byId = new Map(matter.matters.map((m) => [m.id, m]));
  const pinned = pins.map((id) => byId.get(id)).filter((m): m is NonNullable<typeof m> => !!m);
  const recent = recentMatters(matter.matters);
  const onTogglePin = (id: string) => changePreferences({ ...preferences, pinnedMatterIds: togglePin(pins, id) });
  const onSwitch = (id: string) => void matter.switchMatter(id);
  const toggleSection = (key: keyof typeof sections) => setSections((before) => ({ ...before, [key]: !before[key] }));

  const email = matter.userProfile.email;
  const compactLabel = `${preferences.compact ? "Disable" : "Enable"} compact sidebar mode`;
  const panelLabel = `${tab === "explorer" ? "Workspace" : "Search workspace"} sidebar`;
  const documents = (matter.activeMatter?.files ?? []) as unknown as TreeDocument[];
  const extraction = useMatterProjection((state) => state.extraction);
  const selectedVersionId = ((workspace.selectedFile as { documentVersionId?: string | null } | null)?.documentVersionId ?? null) || null;

  return (
    <div className={preferences.compact ? "ws-sidebar-column ws-sidebar-column--compact" : "ws-sidebar-column"}>
      <nav className="ws-activity-bar" aria-label="Workspace activities">
        {ACTIVITY_ITEMS.map((item, index) =>
          item === "separator" ? (
            <span key={`separator-${index}`} className="ws-activity-separator" role="separator" />
          ) : (
            <IconButton
              key={item.id}
              label={item.text}
              size="sm"
              className="ws-activity-item"
              aria-current={isCurrent(item.id) ? "page" : undefined}
              disabled={item.id === "hearing"}
              onClick={() => activity(item.id)}
            >
              <item.Icon size={17} aria-hidden="true" />
            </IconButton>
          ),
        )}
        <span className="ws-activity-spacer" />
        <IconButton label="Workstation settings" title="Workstation Settings" size="sm" className="ws-activity-item" onClick={onOpenSettings}>
          <Settings size={17} aria-hidden="true" />
        </IconButton>
      </nav>
      {isOpen && (
        <aside
          ref={panelRef}
          className="ws-sidebar-body ws-sidebar-panel"
          aria-label={panelLabel}
          role={narrow ? "dialog" : "complementary"}
          aria-modal={narrow ? true : undefined}
          tabIndex={narrow ? -1 : undefined}
          onKeyDown={(event) => {
            if (narrow && event.key === "Escape") {
              event.preventDefault();
              setIsOpen(false);
            }
          }}
        >
          <header className="ws-pane-header">
            <h2>{tab === "explorer" ? "Workspace" : "File Search"}</h2>
            <span className="ws-sidebar-header-actions">
              <IconButton
                label={compactLabel}
                size="sm"
                aria-pressed={preferences.compact}
                onClick={() => changePreferences({ ...preferences, compact: !preferences.compact })}
              >
                <Rows3 size={14} aria-hidden="true" />
              </IconButton>
              <IconButton label="Collapse sidebar" size="sm" onClick={() => setIsOpen(false)}>
                <PanelLeftClose size={14} aria-hidden="true" />
              </IconButton>
            </span>
          </header>
          {tab === "search" ? (
            <SearchTab
              hasWorkspace={!!workspace.workspacePath}
              activeMatterId={matter.activeMatterId}
              query={query}
              setQuery={setQuery}
              search={(text) => matter.documents.searchDocuments(text)}
              onOpen={openHit}
            />
          ) : (
            <div className="ws-sidebar-explorer">
              <button
                type="button"
                className="ws-sidebar-search-trigger"
                aria-keyshortcuts="Control+K Meta+K"
                onClick={() => window.dispatchEvent(new CustomEvent("ombra-open-global-search"))}
              >
                <FileSearch size={14} aria-hidden="true" />
                <span>Search workspace</span>
                <kbd>Ctrl K</kbd>
              </button>
              <nav aria-label="Workspace navigation" className="ws-sidebar-nav">
                {preferences.compact && <span className="ws-visually-hidden">Compact sidebar mode</span>}
                {NAVIGATION.map((item) => (
                  <button
                    key={item.id}
                    type="button"
                    className="ws-sidebar-nav-item"
                    aria-current={currentView === item.id ? "page" : undefined}
                    onClick={() => setCurrentView(item.id)}
                  >
                    <item.Icon size={14} aria-hidden="true" />
                    <span>{item.text}</span>
                  </button>
                ))}
              </nav>
              <Section title="Pinned matters" open={sections.pinned} onToggle={() => toggleSection("pinned")}>
                <MatterList matters={pinned} empty="Pin matters for quick access." activeId={matter.activeMatterId} pins={pins} onSwitch={onSwitch} onTogglePin={onTogglePin} />
              </Section>
              <Section title="Recent matters" open={sections.recent} onToggle={() => toggleSection("recent")}>
                <MatterList matters={recent} empty="No matters." activeId={matter.activeMatterId} pins={pins} onSwitch={onSwitch} onTogglePin={onTogglePin} />
              </Section>
              <Section title="Recent Copilot" open={sections.conversations} onToggle={() => toggleSection("conversations")}>
                {conversations.length === 0 ? (
                  <p className="ws-muted ws-sidebar-note">No recent conversations.</p>
                ) : (
                  <ul className="ws-sidebar-conversations">
                    {conversations.map((conversation) => (
                      <li key={`${conversation.matterId}:${conversation.id}`}>
                        <button type="button" className="ws-sidebar-conversation" onClick={() => void openConversation(conversation)}>
                          <Bot size={13} aria-hidden="true" />
                          <strong>{conversation.title}</strong>
                          <span>{conversation.matterName}</span>
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </Section>
              <Section
                title={workspace.workspacePath ? `Files (${caseFolderName(workspace.workspacePath)})` : "Files"}
                open={sections.files}
                onToggle={() => toggleSection("files")}
              >
                {!workspace.workspacePath ? (
                  <div className="ws-sidebar-note">
                    <p className="ws-muted">Open a local case folder to view and scan case files.</p>
                    <Button
                      size="sm"
                      onClick={() =>
                        void selectCaseFolder({ openFileDialog: workspace.openFileDialog, setWorkspace: workspace.setWorkspace, showToast: matter.showToast })
                      }
                    >
                      <FolderOpen size={14} aria-hidden="true" /> Open Case Folder
                    </Button>
                  </div>
                ) : documents.length === 0 ? (
                  <p className="ws-muted ws-sidebar-note">No documents in secure custody.</p>
                ) : (
                  <FileTree workspacePath={workspace.workspacePath} documents={documents} selectedVersionId={selectedVersionId} extraction={extraction} onOpenFile={openFile} />
                )}
              </Section>
              <footer className="ws-sidebar-account">
                <button type="button" className="ws-sidebar-account-button" onClick={onOpenSettings}>
                  <span className="ws-sidebar-avatar" aria-hidden="true">
                    {(email[0] ?? "A").toUpperCase()}
                  </span>
                  <span className="ws-sidebar-account-text">
                    <strong>{email || "Offline workspace"}</strong>
                    <span>{matter.userProfile.role || "Local profile"}</span>
                  </span>
                </button>
                <Button size="sm" variant="ghost" onClick={onOpenSettings}>
                  Settings
                </Button>
              </footer>
            </div>
          )}
        </aside>
      )}
    </div>
  );
}
