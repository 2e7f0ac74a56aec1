// The active matter's documents as a tree under one "Documents" folder, with the tree's keyboard model: one row
// in the tab order, arrows, Home and End move, Right and Left open and close folders, Enter and Space act.
import { ChevronDown, ChevronRight, FileText, Folder, FolderOpen } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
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

export const fileColour = (extension: string) => FILE_COLOURS[extension] ?? "var(--ws-text-tertiary)";

/** A name without its last extension ("File" when that leaves nothing). */
function shownName(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name) || "File";
}

export interface FileTreeProps {
  workspacePath: string;
  documents: TreeDocument[];
  selectedVersionId: string | null;
  onOpenFile(file: TreeFile): void;
}

export function FileTree({ workspacePath, documents, selectedVersionId, onOpenFile }: FileTreeProps) {
  const root = useMemo(() => buildTree(workspacePath, documents), [workspacePath, documents]);
  const rootKey = `${root.id}\u0000${documents.map((d) => d.id).join("\u0000")}`;
  const [expanded, setExpanded] = useState<{ key: string; ids: Set<string> }>(() => ({ key: rootKey, ids: new Set([root.id]) }));
  const ids = expanded.key === rootKey ? expanded.ids : new Set([root.id]);
  useEffect(() => {
    if (expanded.key !== rootKey) setExpanded({ key: rootKey, ids: new Set([root.id]) });
  }, [rootKey, root.id, expanded.key]);

  const rows = flattenTree(root, ids);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const focusedIndex = Math.max(0, rows.findIndex((row) => row.node.id === focusedId));
  const buttons = useRef(new Map<string, HTMLButtonElement>());

  const setOpen = (id: string, open: boolean) => {
    const next = new Set(ids);
    if (open) next.add(id);
    else next.delete(id);
    setExpanded({ key: rootKey, ids: next });
  };
  const focusRow = (index: number) => {
    const row = rows[index];
    if (!row) return;
    setFocusedId(row.node.id);
    buttons.current.get(row.node.id)?.focus();
  };
  const activate = (row: TreeRow) => {
    if (row.node.kind === "folder") setOpen(row.node.id, !ids.has(row.node.id));
    else onOpenFile(row.node);
  };
  const onKeyDown = (index: number, event: KeyboardEvent) => {
    const action = treeKey(rows, index, event.key, ids);
    if (!action) return;
    event.preventDefault();
    if (action.type === "focus") focusRow(action.index);
    else if (action.type === "expand") setOpen(action.id, true);
    else if (action.type === "collapse") setOpen(action.id, false);
    else activate(rows[action.index]);
  };

  return (
    <div role="tree" aria-label="Workspace files" className="ws-file-tree">
      {rows.map((row, index) => {
        const node = row.node;
        const folder = node.kind === "folder";
        const open = folder && ids.has(node.id);
        const selected = !folder && selectedVersionId !== null && node.documentVersionId === selectedVersionId;
        return (
          <button
            key={node.id}
            ref={(element) => {
              if (element) buttons.current.set(node.id, element);
              else buttons.current.delete(node.id);
            }}
            type="button"
            role="treeitem"
            aria-level={row.level}
            aria-expanded={folder ? open : undefined}
            aria-selected={folder ? undefined : selected}
            tabIndex={index === focusedIndex ? 0 : -1}
            className={selected ? "ws-tree-row ws-tree-row--selected" : "ws-tree-row"}
            style={{ paddingLeft: 10 + 14 * (row.level - 1) }}
            title={node.name}
            onFocus={() => setFocusedId(node.id)}
            onClick={() => activate(row)}
            onKeyDown={(event) => onKeyDown(index, event)}
          >
            {folder ? (
              <>
                {open ? <ChevronDown size={13} aria-hidden="true" /> : <ChevronRight size={13} aria-hidden="true" />}
                {open ? <FolderOpen size={14} aria-hidden="true" /> : <Folder size={14} aria-hidden="true" />}
                <span className="ws-tree-name">{node.name || "Folder"}</span>
              </>
            ) : (
              <>
                <FileText size={14} aria-hidden="true" style={{ color: fileColour(node.extension) }} />
                <span className="ws-tree-name">{shownName(node.name)}</span>
              </>
            )}
          </button>
        );
      })}
    </div>
  );
}
