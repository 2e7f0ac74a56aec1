// What the matter provider's commands do with the store and the workstation services of the open workspace.
import { onImportProgress, textOf } from "../desktop-bridge";
import { createErrorReporter, type ErrorReporter } from "../error-report";
import { createExtractionTracker } from "./extraction";
import { createHealthRunner } from "./health";
import { createRecordOperations, type RecordOperations } from "./record-operations";
import { createClientBillingOperations, type ClientBillingOperations } from "./client-billing-operations";
import { createTimelineRepository } from "./timeline-repository";
import { createResearchWorkflowRepository, createResearchWorkflowService } from "./workflow-repository";
import { THEME_STORAGE_KEY } from "../theme";
import { matterNameForFile } from "./names";
import { isRevisionConflict } from "./repository";
import { importLegacyMatter, legacyMatterPending } from "./legacy-import";
import { createDraftStore } from "./draft-store";
import { lastMatterOf, rememberLastMatter } from "./last-matter";
import { createReviewOperations, type ReviewOperations } from "./review-operations";
import {
  NO_CUSTODY,
  SETTING_KEYS,
  SETTING_VALUE_LIMIT,
  utf8Length,
  type MatterChanges,
  type NewMatter,
  type WorkstationServices,
} from "./services";
import {
  EMPTY_RECORDS,
  extractionOfRecord,
  fileOfDocument,
  matterStore,
  recordsOf,
  setMatterRevision,
  startingSettings,
  updateIfCurrent,
  type AppSettings,
  type DraftVersion,
  type MatterRecords,
  type RecordList,
  type Toast,
} from "./store";

export const TOAST_MS = 3000;

export interface ImportResult {
  sourcePath: string;
  ok: boolean;
  duplicate: boolean;
  error?: string;
}

export interface ScannedFile {
  path: string;
  name: string;
  is_dir?: boolean;
}

export interface SaveDraftResult {
  ok: boolean;
  draft?: DraftVersion;
  error?: string;
  conflict?: boolean;
}

/** What saves a draft version; the draft store of the workspace (draft-store.ts) unless one is given. */
export interface DraftingPort {
  saveDraft(matterId: string, draft: { content: string; title: string; metadata: Record<string, unknown> }): Promise<DraftVersion>;
}

export const DRAFTING_UNAVAILABLE = "Draft artefact persistence is unavailable.";

let toastTimer: ReturnType<typeof setTimeout> | undefined;

/** The notice while a file is copied into custody: "Importing <name> (n of m), p %". */
export function importProgressText(name: string, position: number, count: number, percent: number): string {
  return `Importing ${name} (${position} of ${count}), ${percent} %`;
}

/** Puts the toast into the store and clears it after 3 s (or the given time); a newer toast restarts the wait. */
export function showToast(message: string, type: Toast["type"] = "info", durationMs: number = TOAST_MS) {
  clearTimeout(toastTimer);
  matterStore.setState({ toast: { message, type } });
  toastTimer = setTimeout(() => matterStore.setState({ toast: null }), durationMs);
}

export interface MatterController extends RecordOperations, ClientBillingOperations, ReviewOperations {
  load(): Promise<void>;
  switchMatter(matterId: string): Promise<void>;
  /** The import of the workspace's matter.json, asked for from the banner that names it. */
  importLegacyMatter(): Promise<void>;
  createMatterNow(input: NewMatter, sourcePaths?: string[]): Promise<string | null>;
  updateMatter(matterId: string, changes: MatterChanges): Promise<boolean>;
  importDocuments(sourcePaths: string[]): Promise<ImportResult[]>;
  saveAppSetting(key: string, value: string): Promise<{ ok: boolean; error?: string }>;
  saveDraft(content: string, title: string, metadata: Record<string, unknown>): Promise<SaveDraftResult>;
  /** The draft versions of any matter (the palette asks every one). */
  listMatterDrafts(matterId: string, signal?: AbortSignal): Promise<DraftVersion[]>;
  syncWorkspace(files: ScannedFile[]): Promise<void>;
  dispose(): void;
}

function relativeTo(root: string, path: string): string {
  const base = root.replace(/\\/g, "/").replace(/\/+$/, "");
  const full = path.replace(/\\/g, "/");
  return full.startsWith(`${base}/`) ? full.slice(base.length + 1) : full;
}

export function createMatterController(
  services: WorkstationServices | null,
  options: { generation: number; drafting?: DraftingPort | null; reporter?: ErrorReporter },
): MatterController {
  const { generation } = options;
  const reporter = options.reporter ?? createErrorReporter({ notify: (message, severity) => showToast(message, severity === "warning" ? "info" : severity) });
  const health = createHealthRunner({ generation, reporter });
  const operations = createRecordOperations({ services, generation, reporter, onChanged: () => health.refresh() });
  const billing = createClientBillingOperations({ services, generation, reporter, showToast });
  const timeline = services ? createTimelineRepository(services.records) : null;
  const workflow = services ? createResearchWorkflowService(createResearchWorkflowRepository(services.records)) : null;
  const current = () => matterStore.getState().generation === generation;
  const drafts = services ? createDraftStore(services, { generation }) : null;
  const drafting = options.drafting ?? drafts;
  const reviews = createReviewOperations({ drafts, reporter, showToast });
  const unsubscribers: (() => void)[] = [];
  const extraction = services?.secureCustody
    ? createExtractionTracker(services, {
        generation,
        notify: (message, type) => showToast(message, type),
        reload: async () => {
          const active = matterStore.getState().activeMatterId;
          if (active) await loadRecords(active);
        },
      })
    : null;

  if (services) {
    unsubscribers.push(
      services.revisions.subscribe((scope, revision) => {
        if (!current()) return;
        if (scope.scopeType === "workspace") matterStore.setState({ workspaceRevision: revision });
        else setMatterRevision(scope.scopeId, revision);
      }),
      services.onConflict((scope) => {
        if (!current()) return;
        if (scope.scopeType === "workspace") {
          void reloadMatters();
          void billing.reloadClients();
        } else void reloadMatter(scope.scopeId);
      }),
    );
  }

  // Reads of the matter list can overlap (the first load, a matter created meanwhile, a change heard from the
  // host): each read takes a ticket, and a read older than the one the store holds never replaces it, so a slow
  // first load cannot take away a matter created while it ran.
  let matterReads = 0;
  let matterReadShown = 0;
  async function readMatters() {
    const ticket = ++matterReads;
    const list = await services!.matters.list();
    return { list, fresh: () => ticket >= matterReadShown && ((matterReadShown = ticket), true) };
  }

  async function reloadMatters() {
    if (!services) return;
    const { list, fresh } = await readMatters();
    updateIfCurrent(generation, (state) => (fresh() ? { matters: list.items, workspaceRevision: Math.max(state.workspaceRevision, list.revision) } : {}));
  }

  /** Reads the matter's documents and lists at once; a list that fails keeps what the store held, and fails the load. */
  async function loadRecords(matterId: string) {
    if (!services || !timeline || !workflow) return;
    const [documents, chronology, citations, deadlines, work, bills] = await Promise.allSettled([
      services.documents.list(matterId),
      timeline.listChronology(matterId),
      timeline.listCitations(matterId),
      timeline.listDeadlines(matterId),
      workflow.loadMatter(matterId),
      // Puts the billing lists into the store itself, before the update below marks the matter loaded.
      billing.loadBilling(matterId),
    ]);
    const listErrors: MatterRecords["listErrors"] = {};
    const lists: [RecordList, PromiseSettledResult<unknown>][] = [
      ["files", documents], ["chronology", chronology], ["citations", citations], ["deadlines", deadlines], ["work", work],
    ];
    for (const [list, result] of lists) if (result.status === "rejected") listErrors[list] = textOf(result.reason);
    const settled = <T, U>(result: PromiseSettledResult<T>, pick: (value: T) => U, held: U) =>
      result.status === "fulfilled" ? pick(result.value) : held;
    updateIfCurrent(generation, (state) => {
      const held = recordsOf(state, matterId);
      // What this window saw of an extraction stands; the workspace's record fills in the rest (after a restart).
      // The map is replaced only when something was filled in: views follow its identity.
      let extraction = state.extraction;
      if (documents.status === "fulfilled") {
        for (const item of documents.value.items) {
          const seeded = item.currentVersionId ? extractionOfRecord(item.extractionState) : null;
          if (!seeded || extraction[item.currentVersionId!]) continue;
          if (extraction === state.extraction) extraction = { ...state.extraction };
          extraction[item.currentVersionId!] = seeded;
        }
      }
      return {
        extraction,
        records: {
          ...state.records,
          [matterId]: {
            ...held,
            // A document whose current version is tombstoned (moved or removed) is no longer one of the matter's files.
            files: settled(documents, (d) => d.items.filter((item) => item.lifecycleState !== "tombstoned").map(fileOfDocument), held.files),
            chronology: settled(chronology, (l) => l.items, held.chronology),
            citations: settled(citations, (l) => l.items, held.citations),
            deadlines: settled(deadlines, (l) => l.items, held.deadlines),
            researchNotes: settled(work, (w) => w.notes, held.researchNotes),
            workflowTasks: settled(work, (w) => w.tasks, held.workflowTasks),
            listErrors,
            loaded: true,
          },
        },
      };
    });
    // The default draft's versions come after the other lists, into the store by the draft store itself. A failure
    // is logged only: the drafting view shows no versions, and the next save loads them again before it writes.
    await drafts?.load(matterId).catch((failure: unknown) => {
      reporter.report({ code: "DRAFT_LOAD_FAILED", operation: "Failed to load draft artefact" }, failure);
    });
    const failed = [documents, chronology, citations, deadlines, work, bills].find((r) => r.status === "rejected");
    if (failed) throw (failed as PromiseRejectedResult).reason;
  }

  async function reloadMatter(matterId: string) {
    if (!services) return;
    try {
      const matter = await services.matters.get(matterId);
      updateIfCurrent(generation, (state) => ({
        matters: state.matters.map((m) => (m.id === matterId ? { ...matter } : m)),
      }));
      await loadRecords(matterId);
    } catch {
      // The next explicit load shows what the workspace holds.
    }
  }

  async function importOne(matterId: string, sourcePath: string): Promise<ImportResult> {
    try {
      const answer = await services!.documents.import({ matterId, sourcePath });
      return { sourcePath, ok: true, duplicate: answer.duplicate === true };
    } catch (failure) {
      return { sourcePath, ok: false, duplicate: false, error: textOf(failure) };
    }
  }

  async function importInto(matterId: string, sourcePaths: string[]): Promise<ImportResult[]> {
    if (!services?.secureCustody) {
      return sourcePaths.map((sourcePath) => ({ sourcePath, ok: false, duplicate: false, error: NO_CUSTODY }));
    }
    const results: ImportResult[] = [];
    for (const [index, path] of sourcePaths.entries()) {
      if (!current()) break;
      const name = path.split(/[\\/]/).filter(Boolean).pop() ?? path;
      const unlisten = await onImportProgress((progress) => {
        if (progress.sourcePath !== path || !current()) return;
        const percent = progress.totalBytes > 0 ? Math.min(100, Math.floor((progress.bytesCopied * 100) / progress.totalBytes)) : 100;
        showToast(importProgressText(name, index + 1, sourcePaths.length, percent), "info");
      });
      try {
        results.push(await importOne(matterId, path));
      } finally {
        unlisten();
      }
    }
    if (current()) await loadRecords(matterId).catch(() => undefined);
    // The queue runs once the list shows the new documents, so that their extraction can be followed there.
    if (current() && results.some((r) => r.ok)) void services.documents.runJobs();
    return results;
  }

  const controller: MatterController = {
    ...operations,
    ...billing,
    ...reviews,
    async load() {
      if (!services) {
        updateIfCurrent(generation, () => ({ status: "ready", clientsStatus: "ready" }));
        return;
      }
      updateIfCurrent(generation, () => ({ status: "loading", loadError: null }));
      try {
        await services.initialize();
        const identity = await services.workspace.identity();
        const [listed, settings] = await Promise.all([readMatters(), services.settings.list()]);
        // A workspace of the earlier edition brings its one matter along, once, while it has none of its own. Its
        // notices stay even when another workspace opened meanwhile: they tell what became of the file. A file that
        // stays (or waits in a workspace with matters) is named in a banner that offers the import.
        const legacy =
          listed.list.items.length === 0
            ? await importLegacyMatter(services, showToast)
            : (await legacyMatterPending(services.legacy))
              ? "kept"
              : "absent";
        const imported = legacy === "imported";
        const read = imported ? await readMatters() : listed;
        const list = read.list;
        const appSettings: AppSettings = startingSettings();
        for (const { key, value } of settings.items) {
          if ((SETTING_KEYS as readonly string[]).includes(key)) appSettings[key as keyof AppSettings] = value;
        }
        // The workspace's own theme, where it has one, is the one the page shows (and the theme button names).
        if (current()) document.documentElement.setAttribute("data-theme", appSettings.theme);
        const fresh = read.fresh();
        const applied = updateIfCurrent(generation, (state) => ({
          status: "ready",
          workspaceId: identity.id,
          workspaceRevision: Math.max(state.workspaceRevision, list.revision, settings.revision, identity.revision),
          ...(fresh ? { matters: list.items } : {}),
          appSettings,
          legacyPending: legacy === "kept",
        }));
        const first = matterStore.getState().matters[0];
        // Interrupted document operations are settled before the extraction queue runs; neither holds up the view.
        if (applied) void extraction?.start();
        if (applied) void billing.reloadClients();
        const remembered = lastMatterOf(identity.id, matterStore.getState().matters.map((m) => m.id));
        if (applied && first) await controller.switchMatter(matterStore.getState().activeMatterId || remembered || first.id);
      } catch (failure) {
        updateIfCurrent(generation, () => ({ status: "failed", loadError: textOf(failure) }));
      }
    },

    async importLegacyMatter() {
      if (!services) return;
      const outcome = await importLegacyMatter(services, showToast);
      if (outcome === "imported") await reloadMatters().catch(() => undefined);
      updateIfCurrent(generation, () => ({ legacyPending: outcome === "kept" }));
    },

    async switchMatter(matterId) {
      if (!updateIfCurrent(generation, () => ({ activeMatterId: matterId }))) return;
      rememberLastMatter(matterStore.getState().workspaceId, matterId);
      try {
        await loadRecords(matterId);
      } catch (failure) {
        if (current()) showToast(`Matter could not be loaded: ${textOf(failure)}`, "error");
      }
    },

    async createMatterNow(input, sourcePaths = []) {
      if (!services) {
        const id = input.id ?? `matter-${crypto.randomUUID()}`;
        updateIfCurrent(generation, (state) => ({
          matters: [
            {
              id,
              workspaceId: "",
              revision: 0,
              name: input.name.trim() || "Untitled Matter",
              clientId: input.clientId ?? null,
              clientName: input.clientName ?? "",
              court: "",
              caseNumber: "",
              category: input.category || "General",
              status: input.status ?? "Active",
              outcome: "None",
              opposingCounsel: "",
              judgeNotes: "",
              createdAt: new Date().toISOString(),
              updatedAt: new Date().toISOString(),
            },
            ...state.matters,
          ],
          activeMatterId: id,
          records: { ...state.records, [id]: { ...EMPTY_RECORDS, loaded: true } },
        }));
        return id;
      }
      try {
        const { id } = await services.matters.create(input);
        // A matter started from a client's profile is linked to that client at once.
        if (input.clientId) await billing.linkClientToMatter(id, input.clientId);
        await reloadMatters();
        await controller.switchMatter(id);
        const results = sourcePaths.length ? await importInto(id, sourcePaths) : [];
        const failed = results.filter((r) => !r.ok);
        // One notice: a failure said after the creation would be replaced by it at once.
        if (!current()) return id;
        if (failed.length) {
          const name = failed[0].sourcePath.split(/[\\/]/).filter(Boolean).pop() ?? failed[0].sourcePath;
          const count = failed.length > 1 ? `${failed.length} files were not imported` : "A file was not imported";
          showToast(`Matter created: ${input.name.trim()}. ${count}: ${name}: ${failed[0].error}`, "error");
        } else showToast(`Matter created: ${input.name.trim()}`, "success");
        return id;
      } catch (failure) {
        if (current()) showToast(`Matter could not be created: ${textOf(failure)}`, "error");
        return null;
      }
    },

    async updateMatter(matterId, changes) {
      const matter = matterStore.getState().matters.find((m) => m.id === matterId);
      if (!services || !matter) return false;
      try {
        await services.matters.update(matter, changes);
        await reloadMatter(matterId);
        return true;
      } catch (failure) {
        if (current()) showToast(`Matter could not be saved: ${textOf(failure)}`, "error");
        return false;
      }
    },

    async importDocuments(sourcePaths) {
      const state = matterStore.getState();
      const active = state.matters.find((m) => m.id === state.activeMatterId) ?? state.matters[0];
      if (!services?.secureCustody || !active) {
        const error = !services?.secureCustody ? NO_CUSTODY : "Select a matter before importing documents";
        return sourcePaths.map((sourcePath) => ({ sourcePath, ok: false, duplicate: false, error }));
      }
      return importInto(active.id, sourcePaths);
    },

    async saveAppSetting(key, value) {
      if (!(SETTING_KEYS as readonly string[]).includes(key)) return { ok: false, error: "Unsupported local setting" };
      if (services) {
        if (utf8Length(value) > SETTING_VALUE_LIMIT) {
          showToast("Setting value is too large", "error");
          return { ok: false, error: "Setting value is too large" };
        }
        try {
          await services.settings.set(key, value);
        } catch (failure) {
          const error = textOf(failure);
          if (current()) showToast(error, "error");
          return { ok: false, error };
        }
      }
      if (!updateIfCurrent(generation, (state) => ({ appSettings: { ...state.appSettings, [key]: value } }))) {
        return { ok: false, error: "The workspace was closed" };
      }
      if (key === "theme") {
        document.documentElement.setAttribute("data-theme", value);
        try {
          window.localStorage.setItem(THEME_STORAGE_KEY, value);
        } catch {
          // The page still shows the theme; the next start reads the workspace's setting.
        }
      }
      return { ok: true };
    },

    async saveDraft(content, title, metadata) {
      const state = matterStore.getState();
      const active = state.matters.find((m) => m.id === state.activeMatterId) ?? state.matters[0];
      const fail = (error: string, conflict = false): SaveDraftResult => {
        if (current()) {
          if (conflict) showToast("Draft changed elsewhere. Saved versions were reloaded.", "info");
          else showToast(`Draft could not be saved: ${error}`, "error");
        }
        return { ok: false, error, conflict };
      };
      if (!active) return fail("Select a matter first");
      if (!drafting) return fail(DRAFTING_UNAVAILABLE);
      try {
        const draft = await drafting.saveDraft(active.id, { content, title, metadata });
        if (!updateIfCurrent(generation, (s) => {
          const records = recordsOf(s, active.id);
          const others = records.draftVersions.filter((v) => v.id !== draft.id);
          return { records: { ...s.records, [active.id]: { ...records, draftVersions: [...others, draft] } } };
        })) return { ok: false, error: "The workspace was closed" };
        showToast(`Draft version ${draft.versionNumber} saved`, "success");
        health.refresh();
        return { ok: true, draft };
      } catch (failure) {
        const conflict = isRevisionConflict(failure);
        if (conflict) await drafts?.load(active.id).catch(() => undefined);
        else reporter.report({ code: "DRAFT_SAVE_FAILED", operation: "Draft could not be saved" }, failure);
        return fail(textOf(failure), conflict);
      }
    },

    async listMatterDrafts(matterId, signal) {
      if (drafts) return drafts.listMatterDrafts(matterId, signal);
      if (signal?.aborted) throw new DOMException("Search cancelled", "AbortError");
      return recordsOf(matterStore.getState(), matterId).draftVersions;
    },

    async syncWorkspace(files) {
      const workspacePath = matterStore.getState().workspacePath;
      if (!services || !workspacePath) return;
      if (!updateIfCurrent(generation, () => ({ isWorkspaceSyncing: true }))) return;
      try {
        const groups = new Map<string, ScannedFile[]>();
        for (const file of files) {
          if (file.is_dir) continue;
          const name = matterNameForFile({ name: file.name, relativePath: relativeTo(workspacePath, file.path) });
          groups.set(name, [...(groups.get(name) ?? []), file]);
        }
        await reloadMatters();
        for (const [name, group] of groups) {
          if (!current()) return;
          let matter = matterStore.getState().matters.find((m) => m.name === name);
          if (!matter) {
            const { id } = await services.matters.create({ name });
            await reloadMatters();
            matter = matterStore.getState().matters.find((m) => m.id === id);
            if (!matter) continue;
          }
          const held = new Set((await services.documents.list(matter.id)).items.map((d) => d.name));
          const missing = group.filter((file) => !held.has(file.name)).map((file) => file.path);
          if (missing.length && services.secureCustody) await importInto(matter.id, missing);
        }
      } catch (failure) {
        if (current()) showToast(`Workspace sync failed: ${textOf(failure)}`, "error");
      } finally {
        updateIfCurrent(generation, () => ({ isWorkspaceSyncing: false }));
      }
    },

    dispose() {
      health.dispose();
      extraction?.dispose();
      for (const unsubscribe of unsubscribers) unsubscribe();
    },
  };
  return controller;
}
