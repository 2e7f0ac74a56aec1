// The selected file: its name, size, kind, date and fingerprint, and the text the document foundation extracted
// for its version with the passage that led there marked; from here the text is copied or the document moved to
// another matter.
import { Clock, Copy, FileText, FolderInput, HardDrive, Hash, Loader2, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { classifyFile, copyToClipboard, formatFileSize, textOf } from "../../../lib/desktop-bridge";
import { Button, IconButton } from "../../primitives/Button";
import { useMatter } from "../matter";
import { useWorkspace } from "../workspace";
import { custodyPathOf, hitStretch, parseTime, shortFingerprint, shownName, storedSize, type PreviewAnswer, type PreviewFile } from "./model";
import "./preview.css";

const nextFrame = (run: () => void) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : setTimeout(run, 0));

function formatDate(value: string | null | undefined): string | null {
  const time = parseTime(value);
  return Number.isNaN(time) ? null : new Date(time).toLocaleDateString();
}

function MarkedText({ text, passage, stretch }: { text: string; passage: string | null | undefined; stretch: [number, number] | null }) {
  const mark = useRef<HTMLElement | null>(null);
  const hasPassage = !!passage?.trim();
  useLayoutEffect(() => {
    if (!stretch) return;
    nextFrame(() => mark.current?.scrollIntoView?.({ block: "center" }));
  }, [text, passage, stretch?.[0]]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <pre className="dp-text" tabIndex={hasPassage ? -1 : undefined}>
      {stretch ? (
        <>
          {text.slice(0, stretch[0])}
          <mark ref={mark} className="dp-highlight">
            {text.slice(stretch[0], stretch[1])}
          </mark>
          {text.slice(stretch[1])}
        </>
      ) : (
        text
      )}
    </pre>
  );
}

export function DocumentPreview(_props: { file?: unknown }) {
  const workspace = useWorkspace();
  const matter = useMatter();
  const file = workspace.selectedFile as (PreviewFile & Record<string, unknown>) | null;
  const versionId = file?.documentVersionId ?? null;
  const [answer, setAnswer] = useState<PreviewAnswer | null>(null);
  const [loading, setLoading] = useState(false);
  const [moving, setMoving] = useState(false);
  const latest = useRef(0);
  const getPreview = matter.documents.getDocumentPreview;

  useEffect(() => {
    const request = ++latest.current;
    if (!versionId || !getPreview) {
      setAnswer(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    getPreview(versionId).then(
      (value) => {
        if (request !== latest.current) return;
        setAnswer(value && typeof value === "object" ? (value as PreviewAnswer) : null);
        setLoading(false);
      },
      () => {
        if (request !== latest.current) return;
        setAnswer(null);
        setLoading(false);
      },
    );
  }, [versionId, getPreview]);

  if (!file) {
    return (
      <section className="dp-empty" aria-label="Document preview">
        <FileText size={40} aria-hidden="true" />
        <h2>No file selected</h2>
        <p>Click a file in the workspace to preview it here.</p>
      </section>
    );
  }

  const name = shownName(file);
  const text = answer ? (typeof answer.text === "string" ? answer.text : "") : (workspace.fileContent ?? "");
  const fingerprint = answer && typeof answer.sourceHash === "string" ? answer.sourceHash : null;
  const needsRenderer = !!answer && !text;
  const isLoading = versionId ? loading : workspace.isLoadingFile;
  const extension = (file.extension ?? "").toString();
  const kind = classifyFile(extension);
  const date = formatDate(file.modified);
  const others = matter.matters.filter((m) => m.id !== matter.activeMatterId);

  const copy = async () => {
    const result = await copyToClipboard(text);
    if (result.ok) matter.showToast("Copied to clipboard", "success");
    else matter.showToast("Failed to copy to clipboard", "error");
  };

  // The copy in custody goes into the chosen matter first; the version here is tombstoned only once that
  // import has succeeded (a duplicate counts), so a failed import changes nothing.
  const move = async (targetId: string) => {
    const sourceId = matter.activeMatterId;
    if (!targetId || targetId === sourceId || !versionId || moving) return;
    setMoving(true);
    try {
      const workspacePath = workspace.workspacePath;
      if (!workspacePath || !fingerprint) throw new Error("The document's custody copy is not known yet");
      const sourcePath = await custodyPathOf(workspacePath, sourceId, fingerprint, extension);
      try {
        // Listed in the other matter under the name it has here, not its custody file's.
        await matter.documents.import({ matterId: targetId, sourcePath, displayName: name });
      } catch (failure) {
        matter.showToast(textOf(failure) || "Failed to move document", "error");
        return;
      }
      try {
        await matter.documents.tombstoneDocumentVersion(versionId);
      } catch (failure) {
        matter.showToast(`The document is now in both matters: ${textOf(failure) || "it could not be removed from this matter"}`, "error");
        await matter.documents.refreshDocuments().catch(() => undefined);
        return;
      }
      matter.showToast("Document moved to selected matter", "success");
      workspace.clearSelection();
    } catch (failure) {
      matter.showToast(textOf(failure) || "Failed to move document", "error");
    } finally {
      setMoving(false);
    }
  };

  return (
    <article className="dp-root" aria-label={`Preview of ${name}`}>
      <header className="dp-header">
        <h2 className="dp-name" title={name}>
          {name}
        </h2>
        <div className="dp-actions">
          {matter.matters.length > 1 && (
            <label className="dp-move">
              <FolderInput size={14} aria-hidden="true" />
              <select
                className="om-input dp-move-select"
                aria-label="Move to matter"
                value=""
                disabled={moving}
                onChange={(event) => void move(event.target.value)}
              >
                <option value="" disabled>
                  {moving ? "Moving..." : "Move to Matter..."}
                </option>
                {others.map((m) => (
                  <option key={m.id} value={m.id}>
                    {m.name || "Untitled"}
                  </option>
                ))}
              </select>
            </label>
          )}
          {text && (
            <Button size="sm" onClick={() => void copy()}>
              <Copy size={14} aria-hidden="true" /> Copy
            </Button>
          )}
          <IconButton label="Close preview" title="Close preview" size="sm" onClick={workspace.clearSelection}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </div>
      </header>
      <div className="dp-details">
        <span>
          <HardDrive size={13} aria-hidden="true" /> {formatFileSize(storedSize(answer, file))}
        </span>
        <span className={`dp-badge dp-badge-${kind}`}>{extension ? extension.toUpperCase() : "FILE"}</span>
        {date && (
          <span>
            <Clock size={13} aria-hidden="true" /> {date}
          </span>
        )}
        {fingerprint && (
          <span title={fingerprint} className="dp-fingerprint">
            <Hash size={13} aria-hidden="true" /> {shortFingerprint(fingerprint)}
          </span>
        )}
      </div>
      <div className="dp-content">
        {isLoading ? (
          <p className="dp-status" role="status">
            <Loader2 size={16} className="ws-spin" aria-hidden="true" /> Loading file...
          </p>
        ) : needsRenderer ? (
          <p className="dp-status">
            <FileText size={16} aria-hidden="true" /> No deterministic text preview is available.
          </p>
        ) : text ? (
          <MarkedText
            text={text}
            passage={file.searchPassage}
            stretch={hitStretch(text, file.searchPassage, answer?.anchors, file.searchPage, file.searchParagraph)}
          />
        ) : null}
      </div>
    </article>
  );
}
