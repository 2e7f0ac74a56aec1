// Turns the text of a generated draft (light Markdown with the set phrases of court pleadings) into the HTML the
// drafting editor holds. Text that already is HTML passes unchanged; everything else is escaped.
const ALREADY_HTML = /<(p|h1|h2|h3|h4|ol|ul|table|blockquote|div)\b/i;
const MARKERS = /<\/?(DOCUMENT_START|DOCUMENT_END)>/g;
const HEADING = /^(#{1,4})\s*(.+)$/;
const RULE = /^-{3,}$/;
const TABLE_DIVIDER = /^\s*\|?\s*:?-{3,}/;
const BULLET = /^\s*[-*+]\s+/;
// "1. " and then a letter (of any case or script) or a digit.
const NUMBERED_START = /^\s*\d+\.\s+[\p{L}\p{N}]/u;
const LETTERED_GROUND = /^\s*[a-z]\.\s+because\b/i;
const PLEADINGS = [
  "MOST RESPECTFULLY SHOWETH",
  "RESPECTFULLY SHOWETH",
  "GROUNDS FOR BAIL",
  "FORMAL LEGAL GROUNDS",
  "PRAYER",
  "VERIFICATION",
  "AFFIDAVIT",
  "INDEX OF ANNEXURES",
  "LIST OF ANNEXURES",
  "SYNOPSIS & LIST OF DATES",
];

function isPleading(trimmed: string): boolean {
  const upper = trimmed.toUpperCase().replace(/\s*:$/, "");
  return PLEADINGS.includes(upper) && /^[^:]*\s*:?$/.test(trimmed);
}

/** The test that ends a paragraph, on the line as it stands (case counts). */
function startsBlock(line: string): boolean {
  return (
    /^#{1,4} /.test(line) ||
    RULE.test(line) ||
    BULLET.test(line) ||
    NUMBERED_START.test(line) ||
    /^\s*[A-Z]\.\s+BECAUSE/.test(line)
  );
}

function inline(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>")
    // One asterisk on each side, touching the words it holds: italic ("a * b * c" stays as it is).
    .replace(/(^|[^*])\*([^\s*](?:[^*]*[^\s*])?)\*(?!\*)/g, "$1<em>$2</em>")
    .replace(/`([^`]+)`/g, "<code>$1</code>");
}

function cells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|")) text = text.slice(0, -1);
  return text.split("|").map((cell) => cell.trim());
}

export function markdownToDraftHtml(text: string): string {
  const source = String(text ?? "");
  if (ALREADY_HTML.test(source)) return source;
  const lines = source.replace(MARKERS, "").replace(/\r/g, "").split("\n");
  const out: string[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const trimmed = line.trim();
    if (!trimmed) {
      i += 1;
      continue;
    }
    const heading = HEADING.exec(trimmed);
    if (heading) {
      const level = Math.min(3, heading[1].length);
      out.push(`<h${level}>${inline(heading[2])}</h${level}>`);
      i += 1;
      continue;
    }
    if (RULE.test(trimmed)) {
      out.push("<hr>");
      i += 1;
      continue;
    }
    if (trimmed.includes("|") && i + 1 < lines.length && TABLE_DIVIDER.test(lines[i + 1])) {
      const head = cells(trimmed);
      i += 2;
      const rows: string[][] = [];
      while (i < lines.length && lines[i].includes("|") && lines[i].trim()) {
        const row = cells(lines[i]);
        rows.push(head.map((_, c) => row[c] ?? ""));
        i += 1;
      }
      const th = head.map((cell) => `<th>${inline(cell)}</th>`).join("");
      const body = rows.map((row) => `<tr>${row.map((cell) => `<td>${inline(cell)}</td>`).join("")}</tr>`).join("");
      out.push(`<table><thead><tr>${th}</tr></thead><tbody>${body}</tbody></table>`);
      continue;
    }
    if (BULLET.test(line)) {
      const items: string[] = [];
      while (i < lines.length && BULLET.test(lines[i])) {
        items.push(`<li>${inline(lines[i].replace(BULLET, "").trim())}</li>`);
        i += 1;
      }
      out.push(`<ul>${items.join("")}</ul>`);
      continue;
    }
    if (NUMBERED_START.test(line) || LETTERED_GROUND.test(line)) {
      const parts = [trimmed];
      i += 1;
      while (i < lines.length && lines[i].trim() && !startsBlock(lines[i])) {
        parts.push(lines[i].trim());
        i += 1;
      }
      out.push(`<p>${inline(parts.join(" "))}</p>`);
      continue;
    }
    if (isPleading(trimmed)) {
      out.push(`<h3>${inline(trimmed)}</h3>`);
      i += 1;
      continue;
    }
    const parts = [inline(trimmed)];
    i += 1;
    while (i < lines.length && lines[i].trim() && !startsBlock(lines[i])) {
      parts.push(inline(lines[i].trim()));
      i += 1;
    }
    out.push(`<p>${parts.join("<br>")}</p>`);
  }
  return out.join("");
}
