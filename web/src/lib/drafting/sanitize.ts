// The one draft HTML sanitiser: every draft passes it before it is shown, stored, checkpointed or exported. The
// text is parsed inertly (nothing in it runs or loads) by DOMPurify, configured to keep a small set of formatting
// elements; an element outside it gives up its children in its place, and scripts, styles and embedded content go
// with everything inside them. A kept element keeps only a rebuilt style, its kept classes, table spans of 1 to 100
// and a link whose address begins with a kept prefix.
import DOMPurify, { type Config } from "dompurify";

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

// "<" + a capital letter and up to 79 capitals, digits, spaces, ".", "_" or "-" + ">".
const PLACEHOLDER = /<([A-Z][A-Z0-9 ._-]{0,79})>/g;

const CONFIG: Config = {
  ALLOWED_TAGS: KEPT_ELEMENTS,
  ALLOWED_ATTR: ["style", "class", "colspan", "rowspan", "href"],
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

// A bracketed capital text that is no tag, such as "<PETITIONER NAME>", is written so that it shows as text.
function escapePlaceholders(html: string): string {
  return html.replace(PLACEHOLDER, (whole, inner: string) =>
    KNOWN_TAG_NAMES.has(inner.split(" ")[0]) ? whole : `&lt;${inner}&gt;`,
  );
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
};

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
  });
  purifier = own;
  return own;
}

export function sanitizeDraftHtml(html: string | null | undefined): string {
  if (!html) return "";
  const text = String(html);
  if (typeof window === "undefined" || typeof DOMParser === "undefined") return escapeAll(text);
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
