import { describe, expect, it } from "vitest";
import { isEditableElement, shortcutOf, type ShortcutAction, type ShortcutKey } from "./shortcuts";

const press = (key: string, mods: Partial<ShortcutKey> = {}): ShortcutKey => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});
const ctrl = (key: string, more: Partial<ShortcutKey> = {}) => press(key, { ctrlKey: true, ...more });

describe("the shortcut table", () => {
  it.each<[string, ShortcutKey, boolean, ShortcutAction | null]>([
    ["Ctrl+1", ctrl("1"), false, "toggle-sidebar"],
    ["Ctrl+B", ctrl("b"), false, "toggle-sidebar"],
    ["Cmd+B", press("B", { metaKey: true }), false, "toggle-sidebar"],
    ["Ctrl+E", ctrl("e"), false, "focus-drafting"],
    ["Ctrl+Shift+E", ctrl("E", { shiftKey: true }), false, null],
    ["Ctrl+Shift+C", ctrl("C", { shiftKey: true }), false, "open-copilot"],
    ["Ctrl+C (left to the web view)", ctrl("c"), false, null],
    ["Ctrl+Shift+I", ctrl("I", { shiftKey: true }), false, "open-intelligence"],
    ["Ctrl+/", ctrl("/"), false, "toggle-shortcuts"],
    ["? outside a field", press("?", { shiftKey: true }), false, "toggle-shortcuts"],
    ["? typed into a text field", press("?", { shiftKey: true }), true, null],
    ["Ctrl+,", ctrl(","), false, "open-settings"],
    ["Ctrl+O", ctrl("o"), false, "open-folder"],
    ["Ctrl+Shift+O", ctrl("O", { shiftKey: true }), false, "import-documents"],
    ["Ctrl+Shift+W", ctrl("W", { shiftKey: true }), false, "close-folder"],
    ["Ctrl+W", ctrl("w"), false, null],
    ["Ctrl+N", ctrl("n"), false, "new-matter"],
    ["Ctrl+S on a button", ctrl("s"), false, "save-draft"],
    ["Ctrl+S in the drafting editor", ctrl("s"), true, null],
    ["Ctrl+P", ctrl("p"), false, "export-draft"],
    ["Ctrl+K (the palette's own)", ctrl("k"), false, null],
    ["Ctrl+Z (the web view's)", ctrl("z"), false, null],
    ["Ctrl+Alt+S", ctrl("s", { altKey: true }), false, null],
    ["Escape", press("Escape"), false, null],
    ["Ctrl+B during an IME composition", ctrl("b", { isComposing: true }), false, null],
    ["Ctrl+B with the composition key code", ctrl("b", { keyCode: 229 }), false, null],
    ["a plain letter", press("n"), false, null],
  ])("%s", (_name, event, editable, expected) => {
    expect(shortcutOf(event, editable)).toBe(expected);
  });

  it.each([
    ["input", document.createElement("input"), true],
    ["textarea", document.createElement("textarea"), true],
    ["select", document.createElement("select"), true],
    ["button", document.createElement("button"), false],
    ["window", window, false],
    ["nothing", null, false],
  ] as [string, EventTarget | null, boolean][])("tells whether a %s is editable", (_name, target, expected) => {
    expect(isEditableElement(target)).toBe(expected);
  });

  it("counts a content-editable element as editable", () => {
    const div = document.createElement("div");
    Object.defineProperty(div, "isContentEditable", { value: true });
    expect(isEditableElement(div)).toBe(true);
  });
});
