// The drafting view: the matter's working copy of its legal draft in one editable region, sanitised on every input,
// with its own bounded undo history, saved as immutable versions (Ctrl/Cmd+S or Save), the saved versions to load
// again, and the recovery checkpoint that keeps unsaved work between saves.
import { Bold, Copy, FileDown, Italic, Redo2, Save, Underline, Undo2 } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { markdownToDraftHtml } from "../../../lib/drafting";
import { copyToClipboard } from "../../../lib/desktop-bridge";
import { draftWordCount, EditHistory } from "../../../lib/drafting/edit-history";
import { exportPlainText, MANUAL_EXPORT, printDraft, watermarkedText, type ExportPayload } from "../../../lib/drafting/exports";
import { sanitizeDraftHtml } from "../../../lib/drafting/sanitize";
import type { DraftVersion } from "../../../lib/matter";
import { Button, IconButton } from "../../primitives/Button";
import { useMatter } from "../matter";
import { useWorkspace } from "../workspace";
import { checkpointStatusText, useRecoveryKeeper } from "./useRecoveryKeeper";
import "./drafting.css";

export const UNTITLED = "Untitled Draft";
export const MANUAL_EXPORT_NOTICE = "Exporting a non-controlled, watermarked draft. This does not claim verified or court-ready status.";
export const LISTED_VERSIONS = 100;

export interface DuzirUraProps {
  content: string;
  setContent(content: string): void;
  title: string;
  setTitle(title: string): void;
  externalRevision: string | null;
  metadata: Record<string, unknown>;
  onMetadataChange(fields: Record<string, unknown>): void;
}

type Wrap = "strong" | "em" | "u";

/** Wraps the selection inside the region in the element; the caret goes after it. Answers whether it did. */
function wrapSelection(region: HTMLElement, tag: Wrap): boolean {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return false;
  const range = selection.getRangeAt(0);
  if (range.collapsed || !region.contains(range.commonAncestorContainer)) return false;
  const element = document.createElement(tag);
  element.appendChild(range.extractContents());
  range.insertNode(element);
  const after = document.createRange();
  after.setStartAfter(element);
  after.collapse(true);
  selection.removeAllRanges();
  selection.addRange(after);
  return true;
}

// The opening tags that make a content HTML for the text-to-HTML conversion.
const BLOCK_HTML = /<(p|h1|h2|h3|h4|ol|ul|table|blockquote|div)\b/i;

function caretToEnd(node: HTMLElement) {
  const selection = window.getSelection();
  if (!selection) return;
  const range = document.createRange();
  range.selectNodeContents(node.lastChild ?? node);
  range.collapse(false);
  selection.removeAllRanges();
  selection.addRange(range);
}

// A time as the database ("YYYY-MM-DD HH:MM:SS", UTC) or the browser (ISO 8601) writes it, in Indian English.
function timeText(savedAt: string | null | undefined, fallback: string): string {
  const at = savedAt ? new Date(savedAt.includes("T") ? savedAt : `${savedAt.replace(" ", "T")}Z`) : null;
  if (!at || Number.isNaN(at.getTime())) return fallback;
  return at.toLocaleString("en-IN", { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit" });
}

const savedAtText = (version: DraftVersion) => timeText(version.savedAt, "Recently saved");

export function DuzirUra({ content, setContent, title, setTitle, externalRevision, metadata }: DuzirUraProps) {
  const matter = useMatter();
  const workspace = useWorkspace();
  const region = useRef<HTMLDivElement>(null);
  const history = useRef<EditHistory | null>(null);
  const ownInput = useRef<string | null>(null);
  const shownRevision = useRef<string | null | undefined>(undefined);
  const versionsButton = useRef<HTMLButtonElement>(null);
  const [editingTitle, setEditingTitle] = useState(false);
  const [versionsOpen, setVersionsOpen] = useState(false);
  const [loadedVersion, setLoadedVersion] = useState<DraftVersion | null>(null);
  const [saving, setSaving] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const exportAnchor = useRef<HTMLSpanElement>(null);
  const exportMenu = useRef<HTMLDivElement>(null);

  const active = matter.activeMatter;
  const versions = useMemo(
    () => [...(active?.draftVersions ?? [])].sort((a, b) => b.versionNumber - a.versionNumber),
    [active?.draftVersions],
  );
  const userId = matter.userProfile.user?.id ?? (matter.userProfile.email || null);
  const recovery = useRecoveryKeeper(
    { workspacePath: workspace.workspacePath, userId, matterId: active?.id ?? null },
    { content, title },
    (message) => matter.showToast(message, "success"),
  );

  // Content from outside (a loaded version, a restored checkpoint) is written into the region; the region's own
  // input is not written back unless the outside revision moved at the same time.
  useLayoutEffect(() => {
    const node = region.current;
    if (!node) return;
    const revisionMoved = shownRevision.current !== externalRevision;
    shownRevision.current = externalRevision;
    if (!revisionMoved && ownInput.current === content) return;
    const html = sanitizeDraftHtml(markdownToDraftHtml(content));
    if (node.innerHTML !== html) node.innerHTML = html;
    ownInput.current = html;
    if (!history.current) history.current = new EditHistory(html);
  }, [content, externalRevision]);

  const takeRegion = useCallback(() => {
    const node = region.current;
    if (!node) return;
    let clean = sanitizeDraftHtml(node.innerHTML);
    // Text typed into the empty region becomes a paragraph, so that the draft always reads back as HTML.
    const wrap = clean.trim() !== "" && !BLOCK_HTML.test(clean);
    if (wrap) clean = `<p>${clean}</p>`;
    if (clean !== node.innerHTML) {
      node.innerHTML = clean;
      if (wrap) caretToEnd(node);
    }
    (history.current ??= new EditHistory(clean)).capture(clean);
    ownInput.current = clean;
    setContent(clean);
  }, [setContent]);

  const replaceAll = useCallback(
    (html: string) => {
      const node = region.current;
      const clean = sanitizeDraftHtml(html);
      if (node) node.innerHTML = clean;
      ownInput.current = clean;
      setContent(clean);
    },
    [setContent],
  );

  const step = (back: boolean) => {
    const snapshot = back ? history.current?.undo() : history.current?.redo();
    if (snapshot !== null && snapshot !== undefined) replaceAll(snapshot);
  };

  const format = (tag: Wrap) => {
    if (region.current && wrapSelection(region.current, tag)) takeRegion();
  };

  const save = useCallback(async () => {
    if (saving) return;
    const html = sanitizeDraftHtml(region.current?.innerHTML ?? content);
    setSaving(true);
    try {
      const result = await matter.saveDraft(html, title, { ...metadata });
      if (result.ok && result.draft) {
        setLoadedVersion(result.draft);
        await recovery.persist(html, title);
      }
    } catch (failure) {
      matter.showToast(`Draft could not be saved: ${failure instanceof Error ? failure.message : String(failure)}`, "error");
    } finally {
      setSaving(false);
    }
  }, [saving, content, title, metadata, matter, recovery]);

  const onEditorKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "s") {
      event.preventDefault();
      void save();
    }
  };

  useEffect(() => {
    const focus = () => region.current?.focus();
    const open = (event: Event) => {
      const id = (event as CustomEvent<unknown>).detail;
      const version = versions.find((v) => v.id === id);
      if (version) load(version);
    };
    const escape = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape" && versionsOpen) {
        setVersionsOpen(false);
        versionsButton.current?.focus();
      }
    };
    window.addEventListener("ombra-focus-draft-editor", focus);
    window.addEventListener("ombra-open-draft-version", open);
    window.addEventListener("keydown", escape);
    return () => {
      window.removeEventListener("ombra-focus-draft-editor", focus);
      window.removeEventListener("ombra-open-draft-version", open);
      window.removeEventListener("keydown", escape);
    };
  });

  function load(version: DraftVersion) {
    replaceAll(markdownToDraftHtml(version.content));
    if (version.title) setTitle(version.title);
    setLoadedVersion(version);
    matter.showToast(`Loaded draft version: ${version.title || "Untitled"}`, "success");
  }

  const restore = () => {
    const restored = recovery.restore();
    if (!restored) return;
    replaceAll(restored.content);
    setTitle(restored.title || UNTITLED);
  };

  const exportPayload = (): ExportPayload => {
    const settings = matter.appSettings;
    return {
      content: sanitizeDraftHtml(region.current?.innerHTML ?? content),
      title,
      documentType: "pleading",
      courtHeader: {
        courtName: active?.court || `IN THE COURT OF ${"_".repeat(20)}`,
        caseNumber: active?.caseNumber ?? "",
        petitioner: active?.client ?? "",
        respondent: "",
        advocateName: settings.lawyerName,
        advocateBar: settings.barEnrollment,
      },
      exportClassification: MANUAL_EXPORT,
    };
  };

  const closeExport = () => {
    setExportOpen(false);
    exportAnchor.current?.querySelector("button")?.focus();
  };

  const exportPdf = () => {
    matter.showToast(MANUAL_EXPORT_NOTICE, "info");
    printDraft(exportPayload());
    setExportOpen(false);
    matter.showToast("PDF print dialog opened", "success");
  };

  const copyText = async () => {
    const copied = await copyToClipboard(watermarkedText(exportPlainText(exportPayload().content), MANUAL_EXPORT));
    matter.showToast(copied.ok ? "Copied to clipboard" : copied.error, copied.ok ? "success" : "error");
  };

  useEffect(() => {
    if (exportOpen) exportMenu.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, [exportOpen]);

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = [...(exportMenu.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: items.length - 1 };
    if (event.key === "Escape") {
      event.stopPropagation();
      closeExport();
    } else if (event.key in move && items.length) {
      event.preventDefault();
      items[(move[event.key] + items.length) % items.length].focus();
    }
  };

  const words = draftWordCount(content);
  const hasContent = words > 0;
  const badgeNumber = loadedVersion?.versionNumber ?? versions.length;
  const candidate = recovery.state.candidate;

  return (
    <section className="ws-drafting" aria-label="Drafting workspace">
      <header className="ws-drafting-header">
        {editingTitle ? (
          <input
            className="ws-drafting-title-input"
            aria-label="Draft title"
            defaultValue={title}
            autoFocus
            onBlur={(event) => {
              setTitle(event.currentTarget.value.trim() || UNTITLED);
              setEditingTitle(false);
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter") event.currentTarget.blur();
            }}
          />
        ) : (
          <h2 className="ws-section-heading" onDoubleClick={() => setEditingTitle(true)}>
            {title}
          </h2>
        )}
        <Button size="sm" variant="ghost" onClick={() => setEditingTitle(true)} aria-label="Rename draft">
          Rename
        </Button>
        {versions.length > 0 && (
          <button
            ref={versionsButton}
            type="button"
            className="ws-drafting-badge"
            title={`Active Version ${badgeNumber} (${versions.length} total saved drafts). Click to view all drafts.`}
            onClick={() => setVersionsOpen((open) => !open)}
          >
            v{badgeNumber}
          </button>
        )}
        <Button size="sm" variant="primary" disabled={!hasContent || saving} title="Save draft version (Ctrl+S)" onClick={() => void save()}>
          <Save size={14} aria-hidden="true" /> Save
        </Button>
        <span className="ws-drafting-export" ref={exportAnchor}>
          <Button
            size="sm"
            disabled={!hasContent}
            aria-haspopup="menu"
            aria-expanded={exportOpen}
            onClick={() => setExportOpen((open) => !open)}
          >
            <FileDown size={14} aria-hidden="true" /> Export
          </Button>
          {exportOpen && (
            <div ref={exportMenu} className="ws-drafting-menu" role="menu" aria-label="Export" onKeyDown={onMenuKey}>
              <p className="ws-drafting-menu-heading">DOCUMENT EXPORT</p>
              <button type="button" role="menuitem" onClick={exportPdf}>
                Export as PDF (Print Ready)
              </button>
            </div>
          )}
        </span>
        <Button size="sm" variant="ghost" disabled={!hasContent} onClick={() => void copyText()}>
          <Copy size={14} aria-hidden="true" /> Copy draft text
        </Button>
      </header>

      {candidate && (
        <div className="ws-drafting-recovery" role="status">
          <strong>Unsaved local work is available</strong>
          <span>
            {candidate.title || UNTITLED} · {draftWordCount(candidate.content)} words · saved {timeText(candidate.savedAt, "")}
          </span>
          <Button size="sm" variant="ghost" onClick={() => void recovery.discard()}>
            Keep current
          </Button>
          <Button size="sm" variant="primary" onClick={restore}>
            Restore checkpoint
          </Button>
        </div>
      )}

      <div className="ws-drafting-toolbar" role="toolbar" aria-label="Formatting">
        <IconButton label="Undo" size="sm" onMouseDown={(e) => { e.preventDefault(); step(true); }}>
          <Undo2 size={14} aria-hidden="true" />
        </IconButton>
        <IconButton label="Redo" size="sm" onMouseDown={(e) => { e.preventDefault(); step(false); }}>
          <Redo2 size={14} aria-hidden="true" />
        </IconButton>
        <IconButton label="Bold" size="sm" onMouseDown={(e) => { e.preventDefault(); format("strong"); }}>
          <Bold size={14} aria-hidden="true" />
        </IconButton>
        <IconButton label="Italic" size="sm" onMouseDown={(e) => { e.preventDefault(); format("em"); }}>
          <Italic size={14} aria-hidden="true" />
        </IconButton>
        <IconButton label="Underline" size="sm" onMouseDown={(e) => { e.preventDefault(); format("u"); }}>
          <Underline size={14} aria-hidden="true" />
        </IconButton>
      </div>

      <div className="ws-drafting-body">
        <div
          ref={region}
          className="ws-drafting-editor"
          role="textbox"
          aria-multiline="true"
          aria-label="Draft editor"
          contentEditable
          suppressContentEditableWarning
          spellCheck
          onInput={takeRegion}
          onPaste={() => setTimeout(takeRegion, 0)}
          onKeyDown={onEditorKey}
        />
        {versionsOpen && (
          <aside className="ws-drafting-panel" aria-label="Saved drafts">
            <h3>Saved Drafts ({versions.length})</h3>
            {versions.length === 0 ? (
              <p className="ws-muted">No saved drafts found for this matter.</p>
            ) : (
              <ul>
                {versions.slice(0, LISTED_VERSIONS).map((version, index) => (
                  <li key={version.id}>
                    <button type="button" onClick={() => load(version)}>
                      <span>{version.title || UNTITLED}</span>
                      {(loadedVersion ? loadedVersion.id === version.id : index === 0) && <span className="ws-badge">Active</span>}
                      <span>Version {version.versionNumber || versions.length - index}</span>
                      <span>{version.wordCount ?? draftWordCount(version.content)} words</span>
                      <span>{savedAtText(version)}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {versions.length > LISTED_VERSIONS && (
              <p className="ws-muted">
                Showing the {LISTED_VERSIONS} newest versions. Refine the matter history to find older drafts.
              </p>
            )}
          </aside>
        )}
      </div>

      <footer className="ws-drafting-footer">
        <span>
          {words} words · {hasContent ? "Editing" : "Empty"}
        </span>
        <span>{checkpointStatusText(recovery.state)}</span>
        <span>Local-only manual drafting</span>
      </footer>
    </section>
  );
}
