// The Edit menu's actions on the focused field or the page: the web view's editing commands, with the clipboard
// used directly where it can be (writing through the desktop bridge, reading through the web view's own access).
import { copyToClipboard } from "../../../lib/desktop-bridge";

function runCommand(name: string): void {
  try {
    document.execCommand(name);
  } catch {
    // An editing command that is not available does nothing.
  }
}

/** The selected text of the focused text field, else of the page. */
function selectedText(): string {
  const focused = document.activeElement as HTMLInputElement | HTMLTextAreaElement | null;
  if (focused && (focused.tagName === "INPUT" || focused.tagName === "TEXTAREA")) {
    try {
      const { selectionStart, selectionEnd, value } = focused;
      if (selectionStart !== null && selectionEnd !== null) return value.slice(selectionStart, selectionEnd);
    } catch {
      // inputs without a selection (such as checkboxes)
    }
  }
  return window.getSelection?.()?.toString() ?? "";
}

export async function cutSelection(): Promise<void> {
  const text = selectedText();
  if (text && (await copyToClipboard(text)).ok) runCommand("delete");
  else runCommand("cut");
}

export async function copySelection(): Promise<void> {
  const text = selectedText();
  if (!text || !(await copyToClipboard(text)).ok) runCommand("copy");
}

export async function pasteText(): Promise<void> {
  let text = "";
  try {
    text = (await navigator.clipboard?.readText?.()) ?? "";
  } catch {
    text = "";
  }
  if (text) insertAsTyped(text);
  else runCommand("paste");
}

function insertAsTyped(text: string): void {
  try {
    if (!document.execCommand("insertText", false, text)) runCommand("paste");
  } catch {
    runCommand("paste");
  }
}

export function selectAll(): void {
  const focused = document.activeElement as HTMLElement | null;
  if (focused?.isContentEditable) {
    const range = document.createRange();
    range.selectNodeContents(focused);
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    return;
  }
  runCommand("selectAll");
}

export const undo = () => runCommand("undo");
export const redo = () => runCommand("redo");
