// The state of the one matter-intelligence run the view follows, and the steps that move it: prepare, submit,
// steer, verify and save, decide, restart and the concept search. Each step but the search runs guarded: busy while
// it runs, its failure kept as the error, shown as a toast and passed on. A step that ends after the services or
// the active matter changed leaves the new state alone.
import { useEffect, useState, useSyncExternalStore } from "react";
import { matterStore, setMatterRevision, showToast } from "../../../lib/matter";
import type { IntelligenceDelivery, IntelligenceRecord, MatterIntelligenceProjection, PreparedIntelligenceRun } from "../matter";
import { alertText, parsePages, type RunAction } from "./intelligence-model";

export const REVIEW_UNAVAILABLE = "matter_intelligence_review_unavailable";
export const SAVED_TOAST = "Verified bundle saved as an immutable proposal pending review.";
export const decidedToast = (decision: string) => `Matter Intelligence proposal ${decision}. Canonical matter data was not changed.`;

type Json = Record<string, unknown>;

export interface SearchState {
  query: string;
  results: unknown[];
  expiresAt: string | null;
  error: string | null;
  busy: boolean;
}

export interface ControllerState {
  phase: string;
  prepared: PreparedIntelligenceRun | null;
  record: IntelligenceRecord | null;
  delivery: IntelligenceDelivery | null;
  saved: Json | null;
  error: string | null;
  busy: boolean;
  search: SearchState;
  /** The matter's approved bundles as last listed, and the one opened again. */
  bundles: readonly Json[];
  opened: Json | null;
}

export interface Selection {
  documents: string[];
  pages: string;
  priors: Array<{ reviewStatus?: string; reference?: Json }>;
}

export interface ControllerDeps {
  showToast(message: string, kind: "success" | "error"): void;
  setMatterRevision(matterId: string, revision: number): void;
  /** The matter store's current revision of the matter, if it knows the matter. */
  revisionOf(matterId: string): number | undefined;
  /** The signed-in user as the store knows them. */
  profile(): { id?: string | null; email?: string | null };
}

const EMPTY_SEARCH: SearchState = Object.freeze({ query: "", results: [], expiresAt: null, error: null, busy: false }) as SearchState;
export const INITIAL_STATE: ControllerState = Object.freeze({
  phase: "select",
  prepared: null,
  record: null,
  delivery: null,
  saved: null,
  error: null,
  busy: false,
  search: EMPTY_SEARCH,
  bundles: Object.freeze([]) as readonly Json[],
  opened: null,
});

const messageOf = (failure: unknown): string => (failure instanceof Error ? failure.message : String(failure));

export const storeDeps: ControllerDeps = {
  showToast,
  setMatterRevision,
  revisionOf: (matterId) => matterStore.getState().matters.find((matter) => matter.id === matterId)?.revision,
  profile: () => {
    const { user, email } = matterStore.getState().userProfile;
    return { id: user?.id ?? null, email: email || user?.email || null };
  },
};

export class IntelligenceController {
  private state: ControllerState = INITIAL_STATE;
  private readonly listeners = new Set<() => void>();
  private services: MatterIntelligenceProjection | null = null;
  private matterId = "";
  private generation = 0;

  constructor(private readonly deps: ControllerDeps) {}

  readonly getState = (): ControllerState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(change: Partial<ControllerState>) {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  /** Starts over for these services and this matter, and takes up a run of the matter that was interrupted. */
  async bind(services: MatterIntelligenceProjection | null, matterId: string): Promise<void> {
    this.services = services;
    this.matterId = matterId;
    const generation = ++this.generation;
    this.set(INITIAL_STATE);
    if (!services || !matterId) return;
    void this.listBundles();
    try {
      const run = await services.recover(matterId);
      if (run && generation === this.generation) this.set({ phase: "recovered", prepared: run, record: run.record });
    } catch {
      // A run that cannot be recovered leaves the view at the selection.
    }
  }

  private revision(): number {
    return this.deps.revisionOf(this.matterId) ?? 0;
  }

  private reviewer(): string {
    const profile = this.deps.profile();
    return profile.id || profile.email || "reviewer";
  }

  private async guarded<T>(step: (services: MatterIntelligenceProjection, matterId: string) => Promise<T>, apply: (answer: T) => Partial<ControllerState>) {
    const services = this.services;
    const matterId = this.matterId;
    const generation = this.generation;
    this.set({ busy: true, error: null });
    try {
      if (!services || !matterId) throw new Error("runtime_matter_unauthorized");
      const answer = await step(services, matterId);
      if (generation === this.generation) this.set({ ...apply(answer), busy: false });
      return answer;
    } catch (failure) {
      const message = messageOf(failure);
      if (generation === this.generation) this.set({ error: message, busy: false });
      this.deps.showToast(alertText(message), "error");
      throw failure;
    }
  }

  prepare(selection: Selection) {
    return this.guarded(
      (services, matterId) =>
        services.prepare({
          matterId,
          matterRevision: this.revision(),
          documentVersionIds: selection.documents,
          pages: parsePages(selection.pages),
          priors: selection.priors,
        }),
      (prepared) => ({ phase: "authorized", prepared, record: prepared.record }),
    );
  }

  /** The prepared run as it stands now: its task and context with the record last answered. */
  private current(): PreparedIntelligenceRun {
    const prepared = this.state.prepared!;
    return this.state.record ? { ...prepared, record: this.state.record } : prepared;
  }

  submit() {
    return this.guarded(
      (services, matterId) => services.submit(matterId, this.current()),
      (record) => ({ phase: "running", record }),
    );
  }

  /** Stages an admitted run again from what the outbox kept of it, and submits it. */
  resumeStaging() {
    return this.guarded(
      (services, matterId) => services.resumeStaging(matterId, this.current()),
      (record) => ({ phase: String(record.state ?? this.state.phase), record }),
    );
  }

  /** A record action; "refresh" reconciles a run that needs it and polls any other. */
  act(action: Exclude<RunAction, "submit" | "resumeStaging" | "download" | "restart">) {
    const record = this.state.record!;
    const operation = action === "refresh" ? (record?.state === "reconciliation_required" ? "reconcile" : "progress") : action;
    return this.guarded(
      (services, matterId) => services[operation](matterId, record),
      (answer) => ({ phase: String(answer.state ?? this.state.phase), record: answer }),
    );
  }

  async download() {
    const answer = await this.guarded(
      (services, matterId) =>
        services.downloadAndPersist({ matterId, matterRevision: this.revision(), prepared: this.state.prepared, record: this.state.record!, reviewerId: this.reviewer() }),
      (answer) => {
        const revision = answer.saved?.revision;
        if (typeof revision === "number") this.deps.setMatterRevision(this.matterId, revision);
        return { phase: "pending_review", record: answer.record, delivery: answer.delivery, saved: answer.saved };
      },
    ).catch(async (failure) => {
      await this.takeStoredRecord();
      throw failure;
    });
    this.deps.showToast(SAVED_TOAST, "success");
    return answer;
  }

  /**
   * A download whose delivery then fails its checks has already been recorded: the view takes the stored record
   * of the same run, so that its controls act on what is stored. The alert stays.
   */
  private async takeStoredRecord(): Promise<void> {
    const { services, matterId, generation } = this;
    const shown = this.state.record;
    if (!services || !shown) return;
    try {
      const run = await services.recover(matterId);
      if (generation === this.generation && run?.record && run.record.desktopRequestId === shown.desktopRequestId) this.set({ record: run.record });
    } catch {
      // The view keeps the record it had.
    }
  }

  async decide(decision: "approved" | "rejected") {
    const saved = this.state.saved;
    const review = ((saved?.data as Json | undefined) ?? saved) as Json | null;
    await this.guarded(
      async (services, matterId) => {
        if (!review || typeof review.reviewId !== "string") throw new Error(REVIEW_UNAVAILABLE);
        return services.decide({
          matterId,
          matterRevision: this.revision(),
          reviewId: review.reviewId,
          artefactVersionId: String(review.artefactVersionId ?? ""),
          decision,
          decidedBy: this.reviewer(),
        });
      },
      (answer) => {
        if (typeof answer?.revision === "number") this.deps.setMatterRevision(this.matterId, answer.revision);
        return { phase: decision };
      },
    );
    this.deps.showToast(decidedToast(decision), "success");
    if (decision === "approved") await this.listBundles();
  }

  restart() {
    this.generation += 1;
    this.set({ ...INITIAL_STATE, bundles: this.state.bundles });
  }

  /** Lists the matter's approved bundles again; a listing that fails leaves the last one. */
  async listBundles(): Promise<void> {
    const { services, matterId, generation } = this;
    if (!services?.listBundles || !matterId) return;
    try {
      const bundles = await services.listBundles(matterId);
      if (generation === this.generation) this.set({ bundles });
    } catch {
      // An approved bundle that cannot be read again is not listed.
    }
  }

  openBundle(bundle: Json | null) {
    this.set({ opened: bundle });
  }

  setQuery(query: string) {
    this.set({ search: { ...this.state.search, query } });
  }

  /** Not guarded: a failure shows only in the search form. */
  async search(query: string): Promise<void> {
    const services = this.services;
    const generation = this.generation;
    this.set({ search: { ...this.state.search, busy: true, error: null } });
    try {
      if (!services) throw new Error("runtime_matter_unauthorized");
      const answer = await services.search(this.matterId, String(this.state.record?.cloudRunId ?? ""), this.state.delivery, query);
      if (generation === this.generation) this.set({ search: { ...this.state.search, busy: false, results: answer.results, expiresAt: answer.expiresAt } });
    } catch (failure) {
      if (generation === this.generation) this.set({ search: { ...this.state.search, busy: false, results: [], error: messageOf(failure) } });
    }
  }
}

/** The controller of one view: rebound whenever the services or the active matter change. */
export function useIntelligenceController(services: MatterIntelligenceProjection | null, matterId: string, deps: ControllerDeps = storeDeps) {
  const [controller] = useState(() => new IntelligenceController(deps));
  useEffect(() => {
    void controller.bind(services, matterId);
  }, [controller, services, matterId]);
  return controller;
}

export const useControllerState = (controller: IntelligenceController): ControllerState =>
  useSyncExternalStore(controller.subscribe, controller.getState);
