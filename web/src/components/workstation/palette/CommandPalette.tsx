// The workstation's one search box: commands and templates, the matters, and across every matter the documents,
// conversations, drafts and reviewed research notes. Mounted once by the shell; Ctrl/Cmd+K, Ctrl/Cmd+Shift+F
// (wherever the focus is) and the window event "ombra-open-global-search" open it.
import { Search } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import "../../../styles/palette.css";
import {
  groupTitle,
  initialEntries,
  optionId,
  readRecents,
  rememberQuery,
  searchEverything,
  SearchRunner,
  type PaletteEntry,
  type SearchView,
} from "../../../lib/search";
import { matterStore } from "../../../lib/matter";
import { useMatter, type MatterValue } from "../matter";
import { useWorkspace } from "../workspace";

export const OPEN_GLOBAL_SEARCH = "ombra-open-global-search";

const nextFrame = (run: () => void) =>
  typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : setTimeout(run, 0);
const afterEvent = (run: () => void) => setTimeout(run, 0);

/** Ctrl/Cmd+K and Ctrl/Cmd+Shift+F, the palette's own keys. */
export function isPaletteKey(event: KeyboardEvent): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return false;
  const key = event.key.toLowerCase();
  return (key === "k" && !event.shiftKey) || (key === "f" && event.shiftKey);
}

interface Group {
  name: string;
  start: number;
  entries: PaletteEntry[];
}

function groupsOf(entries: PaletteEntry[]): Group[] {
  const groups: Group[] = [];
  entries.forEach((entry, index) => {
    const last = groups[groups.length - 1];
    if (last && last.name === entry.group) last.entries.push(entry);
    else groups.push({ name: entry.group, start: index, entries: [entry] });
  });
  return groups;
}

function sourcesOf(matter: MatterValue) {
  const copilot = matter.copilot as unknown as { list?: unknown } | null;
  return {
    matters: matter.matters,
    activeMatterId: matter.activeMatterId || null,
    searchMatterDocuments: (id: string, q: string, options: { limit: number; signal: AbortSignal }) =>
      matter.documents.searchMatterDocuments(id, q, options),
    listMatterDrafts: (id: string, signal: AbortSignal) => matter.listMatterDrafts(id, signal),
    listMatterResearch: (id: string, signal: AbortSignal) => matter.listMatterResearch(id, signal),
    copilot: copilot && typeof copilot.list === "function" ? (copilot as never) : null,
    principalId: matter.copilotDiagnostic.principalId,
  };
}

export function CommandPalette() {
  const matter = useMatter();
  const workspace = useWorkspace();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [view, setView] = useState<SearchView>({ entries: [], loading: false, error: null });
  const [active, setActive] = useState(0);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const regionRef = useRef<HTMLDivElement | null>(null);
  const before = useRef<HTMLElement | null>(null);
  const latest = useRef({ matter, workspace, query });
  latest.current = { matter, workspace, query };

  const runner = useMemo(
    () =>
      new SearchRunner({
        initial: () => initialEntries(readRecents()),
        search: (q, signal) => searchEverything(q, sourcesOf(latest.current.matter), signal),
        activeMatterId: () => latest.current.matter.activeMatterId || null,
        show: setView,
      }),
    [],
  );

  const show = useCallback(() => {
    setOpen((was) => {
      if (!was) before.current = document.activeElement as HTMLElement | null;
      return true;
    });
  }, []);
  const close = useCallback(() => {
    setOpen(false);
    setQuery("");
    const back = before.current;
    before.current = null;
    afterEvent(() => {
      if (back && back.isConnected && typeof back.focus === "function") back.focus();
    });
  }, []);
  const latestOpen = useRef(open);
  latestOpen.current = open;
  const toggle = useCallback(() => {
    if (latestOpen.current) close();
    else show();
  }, [close, show]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isPaletteKey(event)) return;
      event.preventDefault();
      event.stopPropagation();
      toggle();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener(OPEN_GLOBAL_SEARCH, show);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener(OPEN_GLOBAL_SEARCH, show);
    };
  }, [show, toggle]);

  // Every query change, opening, and change of the active matter or the matter list runs the search again.
  const mattersKey = JSON.stringify(matter.matters.map((m) => [m.id, m.name, m.category, m.clientName, m.caseNumber, m.status]));
  useEffect(() => {
    if (!open) {
      runner.cancel();
      return;
    }
    runner.run(query);
  }, [open, query, matter.activeMatterId, mattersKey, runner]);
  useEffect(() => () => runner.cancel(), [runner]);

  useLayoutEffect(() => setActive(0), [view.entries]);
  useEffect(() => {
    if (!open) return;
    inputRef.current?.focus();
    nextFrame(() => inputRef.current?.focus());
  }, [open]);

  const entries = view.entries;
  const groups = useMemo(() => groupsOf(entries), [entries]);
  const activeEntry = entries[active] as PaletteEntry | undefined;

  useEffect(() => {
    if (!activeEntry) return;
    const element = document.getElementById(optionId(activeEntry.id));
    element?.scrollIntoView?.({ block: "nearest" });
  }, [activeEntry]);

  async function choose(entry: PaletteEntry | undefined) {
    const action = entry?.action;
    if (!entry || !action) return;
    if (action.type === "set-query") {
      setQuery(action.query);
      return;
    }
    const { matter: m, workspace: w, query: q } = latest.current;
    rememberQuery(q);
    const matterId = "matterId" in action ? action.matterId : undefined;
    if (matterId !== undefined) {
      // The list as the store holds it now: a matter deleted since the search is not chosen.
      if (!matterStore.getState().matters.some((item) => item.id === matterId)) return;
      if (matterId !== m.activeMatterId || action.type === "switch-matter") await m.switchMatter(matterId);
    }
    const setView = (id: string) => window.dispatchEvent(new CustomEvent("ombra-set-view", { detail: id }));
    switch (action.type) {
      case "navigate":
        setView(action.view);
        break;
      case "create-matter":
        void m.createMatter(action.name || q.trim() || "New Matter");
        break;
      case "open-document": {
        const file = {
          id: action.documentId,
          name: entry.label,
          path: "",
          extension: entry.label.includes(".") ? entry.label.split(".").pop()!.toLowerCase() : "",
          documentVersionId: action.documentVersionId,
          searchPage: action.page,
          searchParagraph: action.paragraph,
          searchPassage: action.passage,
        };
        await w.selectFile(file);
        setView("evidence");
        break;
      }
      case "open-conversation":
        window.dispatchEvent(new CustomEvent("ombra-open-copilot", { detail: { conversationId: action.conversationId } }));
        break;
      case "open-draft":
        setView("drafting");
        afterEvent(() => window.dispatchEvent(new CustomEvent("ombra-open-draft-version", { detail: action.draftId })));
        break;
    }
    close();
  }

  function groupIndexOf(index: number): number {
    return groups.findIndex((g) => index >= g.start && index < g.start + g.entries.length);
  }

  function onKeyDown(event: ReactKeyboardEvent<HTMLDivElement>) {
    const key = event.key;
    if (key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
      return;
    }
    if (key === "Tab") {
      event.preventDefault();
      if (!event.shiftKey && document.activeElement === inputRef.current) regionRef.current?.focus();
      else inputRef.current?.focus();
      return;
    }
    const count = entries.length;
    if (count === 0) return;
    const ctrl = event.ctrlKey || event.metaKey;
    let next: number | null = null;
    if (key === "ArrowDown") next = (active + 1) % count;
    else if (key === "ArrowUp") next = (active - 1 + count) % count;
    else if (key === "Home") next = 0;
    else if (key === "End") next = count - 1;
    else if (key === "PageDown" || (ctrl && key === "ArrowRight")) {
      const g = groupIndexOf(active);
      next = groups.length > 1 ? groups[(g + 1) % groups.length].start : active;
    } else if (key === "PageUp" || (ctrl && key === "ArrowLeft")) {
      const g = groupIndexOf(active);
      if (groups.length > 1) {
        const previous = groups[(g - 1 + groups.length) % groups.length];
        next = previous.start + previous.entries.length - 1;
      } else next = active;
    } else if (key === "Enter") {
      event.preventDefault();
      void choose(activeEntry);
      return;
    }
    if (next !== null) {
      event.preventDefault();
      setActive(next);
    }
  }

  if (!open) return null;
  const trimmed = query.trim();
  return (
    <div
      className="ws-palette-backdrop"
      data-dialog-backdrop=""
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="ws-dialog ws-palette" role="dialog" aria-modal="true" aria-labelledby="global-search-title" onKeyDown={onKeyDown}>
        <h2 id="global-search-title" className="ws-visually-hidden">
          Search and commands
        </h2>
        <div className="ws-palette-field">
          <Search size={16} aria-hidden="true" />
          <input
            ref={inputRef}
            className="ws-palette-input"
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls="global-search-results"
            aria-autocomplete="list"
            aria-activedescendant={activeEntry ? optionId(activeEntry.id) : undefined}
            aria-busy={view.loading}
            aria-label="Search matters, documents, conversations, drafts, authorities, Research, and commands"
            aria-keyshortcuts="Control+K Meta+K Control+Shift+F Meta+Shift+F"
            placeholder="Search this workspace or type a command..."
            value={query}
            spellCheck={false}
            autoComplete="off"
            onChange={(event) => setQuery(event.target.value)}
          />
        </div>
        <div className="ws-visually-hidden" role="status" aria-live="polite">
          {view.loading ? "Searching" : `${entries.length} results`}
        </div>
        <div ref={regionRef} className="ws-palette-results" tabIndex={0} aria-label="Scrollable search results">
          {view.loading && <p className="ws-palette-note">Searching accessible matters...</p>}
          {view.error && (
            <p className="ws-palette-note ws-palette-error" role="alert">
              {view.error}
            </p>
          )}
          {!view.loading && !view.error && entries.length === 0 && (
            <p className="ws-palette-note">No results for “{trimmed}”. Try a title, passage, authority, or command.</p>
          )}
          <div id="global-search-results" role="listbox" aria-label="Search results">
            {groups.map((group) => (
              <div key={`${group.name}:${group.start}`} role="group" aria-label={`${groupTitle(group.name)}, ${group.entries.length} results`}>
                <div className="ws-palette-group" aria-hidden="true">
                  <span>{groupTitle(group.name)}</span>
                  <span className="ws-palette-count">{group.entries.length}</span>
                </div>
                {group.entries.map((entry, offset) => {
                  const index = group.start + offset;
                  return (
                    <div
                      key={entry.id}
                      id={optionId(entry.id)}
                      role="option"
                      aria-selected={index === active}
                      className={index === active ? "ws-palette-option ws-palette-option--active" : "ws-palette-option"}
                      onMouseEnter={() => setActive(index)}
                      onMouseDown={(event) => event.preventDefault()}
                      onClick={() => void choose(entry)}
                    >
                      <span className="ws-palette-option-main">
                        <strong className="ws-palette-label">{entry.label}</strong>
                        {entry.snippet && <span className="ws-palette-snippet">{entry.snippet}</span>}
                      </span>
                      <span className="ws-palette-meta">
                        <span className="ws-palette-detail">{entry.detail}</span>
                        {entry.status && <span className="ws-status-badge">{entry.status}</span>}
                      </span>
                    </div>
                  );
                })}
              </div>
            ))}
          </div>
        </div>
        <footer className="ws-palette-footer">
          <span>↑↓ items · PgUp/PgDn groups · Enter open · Esc close</span>
          <kbd>Ctrl+K</kbd>
        </footer>
      </div>
    </div>
  );
}
