// Makes an element a modal dialog while `open`: everything beside it (and beside each of its ancestors) is inert
// and hidden from assistive technology, focus moves in and is kept in, Escape closes, and on closing the focus
// returns to where it was. Marks are counted, so nested dialogs restore correctly.
import { useEffect, useRef } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

const marks = new Map<Element, { count: number; ariaHidden: string | null; inert: boolean }>();
const stack: HTMLElement[] = [];

function mark(element: Element) {
  const held = marks.get(element);
  if (held) {
    held.count += 1;
    return;
  }
  marks.set(element, { count: 1, ariaHidden: element.getAttribute("aria-hidden"), inert: element.hasAttribute("inert") });
  element.setAttribute("inert", "");
  element.setAttribute("aria-hidden", "true");
}

function unmark(element: Element) {
  const held = marks.get(element);
  if (!held) return;
  held.count -= 1;
  if (held.count > 0) return;
  marks.delete(element);
  if (!held.inert) element.removeAttribute("inert");
  if (held.ariaHidden === null) element.removeAttribute("aria-hidden");
  else element.setAttribute("aria-hidden", held.ariaHidden);
}

function outsiders(dialog: HTMLElement): Element[] {
  const found: Element[] = [];
  for (let node: HTMLElement | null = dialog; node && node.parentElement; node = node.parentElement) {
    for (const sibling of Array.from(node.parentElement.children)) {
      if (sibling === node || sibling.tagName === "SCRIPT" || sibling.hasAttribute("data-dialog-backdrop")) continue;
      found.push(sibling);
    }
    if (node.parentElement === document.body) break;
  }
  return found;
}

const focusables = (dialog: HTMLElement) =>
  Array.from(dialog.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.closest("[inert]"));

export function useModalDialog<T extends HTMLElement = HTMLDivElement>(open: boolean, onClose: () => void) {
  const ref = useRef<T | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const dialog = ref.current;
    if (!open || !dialog) return;
    const before = document.activeElement as HTMLElement | null;
    const hidden = outsiders(dialog);
    hidden.forEach(mark);
    stack.push(dialog);
    const first = focusables(dialog)[0];
    if (first) first.focus();
    else {
      if (!dialog.hasAttribute("tabindex")) dialog.setAttribute("tabindex", "-1");
      dialog.focus();
    }
    const onKey = (event: KeyboardEvent) => {
      if (stack[stack.length - 1] !== dialog) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        close.current();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusables(dialog);
      if (!items.length) {
        event.preventDefault();
        return;
      }
      const index = items.indexOf(document.activeElement as HTMLElement);
      if (event.shiftKey && index <= 0) {
        event.preventDefault();
        items[items.length - 1].focus();
      } else if (!event.shiftKey && index === items.length - 1) {
        event.preventDefault();
        items[0].focus();
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      hidden.forEach(unmark);
      const at = stack.lastIndexOf(dialog);
      if (at >= 0) stack.splice(at, 1);
      if (before && typeof before.focus === "function" && before.isConnected) before.focus();
    };
  }, [open]);

  return ref;
}
