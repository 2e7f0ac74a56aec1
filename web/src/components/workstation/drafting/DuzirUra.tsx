// The drafting view: the matter's working copy of its legal draft in one editable region, sanitised on every input
// (typing once per frame, after the frame that shows it; anything else at once), with its own bounded undo history, saved as immutable versions (Ctrl/Cmd+S or Save), the saved versions to load
// again, and the recovery checkpoint that keeps unsaved work between saves.
import {
  AlignCenter,
  AlignJustify,
  AlignLeft,
  Bold,
  ClipboardCheck,
  Copy,
  Eraser,
  FileDown,
  Italic,
  List,
  ListOrdered,
  Redo2,
  Save,
  Underline,
  Undo2,
} from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import { markdownToDraftHtml } from "../../../lib/drafting";
import { copyToClipboard } from "../../../lib/desktop-bridge";
import { draftWordCount, EditHistory, wordsText } from "../../../lib/drafting/edit-history";
import { exportPlainText, MANUAL_EXPORT, watermarkedText, type ExportPayload } from "../../../lib/drafting/exports";
import { createRegionSanitizer, sanitizeDraftHtml } from "../../../lib/drafting/sanitize";
import { catalogueEntry, documentTypeOptions, outlineHtml } from "../../../lib/drafting/catalogue";
import { runLocalDraftChecks, type QualityReport } from "../../../lib/drafting/checks";
import { defaultDocumentSettings, refreshDocumentSettings, settingsFromMetadata, type DocumentSettings } from "../../../lib/drafting/document-settings";
import { AuditStrip } from "./AuditStrip";
import { alignSelection, dissolve, insertSpan, wrapInList, wrapSelection, type Alignment, type ListKind, type Wrap } from "./editor-commands";
import { dropRange, insertTransferred } from "./transfer";
import { ReviewPanel } from "./ReviewPanel";
import { PlaybookPanel } from "./PlaybookPanel";
import { DocumentSettingsDialog } from "./DocumentSettingsDialog";
import { ExportMenu } from "./ExportMenu";
import { ControlledDraftingDialog } from "./ControlledDraftingDialog";
import { exportControlledHtml } from "./controlled-export";
import { controlledTaskOf, PREPARE_CONTROLLED_EVENT } from "./prepare-controlled";
import { exportActions, MANUAL_EXPORT_NOTICE } from "./draft-exports";
import type { Stance } from "../../../lib/drafting/playbooks";
import type { DraftVersion } from "../../../lib/matter";
import { Button, IconButton } from "../../primitives/Button";
import { useMatter, useRuntimeUI } from "../matter";
import { useWorkspace } from "../workspace";
import { LISTED_VERSIONS, SavedDraftsPanel, UNTITLED } from "./SavedDraftsPanel";
import { CheckpointStatus, useRecoveryKeeper } from "./useRecoveryKeeper";
import "./drafting.css";

export { MANUAL_EXPORT_NOTICE };
export const HIGHLIGHT_MS = 1200;
export { LISTED_VERSIONS, UNTITLED };
const GENERAL = "general";

type SidePanel = "versions" | "review" | "playbook";

/** The label of an evidence tag for a matter citation. */
export function citationTagLabel(citation: { title?: string; caseName?: string; act?: string; section?: string }): string {
  const name = citation.title || citation.caseName || `${citation.act || "Authority"} ${citation.section ?? ""}`.trim();
  return `[${name}]`;
}

const typeOf = (metadata: Record<string, unknown>) =>
  typeof metadata.legalDocumentType === "string" && metadata.legalDocumentType ? metadata.legalDocumentType : GENERAL;

export interface DuzirUraProps {
  content: string;
  setContent(content: string): void;
  title: string;
  setTitle(title: string): void;
  externalRevision: string | null;
  metadata: Record<string, unknown>;
  onMetadataChange(fields: Record<string, unknown>): void;
}

// Input that only types or deletes in the region brings in no markup of its own: it is captured once per frame,
// after the frame that shows the keystroke, so that a keystroke in a long draft is not held up by sanitising the
// whole region. Every other input (a paste, a drop, the browser's own undo or formatting, an unknown kind) is
// captured at once.
const TYPING = new Set([
  "insertText",
  "insertReplacementText",
  "insertCompositionText",
  "insertLineBreak",
  "insertParagraph",
  "deleteContentBackward",
  "deleteContentForward",
  "deleteWordBackward",
  "deleteWordForward",
  "deleteSoftLineBackward",
  "deleteSoftLineForward",
  "deleteHardLineBackward",
  "deleteHardLineForward",
]);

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

type MatterFile = { id?: string; name?: string; currentVersionId?: string | null };
/** The matter as controlled drafting reads it: its documents' current versions, and their names by version and document. */
function controlledMatter(active: { id: string; revision: number; files: readonly unknown[] }) {
  const files = active.files as MatterFile[];
  const documentNames: Record<string, string> = {};
  for (const file of files) {
    if (!file.name) continue;
    if (file.currentVersionId) documentNames[file.currentVersionId] = file.name;
    if (file.id) documentNames[file.id] = file.name;
  }
  return { id: active.id, revision: active.revision, documentVersionIds: files.map((file) => file.currentVersionId ?? ""), documentNames };
}

interface ViewHandlers {
  save(): Promise<void>;
  copyText(): Promise<void>;
  clearCanvas(): void;
  togglePanel(name: SidePanel, from: HTMLElement): void;
  chooseType(type: string): void;
  insertStructure(): void;
  runChecks(): QualityReport;
  closeExport(): void;
  exports: ReturnType<typeof exportActions>;
  exportControlled(): void;
  step(back: boolean): void;
  format(tag: Wrap): void;
  align(alignment: Alignment): void;
  list(kind: ListKind): void;
}

// Formatting acts on mouse-down, so that the selection stays where it is.
const toolbarCommands: [string, typeof Bold, (view: ViewHandlers) => void][] = [
  ["Undo", Undo2, (view) => view.step(true)],
  ["Redo", Redo2, (view) => view.step(false)],
  ["Bold", Bold, (view) => view.format("strong")],
  ["Italic", Italic, (view) => view.format("em")],
  ["Underline", Underline, (view) => view.format("u")],
  ["Align left", AlignLeft, (view) => view.align("left")],
  ["Centre", AlignCenter, (view) => view.align("center")],
  ["Justify", AlignJustify, (view) => view.align("justify")],
  ["Numbered paragraphs", ListOrdered, (view) => view.list("ol")],
  ["Bulleted list", List, (view) => view.list("ul")],
];

const onDown = (run: () => void) => (event: MouseEvent<HTMLButtonElement>) => {
  event.preventDefault();
  run();
};

export function DuzirUra({ content, setContent, title, setTitle, externalRevision, metadata, onMetadataChange }: DuzirUraProps) {
  const matter = useMatter();
  const runtime = useRuntimeUI();
  const workspace = useWorkspace();
  const region = useRef<HTMLDivElement>(null);
  const history = useRef<EditHistory | null>(null);
  const ownInput = useRef<string | null>(null);
  const shownRevision = useRef<string | null | undefined>(undefined);
  const versionsButton = useRef<HTMLButtonElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  const exportAnchor = useRef<HTMLSpanElement>(null);
  const [editingTitle, setEditingTitle] = useState(false);
  const [panel, setPanel] = useState<SidePanel | null>(null);
  const [citationsOpen, setCitationsOpen] = useState(false);
  const [loadedVersion, setLoadedVersion] = useState<DraftVersion | null>(null);
  const [saving, setSaving] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const [audit, setAudit] = useState<QualityReport | null>(null);
  const [documentType, setDocumentType] = useState(() => typeOf(metadata));
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [stance, setStance] = useState<Stance>("neutral");
  const [controlled, setControlled] = useState<{ taskType?: string } | null>(null);

  const active = matter.activeMatter;
  const settings = matter.appSettings;
  const versions = useMemo(
    () => [...(active?.draftVersions ?? [])].sort((a, b) => b.versionNumber - a.versionNumber),
    [active?.draftVersions],
  );
  const citations = useMemo(() => active?.citations ?? [], [active?.citations]);
  const userId = matter.userProfile.user?.id ?? (matter.userProfile.email || null);
  const recovery = useRecoveryKeeper(
    { workspacePath: workspace.workspacePath, userId, matterId: active?.id ?? null },
    { content, title },
    (message) => matter.showToast(message, "success"),
  );

  // The document settings: the saved ones of the draft over the matter's and the settings' start values; the
  // pleading and author fields follow the matter and the settings as they change.
  const source = useMemo(
    () => ({ matter: active ? { court: active.court, caseNumber: active.caseNumber, client: active.client } : null, ...settings }),
    [active, settings],
  );
  const [documentSettings, setDocumentSettings] = useState<DocumentSettings>(() =>
    settingsFromMetadata(metadata.exportSettings, defaultDocumentSettings(source)),
  );
  useEffect(() => setDocumentSettings((current) => refreshDocumentSettings(current, source)), [source]);

  // The metadata's document type wins whenever it or the outside revision changes.
  const metadataType = typeOf(metadata);
  useEffect(() => setDocumentType(metadataType), [metadataType, externalRevision]);

  const draftMetadata = useCallback(
    (type: string, exportSettings: DocumentSettings) => ({ legalDocumentType: type, exportSettings }),
    [],
  );

  const chooseType = (type: string) => {
    setDocumentType(type);
    setAudit(null);
    onMetadataChange(draftMetadata(type, documentSettings));
  };

  // The typing waiting for its capture: the frame it waits for, then the task after that frame.
  const pendingTyping = useRef<{ frame: number | null; task: number | null } | null>(null);
  const cancelTyping = useCallback(() => {
    const pending = pendingTyping.current;
    if (!pending) return;
    if (pending.frame !== null) cancelAnimationFrame(pending.frame);
    if (pending.task !== null) clearTimeout(pending.task);
    pendingTyping.current = null;
  }, []);

  // Content from outside (a loaded version, a restored checkpoint) is written into the region; the region's own
  // input is not written back unless the outside revision moved at the same time.
  useLayoutEffect(() => {
    const node = region.current;
    if (!node) return;
    const revisionMoved = shownRevision.current !== externalRevision;
    shownRevision.current = externalRevision;
    if (!revisionMoved && ownInput.current === content) return;
    cancelTyping();
    const html = sanitizeDraftHtml(markdownToDraftHtml(content));
    if (node.innerHTML !== html) node.innerHTML = html;
    ownInput.current = html;
    if (!history.current) history.current = new EditHistory(html);
  }, [content, externalRevision, cancelTyping]);

  // The region's blocks, each sanitised once and then again only after a change inside it is observed, so that a
  // keystroke in a long draft serialises and sanitises the block it changed and not every block.
  const blocks = useRef(createRegionSanitizer());
  const observer = useRef<MutationObserver | null>(null);
  // A block put (back) into the region is read again: it may have changed while it was out, unobserved. A change
  // inside the region is its block's; one in a node that has left the region since is no block's.
  const forgetChanged = useCallback((records: MutationRecord[]) => {
    const node = region.current;
    for (const record of records) {
      if (record.target === node) {
        record.addedNodes.forEach((added) => blocks.current.forget(added as Element));
        continue;
      }
      let block: Node | null = record.target;
      while (block && block.parentNode !== node) block = block.parentNode;
      if (block) blocks.current.forget(block as Element);
    }
  }, []);
  useLayoutEffect(() => {
    const node = region.current;
    if (!node || typeof MutationObserver === "undefined") return;
    const watching = new MutationObserver(forgetChanged);
    watching.observe(node, { subtree: true, childList: true, characterData: true, attributes: true });
    observer.current = watching;
    return () => {
      watching.disconnect();
      observer.current = null;
      blocks.current.forgetAll();
    };
  }, [forgetChanged]);
  // The words of the region's last capture, counted block by block as its blocks were read.
  const counted = useRef<{ html: string; words: number } | null>(null);
  const takeRegion = useCallback(() => {
    cancelTyping();
    const node = region.current;
    if (!node) return;
    // A region of elements alone is sanitised block by block (a keystroke changed one); anything else as a whole.
    let changed: boolean;
    let clean: string;
    let words: number | null = null;
    if (node.childNodes.length === node.children.length) {
      const watching = observer.current;
      if (watching) forgetChanged(watching.takeRecords());
      else blocks.current.forgetAll();
      ({ clean, changed, words } = blocks.current.take(node.children));
    } else {
      const raw = node.innerHTML;
      clean = sanitizeDraftHtml(raw);
      changed = clean !== raw;
    }
    // Text typed into the empty region becomes a paragraph, so that the draft always reads back as HTML.
    const wrap = clean.trim() !== "" && !BLOCK_HTML.test(clean);
    if (wrap) clean = `<p>${clean}</p>`;
    if (changed || wrap) {
      node.innerHTML = clean;
      if (wrap) caretToEnd(node);
    }
    (history.current ??= new EditHistory(clean)).capture(clean);
    ownInput.current = clean;
    // Wrapping the text in a paragraph adds no word.
    counted.current = words === null ? null : { html: clean, words };
    setContent(clean);
  }, [setContent, cancelTyping, forgetChanged]);

  /** Captures typing that still waits for its frame, so that what follows sees it in the history and the copy. */
  const flushTyping = useCallback(() => {
    if (pendingTyping.current) takeRegion();
  }, [takeRegion]);

  const onRegionInput = (event: { nativeEvent: Event }) => {
    const kind = (event.nativeEvent as InputEvent).inputType;
    if (!kind || !TYPING.has(kind)) return takeRegion();
    if (pendingTyping.current) return;
    const pending: { frame: number | null; task: number | null } = { frame: null, task: null };
    pendingTyping.current = pending;
    pending.frame = requestAnimationFrame(() => {
      pending.frame = null;
      pending.task = window.setTimeout(() => {
        pending.task = null;
        if (pendingTyping.current === pending) takeRegion();
      }, 0);
    });
  };

  // Typing not yet captured when the view goes is captured on the way out: the working copy keeps it.
  const lastFlush = useRef(flushTyping);
  lastFlush.current = flushTyping;
  useLayoutEffect(() => () => lastFlush.current(), []);

  const replaceAll = useCallback(
    (html: string) => {
      cancelTyping();
      const node = region.current;
      const clean = sanitizeDraftHtml(html);
      if (node) node.innerHTML = clean;
      ownInput.current = clean;
      setContent(clean);
    },
    [setContent, cancelTyping],
  );

  const currentHtml = () => {
    flushTyping();
    return sanitizeDraftHtml(region.current?.innerHTML ?? content);
  };

  const step = (back: boolean) => {
    flushTyping();
    const snapshot = back ? history.current?.undo() : history.current?.redo();
    if (snapshot !== null && snapshot !== undefined) replaceAll(snapshot);
  };

  const format = (tag: Wrap) => {
    flushTyping();
    if (region.current && wrapSelection(region.current, tag)) takeRegion();
  };
  const list = (kind: ListKind) => {
    flushTyping();
    if (region.current && wrapInList(region.current, kind)) takeRegion();
  };
  const align = (alignment: Alignment) => {
    flushTyping();
    if (region.current && alignSelection(region.current, alignment)) takeRegion();
  };

  /** Puts a text in as a highlighted span; a clause dissolves into the text after a while, a tag keeps its chip. */
  const insertText = (text: string, kind: "tag" | "clause") => {
    flushTyping();
    const node = region.current;
    if (!node) return;
    const span = insertSpan(node, text, kind === "tag" ? "ws-reference-tag-chip ws-inserted-highlight" : "ws-inserted-highlight");
    takeRegion();
    const marked = node.querySelectorAll<HTMLElement>("span.ws-inserted-highlight");
    const placed = [...marked].find((candidate) => candidate.textContent === span.textContent) ?? span;
    window.setTimeout(() => {
      if (!placed.isConnected) return;
      if (kind === "tag") placed.classList.remove("ws-inserted-highlight");
      else dissolve(placed);
      takeRegion();
    }, HIGHLIGHT_MS);
  };

  const save = useCallback(async () => {
    if (saving) return;
    flushTyping();
    const html = sanitizeDraftHtml(region.current?.innerHTML ?? content);
    setSaving(true);
    try {
      const result = await matter.saveDraft(html, title, { ...metadata, ...draftMetadata(documentType, documentSettings) });
      if (result.ok && result.draft) {
        setLoadedVersion(result.draft);
        await recovery.persist(html, title);
      }
    } catch (failure) {
      matter.showToast(`Draft could not be saved: ${failure instanceof Error ? failure.message : String(failure)}`, "error");
    } finally {
      setSaving(false);
    }
  }, [saving, flushTyping, content, title, metadata, matter, recovery, draftMetadata, documentType, documentSettings]);

  // Pasted and dropped content reaches the region only sanitised; a drag within the region moves its own,
  // already sanitised, content as the editor does.
  const draggingOwn = useRef(false);
  const onRegionPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    event.preventDefault();
    flushTyping();
    if (region.current && insertTransferred(region.current, event.clipboardData)) takeRegion();
  };
  const onRegionDrop = (event: DragEvent<HTMLDivElement>) => {
    if (draggingOwn.current) return;
    event.preventDefault();
    flushTyping();
    if (region.current && insertTransferred(region.current, event.dataTransfer, dropRange(event.clientX, event.clientY))) takeRegion();
  };

  const onEditorKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "s") {
      event.preventDefault();
      void save();
    }
  };

  const closePanels = useCallback(() => {
    setPanel(null);
    setCitationsOpen(false);
    setExportOpen(false);
    (opener.current?.isConnected ? opener.current : exportAnchor.current?.querySelector("button"))?.focus();
    opener.current = null;
  }, []);

  /** Opens a side panel (the others close) or closes it again; the focus comes back to the opener. */
  const togglePanel = (name: SidePanel, from: HTMLElement) => {
    if (panel === name) return closePanels();
    opener.current = from;
    setPanel(name);
  };

  useEffect(() => {
    const focus = () => region.current?.focus();
    const open = (event: Event) => {
      const id = (event as CustomEvent<unknown>).detail;
      const version = versions.find((v) => v.id === id);
      if (version) load(version);
    };
    const openExport = () => setExportOpen(true);
    const prepareControlled = (event: Event) => {
      const taskType = controlledTaskOf((event as CustomEvent<unknown>).detail);
      if (!taskType) return;
      closePanels();
      setControlled({ taskType });
    };
    const escape = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape" && (panel || citationsOpen || exportOpen)) closePanels();
    };
    window.addEventListener("ombra-focus-draft-editor", focus);
    window.addEventListener("ombra-open-draft-version", open);
    window.addEventListener("ombra-trigger-draft-export", openExport);
    window.addEventListener(PREPARE_CONTROLLED_EVENT, prepareControlled);
    window.addEventListener("keydown", escape);
    return () => {
      window.removeEventListener("ombra-focus-draft-editor", focus);
      window.removeEventListener("ombra-open-draft-version", open);
      window.removeEventListener("ombra-trigger-draft-export", openExport);
      window.removeEventListener(PREPARE_CONTROLLED_EVENT, prepareControlled);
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

  const insertStructure = () => {
    const entry = catalogueEntry(documentType);
    if (!entry) return;
    const outline = outlineHtml(documentType);
    const current = currentHtml();
    if (draftWordCount(current) > 0) {
      if (!window.confirm("Append this legal outline to the existing draft?")) return;
      replaceAll(`${current}<hr>${outline}`);
    } else {
      replaceAll(outline);
    }
    setAudit(null);
    matter.showToast(`${entry.label} structure inserted without generated prose`, "success");
  };

  const runChecks = () => {
    const report = runLocalDraftChecks(currentHtml(), documentType, active as unknown as Record<string, unknown>, citations);
    setAudit(report);
    matter.showToast(report.ready ? "Local document checks passed" : "Local checks found items to review", report.ready ? "success" : "info");
    return report;
  };

  const clearCanvas = () => {
    replaceAll("");
    matter.showToast("Draft cleared", "success");
  };

  const exportPayload = (): ExportPayload => ({
    content: currentHtml(),
    title,
    documentType: documentSettings.documentType,
    courtHeader: documentSettings.courtHeader,
    advisoryHeader: documentSettings.advisoryHeader,
    commentaryHeader: documentSettings.commentaryHeader,
    webinarHeader: documentSettings.webinarHeader,
    exportClassification: MANUAL_EXPORT,
  });

  const closeExport = () => {
    setExportOpen(false);
    exportAnchor.current?.querySelector("button")?.focus();
  };

  const exports = exportActions({
    payload: exportPayload,
    check: runChecks,
    notify: (message, type) => matter.showToast(message, type),
    close: closeExport,
    hearingDate: () => active?.deadlines.find((d) => d.type === "hearing")?.date ?? null,
  });

  const copyText = async () => {
    const copied = await copyToClipboard(watermarkedText(exportPlainText(exportPayload().content), MANUAL_EXPORT));
    matter.showToast(copied.ok ? "Copied to clipboard" : copied.error, copied.ok ? "success" : "error");
  };

  const saveSettings = (next: DocumentSettings) => {
    setDocumentSettings(next);
    onMetadataChange(draftMetadata(documentType, next));
  };

  const words = useMemo(() => (counted.current?.html === content ? counted.current.words : draftWordCount(content)), [content]);
  const hasContent = words > 0;
  const badgeNumber = loadedVersion?.versionNumber ?? versions.length;
  const candidate = recovery.state.candidate;
  // The handlers as this render made them: the header and the toolbar are drawn again only when what they show
  // changes, not with every change of the working copy, and reach the handlers through this.
  const live = useRef<ViewHandlers>(null!);
  live.current = {
    save,
    copyText,
    clearCanvas,
    togglePanel,
    chooseType,
    insertStructure,
    runChecks,
    closeExport,
    exports,
    step,
    format,
    align,
    list,
    exportControlled: () =>
      void exportControlledHtml({
        report: runChecks(),
        version: loadedVersion,
        matter: active,
        workspacePath: workspace.workspacePath,
        executor: runtime.controlledDrafting?.controlledExport as never,
        unavailableReason: runtime.diagnostics.controlledDrafting.disabledReason,
        close: closeExport,
        title,
        content: currentHtml(),
        done: () => {
          closeExport();
          if (active) void matter.listMatterDrafts(active.id);
        },
        notify: matter.showToast,
      }),
  };
  const header = useMemo(
    () => (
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
            onClick={(event) => live.current.togglePanel("versions", event.currentTarget)}
          >
            v{badgeNumber}
          </button>
        )}
        <Button size="sm" variant="primary" disabled={!hasContent || saving} title="Save draft version (Ctrl+S)" onClick={() => void live.current.save()}>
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
            <ExportMenu
              onClose={() => live.current.closeExport()}
              sections={[
                [
                  "DOCUMENT EXPORT",
                  [
                    { label: "Export as PDF (Print Ready)", run: () => live.current.exports.pdf() },
                    { label: "Export Word (.docx)", run: () => void live.current.exports.docx() },
                    {
                      label: "Export Controlled HTML",
                      run: () => live.current.exportControlled(),
                    },
                  ],
                ],
                [
                  "CLIENT & SHARING",
                  [
                    { label: "Copy for WhatsApp", run: () => void live.current.exports.copyWhatsapp() },
                    { label: "Share via WhatsApp", run: () => void live.current.exports.shareWhatsapp() },
                    { label: "Client Briefing Update", run: () => void live.current.exports.clientBriefing() },
                  ],
                ],
                [null, [{ label: "Document Settings & Court Header", run: () => { setExportOpen(false); setSettingsOpen(true); } }]],
              ]}
            />
          )}
        </span>
        <Button size="sm" variant="ghost" disabled={!hasContent} onClick={() => void live.current.copyText()}>
          <Copy size={14} aria-hidden="true" /> Copy draft text
        </Button>
        <Button size="sm" variant="ghost" onClick={() => setControlled({})}>
          Controlled drafting
        </Button>
        <Button size="sm" variant="ghost" disabled={!hasContent} onClick={() => live.current.clearCanvas()}>
          <Eraser size={14} aria-hidden="true" /> Clear draft canvas
        </Button>
      </header>
    ),
    [editingTitle, title, setTitle, versions.length, badgeNumber, hasContent, saving, exportOpen],
  );
  const toolbar = useMemo(
    () => (
      <div className="ws-drafting-toolbar" role="toolbar" aria-label="Formatting">
        <label className="ws-drafting-type">
          <span className="ws-visually-hidden">Document type</span>
          <select aria-label="Document type" value={documentType} onChange={(event) => live.current.chooseType(event.currentTarget.value)}>
            <option value={GENERAL}>General legal document</option>
            {documentTypeOptions().map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <Button size="sm" variant="ghost" title="Insert headings only; no prose is generated" onClick={() => live.current.insertStructure()}>
          Insert structure
        </Button>
        {toolbarCommands.map(([label, Icon, run]) => (
          <IconButton key={label} label={label} size="sm" onMouseDown={onDown(() => run(live.current))}>
            <Icon size={14} aria-hidden="true" />
          </IconButton>
        ))}
        <Button size="sm" variant="ghost" onClick={() => void live.current.runChecks()}>
          <ClipboardCheck size={14} aria-hidden="true" /> Local checks
        </Button>
        <span className="ws-drafting-toolbar-gap" />
        <Button
          size="sm"
          variant="ghost"
          aria-expanded={citationsOpen}
          onClick={(event) => {
            opener.current = event.currentTarget;
            setCitationsOpen((open) => !open);
          }}
        >
          Evidence tags
        </Button>
        <Button size="sm" variant="ghost" aria-expanded={panel === "review"} onClick={(event) => live.current.togglePanel("review", event.currentTarget)}>
          Draft Review
        </Button>
        <Button size="sm" variant="ghost" aria-expanded={panel === "playbook"} onClick={(event) => live.current.togglePanel("playbook", event.currentTarget)}>
          Playbooks
        </Button>
      </div>
    ),
    [documentType, citationsOpen, panel],
  );

  return (
    <section className="ws-drafting" aria-label="Drafting workspace">
      {header}

      {candidate && (
        <div className="ws-drafting-recovery" role="status">
          <strong>Unsaved local work is available</strong>
          <span>
            {candidate.title || UNTITLED} · {wordsText(draftWordCount(candidate.content))} · saved {timeText(candidate.savedAt, "")}
          </span>
          <Button size="sm" variant="ghost" onClick={() => void recovery.discard()}>
            Keep current
          </Button>
          <Button size="sm" variant="primary" onClick={restore}>
            Restore checkpoint
          </Button>
        </div>
      )}

      {toolbar}

      {citationsOpen && (
        <section className="ws-drafting-citations" aria-label="Evidence tags">
          {citations.length ? (
            <>
              <span>Insert Tag:</span>
              {citations.map((citation) => (
                <Button
                  key={citation.id}
                  size="sm"
                  variant="ghost"
                  onMouseDown={onDown(() => {
                    insertText(citationTagLabel(citation), "tag");
                    matter.showToast("Reference Tag inserted", "success");
                  })}
                >
                  {citationTagLabel(citation)}
                </Button>
              ))}
            </>
          ) : (
            <p className="ws-muted">No verified matter citations are available. Add a citation to the matter first.</p>
          )}
        </section>
      )}

      {audit && <AuditStrip report={audit} onClose={() => setAudit(null)} />}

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
          onInput={onRegionInput}
          onPaste={onRegionPaste}
          onDragStart={() => (draggingOwn.current = true)}
          onDragEnd={() => (draggingOwn.current = false)}
          onDrop={onRegionDrop}
          onKeyDown={onEditorKey}
        />
        {panel === "versions" && (
          <SavedDraftsPanel versions={versions} activeId={loadedVersion ? loadedVersion.id : (versions[0]?.id ?? null)} savedAtText={savedAtText} onLoad={load} />
        )}
        {panel === "review" && (
          <ReviewPanel
            versions={versions}
            content={content}
            documentType={documentType}
            matter={active as unknown as Record<string, unknown> | null}
            citations={citations}
            savedAtText={savedAtText}
            onLoad={(version) => {
              load(version);
              closePanels();
            }}
            onClose={closePanels}
          />
        )}
        {panel === "playbook" && (
          <PlaybookPanel
            stance={stance}
            onStance={setStance}
            onRunChecks={runChecks}
            onInsert={(text) => {
              insertText(text, "clause");
              setAudit(null);
              matter.showToast("Clause inserted into draft", "success");
            }}
            onClose={closePanels}
          />
        )}
      </div>

      {controlled && (
        <ControlledDraftingDialog
          initialTaskType={controlled.taskType}
          onClose={() => setControlled(null)}
          host={{
            matter: active ? controlledMatter(active) : null,
            versions,
            loadedVersion,
            user: matter.userProfile.user,
            workingHtml: currentHtml,
            setWorkingHtml: replaceAll,
            loadVersion: load,
            clearLoadedVersion: () => setLoadedVersion(null),
            refreshDrafts: () => (active ? matter.listMatterDrafts(active.id) : Promise.resolve()),
            notify: matter.showToast,
          }}
        />
      )}
      {settingsOpen && (
        <DocumentSettingsDialog
          settings={documentSettings}
          onSaved={saveSettings}
          onClose={() => {
            setSettingsOpen(false);
            exportAnchor.current?.querySelector("button")?.focus();
          }}
        />
      )}

      <footer className="ws-drafting-footer">
        <span>
          {wordsText(words)} · {hasContent ? "Editing" : "Empty"}
        </span>
        <CheckpointStatus store={recovery.status} />
        <span>Local-only manual drafting</span>
      </footer>
    </section>
  );
}
