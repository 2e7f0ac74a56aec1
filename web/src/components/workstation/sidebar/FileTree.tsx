// The active matter's documents as a tree under one "Documents" folder, with the tree's keyboard model: one row
// in the tab order, arrows, Home and End move, Right and Left open and close folders, Enter and Space act.
// A long list draws only the rows in view (and the focused one) in a scrolling box of its own.
import { ChevronDown, ChevronRight, Folder, FolderOpen } from "lucide-react";
import { memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { extractionText, type DocumentExtraction } from "../../../lib/matter";
import { buildTree, flattenTree, treeKey, type TreeDocument, type TreeFile, type TreeRow } from "./model";

const FILE_COLOURS: Record<string, string> = {
  pdf: "#D45D50",
  doc: "#5089C6",
  docx: "#5089C6",
  txt: "#5C9E74",
  jpg: "#9475B4",
  jpeg: "#9475B4",
  png: "#9475B4",
  webp: "#9475B4",
};

/** Lists of more rows than this are windowed; shorter ones are drawn whole. */
export const WINDOWED_ROWS = 150;
/** A row's height until the first drawn row is measured: every row is one line, so all share one height. */
const ROW_HEIGHT = 28;
/** Rows drawn beyond each edge of the view. */
const OVERSCAN = 12;
/** Rows drawn ahead of a key's move to a row that was not drawn, so that the next moves find theirs drawn. */
const KEY_AHEAD_ROWS = 40;

export const fileColour = (extension: string) => FILE_COLOURS[extension] ?? "var(--ws-text-tertiary)";

// A file row's icon: lucide's "file-text" at 14 pixels, its five strokes drawn as one path and its stroke set by
// the stylesheet (.ws-tree-file-icon). The keys draw rows by the dozen in a long list, and this draws each with two
// elements instead of six, no icon component and three attributes.
const FILE_ICON_PATH =
  "M6 22a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h8a2.4 2.4 0 0 1 1.704.706l3.588 3.588A2.4 2.4 0 0 1 20 8v12a2 2 0 0 1-2 2zM14 2v5a1 1 0 0 0 1 1h5M10 9H8M16 13H8M16 17H8";

/** A name without its last extension ("File" when that leaves nothing). */
function shownName(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name) || "File";
}

export interface FileTreeProps {
  workspacePath: string;
  documents: TreeDocument[];
  selectedVersionId: string | null;
  /** Where each version's text extraction stands, by version id; versions without an entry show nothing. */
  extraction?: Record<string, DocumentExtraction>;
  onOpenFile(file: TreeFile): void;
}

interface RowProps {
  row: TreeRow;
  index: number;
  open: boolean;
  selected: boolean;
  tabbable: boolean;
  stage: DocumentExtraction | undefined;
  /** Stable over renders: they read the tree's current state through a ref. */
  actions: RowActions;
  /** A windowed row's space above it, down from the end of the row drawn before it (or the top of the list). */
  before?: number;
}

interface RowActions {
  register(id: string, index: number, element: HTMLButtonElement | null): void;
  focused(id: string, index: number): void;
  activate(index: number): void;
  keyDown(index: number, event: KeyboardEvent): void;
}

// One row; it draws again only when its own props change, so moving the focus redraws two rows, not the list.
const FileTreeRow = memo(function FileTreeRow({ row, index, open, selected, tabbable, stage, actions, before }: RowProps) {
  const node = row.node;
  const folder = node.kind === "folder";
  // Stable while the row stands at its place, so a redraw does not register (and measure) it again.
  const ref = useCallback((element: HTMLButtonElement | null) => actions.register(node.id, index, element), [actions, node.id, index]);
  return (
    <button
      ref={ref}
      data-index={index}
      type="button"
      role="treeitem"
      aria-level={row.level}
      aria-expanded={folder ? open : undefined}
      aria-selected={folder ? undefined : selected}
      tabIndex={tabbable ? 0 : -1}
      className={selected ? "ws-tree-row ws-tree-row--selected" : "ws-tree-row"}
      style={{ marginTop: before || undefined, paddingLeft: 10 + 14 * (row.level - 1) }}
      title={node.name}
      onFocus={() => actions.focused(node.id, index)}
      onClick={() => actions.activate(index)}
      onKeyDown={(event) => actions.keyDown(index, event)}
    >
      {folder ? (
        <>
          {open ? <ChevronDown size={13} aria-hidden="true" /> : <ChevronRight size={13} aria-hidden="true" />}
          {open ? <FolderOpen size={14} aria-hidden="true" /> : <Folder size={14} aria-hidden="true" />}
          <span className="ws-tree-name">{node.name || "Folder"}</span>
        </>
      ) : (
        <>
          <svg className="ws-tree-file-icon" viewBox="0 0 24 24" aria-hidden="true" style={{ color: fileColour(node.extension) }}>
            <path d={FILE_ICON_PATH} />
          </svg>
          <span className="ws-tree-name">{shownName(node.name)}</span>
          {stage && (
            <span className={`ws-tree-status ws-tree-status--${stage.stage}`} data-extraction={stage.stage}>
              {extractionText(stage)}
            </span>
          )}
        </>
      )}
    </button>
  );
});

/**
 * The places of a list's rows by their nodes' ids. A key's move or a focus names the place of the row it reached,
 * which is where a render looks first; only an id not named for this list makes a map of every row's place.
 */
class RowPlaces {
  private named = new Map<string, number>();
  private all: Map<string, number> | null = null;

  constructor(private readonly rows: TreeRow[]) {}

  name(id: string, index: number) {
    if (this.rows[index]?.node.id !== id) return;
    // The few rows named last are enough: the focused one and the one the keys hold.
    if (this.named.size >= 8) this.named.clear();
    this.named.set(id, index);
  }

  /** The place of the row of the node with the given id, or -1. */
  of(id: string | null): number {
    if (id === null) return -1;
    const named = this.named.get(id);
    if (named !== undefined) return named;
    this.all ??= new Map(this.rows.map((row, index) => [row.node.id, index]));
    return this.all.get(id) ?? -1;
  }
}

// The height the windowed list's box takes (its CSS max-height, which a long list fills) before it is measured,
// so that the first render draws the rows in view and not a guess.
const expectedBoxHeight = () => (typeof window === "undefined" ? 0 : Math.min(window.innerHeight * 0.6, 640));

/** What the windowed list's box shows: its scroll offset and height, and the height every row takes. */
interface ListView {
  top: number;
  height: number;
  row: number;
}

/** The places of the rows in a view, first and last, with the overscan on each side. */
function rowsInView(view: ListView, count: number): [number, number] {
  const first = Math.max(0, Math.floor(view.top / view.row) - OVERSCAN);
  const last = Math.min(count - 1, Math.ceil((view.top + view.height) / view.row) - 1 + OVERSCAN);
  return [first, last];
}

export function FileTree({ workspacePath, documents, selectedVersionId, extraction = {}, onOpenFile }: FileTreeProps) {
  const root = useMemo(() => buildTree(workspacePath, documents), [workspacePath, documents]);
  const rootKey = useMemo(() => `${root.id}\u0000${documents.map((d) => d.id).join("\u0000")}`, [root.id, documents]);
  const [expanded, setExpanded] = useState<{ key: string; ids: Set<string> }>(() => ({ key: rootKey, ids: new Set([root.id]) }));
  const ids = useMemo(() => (expanded.key === rootKey ? expanded.ids : new Set([root.id])), [expanded, rootKey, root.id]);
  useEffect(() => {
    if (expanded.key !== rootKey) setExpanded({ key: rootKey, ids: new Set([root.id]) });
  }, [rootKey, root.id, expanded.key]);

  const rows = useMemo(() => flattenTree(root, ids), [root, ids]);
  // Each row's place in the list by its node's id, so that a render finds the focused row without a search.
  const places = useMemo(() => new RowPlaces(rows), [rows]);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const focusedIndex = Math.max(0, places.of(focusedId));
  // The row that holds the roving tab stop now: a key's move within the drawn rows sets it and moves the focus
  // at once, and the state above follows in a transition, so a run of moves draws the list once.
  const focusedNow = useRef<string | null>(null);
  // The tab stop drawn: the row the keys moved to last, while the state follows it.
  const heldIndex = places.of(focusedNow.current);
  const tabStopIndex = heldIndex >= 0 ? heldIndex : focusedIndex;
  const tabStop = rows[tabStopIndex]?.node.id ?? null;
  const windowed = rows.length > WINDOWED_ROWS;
  // What the rows' handlers read when they run; refreshed on every render.
  const live = useRef({ rows, places, ids, rootKey, onOpenFile, tabStop, windowed });
  live.current = { rows, places, ids, rootKey, onOpenFile, tabStop, windowed };
  const buttons = useRef(new Map<string, HTMLButtonElement>());
  const box = useRef<HTMLDivElement | null>(null);
  // The rows drawn beyond the view after a key moved to a row that was not drawn: [first, last].
  const keyAhead = useRef<[number, number] | null>(null);
  // What the box shows; a scroll or a resize that brings other rows into view draws again, one that does not
  // draws nothing.
  const [view, setView] = useState<ListView>(() => ({ top: 0, height: expectedBoxHeight(), row: ROW_HEIGHT }));
  const [firstInView, lastInView] = windowed ? rowsInView(view, rows.length) : [0, rows.length - 1];
  // The row measured for the height all rows share: the first one drawn.
  const measured = useRef<Element | null>(null);
  const watcher = useRef<ResizeObserver | null>(null);
  useLayoutEffect(() => {
    const node = box.current;
    if (!windowed || !node) return;
    // The view as the box stands once laid out, read where no layout is forced: in a scroll event or the resize
    // observer's callback, after the browser's own layout. It is drawn in a transition, with the state that
    // follows a run of key moves, so that the two draw the list once.
    const look = (row?: number) => {
      const next = { top: node.scrollTop, height: node.clientHeight, row: row ?? 0 };
      startTransition(() =>
        setView((current) => {
          const seen = { top: next.top, height: next.height || current.height, row: next.row || current.row };
          const [first, last] = rowsInView(current, live.current.rows.length);
          const [seenFirst, seenLast] = rowsInView(seen, live.current.rows.length);
          return first === seenFirst && last === seenLast && seen.row === current.row ? current : seen;
        }),
      );
    };
    const scrolled = () => look();
    node.addEventListener("scroll", scrolled, { passive: true });
    const resized =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((entries) => {
            let row: number | undefined;
            for (const entry of entries) if (entry.target !== node) row = entry.borderBoxSize?.[0]?.blockSize ?? entry.target.getBoundingClientRect().height;
            look(row);
          });
    resized?.observe(node);
    watcher.current = resized;
    return () => {
      node.removeEventListener("scroll", scrolled);
      resized?.disconnect();
      watcher.current = null;
      measured.current = null;
    };
  }, [windowed]);
  // A row the keys moved to before it was drawn takes the focus once it is.
  const pendingFocus = useRef<string | null>(null);
  const actions = useMemo<RowActions>(() => {
    const setOpen = (id: string, open: boolean) => {
      const { ids: held, rootKey: key } = live.current;
      const next = new Set(held);
      if (open) next.add(id);
      else next.delete(id);
      setExpanded({ key, ids: next });
    };
    // Moves the roving tab stop to the row at once, ahead of the state that draws it: its button, if drawn.
    const moveTabStop = (id: string) => {
      const button = buttons.current.get(id);
      // The row the keys left and the one drawn as the tab stop leave the tab order.
      for (const held of [focusedNow.current, live.current.tabStop]) {
        const previous = held === null ? undefined : buttons.current.get(held);
        if (previous && previous !== button && previous.tabIndex !== -1) previous.tabIndex = -1;
      }
      if (button && button.tabIndex !== 0) button.tabIndex = 0;
      focusedNow.current = id;
      return button;
    };
    const activate = (index: number) => {
      const row = live.current.rows[index];
      if (!row) return;
      if (row.node.kind === "folder") setOpen(row.node.id, !live.current.ids.has(row.node.id));
      else live.current.onOpenFile(row.node);
    };
    return {
      register(id, _index, element) {
        if (element) {
          buttons.current.set(id, element);
          if (pendingFocus.current === id) {
            pendingFocus.current = null;
            element.focus();
          }
        } else buttons.current.delete(id);
      },
      focused(id, index) {
        // A key's move has set the tab stop already and its state follows.
        if (focusedNow.current === id) return;
        live.current.places.name(id, index);
        moveTabStop(id);
        setFocusedId(id);
      },
      activate,
      keyDown(index, event) {
        const { rows: shown, ids: open } = live.current;
        const action = treeKey(shown, index, event.key, open);
        if (!action) return;
        event.preventDefault();
        if (action.type === "focus") {
          const row = shown[action.index];
          if (!row) return;
          const id = row.node.id;
          live.current.places.name(id, action.index);
          const button = moveTabStop(id);
          // Focusing scrolls the row into view; a row not drawn yet is drawn by this render and focused then.
          if (button) {
            button.focus();
            startTransition(() => setFocusedId(id));
          } else {
            const ahead: [number, number] =
              action.index >= index ? [action.index, action.index + KEY_AHEAD_ROWS] : [Math.max(0, action.index - KEY_AHEAD_ROWS), action.index];
            // Moves that run ahead of the scrolling box's redraw keep the rows drawn for the moves before them:
            // the box has scrolled to those already, and they would leave it blank until the redraw.
            const drawn = keyAhead.current;
            keyAhead.current =
              drawn && drawn[0] <= ahead[1] + 1 && ahead[0] <= drawn[1] + 1 ? [Math.min(drawn[0], ahead[0]), Math.max(drawn[1], ahead[1])] : ahead;
            pendingFocus.current = id;
            setFocusedId(id);
          }
        } else if (action.type === "expand") setOpen(action.id, true);
        else if (action.type === "collapse") setOpen(action.id, false);
        else activate(action.index);
      },
    };
  }, []);

  const drawRow = (index: number, before?: number) => {
    const row = rows[index];
    const node = row.node;
    const file = node.kind === "file";
    return (
      <FileTreeRow
        key={node.id}
        row={row}
        index={index}
        open={!file && ids.has(node.id)}
        selected={file && selectedVersionId !== null && node.documentVersionId === selectedVersionId}
        tabbable={index === tabStopIndex}
        stage={file && node.documentVersionId ? extraction[node.documentVersionId] : undefined}
        actions={actions}
        before={before}
      />
    );
  };

  // The places of the drawn rows in order: those in view of the box, the focused row and the one the keys hold,
  // which stay drawn while scrolled away so that the focus never falls out of the tree, and the rows drawn ahead
  // of a key's move to a row that was not drawn (drawn in the same render, before the box has scrolled to it).
  const drawnPlaces = (): number[] => {
    const places: number[] = [];
    for (let index = firstInView; index <= lastInView; index++) places.push(index);
    const extra = new Set<number>();
    for (const index of [focusedIndex, heldIndex]) if (index >= 0 && index < rows.length) extra.add(index);
    const ahead = keyAhead.current;
    if (ahead) for (let index = ahead[0]; index <= ahead[1] && index < rows.length; index++) extra.add(index);
    for (const index of [...extra]) if (index >= firstInView && index <= lastInView) extra.delete(index);
    if (extra.size === 0) return places;
    return [...places, ...extra].sort((a, b) => a - b);
  };
  const drawn = windowed ? drawnPlaces() : [];
  // The drawn rows follow each other in the flow, each run of them after the space of the rows not drawn above it.
  const drawPlacedRows = () => {
    let end = 0;
    return drawn.map((index) => {
      const start = index * view.row;
      const before = Math.max(0, start - end);
      end = start + view.row;
      return drawRow(index, before);
    });
  };
  // The first drawn row is the one measured for the height of all.
  const firstDrawn = drawn.length > 0 ? drawn[0] : -1;
  useLayoutEffect(() => {
    const resized = watcher.current;
    const element = firstDrawn >= 0 ? (buttons.current.get(live.current.rows[firstDrawn]?.node.id ?? "") ?? null) : null;
    if (!resized || element === measured.current) return;
    if (measured.current) resized.unobserve(measured.current);
    if (element) resized.observe(element);
    measured.current = element;
  });

  if (!windowed) {
    return (
      <div role="tree" aria-label="Workspace files" className="ws-file-tree">
        {rows.map((_, index) => drawRow(index))}
      </div>
    );
  }
  return (
    <div ref={box} role="tree" aria-label="Workspace files" className="ws-file-tree ws-file-tree--windowed">
      <div role="none" className="ws-file-tree-space" style={{ height: rows.length * view.row }}>
        {drawPlacedRows()}
      </div>
    </div>
  );
}
