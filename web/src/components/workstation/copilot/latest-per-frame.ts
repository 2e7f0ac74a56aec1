// Hands a stream of values to `apply` at most once per animation frame: values that arrive within one frame
// replace each other and only the newest is applied when the frame comes. A page without animation frames
// (tests, a hidden document's timers) gets the next task instead.

export interface LatestPerFrame<T> {
  /** Keeps `value` as the newest and asks for a frame if none is asked for yet. */
  push(value: T): void;
  /** Applies the kept value now, if any, and forgets the frame asked for. */
  flush(): void;
  /** Drops the kept value and the frame asked for. */
  cancel(): void;
}

export function latestPerFrame<T>(apply: (value: T) => void): LatestPerFrame<T> {
  const frames = typeof requestAnimationFrame === "function";
  let pending: { value: T } | null = null;
  let asked: number | ReturnType<typeof setTimeout> | null = null;
  const forget = () => {
    if (asked === null) return;
    if (frames) cancelAnimationFrame(asked as number);
    else clearTimeout(asked as ReturnType<typeof setTimeout>);
    asked = null;
  };
  const flush = () => {
    forget();
    const kept = pending;
    pending = null;
    if (kept) apply(kept.value);
  };
  return {
    push(value) {
      pending = { value };
      if (asked === null) asked = frames ? requestAnimationFrame(flush) : setTimeout(flush, 0);
    },
    flush,
    cancel() {
      forget();
      pending = null;
    },
  };
}
