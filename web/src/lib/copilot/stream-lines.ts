// Reading a streamed answer as lines, for the copilot's model calls and its cloud turn: the body decoded as
// UTF-8, each line handed on as it completes, a wait for the first byte or between two chunks bounded by an
// idle limit (a long answer that keeps arriving is never cut), and a line or a whole answer beyond its size
// limit refused, so that a hostile service can neither stall the turn nor fill the page's memory.

export const MAX_LINE_CHARS = 1 << 20;
export const MAX_ANSWER_CHARS = 16 << 20;

export class StreamLimitError extends Error {}

/** An abort signal that fires when any of the given ones does. */
export function combineAbortSignals(...signals: Array<AbortSignal | null | undefined>): AbortSignal {
  const controller = new AbortController();
  for (const signal of signals) {
    if (!signal) continue;
    if (signal.aborted) {
      controller.abort(signal.reason);
      break;
    }
    signal.addEventListener("abort", () => controller.abort(signal.reason), { once: true });
  }
  return controller.signal;
}

/**
 * An idle limit: `arm` (re)starts it, `disarm` stops it; when it runs out, `signal` fires with
 * `timeoutMessage`. Used around the response head and every chunk of the body.
 */
export class IdleTimer {
  private readonly controller = new AbortController();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly milliseconds: number,
    private readonly timeoutMessage: string,
  ) {}

  get signal(): AbortSignal {
    return this.controller.signal;
  }

  get expired(): boolean {
    return this.controller.signal.aborted;
  }

  arm(): void {
    this.disarm();
    this.timer = setTimeout(() => this.controller.abort(new Error(this.timeoutMessage)), this.milliseconds);
  }

  disarm(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/**
 * The body's lines (without their line break; a CR before it is dropped), the last one even without a
 * break. Each read waits at most as long as `idle` allows; `signal` ends the reading at once.
 */
export async function* readLines(body: ReadableStream<Uint8Array> | null, idle: IdleTimer, signal: AbortSignal): AsyncGenerator<string> {
  for await (const lines of readLineBatches(body, idle, signal)) yield* lines;
}

/** As `readLines`, the lines completed by each chunk of the body handed on together (never an empty batch). */
export async function* readLineBatches(body: ReadableStream<Uint8Array> | null, idle: IdleTimer, signal: AbortSignal): AsyncGenerator<string[]> {
  for await (const run of readLineRuns(body, idle, signal)) {
    const lines: string[] = [];
    forEachLine(run, (start, end) => {
      lines.push(run.slice(start, end));
    });
    yield lines;
  }
}

/**
 * Calls `visit` with the bounds of each line of a run of lines, its line break and a CR before it left out;
 * `visit` returning false stops the walk.
 */
export function forEachLine(run: string, visit: (start: number, end: number) => boolean | void): void {
  let start = 0;
  while (start < run.length) {
    let end = run.indexOf("\n", start);
    if (end === -1) end = run.length;
    if (visit(start, end > start && run.charCodeAt(end - 1) === 13 ? end - 1 : end) === false) return;
    start = end + 1;
  }
}

/**
 * The body's text in runs of whole lines: for each chunk of the body, the lines it completed, with their line
 * breaks (never an empty run); the last line even without a break. A reader that splits the runs itself (the
 * server-sent events) makes no string of its own for each line. Limits and waits as `readLines`.
 */
export async function* readLineRuns(body: ReadableStream<Uint8Array> | null, idle: IdleTimer, signal: AbortSignal): AsyncGenerator<string> {
  if (!body) return;
  const reader = body.getReader();
  const decoder = new TextDecoder("utf-8");
  // Either signal stops the reading (the caller's is often one that joins the idle limit's already, so no third
  // signal is made of the two). A stop cancels the body, which ends the read in progress at once; the reason is
  // thrown when it returns.
  const stopped = () => signal.aborted || idle.expired;
  const reason = (): unknown => (signal.aborted ? signal.reason : idle.signal.reason);
  const cancel = () => reader.cancel(reason()).catch(() => {});
  signal.addEventListener("abort", cancel, { once: true });
  idle.signal.addEventListener("abort", cancel, { once: true });
  let pending = "";
  let total = 0;
  try {
    for (;;) {
      if (stopped()) throw reason();
      idle.arm();
      const { value, done } = await reader.read();
      idle.disarm();
      if (stopped()) throw reason();
      const piece = done ? decoder.decode() : decoder.decode(value, { stream: true });
      total += piece.length;
      if (total > MAX_ANSWER_CHARS) throw new StreamLimitError("answer too large");
      // Only the piece can hold the first new line break: the text before it has none.
      const cut = piece.lastIndexOf("\n");
      if (cut !== -1) {
        const run = pending + piece.slice(0, cut + 1);
        pending = piece.slice(cut + 1);
        yield run;
      } else {
        pending += piece;
      }
      if (pending.length > MAX_LINE_CHARS) throw new StreamLimitError("line too large");
      if (done) break;
    }
    if (pending) yield pending;
  } finally {
    idle.disarm();
    signal.removeEventListener("abort", cancel);
    idle.signal.removeEventListener("abort", cancel);
    reader.cancel().catch(() => {});
    try {
      reader.releaseLock();
    } catch {
      // a read still pending keeps the lock until the cancel settles it
    }
  }
}
