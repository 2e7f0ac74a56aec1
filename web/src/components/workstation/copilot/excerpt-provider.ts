// The copilot's view of a matter's readable documents: the matter's own document versions and the host's
// text excerpts of the workspace folder that belong to the matter, ranked; and the excerpts it reads from
// them (at most 12 of at most 12,000 characters). Every step is guarded: a failing list, scan or preview
// leaves its part out.
import type { DocumentVersionPreview, WorkspaceTextExcerpt } from "../../../lib/desktop-bridge";
import { invokeCommand } from "../../../lib/desktop-bridge";
import type { CopilotContextProvider, CopilotExcerpt, EligibleDocument } from "../../../lib/copilot";
import { matterNameForFile } from "../../../lib/matter/names";
import type { DocumentRecord, MatterRecord } from "../../../lib/matter";

export const ELIGIBLE_LIMIT = 30;
export const EXCERPT_LIMIT = 12;
export const EXCERPT_CHARS = 12_000;
// The workspace's excerpts are asked for again after this long (or after an import), so that files added
// to the folder reach the copilot.
export const EXCERPT_CACHE_MS = 60_000;

interface VersionRecord {
  id: string;
  name?: string;
  pageCount?: number | null;
  sourceHash?: string | null;
  lifecycleState?: string;
  extractionState?: string;
}

export interface ExcerptSources {
  matters: { list(): Promise<{ items: MatterRecord[] }> };
  documents: {
    list(matterId: string): Promise<{ items: DocumentRecord[] }>;
    listVersions(documentId: string): Promise<unknown[]>;
    getPreview(documentVersionId: string): Promise<unknown>;
  };
  /** The host's scan of the workspace folder. */
  listWorkspaceExcerpts?: (workspacePath: string) => Promise<unknown>;
  now?: () => number;
}

const EXTRACTION_LABELS: Record<string, string> = {
  complete: "Fully extracted",
  limited: "Partially extracted; usable with review",
  needs_ocr: "OCR required before Copilot can read this file",
  pending: "Waiting for text extraction",
  running: "Text extraction is in progress",
  unsupported: "This file type cannot be extracted",
  failed: "Text extraction failed",
  cancelled: "Text extraction was cancelled",
};

export function versionStatusLabel(version: VersionRecord | null): string {
  if (!version) return "No secure document version is available";
  const lifecycle = version.lifecycleState ?? "active";
  if (lifecycle !== "active") return `Version is ${lifecycle}`;
  return EXTRACTION_LABELS[version.extractionState ?? "complete"] ?? "Extracted text is unavailable";
}

const RANKS: Array<[number, string[]]> = [
  [0, ["fir", "complaint", "order"]],
  [1, ["notice", "summons"]],
  [2, ["intake", "client"]],
  [3, ["forensic", "audit", "report"]],
  [4, ["draft", "application", "petition", "affidavit"]],
];

export function documentRank(name: string): number {
  const lower = name.toLowerCase();
  for (const [rank, patterns] of RANKS) if (patterns.some((pattern) => lower.includes(pattern))) return rank;
  return 5;
}

const key = (text: string | null | undefined) => (text ?? "").toLowerCase().trim();
const slashes = (text: string) => text.replace(/\\/g, "/");

function warn(message: string, error: unknown) {
  console.warn(message, error);
}

function chooseVersion(document: DocumentRecord, versions: VersionRecord[]): VersionRecord | null {
  return (
    versions.find((version) => version.id === document.currentVersionId) ??
    versions.find((version) => version.lifecycleState === "active") ??
    versions[versions.length - 1] ??
    null
  );
}

function isExcerpt(value: unknown): value is WorkspaceTextExcerpt {
  const item = value as WorkspaceTextExcerpt;
  return !!item && typeof item === "object" && typeof item.id === "string";
}

export class WorkspaceExcerptContextProvider implements CopilotContextProvider {
  private readonly cache = new Map<string, WorkspaceTextExcerpt>();
  private order: WorkspaceTextExcerpt[] = [];
  private filledAt = 0;

  constructor(
    private readonly sources: ExcerptSources,
    private readonly workspacePath: string,
  ) {}

  /** Forgets the workspace's excerpts, so that the next call asks the host again (after an import). */
  invalidate(): void {
    this.cache.clear();
    this.order = [];
  }

  private async fillCache(): Promise<void> {
    const now = this.sources.now?.() ?? Date.now();
    if (this.order.length > 0 && now - this.filledAt >= EXCERPT_CACHE_MS) this.invalidate();
    if (!this.workspacePath || this.order.length > 0) return;
    try {
      const scan = this.sources.listWorkspaceExcerpts ?? ((workspacePath) => invokeCommand("list_workspace_text_excerpts", { workspacePath }));
      const answer = await scan(this.workspacePath);
      if (!Array.isArray(answer) || answer.length === 0) return;
      for (const excerpt of answer.filter(isExcerpt)) {
        if (this.order.includes(excerpt)) continue;
        this.order.push(excerpt);
        for (const name of [excerpt.id, key(excerpt.title), key(slashes(excerpt.relativePath ?? ""))]) {
          if (name && !this.cache.has(name)) this.cache.set(name, excerpt);
        }
      }
      this.filledAt = now;
    } catch (error) {
      warn("Copilot could not read the workspace's text excerpts", error);
    }
  }

  async listEligible(matterId: string): Promise<EligibleDocument[]> {
    let matterKey = "";
    let singleMatter = true;
    try {
      const { items } = await this.sources.matters.list();
      matterKey = key(items.find((matter) => matter.id === matterId)?.name);
      singleMatter = items.length <= 1;
    } catch (error) {
      warn("Copilot could not list the matters", error);
    }
    await this.fillCache();

    const eligible: EligibleDocument[] = [];
    const taken = new Set<string>();
    try {
      const { items } = await this.sources.documents.list(matterId);
      const versions = await Promise.all(
        items.map((document) =>
          this.sources.documents.listVersions(document.id).then(
            (list) => (Array.isArray(list) ? (list as VersionRecord[]) : []),
            () => [] as VersionRecord[],
          ),
        ),
      );
      items.forEach((document, index) => {
        const version = chooseVersion(document, versions[index]);
        const name = document.name || version?.name || "Case file";
        eligible.push({
          documentId: document.id,
          documentVersionId: version?.id ?? document.id,
          name,
          pageCount: version?.pageCount ?? null,
          sourceHash: version?.sourceHash ?? null,
          usable: !!version && version.lifecycleState !== "tombstoned",
          extractionState: version?.extractionState ?? "complete",
          statusLabel: versionStatusLabel(version),
        });
        taken.add(key(name));
      });
    } catch (error) {
      warn("Copilot could not list the matter's documents", error);
    }

    // Workspace files join a matter only by its name: an unnamed matter in a folder of several takes none.
    const reducedKey = matterKey.replace(/[^a-z0-9]/g, "");
    for (const excerpt of this.order) {
      const path = slashes(excerpt.relativePath || excerpt.id.replace(/^workspace:/, "") || excerpt.title || "").toLowerCase();
      const titleKey = key(excerpt.title);
      if (taken.has(titleKey)) continue;
      const included =
        singleMatter ||
        (matterKey !== "" &&
          (path.includes(matterKey) ||
            (reducedKey !== "" && path.replace(/[^a-z0-9/]/g, "").startsWith(`${reducedKey}/`)) ||
            titleKey.startsWith(matterKey) ||
            key(matterNameForFile({ name: excerpt.title, relativePath: excerpt.relativePath })) === matterKey));
      if (!included) continue;
      taken.add(titleKey);
      eligible.push({
        documentId: excerpt.id,
        documentVersionId: excerpt.id,
        name: excerpt.title,
        sourceHash: excerpt.sourceHash,
        usable: true,
        extractionState: "workspace_text",
        statusLabel: "Readable workspace text",
      });
    }
    const collator = new Intl.Collator();
    eligible.sort((a, b) => documentRank(a.name) - documentRank(b.name) || collator.compare(a.name, b.name));
    return eligible.slice(0, ELIGIBLE_LIMIT);
  }

  async loadExcerpts(matterId: string, documentVersionIds: readonly string[]): Promise<CopilotExcerpt[]> {
    const eligible = await this.listEligible(matterId);
    const byVersion = new Map(eligible.map((document) => [document.documentVersionId, document]));
    const ids = (documentVersionIds.length > 0 ? documentVersionIds : eligible.map((document) => document.documentVersionId)).slice(0, EXCERPT_LIMIT);
    const loaded: CopilotExcerpt[] = [];
    const add = (id: string, document: EligibleDocument, text: string, truncated: boolean, excerpt?: WorkspaceTextExcerpt) =>
      loaded.push({
        id,
        documentId: document.documentId || excerpt?.id || id,
        title: document.name || excerpt?.title || "",
        text: text.slice(0, EXCERPT_CHARS),
        selected: true,
        truncated: truncated || text.length > EXCERPT_CHARS,
      });
    for (const id of ids) {
      const document = byVersion.get(id);
      if (!document) continue;
      const cached = this.cache.get(id) ?? this.cache.get(key(document.name));
      if (cached?.text) {
        add(id, document, cached.text, cached.truncated === true, cached);
        continue;
      }
      if (!id.startsWith("workspace:")) {
        try {
          const preview = (await this.sources.documents.getPreview(id)) as Partial<DocumentVersionPreview> & { content?: unknown };
          const text = (typeof preview?.text === "string" ? preview.text : typeof preview?.content === "string" ? preview.content : "").trim();
          if (text) {
            add(id, document, text, false);
            continue;
          }
        } catch (error) {
          warn("Copilot could not read a document's preview", error);
        }
      }
      const titled = this.order.find((excerpt) => key(excerpt.title) === key(document.name) && excerpt.text);
      if (titled) add(id, document, titled.text, titled.truncated === true, titled);
    }
    return loaded;
  }
}
