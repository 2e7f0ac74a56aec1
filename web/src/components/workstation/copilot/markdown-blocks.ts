// The block and inline structure of a copilot message: a small Markdown dialect of its own (headings, lists,
// tables, code, quotes, collapsible details, emphasis, links), read line by line. Nothing in the text is ever
// taken as markup except the details and summary lines that open a details block. Every scan moves forward, and
// nesting stops at a fixed depth, so an adversarial answer can neither stall nor overflow the renderer.

export type InlinePiece =
  | { kind: "text"; text: string }
  | { kind: "code" | "strongEmphasis" | "strong" | "emphasis"; text: string }
  | { kind: "link"; label: string; href: string; external: boolean };

export interface ListItem {
  text: string;
  lists: ListBlock[];
}
export interface ListBlock {
  kind: "list";
  ordered: boolean;
  items: ListItem[];
}
export type Block =
  | { kind: "code"; text: string }
  | { kind: "details"; summary: string; body: Block[] }
  | { kind: "rule" }
  | { kind: "heading"; level: number; text: string }
  | ListBlock
  | { kind: "quote"; body: Block[] }
  | { kind: "table"; header: string[]; rows: string[][] }
  | { kind: "paragraph"; text: string };

/** Deeper details, quotes and nested lists than this are read as plain lines. */
export const MAX_NESTING = 16;

const isBlank = (line: string) => line.trim() === "";
const HEADING = /^(#{1,6})\s+(\S[\s\S]*)$/;
const HEADING_START = /^#{1,6}\s/;
const LIST_START = /^\s*(?:[-*+]|\d+[.)]) /;
const ITEM = /^(\s*)(\d+[.)]|[-*+])\s+(\S[\s\S]*)$/;
const DETAILS_OPEN = /^<details\b/i;
const DETAILS_CLOSE = /^<\/details>/i;
const SUMMARY_LINE = /^<summary\b/i;
const SUMMARY_TAG = /<\/?summary\b[^>\n]*>/gi;
const QUOTE = /^>\s?/;
const SEPARATOR_CELL = /^\s*:?-{3,}:?\s*$/;

const isRule = (trimmed: string) => /^(?:-{3,}|\*{3,})$/.test(trimmed);

/** The width of leading white space, a tab counting 4. */
function indentation(whitespace: string): number {
  let tabs = 0;
  for (let at = whitespace.indexOf("\t"); at >= 0; at = whitespace.indexOf("\t", at + 1)) tabs += 1;
  return whitespace.length + 3 * tabs;
}

function cellsOf(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|")) text = text.slice(0, -1);
  return text.split("|").map((cell) => cell.trim());
}

/** A table's separator row: at least two cells of three or more "-", each with optional ":" at its ends. */
export function isSeparatorRow(line: string | undefined): boolean {
  if (line === undefined || !line.includes("-")) return false;
  const cells = cellsOf(line);
  return cells.length >= 2 && cells.every((cell) => SEPARATOR_CELL.test(cell));
}

interface ItemLine {
  indent: number;
  ordered: boolean;
  text: string;
}

function itemLine(line: string): ItemLine | null {
  const match = ITEM.exec(line);
  return match ? { indent: indentation(match[1]), ordered: /\d/.test(match[2]), text: match[3] } : null;
}

class BlockReader {
  private readonly items: Array<ItemLine | null | undefined>;

  constructor(private readonly lines: string[]) {
    this.items = new Array(lines.length);
  }

  /** The line as a list item, read once per line. */
  private itemAt(index: number): ItemLine | null {
    if (index >= this.lines.length) return null;
    let item = this.items[index];
    if (item === undefined) this.items[index] = item = itemLine(this.lines[index]);
    return item;
  }

  private startsBlock(index: number, end: number, depth: number): boolean {
    const line = this.lines[index];
    const nested = depth < MAX_NESTING;
    return (
      HEADING_START.test(line) ||
      line.startsWith("```") ||
      (nested && (DETAILS_OPEN.test(line) || line.startsWith(">"))) ||
      LIST_START.test(line) ||
      isRule(line.trim()) ||
      (line.includes("|") && index + 1 < end && isSeparatorRow(this.lines[index + 1]))
    );
  }

  /** The blocks of lines [start, end); `starts`, when given, receives the line each block begins on. */
  blocks(start: number, end: number, depth: number, starts?: number[]): Block[] {
    const blocks: Block[] = [];
    const lines = this.lines;
    let i = start;
    while (i < end) {
      const line = lines[i];
      const trimmed = line.trim();
      if (trimmed !== "") starts?.push(i);
      if (trimmed === "") {
        i += 1;
      } else if (line.startsWith("```")) {
        let close = i + 1;
        while (close < end && !lines[close].startsWith("```")) close += 1;
        blocks.push({ kind: "code", text: lines.slice(i + 1, close).join("\n") });
        i = Math.min(close + 1, end);
      } else if (depth < MAX_NESTING && DETAILS_OPEN.test(trimmed)) {
        let bodyStart = i + 1;
        let summary = "Details";
        if (bodyStart < end && SUMMARY_LINE.test(lines[bodyStart].trim())) {
          summary = lines[bodyStart].replace(SUMMARY_TAG, "").trim();
          bodyStart += 1;
        }
        let close = bodyStart;
        while (close < end && !DETAILS_CLOSE.test(lines[close].trim())) close += 1;
        blocks.push({ kind: "details", summary, body: this.blocks(bodyStart, close, depth + 1) });
        i = Math.min(close + 1, end);
      } else if (isRule(trimmed)) {
        blocks.push({ kind: "rule" });
        i += 1;
      } else if (HEADING.test(line)) {
        const [, marks, text] = HEADING.exec(line)!;
        blocks.push({ kind: "heading", level: Math.min(marks.length + 1, 6), text });
        i += 1;
      } else if (LIST_START.test(line)) {
        const { list, next } = this.list(i, end, depth);
        if (list) blocks.push(list);
        i = next;
      } else if (depth < MAX_NESTING && QUOTE.test(line)) {
        const quoted: string[] = [];
        while (i < end && lines[i].startsWith(">")) quoted.push(lines[i++].replace(QUOTE, ""));
        blocks.push({ kind: "quote", body: new BlockReader(quoted).blocks(0, quoted.length, depth + 1) });
      } else if (line.includes("|") && i + 1 < end && isSeparatorRow(lines[i + 1])) {
        const header = cellsOf(line);
        const rows: string[][] = [];
        i += 2;
        while (i < end && lines[i].includes("|") && !isBlank(lines[i])) {
          const cells = cellsOf(lines[i++]);
          rows.push(header.map((_, column) => cells[column] ?? ""));
        }
        blocks.push({ kind: "table", header, rows });
      } else {
        const texts = [trimmed];
        i += 1;
        while (i < end && !isBlank(lines[i]) && !this.startsBlock(i, end, depth)) texts.push(lines[i++].trim());
        blocks.push({ kind: "paragraph", text: texts.join(" ") });
      }
    }
    return blocks;
  }

  private list(start: number, end: number, depth: number): { list: ListBlock | null; next: number } {
    const lines = this.lines;
    const first = this.itemAt(start);
    if (!first) return { list: null, next: start + 1 };
    const list: ListBlock = { kind: "list", ordered: first.ordered, items: [] };
    let i = start;
    for (;;) {
      let seek = i;
      while (seek < end && isBlank(lines[seek])) seek += 1;
      const head = seek < end ? this.itemAt(seek) : null;
      if (!head || head.indent !== first.indent || head.ordered !== list.ordered) break;
      const item: ListItem = { text: head.text, lists: [] };
      list.items.push(item);
      i = seek + 1;
      while (i < end) {
        if (isBlank(lines[i])) {
          const after = this.itemAt(i + 1);
          if (!(i + 1 < end && after && after.indent === first.indent && after.ordered === list.ordered)) i += 1;
          break;
        }
        const nested = this.itemAt(i);
        if (!nested || nested.indent <= first.indent || depth + 1 >= MAX_NESTING) break;
        const inner = this.list(i, end, depth + 1);
        if (inner.list) item.lists.push(inner.list);
        i = inner.next;
      }
    }
    return { list: list.items.length ? list : null, next: i };
  }
}

/** A message's blocks with what it takes to read a longer version of the same message again from its end. */
export interface ParsedMessage {
  readonly text: string;
  readonly lineCount: number;
  readonly blocks: readonly Block[];
  /** The line each block begins on, and the offset of that line in the text. */
  readonly starts: readonly number[];
  readonly offsets: readonly number[];
}

/**
 * The blocks of a message (`null` or absent is the empty text) that may be `previous`'s text with more added (as a streamed answer grows): the blocks
 * of `previous` that are settled are kept as they are (the same objects) and only the rest is read again; any
 * other text is read whole. A block is settled once the next block begins at least two lines before the old
 * text's last line: deciding where a block ends looks at most one line past the start of the next, and every
 * line but the last of the old text is unchanged in the new one, so reading from that next block's start gives
 * the same blocks as reading the whole text.
 */
export function parseGrowingMessage(source: unknown, previous: ParsedMessage | null): ParsedMessage {
  const text = (source === null || source === undefined ? "" : String(source)).replace(/\r/g, "");
  if (previous && previous.text === text) return previous;
  let keep = 0;
  if (previous && text.startsWith(previous.text)) {
    while (keep + 1 < previous.blocks.length && previous.starts[keep + 1] + 1 < previous.lineCount - 1) keep += 1;
  }
  // Only the text from the first block read again is split into lines.
  const fromLine = keep > 0 ? previous!.starts[keep] : 0;
  const fromOffset = keep > 0 ? previous!.offsets[keep] : 0;
  const lines = text.slice(fromOffset).split("\n");
  const tailStarts: number[] = [];
  const tail = new BlockReader(lines).blocks(0, lines.length, 0, tailStarts);
  const starts = previous ? previous.starts.slice(0, keep) : [];
  const offsets = previous ? previous.offsets.slice(0, keep) : [];
  let line = 0;
  let offset = fromOffset;
  for (const start of tailStarts) {
    for (; line < start; line += 1) offset += lines[line].length + 1;
    starts.push(fromLine + start);
    offsets.push(offset);
  }
  const blocks = keep > 0 ? [...previous!.blocks.slice(0, keep), ...tail] : tail;
  return { text, lineCount: fromLine + lines.length, blocks, starts, offsets };
}

/** Whether a link target may become a link: same-document, relative, or an http(s) or mailto address. */
export function isSafeLinkTarget(target: string): boolean {
  if (/[\u0000-\u001f\\]/.test(target) || target.startsWith("//")) return false;
  if (target.startsWith("#") || /^\/[^/]/.test(target) || target.startsWith("./") || target.startsWith("../")) return true;
  try {
    const protocol = new URL(target).protocol;
    return protocol === "http:" || protocol === "https:" || protocol === "mailto:";
  } catch {
    return false;
  }
}

const EMPHASIS = [
  { marks: "***", kind: "strongEmphasis" },
  { marks: "**", kind: "strong" },
  { marks: "*", kind: "emphasis" },
] as const;

/** The first index at or after `from` where `pattern` (global) matches, else the text's length; remembered while valid. */
function forwardFinder(text: string, pattern: RegExp): (from: number) => number {
  let found = -1;
  return (from) => {
    if (found >= from) return found;
    pattern.lastIndex = from;
    found = pattern.exec(text)?.index ?? text.length;
    return found;
  };
}

/**
 * The inline pieces of a text: code spans, emphasis of three, two or one "*", links, and plain text between them.
 * The text is searched, never walked: each candidate closes at the first character that may not occur inside it,
 * and the searches for the next "`", "*", "]", line break and link-target end are remembered, so no run of
 * markers makes the text be read again.
 */
export function parseInline(text: string): InlinePiece[] {
  const pieces: InlinePiece[] = [];
  let plainFrom = 0;
  const nextSpecial = /[`*[]/g;
  const nextLineBreak = forwardFinder(text, /\n/g);
  const nextBacktick = forwardFinder(text, /`/g);
  const nextStar = forwardFinder(text, /\*/g);
  const nextLabelEnd = forwardFinder(text, /]/g);
  const nextTargetEnd = forwardFinder(text, /[)\s]/g);
  const emit = (at: number, end: number, piece: InlinePiece) => {
    if (at > plainFrom) pieces.push({ kind: "text", text: text.slice(plainFrom, at) });
    pieces.push(piece);
    plainFrom = end;
  };

  for (let special = nextSpecial.exec(text); special; special = nextSpecial.exec(text)) {
    const i = special.index;
    let end = -1;
    if (special[0] === "`") {
      const close = nextBacktick(i + 1);
      if (close > i + 1 && close < text.length && close < nextLineBreak(i + 1)) {
        emit(i, close + 1, { kind: "code", text: text.slice(i + 1, close) });
        end = close + 1;
      }
    } else if (special[0] === "*") {
      for (const { marks, kind } of EMPHASIS) {
        if (!text.startsWith(marks, i)) continue;
        const close = nextStar(i + marks.length);
        if (close > i + marks.length && close < nextLineBreak(i + marks.length) && text.startsWith(marks, close)) {
          emit(i, close + marks.length, { kind, text: text.slice(i + marks.length, close) });
          end = close + marks.length;
          break;
        }
      }
    } else {
      const close = nextLabelEnd(i + 1);
      if (close > i + 1 && close < nextLineBreak(i + 1) && text.startsWith("](", close)) {
        const targetEnd = nextTargetEnd(close + 2);
        if (targetEnd > close + 2 && text[targetEnd] === ")") {
          const href = text.slice(close + 2, targetEnd);
          emit(
            i,
            targetEnd + 1,
            isSafeLinkTarget(href)
              ? { kind: "link", label: text.slice(i + 1, close), href, external: /^https?:/i.test(href) }
              : { kind: "text", text: text.slice(i, targetEnd + 1) },
          );
          end = targetEnd + 1;
        }
      }
    }
    if (end >= 0) nextSpecial.lastIndex = end;
  }
  if (plainFrom < text.length) pieces.push({ kind: "text", text: text.slice(plainFrom) });
  return pieces;
}
