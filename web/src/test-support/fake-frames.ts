// Animation frames that come only when a test says so: requestAnimationFrame and cancelAnimationFrame stubbed
// (vi.unstubAllGlobals() puts them back), each frame `frameMs` after the one before, its callbacks run inside
// `within` (React's act, for one that renders).
import { vi } from "vitest";

export function fakeFrames({ frameMs = 0, within = (run: () => void) => run() }: { frameMs?: number; within?: (run: () => void) => void } = {}) {
  const waiting = new Map<number, FrameRequestCallback>();
  let next = 1;
  let at = 0;
  vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => (waiting.set(next, run), next++));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => waiting.delete(id));
  return {
    /** How many callbacks wait for the next frame. */
    get asked() {
      return waiting.size;
    },
    /** The next frame: every callback asked for before it. */
    come() {
      const due = [...waiting.values()];
      waiting.clear();
      at += frameMs;
      within(() => due.forEach((run) => run(at)));
    },
  };
}
