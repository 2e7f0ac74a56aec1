// The shell's pane layout: applied from the store of the workspace and user, written back 150 ms after the last
// change, and the copilot's width clamped again 50 ms after the window stops resizing.
import { useCallback, useEffect, useRef, useState } from "react";
import { clampLeft, clampRight, DEFAULT_LAYOUT, normalizeLayout, WorkstationLayoutStore, type PaneLayout } from "../../../lib/shell";

export const WRITE_DELAY_MS = 150;
export const RESIZE_DELAY_MS = 50;

export function useShellLayout(workspaceId: string, principalId: string) {
  const [layout, setLayout] = useState<PaneLayout>(DEFAULT_LAYOUT);
  const store = useRef<WorkstationLayoutStore | null>(null);
  const applied = useRef(false);

  useEffect(() => {
    const made = new WorkstationLayoutStore(workspaceId, principalId);
    store.current = made;
    applied.current = true;
    setLayout(normalizeLayout(made.read() ?? DEFAULT_LAYOUT, window.innerWidth));
    const stop = made.subscribe((stored) => {
      if (stored) setLayout(normalizeLayout(stored, window.innerWidth));
    });
    return () => {
      stop();
      made.dispose();
      if (store.current === made) store.current = null;
    };
  }, [workspaceId, principalId]);

  useEffect(() => {
    if (!applied.current) return;
    const target = store.current;
    const timer = setTimeout(() => target?.write(layout), WRITE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [layout]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        setLayout((before) => {
          const rightWidth = clampRight(before.rightWidth, window.innerWidth);
          return rightWidth === before.rightWidth ? before : { ...before, rightWidth };
        });
      }, RESIZE_DELAY_MS);
    };
    window.addEventListener("resize", onResize);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", onResize);
    };
  }, []);

  const update = useCallback((change: Partial<PaneLayout>) => {
    setLayout((before) => {
      const next = { ...before, ...change };
      if (change.leftWidth !== undefined) next.leftWidth = clampLeft(change.leftWidth);
      if (change.rightWidth !== undefined) next.rightWidth = clampRight(change.rightWidth, window.innerWidth);
      return next;
    });
  }, []);

  return { layout, update };
}
