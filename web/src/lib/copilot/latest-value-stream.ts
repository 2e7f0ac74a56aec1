// A channel that holds at most one unread value: a slow reader skips intermediate values but always gets the last.
export class LatestValueStream<T> {
  private held: { value: T } | null = null;
  private finished = false;
  private readonly waiting = new Set<() => void>();

  /** Hands the value to the readers, replacing an unread one; dropped after `finish`. */
  push(value: T): void {
    if (this.finished) return;
    this.held = { value };
    this.wake();
  }

  /** Ends the stream; waiting readers get what is held, then end. */
  finish(): void {
    this.finished = true;
    this.wake();
  }

  get isFinished(): boolean {
    return this.finished;
  }

  private wake(): void {
    const waiting = [...this.waiting];
    this.waiting.clear();
    for (const resume of waiting) resume();
  }

  /** The held value when there is one, then each new one, until the stream ends or the signal fires. */
  async *values(signal?: AbortSignal): AsyncGenerator<T, void, undefined> {
    while (!signal?.aborted) {
      if (this.held) {
        const { value } = this.held;
        this.held = null;
        yield value;
        continue;
      }
      if (this.finished) return;
      await new Promise<void>((resolve) => {
        const resume = () => {
          signal?.removeEventListener("abort", resume);
          this.waiting.delete(resume);
          resolve();
        };
        this.waiting.add(resume);
        signal?.addEventListener("abort", resume, { once: true });
      });
    }
  }
}
