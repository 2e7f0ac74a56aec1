// The editor's own formatting commands on the selection inside its region (the browser's editing commands are not
// used): wraps in strong, em, u or a one-item list, the alignment of the nearest block, and inserted spans.
export type Wrap = "strong" | "em" | "u";
export type ListKind = "ol" | "ul";
export type Alignment = "left" | "center" | "justify";

/** The selection's range when it lies inside the region. */
export function rangeInside(region: HTMLElement): Range | null {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  return region.contains(range.commonAncestorContainer) ? range : null;
}

/** Puts the caret just after the node. */
export function caretAfter(node: Node) {
  const selection = window.getSelection();
  if (!selection) return;
  const after = document.createRange();
  after.setStartAfter(node);
  after.collapse(true);
  selection.removeAllRanges();
  selection.addRange(after);
}

/** Wraps the selected content in the element; the caret goes after it. Answers whether it did. */
export function wrapSelection(region: HTMLElement, tag: Wrap): boolean {
  const range = rangeInside(region);
  if (!range || range.collapsed) return false;
  const element = document.createElement(tag);
  element.appendChild(range.extractContents());
  range.insertNode(element);
  caretAfter(element);
  return true;
}

/** Wraps the selected content in a new list of one item. */
export function wrapInList(region: HTMLElement, kind: ListKind): boolean {
  const range = rangeInside(region);
  if (!range || range.collapsed) return false;
  const list = document.createElement(kind);
  const item = document.createElement("li");
  item.appendChild(range.extractContents());
  list.appendChild(item);
  range.insertNode(list);
  caretAfter(list);
  return true;
}

const BLOCK = /^(DIV|P|H[1-6]|LI)$/;

/** Sets the alignment of the nearest enclosing block of the selection, or of the region itself. */
export function alignSelection(region: HTMLElement, alignment: Alignment): boolean {
  const range = rangeInside(region);
  if (!range) return false;
  let node: Node | null = range.startContainer;
  while (node && node !== region && !(node instanceof HTMLElement && BLOCK.test(node.tagName))) node = node.parentNode;
  (node instanceof HTMLElement ? node : region).style.textAlign = alignment;
  return true;
}

/** A collapsed range at the end of the region's last block (or of the region). */
export function caretToEnd(region: HTMLElement): Range {
  const range = document.createRange();
  range.selectNodeContents(region.lastElementChild ?? region);
  range.collapse(false);
  return range;
}

/**
 * Replaces the selection inside the region (else the end of the region) by a span holding the text as plain text;
 * the caret goes after it and it is scrolled into view. Answers the span. (A tag is not marked uneditable: the
 * sanitiser keeps no such attribute, and rewriting the region on the next keystroke would move the caret.)
 */
export function insertSpan(region: HTMLElement, text: string, className: string): HTMLSpanElement {
  const range = rangeInside(region) ?? caretToEnd(region);
  range.deleteContents();
  const span = document.createElement("span");
  span.className = className;
  span.textContent = text;
  range.insertNode(span);
  caretAfter(span);
  span.scrollIntoView?.({ block: "nearest" });
  return span;
}

/** Dissolves a span into its surrounding text: its text stays and adjacent text nodes merge. */
export function dissolve(span: HTMLElement) {
  const parent = span.parentNode;
  if (!parent) return;
  while (span.firstChild) parent.insertBefore(span.firstChild, span);
  span.remove();
  parent.normalize();
}
