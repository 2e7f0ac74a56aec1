// The workstation's global keyboard shortcuts: which key press asks for which shell action. "Ctrl" is Ctrl or
// the Command key; letters compare case-insensitively. A key press during an input-method composition, or in an
// editable element (no shortcut uses Escape), asks for nothing, so typing never triggers one.

export type ShortcutAction =
  | "toggle-sidebar"
  | "focus-drafting"
  | "open-copilot"
  | "open-intelligence"
  | "toggle-shortcuts"
  | "open-settings"
  | "open-folder"
  | "import-documents"
  | "close-folder"
  | "new-matter"
  | "save-draft"
  | "export-draft";

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  isComposing?: boolean;
  keyCode?: number;
}

/** Content-editable, a text input, a text area or a selection list. */
export function isEditableElement(target: EventTarget | null | undefined): boolean {
  const el = target as HTMLElement | null | undefined;
  if (!el || typeof el !== "object" || !("tagName" in el)) return false;
  return Boolean(el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
}

// Keys with Ctrl: [key, with Shift, action]; undefined Shift means either.
const WITH_CTRL: [string, boolean | undefined, ShortcutAction][] = [
  ["1", undefined, "toggle-sidebar"],
  ["b", undefined, "toggle-sidebar"],
  ["e", false, "focus-drafting"],
  ["c", true, "open-copilot"],
  ["i", true, "open-intelligence"],
  ["/", undefined, "toggle-shortcuts"],
  ["?", undefined, "toggle-shortcuts"],
  [",", undefined, "open-settings"],
  ["o", false, "open-folder"],
  ["o", true, "import-documents"],
  ["w", true, "close-folder"],
  ["n", false, "new-matter"],
  ["s", false, "save-draft"],
  ["p", false, "export-draft"],
];

/** The action that a key press asks for, or null; `editable` tells whether the target or focus is editable. */
export function shortcutOf(event: ShortcutKey, editable: boolean): ShortcutAction | null {
  if (event.isComposing || event.keyCode === 229) return null;
  if (editable || event.key === "Escape") return null;
  const ctrl = event.ctrlKey || event.metaKey;
  if (!ctrl) return event.key === "?" && !event.altKey ? "toggle-shortcuts" : null;
  if (event.altKey) return null;
  const key = event.key.toLowerCase();
  const found = WITH_CTRL.find(([k, shift]) => k === key && (shift === undefined || shift === event.shiftKey));
  return found ? found[2] : null;
}
