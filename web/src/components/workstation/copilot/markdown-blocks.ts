// The block and inline structure of a copilot message: a small Markdown dialect of its own (headings, lists,
// tables, code, quotes, collapsible details, emphasis, links), read line by line. Nothing in the text is ever
// taken as markup except the details and summary lines that open a details block. Every scan moves forward, and
// nesting stops at a fixed depth, so an adversarial answer can neither stall nor overflow the renderer.

export type InlinePiece =
  | { kind: "text"; text: string }
  | { kind: "code" | "strongEmphasis" | "strong" | "emphasis"; text: string }
  | { kind: "link"; label: string; href: string; host: string };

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

/**
 * How far a message has been read. The settled blocks never change as the text grows; the rest of the text after
 * them is either read as its open blocks (while it is short), or shown as plain text until a later read gets
 * through it: a long rest is read only once it has doubled since the last try, and a single block longer than
 * MAX_READ_CHARS stays plain text, so that reading a streamed answer costs time linear in its length.
 */
export interface ParsedMessage {
  readonly text: string;
  /** Whether the text was read as complete (no more of it will come). */
  readonly ended: boolean;
  readonly settled: readonly Block[];
  /** The line each settled block begins on, and the offset of that line in the text. */
  readonly starts: readonly number[];
  readonly offsets: readonly number[];
  /** Where the text after the settled blocks begins. */
  readonly line: number;
  readonly offset: number;
  /** The blocks of the text after the settled ones, when it was read. */
  readonly open: readonly Block[];
  /** The text after the settled blocks, when it was not read. */
  readonly raw: string;
  /** How much of the rest the next try reads. */
  readonly window: number;
  /** Whether reading the same text again would get further (it was cut short by the time allowed). */
  readonly pending: boolean;
  /** A long table the rest begins with, read row by row as its lines complete. */
  readonly table: OpenTable | null;
  /** The settled blocks, then the open ones. */
  readonly blocks: readonly Block[];
}

/**
 * A table at the start of a long rest: its rows are read once each, as their lines complete, instead of the
 * whole table again at every read. `rows` may hold more rows than `count` (a later read appended them); only the
 * first `count` belong to this read.
 */
export interface OpenTable {
  /** Where the table's header line begins. */
  readonly offset: number;
  readonly header: string[];
  readonly rows: string[][];
  readonly count: number;
  /** Where the first line not read yet begins, and its number. */
  readonly next: number;
  readonly nextLine: number;
}

/** Rows read between two looks at the clock. */
const TABLE_ROWS_PER_LOOK = 512;

/**
 * The table that text[offset...] (line `line`) begins with, read on from `previous` when that is the same
 * table, else from its header; null when the text there begins no table (or its first two lines are not all
 * there yet). Reads whole lines only, stopping at the first that ends the table, at the last line (which may
 * still grow, unless the text is `ended`), or at the deadline. `end` is where the table ended, when it did:
 * the offset and the number of the line after its last row.
 */
function readTable(
  text: string,
  offset: number,
  line: number,
  previous: OpenTable | null,
  ended: boolean,
  deadline: number,
): { table: OpenTable; last: string[] | null; end: { offset: number; line: number } | null; pending: boolean } | null {
  let table = previous && previous.offset === offset ? previous : null;
  if (!table) {
    // Only a header and separator within the first look's reach: a longer first line is not searched.
    const look = text.slice(offset, offset + OPEN_READ_CHARS);
    const headLine = look.indexOf("\n");
    const separatorEnd = headLine < 0 ? -1 : look.indexOf("\n", headLine + 1);
    if (separatorEnd < 0) return null;
    const first = readRange(text, offset, line, offset + separatorEnd);
    if (first.blocks.length !== 1 || first.blocks[0].kind !== "table") return null;
    table = { offset, header: first.blocks[0].header, rows: [], count: 0, next: offset + separatorEnd + 1, nextLine: line + 2 };
  }
  const rows = table.rows.length === table.count ? table.rows : table.rows.slice(0, table.count);
  const { header } = table;
  let next = table.next;
  let nextLine = table.nextLine;
  let last: string[] | null = null;
  let end: { offset: number; line: number } | null = null;
  let pending = false;
  for (let read = 0; ; read += 1) {
    if (read > 0 && read % TABLE_ROWS_PER_LOOK === 0 && now() > deadline) {
      pending = true;
      break;
    }
    const newline = text.indexOf("\n", next);
    if (newline < 0 && !ended) break;
    const row = text.slice(next, newline < 0 ? text.length : newline);
    if (!row.includes("|") || isBlank(row)) {
      end = { offset: next, line: nextLine };
      break;
    }
    const cells = cellsOf(row);
    const cellsOfRow = header.map((_, column) => cells[column] ?? "");
    if (newline < 0) {
      // The text's last line, complete only because the text is: shown, but read again should the text grow.
      last = cellsOfRow;
      break;
    }
    rows.push(cellsOfRow);
    next = newline + 1;
    nextLine += 1;
  }
  return { table: { offset, header, rows, count: rows.length, next, nextLine }, last, end, pending };
}

const tableBlock = (table: OpenTable, last: string[] | null): Block => ({
  kind: "table",
  header: table.header,
  rows: last ? [...table.rows, last] : table.rows.length === table.count ? table.rows : table.rows.slice(0, table.count),
});

/** A rest of the text up to this long is read on every change. */
export const OPEN_READ_CHARS = 8_000;
/** No try reads more than this much at once; a block longer than it is shown as plain text. */
export const MAX_READ_CHARS = 512_000;

interface Read {
  blocks: Block[];
  starts: number[];
  offsets: number[];
  lineCount: number;
  /** Whether the line before each block's first line is blank. */
  afterBlank: boolean[];
}

/** The blocks of text[offset, end), which begins on line `line`, with their lines and offsets. */
function readRange(text: string, offset: number, line: number, end: number): Read {
  const lines = text.slice(offset, end).split("\n");
  const relative: number[] = [];
  const blocks = new BlockReader(lines).blocks(0, lines.length, 0, relative);
  const starts: number[] = [];
  const offsets: number[] = [];
  const afterBlank: boolean[] = [];
  let at = 0;
  let position = offset;
  for (const start of relative) {
    for (; at < start; at += 1) position += lines[at].length + 1;
    starts.push(line + start);
    offsets.push(position);
    afterBlank.push(start > 0 && isBlank(lines[start - 1]));
  }
  return { blocks, starts, offsets, lineCount: lines.length, afterBlank };
}

// Blocks whose end is their own last line (a closing fence or tag): once another block follows, they are whole.
const SELF_ENDED = new Set<Block["kind"]>(["heading", "rule", "code", "details"]);
// Blocks that end at the first line that does not continue them, without looking further: a blank line after
// them ends them for good.
const BLANK_ENDED = new Set<Block["kind"]>(["paragraph", "table", "quote"]);

/**
 * How many of the blocks read from the start of a text that may go on are settled. Every line but the last is
 * the same in any longer text, and deciding where a block ends looks at most one line past the start of the
 * next, so a block is settled once the next begins at least two lines before the last line; sooner when its own
 * last line, or a blank line after it, ends it.
 */
function settledCount(read: Read, line: number): number {
  const last = read.lineCount - 1;
  let count = 0;
  for (; count + 1 < read.blocks.length; count += 1) {
    const next = read.starts[count + 1] - line;
    const kind = read.blocks[count].kind;
    if (!(next + 1 < last || SELF_ENDED.has(kind) || (BLANK_ENDED.has(kind) && read.afterBlank[count + 1]))) break;
  }
  return count;
}

const normalised = (source: unknown) => (source === null || source === undefined ? "" : String(source)).replace(/\r/g, "");
const now = () => (typeof performance === "undefined" ? Date.now() : performance.now());

/**
 * The blocks of a message (`null` or absent is the empty text), read on from `previous` when the text is its
 * text with more added (as a streamed answer grows): the settled blocks of `previous` are kept as they are (the
 * same objects) and only the rest is read. Any other text is read from its start. `ended` says that the text is
 * complete (its last blocks are shown as read, not as plain text); `deadline` (a `performance.now()` time) ends
 * a long read early, after its first try, leaving `pending` set for the next frame to go on.
 */
export function parseGrowingMessage(
  source: unknown,
  previous: ParsedMessage | null,
  { ended = true, deadline = Infinity }: { ended?: boolean; deadline?: number } = {},
): ParsedMessage {
  const text = normalised(source);
  if (previous && previous.text === text && previous.ended === ended && !previous.pending) return previous;
  const base = previous && text.startsWith(previous.text) ? previous : null;
  const settled = base ? [...base.settled] : [];
  const starts = base ? [...base.starts] : [];
  const offsets = base ? [...base.offsets] : [];
  let line = base?.line ?? 0;
  let offset = base?.offset ?? 0;
  // A complete text read from its start is read whole, up to the longest read.
  let window = base?.window ?? (ended ? MAX_READ_CHARS : 2 * OPEN_READ_CHARS);
  let open: Block[] = [];
  let raw = "";
  let pending = false;
  let table: OpenTable | null = null;
  const settle = (read: Read, count: number) => {
    settled.push(...read.blocks.slice(0, count));
    starts.push(...read.starts.slice(0, count));
    offsets.push(...read.offsets.slice(0, count));
    if (count < read.blocks.length) [line, offset] = [read.starts[count], read.offsets[count]];
  };
  for (let tries = 0; ; tries += 1) {
    const rest = text.length - offset;
    if (rest <= OPEN_READ_CHARS || (ended && window >= rest && rest <= MAX_READ_CHARS)) {
      const read = readRange(text, offset, line, text.length);
      const count = settledCount(read, line);
      settle(read, count);
      open = read.blocks.slice(count);
      break;
    }
    if (tries > 0 && now() > deadline) {
      raw = text.slice(offset);
      pending = true;
      break;
    }
    // A long table is read row by row: the rows read before are kept, and it settles at the line that ends it.
    const rows = readTable(text, offset, line, base?.table ?? null, ended, deadline);
    if (rows) {
      if (rows.end) {
        settled.push(tableBlock(rows.table, null));
        starts.push(line);
        offsets.push(offset);
        [line, offset] = [rows.end.line, rows.end.offset];
        window = 2 * OPEN_READ_CHARS;
        continue;
      }
      table = rows.table;
      open = [tableBlock(rows.table, rows.last)];
      raw = rows.last ? "" : text.slice(rows.table.next);
      pending = rows.pending;
      break;
    }
    // A short look first, which settles the short blocks ahead of a long one; then, when the rest has grown to
    // the window's size (or is complete), a read of the whole lines up to it.
    let read = readRange(text, offset, line, offset + OPEN_READ_CHARS);
    let count = settledCount(read, line);
    let final = false;
    if (count === 0 && (ended || rest >= window) && window <= MAX_READ_CHARS) {
      const newline = text.indexOf("\n", offset + window);
      const end = newline < 0 ? text.length : newline;
      read = readRange(text, offset, line, end);
      count = settledCount(read, line);
      final = ended && end === text.length;
      if (count === 0) window *= 2;
    }
    if (count > 0 || final) {
      settle(read, count);
      window = 2 * OPEN_READ_CHARS;
      if (final) {
        open = read.blocks.slice(count);
        break;
      }
      continue;
    }
    if (!ended || window > MAX_READ_CHARS) {
      raw = text.slice(offset);
      break;
    }
  }
  const blocks = open.length ? [...settled, ...open] : settled;
  return { text, ended, settled, starts, offsets, line, offset, open, raw, window, pending, table, blocks };
}

/**
 * The address a link target opens, or null when it may not become a link: only an absolute http or https address
 * does (it opens in the user's browser). A relative target, one of another scheme, one that begins with "//" or
 * holds a backslash or a control character is shown as text, so nothing in an answer can move the window.
 */
export function linkAddress(target: string): URL | null {
  if (/[\u0000-\u001f\\]/.test(target) || target.startsWith("//") || !/^https?:/i.test(target)) return null;
  try {
    const address = new URL(target);
    return (address.protocol === "http:" || address.protocol === "https:") && address.hostname ? address : null;
  } catch {
    return null;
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

/** Past this many code spans, emphases and links in one text, the rest of it is plain text. */
export const MAX_FORMATTED_PIECES = 2_000;

/**
 * The inline pieces of a text: code spans, emphasis of three, two or one "*", links, and plain text between them.
 * The text is searched, never walked: each candidate closes at the first character that may not occur inside it,
 * and the searches for the next "`", "*", "]", line break and link-target end are remembered, so no run of
 * markers makes the text be read again.
 */
export function parseInline(text: string, limit = MAX_FORMATTED_PIECES): InlinePiece[] {
  const pieces: InlinePiece[] = [];
  let formatted = 0;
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
    if (piece.kind !== "text") formatted += 1;
  };

  for (let special = nextSpecial.exec(text); special && formatted < limit; special = nextSpecial.exec(text)) {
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
          const address = linkAddress(text.slice(close + 2, targetEnd));
          emit(
            i,
            targetEnd + 1,
            address
              ? { kind: "link", label: text.slice(i + 1, close), href: address.href, host: address.hostname }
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
