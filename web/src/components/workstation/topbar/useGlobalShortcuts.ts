// The shell's window key handler: it asks the shortcut table what a key press means and runs that action.
import { useEffect, useRef } from "react";
import { isEditableElement, shortcutOf, type ShortcutAction } from "../../../lib/shell";

export function useGlobalShortcuts(run: (action: ShortcutAction) => void) {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const editable = isEditableElement(event.target) || isEditableElement(document.activeElement);
      const action = shortcutOf(event, editable);
      if (!action) return;
      event.preventDefault();
      latest.current(action);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
