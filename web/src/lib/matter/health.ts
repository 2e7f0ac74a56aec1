// The matter integrity score of the active matter, kept in the store as `matterHealth`. It runs 300 ms after the
// store is ready with an active matter and again when the active matter or its lists change (a newer change
// cancels a pending run), and at once when an operation asks after a successful command. The stored result is
// replaced only when its score or one of its findings differs.
import type { ErrorReporter } from "../error-report";
import { healthDiffers, verifyMatterIntegrity } from "../verification-engine";
import { matterStore, recordsOf, selectActiveMatter, updateIfCurrent, type MatterState } from "./store";

export const HEALTH_DELAY_MS = 300;

function listsKey(state: MatterState): string | null {
  if (state.status !== "ready" || state.isWorkspaceSyncing) return null;
  const matter = selectActiveMatter(state);
  if (!matter) return null;
  const r = recordsOf(state, matter.id);
  return [matter.id, r.loaded, r.files.length, r.researchNotes.length, r.workflowTasks.length, r.chronology.length, r.citations.length, r.deadlines.length].join("|");
}

export function createHealthRunner(options: { generation: number; reporter: ErrorReporter | null }) {
  const { generation, reporter } = options;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastKey: string | null = null;

  function refresh() {
    clearTimeout(timer);
    const state = matterStore.getState();
    if (state.generation !== generation) return;
    const matter = selectActiveMatter(state);
    if (!matter) return;
    try {
      const r = recordsOf(state, matter.id);
      const result = verifyMatterIntegrity({
        name: matter.name || "Untitled Matter",
        files: r.files,
        chronology: r.chronology,
        citations: r.citations,
        deadlines: r.deadlines,
        workflowTasks: r.workflowTasks,
        researchNotes: r.researchNotes,
        billingEntries: r.billingEntries,
        invoices: r.invoices,
        draftVersions: r.draftVersions,
      });
      if (healthDiffers(state.matterHealth, result)) updateIfCurrent(generation, () => ({ matterHealth: result }));
    } catch (failure) {
      reporter?.report(
        { code: "MATTER_INTELLIGENCE_REFRESH_FAILED", operation: "matter.health", userMessage: "Matter intelligence could not be refreshed." },
        failure,
      );
    }
  }

  const unsubscribe = matterStore.subscribe((state) => {
    if (state.generation !== generation) return;
    const key = listsKey(state);
    if (key === null || key === lastKey) return;
    lastKey = key;
    clearTimeout(timer);
    timer = setTimeout(refresh, HEALTH_DELAY_MS);
  });

  return {
    refresh,
    dispose() {
      clearTimeout(timer);
      unsubscribe();
    },
  };
}
