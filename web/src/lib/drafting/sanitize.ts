// The one draft HTML sanitiser: every draft passes it before it is shown, stored, checkpointed or exported. The
// text is parsed inertly (nothing in it runs or loads) by DOMPurify, configured to keep a small set of formatting
// elements; an element outside it gives up its children in its place, and scripts, styles and embedded content go
// with everything inside them. A kept element keeps only a rebuilt style, its kept classes, table spans of 1 to 100
// and a link whose address begins with a kept prefix; a reference tag's chip is marked as not editable.
import DOMPurify, { type Config } from "dompurify";
import { draftWordCount } from "./edit-history";

const KEPT_ELEMENTS = [
  "a", "b", "br", "code", "div", "em", "h1", "h2", "h3", "h4", "hr", "i", "li", "ol", "p", "span", "strong", "table",
  "tbody", "td", "th", "thead", "tr", "u", "ul",
];
const REMOVED_WITH_CONTENT = ["iframe", "object", "script", "style", "svg", "math", "form"];
const KNOWN_TAG_NAMES = new Set(
  [...KEPT_ELEMENTS, ...REMOVED_WITH_CONTENT, "body", "head", "html", "img", "input", "link", "meta"].map((name) =>
    name.toUpperCase(),
  ),
);
const KEPT_CLASSES = new Set(["ws-reference-tag-chip", "ws-inserted-highlight"]);
// Property → (value read lower-cased and trimmed → written value), in the order they are written.
const KEPT_STYLES: ReadonlyArray<readonly [string, Readonly<Record<string, string>>]> = [
  ["font-style", { normal: "normal", italic: "italic" }],
  ["font-weight", { normal: "normal", "400": "normal", bold: "bold", "700": "bold" }],
  ["text-align", { left: "left", center: "center", right: "right", justify: "justify" }],
  ["text-decoration", { none: "none", underline: "underline", "line-through": "line-through" }],
  ["text-transform", { none: "none", uppercase: "uppercase", lowercase: "lowercase", capitalize: "capitalize" }],
  ["vertical-align", { baseline: "baseline", sub: "sub", super: "super" }],
];
const KEPT_LINK_PREFIXES = ["http:", "https:", "mailto:", "tel:", "#", "/", "./", "../"];
// "//host" and "/\host" pass the "/" prefix but name another host.
const OTHER_HOST_PREFIXES = ["//", "/\\"];

// "<" + a capital letter and up to 79 capitals, digits, spaces, ".", "_" or "-" + ">", read where a tag would begin.
const PLACEHOLDER = /<([A-Z][A-Z0-9 ._-]{0,79})>/y;
// Elements whose content the parser reads as text up to their end tag (the sanitiser's parser runs no scripts,
// so a noscript element's content is markup).
const RAW_TEXT = new Set(["script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"]);

const CONFIG: Config = {
  ALLOWED_TAGS: KEPT_ELEMENTS,
  ALLOWED_ATTR: ["style", "class", "colspan", "rowspan", "href", "contenteditable"],
  FORBID_CONTENTS: REMOVED_WITH_CONTENT,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  KEEP_CONTENT: true,
};

function escapeAll(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

const isSpace = (c: string) => c === " " || c === "\t" || c === "\n" || c === "\f" || c === "\r";

/**
 * Where the tag whose name begins just before `at` ends: past its ">", else at the text's end. Read as the parser
 * reads a tag: a quote opens an attribute value only after an attribute name and "=".
 */
function tagEnd(html: string, at: number): number {
  let state: "name" | "before" | "attribute" | "after" | "value" | "unquoted" = "name";
  for (let i = at; i < html.length; i += 1) {
    const c = html[i];
    if (c === ">") return i + 1;
    const space = isSpace(c);
    switch (state) {
      case "name":
        if (space || c === "/") state = "before";
        break;
      case "before":
        if (!space && c !== "/") state = "attribute";
        break;
      case "attribute":
      case "after":
        if (c === "=") state = "value";
        else if (c === "/") state = "before";
        else if (space) state = "after";
        else state = "attribute";
        break;
      case "value":
        if (c === '"' || c === "'") {
          const close = html.indexOf(c, i + 1);
          if (close < 0) return html.length;
          i = close;
          state = "before";
        } else if (!space) state = "unquoted";
        break;
      case "unquoted":
        if (space) state = "before";
        break;
    }
  }
  return html.length;
}

/**
 * A bracketed capital text that is no tag, such as "<PETITIONER NAME>", is written so that it shows as text. Only
 * text is looked at: the text is read as the HTML parser reads it, and comments, doctypes, tags with their
 * attribute values, and the content of script, style and the other raw-text elements are passed over untouched,
 * so the escaping can never end or open a piece of markup.
 */
function escapePlaceholders(html: string): string {
  let out = "";
  let copied = 0;
  let i = html.indexOf("<");
  while (i >= 0 && i < html.length) {
    let next: number;
    const after = html[i + 1] ?? "";
    if (html.startsWith("<!--", i)) {
      if (html.startsWith("<!-->", i)) next = i + 5;
      else if (html.startsWith("<!--->", i)) next = i + 6;
      else {
        // A comment ends at "-->", or "--!>", or with the text.
        const end = /--!?>/g;
        end.lastIndex = i + 4;
        const close = end.exec(html);
        next = close ? close.index + close[0].length : html.length;
      }
    } else if (after === "!" || after === "?" || (after === "/" && !/[A-Za-z]/.test(html[i + 2] ?? ""))) {
      // A doctype, a processing instruction or a bogus comment ends at the first ">".
      const close = html.indexOf(">", i + 2);
      next = close < 0 ? html.length : close + 1;
    } else if (after === "/") {
      next = tagEnd(html, i + 3);
    } else if (/[A-Za-z]/.test(after)) {
      PLACEHOLDER.lastIndex = i;
      const placeholder = PLACEHOLDER.exec(html);
      if (placeholder && !KNOWN_TAG_NAMES.has(placeholder[1].split(" ")[0])) {
        out += `${html.slice(copied, i)}&lt;${placeholder[1]}&gt;`;
        copied = next = i + placeholder[0].length;
      } else {
        next = tagEnd(html, i + 2);
        const name = /^[A-Za-z][^\s/>]*/.exec(html.slice(i + 1, i + 12))?.[0].toLowerCase() ?? "";
        if (name === "plaintext") next = html.length;
        else if (RAW_TEXT.has(name)) {
          const close = new RegExp(`</${name}[\\s/>]`, "ig");
          close.lastIndex = next;
          next = close.exec(html)?.index ?? html.length;
        }
      }
    } else {
      next = i + 1;
    }
    i = html.indexOf("<", next);
  }
  return copied === 0 ? html : out + html.slice(copied);
}

function keptStyle(text: string): string {
  const declared = new Map<string, string>();
  for (const declaration of text.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    declared.set(declaration.slice(0, colon).trim().toLowerCase(), declaration.slice(colon + 1));
  }
  const kept: string[] = [];
  for (const [property, values] of KEPT_STYLES) {
    const value = declared.get(property)?.trim().toLowerCase();
    if (value === undefined || /!\s*important$/.test(value)) continue;
    const written = Object.prototype.hasOwnProperty.call(values, value) ? values[value] : undefined;
    if (written) kept.push(`${property}: ${written}`);
  }
  return kept.join("; ");
}

function keptSpan(text: string): string {
  return /^[0-9]+$/.test(text) && Number(text) >= 1 && Number(text) <= 100 ? text : "";
}

function keptHref(text: string): string {
  const trimmed = text.trim();
  // Browsers ignore control characters and spaces inside a scheme, so "java\tscript:" is judged as "javascript:".
  const judged = Array.from(trimmed)
    .filter((c) => c.codePointAt(0)! > 32 && c.codePointAt(0) !== 127)
    .join("")
    .toLowerCase();
  if (OTHER_HOST_PREFIXES.some((prefix) => judged.startsWith(prefix))) return "";
  return KEPT_LINK_PREFIXES.some((prefix) => judged.startsWith(prefix)) ? trimmed : "";
}

const REBUILD: Record<string, (value: string) => string> = {
  style: keptStyle,
  class: (value) => value.split(/\s+/).filter((name) => KEPT_CLASSES.has(name)).join(" "),
  colspan: keptSpan,
  rowspan: keptSpan,
  href: keptHref,
  // Set again below on a reference tag's chip alone.
  contenteditable: () => "",
};

const REFERENCE_TAG = "ws-reference-tag-chip";

let purifier: ReturnType<typeof DOMPurify> | null = null;

function draftPurifier(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const own = DOMPurify(window);
  own.addHook("afterSanitizeAttributes", (node) => {
    for (const name of Object.keys(REBUILD)) {
      const value = node.getAttribute(name);
      if (value === null) continue;
      const rebuilt = REBUILD[name](value);
      if (rebuilt) node.setAttribute(name, rebuilt);
      else node.removeAttribute(name);
    }
    // A reference tag is one piece: keys, paste and delete cannot change its text inside the editor.
    if (node.nodeName === "SPAN" && (node as Element).classList.contains(REFERENCE_TAG)) node.setAttribute("contenteditable", "false");
  });
  purifier = own;
  return own;
}

// The texts that region sanitisers answered last: each is this sanitiser's own answer, on which sanitising is
// idempotent, so a checkpoint or a save of the working copy takes it as it is instead of sanitising a long draft
// again, whole, while the user types.
const REMEMBERED_REGIONS = 4;
const regionAnswers: string[] = [];

export function sanitizeDraftHtml(html: string | null | undefined): string {
  if (!html) return "";
  const text = String(html);
  if (typeof window === "undefined" || typeof DOMParser === "undefined") return escapeAll(text);
  if (regionAnswers.includes(text)) return text;
  return draftPurifier().sanitize(escapePlaceholders(text), CONFIG);
}

/**
 * Sanitises a region held as its top-level elements, given as their serialisations: a part that the previous call
 * saw is answered from then, so a keystroke in a long draft sanitises only the block it changed. Each part is one
 * complete element, so the parts' answers joined are what sanitizeDraftHtml answers for the whole region.
 */
export function createBlockSanitizer(): (parts: readonly string[]) => string[] {
  let known = new Map<string, string>();
  return (parts) => {
    const seen = new Map<string, string>();
    const clean = parts.map((part) => {
      let answer = seen.get(part) ?? known.get(part);
      if (answer === undefined) answer = sanitizeDraftHtml(part);
      seen.set(part, answer);
      return answer;
    });
    known = seen;
    return clean;
  };
}

/** A region's sanitiser, which keeps each top-level element's serialisation and answer until told it changed. */
export interface RegionSanitizer {
  /**
   * The region's sanitised text from its top-level elements (what sanitizeDraftHtml answers for the whole region),
   * whether it differs from their serialisation, and its words as draftWordCount counts them (a tag parts words, so
   * the region's words are its elements' words added up); an element read before is answered from then.
   */
  take(elements: ArrayLike<Element>): { clean: string; changed: boolean; words: number };
  /** An element that may have changed since it was read: read again when it is next taken. */
  forget(element: Element): void;
  forgetAll(): void;
}

/** A region's sanitiser; its answers are remembered as the sanitiser's own. */
export function createRegionSanitizer(): RegionSanitizer {
  let known = new WeakMap<Element, { raw: string; clean: string; words: number }>();
  return {
    take(elements) {
      // Appended part by part rather than joined from an array: a keystroke in a long draft builds the region's
      // text from thousands of parts, and the appended string costs a fraction of the join.
      let clean = "";
      let differs = false;
      let words = 0;
      for (let index = 0; index < elements.length; index++) {
        const element = elements[index];
        let read = known.get(element);
        if (!read) {
          const raw = element.outerHTML;
          const answer = sanitizeDraftHtml(raw);
          read = { raw, clean: answer, words: draftWordCount(answer) };
          known.set(element, read);
        }
        clean += read.clean;
        words += read.words;
        if (read.raw !== read.clean) differs = true;
      }
      if (!regionAnswers.includes(clean)) {
        regionAnswers.unshift(clean);
        regionAnswers.length = Math.min(regionAnswers.length, REMEMBERED_REGIONS);
      }
      return { clean, changed: differs && Array.from(elements, (element) => known.get(element)!.raw).join("") !== clean, words };
    },
    forget(element) {
      known.delete(element);
    },
    forgetAll() {
      known = new WeakMap();
    },
  };
}
