// The versions of each matter's default legal draft, as the drafting workspace and the palette read them: the
// draft is found (or ensured) and read through the artefact service, its versions go into the matter store, and a
// save appends an immutable version and reads the list back. A load that a newer one overtook is dropped.
import {
  createArtefactRepository,
  createArtefactService,
  type ArtefactVersionRecord,
  type NewReview,
  type ReviewDecision,
  type ReviewRecord,
} from "./artefact-repository";
import type { WorkstationServices } from "./services";
import { matterStore, recordsOf, updateIfCurrent, type DraftVersion } from "./store";

export const DEFAULT_DRAFT_TITLE = "Legal draft";
export const DRAFTS_STILL_LOADING = "Draft versions are still loading for this matter.";

export function toDraftVersion(v: ArtefactVersionRecord): DraftVersion {
  return {
    id: v.id,
    artefactId: v.artefactId,
    title: v.title,
    content: v.content,
    wordCount: typeof v.wordCount === "number" ? v.wordCount : 0,
    versionNumber: v.versionNumber,
    savedAt: v.createdAt,
    metadata: v.metadata && typeof v.metadata === "object" && !Array.isArray(v.metadata) ? v.metadata : {},
    contentFormat: v.contentFormat,
    contentHash: v.contentHash,
  };
}

export type DraftStore = ReturnType<typeof createDraftStore>;

export function createDraftStore(services: WorkstationServices, options: { generation: number }) {
  const artefacts = createArtefactService(createArtefactRepository(services.records));
  const defaultDraft = new Map<string, string>();
  const loaded = new Set<string>();
  const running = new Map<string, Promise<DraftVersion[]>>();
  const newest = new Map<string, number>();
  // Other matters' versions for the palette, kept while their artefact list's revision stands.
  const others = new Map<string, { revision: number; versions: DraftVersion[] }>();
  let sequence = 0;

  const put = (matterId: string, versions: DraftVersion[]) =>
    updateIfCurrent(options.generation, (state) => ({
      records: { ...state.records, [matterId]: { ...recordsOf(state, matterId), draftVersions: versions } },
    }));

  // The matter's first legal draft; none when it has none and `ensure` is false, else it is ensured first.
  async function defaultDraftOf(matterId: string, ensure: boolean): Promise<string | null> {
    const listed = await artefacts.list(matterId);
    const first = listed.items.find((a) => a.kind === "legal-draft");
    if (first) return first.id;
    if (!ensure) return null;
    const ensured = await artefacts.ensureDefaultDraft(matterId, DEFAULT_DRAFT_TITLE);
    const named = (ensured.data as { id?: unknown } | null)?.id;
    const again = await artefacts.list(matterId);
    const found = again.items.find((a) => a.id === named) ?? again.items.find((a) => a.kind === "legal-draft");
    if (!found) throw new Error("Default legal draft could not be loaded.");
    return found.id;
  }

  // Each version marked whether it is the draft's current one.
  const marked = (got: { data: { currentVersionId: string | null }; versions: ArtefactVersionRecord[] }): DraftVersion[] =>
    got.versions.map((v) => ({ ...toDraftVersion(v), current: v.id === got.data.currentVersionId }));

  async function versionsOf(matterId: string, artefactId: string): Promise<DraftVersion[]> {
    return marked(await artefacts.get(matterId, artefactId));
  }

  /**
   * Reads the matter's draft versions into the store; a load overtaken by a newer one changes nothing. Opening a
   * matter only reads (`ensure` false): the default draft is created by the first save, not by looking.
   */
  function load(matterId: string, ensure = false): Promise<DraftVersion[]> {
    const mine = ++sequence;
    newest.set(matterId, mine);
    const run = (async () => {
      const artefactId = await defaultDraftOf(matterId, ensure);
      const versions = artefactId ? await versionsOf(matterId, artefactId) : [];
      if (newest.get(matterId) === mine) {
        if (artefactId) defaultDraft.set(matterId, artefactId);
        put(matterId, versions);
        loaded.add(matterId);
      }
      return versions;
    })();
    running.set(matterId, run);
    const settle = () => {
      if (running.get(matterId) === run) running.delete(matterId);
    };
    run.then(settle, settle);
    return run;
  }

  return {
    load,
    /** Appends a version to the matter's default draft and answers it as the repository read it back. */
    async saveDraft(matterId: string, draft: { content: string; title: string; metadata: Record<string, unknown> }): Promise<DraftVersion> {
      if (!loaded.has(matterId)) await (running.get(matterId) ?? load(matterId, true));
      if (loaded.has(matterId) && !defaultDraft.has(matterId)) await load(matterId, true);
      const artefactId = defaultDraft.get(matterId);
      if (!loaded.has(matterId) || !artefactId) throw new Error(DRAFTS_STILL_LOADING);
      const reply = await artefacts.saveVersion(matterId, {
        artefactId,
        title: draft.title,
        content: draft.content,
        contentFormat: "html",
        metadata: draft.metadata,
      });
      const versions = await versionsOf(matterId, artefactId);
      put(matterId, versions);
      const id = (reply.data as { id?: unknown } | null)?.id;
      const saved = versions.find((v) => v.id === id);
      if (!saved) throw new Error("Saved artefact version was not returned by the repository.");
      return saved;
    },
    /** The review rows of one saved version, read with its artefact, whose versions refresh the store's list. */
    async reviewsOf(matterId: string, artefactId: string, versionId: string): Promise<ReviewRecord[]> {
      const got = await artefacts.get(matterId, artefactId);
      if (matterStore.getState().activeMatterId === matterId) put(matterId, marked(got));
      return got.reviews.filter((review) => review.artefactVersionId === versionId);
    },
    submitReview: (matterId: string, review: NewReview) => artefacts.submitReview(matterId, review),
    decideReview: (matterId: string, decision: ReviewDecision) => artefacts.decideReview(matterId, decision),
    /** The versions of every legal draft of a matter: the store's for the active matter, fetched for another. */
    async listMatterDrafts(matterId: string, signal?: AbortSignal): Promise<DraftVersion[]> {
      const cancelled = () => {
        if (signal?.aborted) throw new DOMException("Search cancelled", "AbortError");
      };
      cancelled();
      const state = matterStore.getState();
      if (!state.matters.some((m) => m.id === matterId)) return [];
      if (state.activeMatterId === matterId) return recordsOf(state, matterId).draftVersions;
      const listed = await artefacts.list(matterId);
      cancelled();
      const kept = others.get(matterId);
      if (kept && kept.revision === listed.revision) return kept.versions;
      const drafts = listed.items.filter((a) => a.kind === "legal-draft");
      const versions = (await Promise.all(drafts.map((a) => versionsOf(matterId, a.id)))).flat();
      cancelled();
      others.set(matterId, { revision: listed.revision, versions });
      return versions;
    },
  };
}
