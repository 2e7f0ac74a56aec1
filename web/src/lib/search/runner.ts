// The palette's debounced, cancellable search: each new query (or re-run) cancels the run before it, with its
// requests, and numbers the new one; a run's answer is shown only while it is the latest and the active matter
// is still the one it started with.
import type { PaletteEntry } from "./palette";

export const SEARCH_DEBOUNCE_MS = 180;

export interface SearchView {
  entries: PaletteEntry[];
  loading: boolean;
  error: string | null;
}

export interface SearchRunnerOptions {
  /** The entries of a blank query. */
  initial(): PaletteEntry[];
  search(query: string, signal: AbortSignal): Promise<PaletteEntry[]>;
  activeMatterId(): string | null;
  show(view: SearchView): void;
  delayMs?: number;
}

const isCancel = (failure: unknown) => failure instanceof Error && failure.name === "AbortError";

export class SearchRunner {
  private sequence = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private controller: AbortController | null = null;

  constructor(private readonly options: SearchRunnerOptions) {}

  /** Starts over for the query: a blank one shows the initial entries at once, any other searches after the delay. */
  run(query: string): void {
    this.cancel();
    const number = this.sequence;
    const { options } = this;
    if (!query.trim()) {
      options.show({ entries: options.initial(), loading: false, error: null });
      return;
    }
    options.show({ entries: [], loading: true, error: null });
    const controller = new AbortController();
    this.controller = controller;
    this.timer = setTimeout(() => {
      const matterId = options.activeMatterId();
      const current = () => number === this.sequence && !controller.signal.aborted && options.activeMatterId() === matterId;
      let started: Promise<PaletteEntry[]>;
      try {
        started = options.search(query, controller.signal);
      } catch (failure) {
        started = Promise.reject(failure);
      }
      started.then(
        (entries) => {
          if (current()) options.show({ entries, loading: false, error: null });
        },
        (failure: unknown) => {
          if (!current() || isCancel(failure)) return;
          const message = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
          options.show({ entries: [], loading: false, error: message || "Search failed." });
        },
      );
    }, options.delayMs ?? SEARCH_DEBOUNCE_MS);
  }

  /** Cancels the pending run and its requests; nothing of its answer is shown. */
  cancel(): void {
    this.sequence += 1;
    clearTimeout(this.timer);
    this.timer = undefined;
    this.controller?.abort();
    this.controller = null;
  }
}
