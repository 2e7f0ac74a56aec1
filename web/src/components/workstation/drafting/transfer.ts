// What is pasted or dropped into the drafting editor: taken from the clipboard or the drag as data and put into
// the region only after the draft sanitiser has read it, so no element of it is ever live in the page (an image
// or a style's url() in copied HTML would otherwise load before the region is cleaned).
import { sanitizeDraftHtml } from "../../../lib/drafting/sanitize";
import { caretAfter, caretToEnd, rangeInside } from "./editor-commands";

/** The content of a clipboard or drag as sanitised nodes: its HTML when it has some, else its text. */
function transferredNodes(data: DataTransfer): DocumentFragment | null {
  const html = data.getData("text/html");
  if (html) {
    // A template's content belongs to an inert document: parsing the clean HTML there loads nothing either.
    const template = document.createElement("template");
    template.innerHTML = sanitizeDraftHtml(html);
    return template.content;
  }
  const text = data.getData("text/plain");
  if (!text) return null;
  const fragment = document.createDocumentFragment();
  text.split(/\r\n|\r|\n/).forEach((line, index) => {
    if (index > 0) fragment.append(document.createElement("br"));
    if (line) fragment.append(document.createTextNode(line));
  });
  return fragment;
}

/**
 * Puts the sanitised content of the clipboard or drag in place of `at` (a drop's point), else of the selection
 * inside the region, else at the region's end, and the caret after it. Answers whether anything went in.
 */
export function insertTransferred(region: HTMLElement, data: DataTransfer, at: Range | null = null): boolean {
  const nodes = transferredNodes(data);
  const last = nodes?.lastChild;
  if (!nodes || !last) return false;
  const place = (at && region.contains(at.commonAncestorContainer) ? at : null) ?? rangeInside(region) ?? caretToEnd(region);
  place.deleteContents();
  place.insertNode(nodes);
  caretAfter(last);
  return true;
}

/** Where a drop at the point lands: the caret position under it, when the page can tell. */
export function dropRange(x: number, y: number): Range | null {
  const view = document as Document & { caretRangeFromPoint?: (x: number, y: number) => Range | null };
  return view.caretRangeFromPoint?.(x, y) ?? null;
}
