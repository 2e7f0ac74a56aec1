// The draft that the drafting view edits, kept by the shell so that it survives switching views. It knows what
// it loaded or last saved, so a generated draft never replaces edits that were not saved.
import { useCallback, useEffect, useRef, useState } from "react";
import { markdownToDraftHtml } from "../../../lib/drafting";
import { sanitizeDraftHtml, type DraftVersion, type SaveDraftResult } from "../../../lib/matter";

export const UNTITLED = "Untitled Draft";

export interface GeneratedDraft {
  content?: string;
  title?: string;
  documentType?: string;
  artifactId?: string;
  qualityStatus?: string;
  qualityFindings?: unknown[];
}

type SaveDraft = (content: string, title: string, metadata: Record<string, unknown>) => Promise<SaveDraftResult>;

function latestVersion(versions: DraftVersion[]): DraftVersion | null {
  let best: DraftVersion | null = null;
  for (const version of versions) {
    if (!best || (version.versionNumber ?? 0) > (best.versionNumber ?? 0)) best = version;
  }
  return best;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function useDraftHolder(matterId: string | null, draftVersions: DraftVersion[], saveDraft: SaveDraft) {
  const [content, setContent] = useState("");
  const [title, setTitle] = useState(UNTITLED);
  const [revision, setRevision] = useState<string | null>(null);
  const [metadata, setMetadataState] = useState<Record<string, unknown>>({});
  const metadataRef = useRef<Record<string, unknown>>({});
  const current = useRef({ content: "", title: UNTITLED });
  // What the holder last loaded or saved; the edits differ from it until the next save.
  const saved = useRef({ content: "", title: UNTITLED });
  const loadedFor = useRef<string | null>(null);
  current.current = { content, title };

  const setMetadata = (next: Record<string, unknown>) => {
    metadataRef.current = next;
    setMetadataState(next);
  };

  useEffect(() => {
    setContent("");
    setTitle(UNTITLED);
    setRevision(null);
    setMetadata({});
    current.current = { content: "", title: UNTITLED };
    saved.current = { content: "", title: UNTITLED };
    loadedFor.current = null;
  }, [matterId]);

  useEffect(() => {
    if (!matterId || loadedFor.current === matterId || draftVersions.length === 0) return;
    const version = latestVersion(draftVersions)!;
    const html = sanitizeDraftHtml(version.content ?? "");
    const versionTitle = version.title || UNTITLED;
    setContent(html);
    setTitle(versionTitle);
    setRevision(version.id);
    setMetadata(isObject(version.metadata) ? version.metadata : {});
    saved.current = { content: html, title: versionTitle };
    current.current = { content: html, title: versionTitle };
    loadedFor.current = matterId;
  }, [matterId, draftVersions]);

  const mergeMetadata = useCallback((fields: Record<string, unknown>) => {
    setMetadata({ ...metadataRef.current, ...fields });
  }, []);

  const save = useCallback(async () => {
    const { content: c, title: t } = current.current;
    const result = await saveDraft(c, t, metadataRef.current);
    if (result.ok) {
      saved.current = { content: c, title: t };
      if (result.draft?.id) setRevision(result.draft.id);
    }
    return result;
  }, [saveDraft]);

  /** Takes over a generated draft; answers whether it did. */
  const intake = useCallback(
    async (detail: GeneratedDraft, switchToDrafting: () => void): Promise<boolean> => {
      if (!detail?.content || !matterId) return false;
      const unsaved =
        current.current.content !== saved.current.content || current.current.title !== saved.current.title;
      if (unsaved && current.current.content) {
        const first = await save();
        if (!first.ok) return false;
      }
      const html = sanitizeDraftHtml(markdownToDraftHtml(detail.content));
      const draftTitle = detail.title || "Generated draft";
      const fields = {
        legalDocumentType: detail.documentType,
        generatedBy: "ombra-agent",
        reviewStatus: "pending",
        sourceArtifactId: detail.artifactId,
        qualityStatus: detail.qualityStatus,
        qualityFindings: Array.isArray(detail.qualityFindings) ? detail.qualityFindings : [],
      };
      setContent(html);
      setTitle(draftTitle);
      current.current = { content: html, title: draftTitle };
      const merged = { ...metadataRef.current, ...fields };
      setMetadata(merged);
      switchToDrafting();
      const result = await saveDraft(html, draftTitle, merged);
      if (result.ok) {
        saved.current = { content: html, title: draftTitle };
        if (result.draft?.id) setRevision(result.draft.id);
      }
      return true;
    },
    [matterId, save, saveDraft],
  );

  return {
    content,
    setContent: (next: string) => {
      current.current = { ...current.current, content: next };
      setContent(next);
    },
    title,
    setTitle: (next: string) => {
      current.current = { ...current.current, title: next };
      setTitle(next);
    },
    revision,
    metadata,
    mergeMetadata,
    save,
    intake,
  };
}
