// The draft HTML sanitiser: the text is parsed into an inert document (nothing in it runs or loads) and written
// out again with only the elements a converted draft uses and no attributes. Other elements give up their
// children in their place; scripts, styles and embedded content are dropped with everything inside them.
const KEPT = new Set(["h1", "h2", "h3", "hr", "table", "thead", "tbody", "tr", "th", "td", "ul", "li", "p", "br", "strong", "code"]);
const DROPPED = new Set(["script", "style", "template", "iframe", "object", "embed", "noscript", "svg", "math", "head", "title"]);
const VOID = new Set(["br", "hr"]);

function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function write(node: Node, out: string[]) {
  if (node.nodeType === Node.TEXT_NODE) {
    out.push(escapeText(node.nodeValue ?? ""));
    return;
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  const tag = (node as Element).localName;
  if (DROPPED.has(tag)) return;
  const kept = KEPT.has(tag);
  if (kept) out.push(`<${tag}>`);
  if (!VOID.has(tag)) for (const child of Array.from(node.childNodes)) write(child, out);
  if (kept && !VOID.has(tag)) out.push(`</${tag}>`);
}

export function sanitizeDraftHtml(html: string | null | undefined): string {
  if (!html) return "";
  const parsed = new DOMParser().parseFromString(String(html), "text/html");
  const out: string[] = [];
  for (const child of Array.from(parsed.body.childNodes)) write(child, out);
  return out.join("");
}
