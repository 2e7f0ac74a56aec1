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

/** Waits for the promise, failing as soon as the signal fires (with its reason). */
function raced<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(signal.reason);
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(signal.reason);
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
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
  if (!body) return;
  const reader = body.getReader();
  const decoder = new TextDecoder("utf-8");
  const stop = combineAbortSignals(signal, idle.signal);
  let pending = "";
  let total = 0;
  try {
    for (;;) {
      idle.arm();
      const { value, done } = await raced(reader.read(), stop);
      idle.disarm();
      const piece = done ? decoder.decode() : decoder.decode(value, { stream: true });
      total += piece.length;
      if (total > MAX_ANSWER_CHARS) throw new StreamLimitError("answer too large");
      pending += piece;
      const lines: string[] = [];
      let start = 0;
      for (let end = pending.indexOf("\n", start); end !== -1; end = pending.indexOf("\n", start)) {
        const line = pending.slice(start, end);
        start = end + 1;
        lines.push(line.endsWith("\r") ? line.slice(0, -1) : line);
      }
      pending = pending.slice(start);
      if (lines.length) yield lines;
      if (pending.length > MAX_LINE_CHARS) throw new StreamLimitError("line too large");
      if (done) break;
    }
    if (pending) yield [pending.endsWith("\r") ? pending.slice(0, -1) : pending];
  } finally {
    idle.disarm();
    reader.cancel().catch(() => {});
    try {
      reader.releaseLock();
    } catch {
      // a read still pending keeps the lock until the cancel settles it
    }
  }
}
