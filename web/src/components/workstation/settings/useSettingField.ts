// A text setting as the user edits it: the shown value is local, and it is saved 500 ms after the last keystroke
// and when the field is left; closing the panel or exiting the application flushes a pending save. The saves
// run in the workspace's command queue one after another, so the latest value is the one that stays.
import { useCallback, useEffect, useRef, useState } from "react";

export const SETTING_SAVE_DELAY_MS = 500;

const pending = new Set<() => void>();

/** Sends every text setting that waits for its delay now (before the application exits). */
export function flushSettingSaves() {
  for (const flush of [...pending]) flush();
}

export function useSettingField(stored: string, save: (value: string) => void) {
  const [value, setValue] = useState(stored);
  const waiting = useRef<{ timer: ReturnType<typeof setTimeout>; value: string } | null>(null);
  const last = useRef(stored);
  const saveRef = useRef(save);
  saveRef.current = save;

  const flush = useCallback(() => {
    const held = waiting.current;
    if (!held) return;
    clearTimeout(held.timer);
    waiting.current = null;
    pending.delete(flush);
    if (held.value !== last.current) {
      last.current = held.value;
      saveRef.current(held.value);
    }
  }, []);

  // A value stored elsewhere (another window, a reload) shows unless an edit waits.
  useEffect(() => {
    if (!waiting.current) {
      setValue(stored);
      last.current = stored;
    }
  }, [stored]);

  useEffect(() => () => flush(), [flush]);

  const change = (next: string) => {
    setValue(next);
    if (waiting.current) clearTimeout(waiting.current.timer);
    waiting.current = { value: next, timer: setTimeout(flush, SETTING_SAVE_DELAY_MS) };
    pending.add(flush);
  };

  return { value, change, flush };
}
