// Renders a copilot message as display elements: text nodes only, built from the blocks and inline pieces of
// markdown-blocks.ts, so nothing in an answer is ever taken as markup; only web addresses become links, and they
// open in the user's browser. Drawing costs time linear in the message: settled blocks of a streamed answer are
// drawn once, and at most a frame's share of new ones (of a long list, of its items) in one frame; long texts are
// cut into parts that the page lays out only when they come into view, long lists into lists of a few dozen
// items, and long tables scroll in a box that draws only the rows in view.
import { memo, useEffect, useReducer, useRef, type ReactNode } from "react";
import { parseGrowingMessage, parseInline, type Block, type InlinePiece, type ListBlock, type ListItem, type ParsedMessage } from "./markdown-blocks";
import { classes } from "./class-names";
import { MessageLink } from "./MessageLink";
import { MessageTable } from "./MessageTable";
import "./copilot-markdown.css";

/** A text longer than this, or with more formatted pieces, is drawn in parts. */
export const PART_CHARS = 2_000;
export const PART_PIECES = 100;
/** Lists are drawn in runs of this many items. */
export const LIST_RUN = 50;
/**
 * The short blocks that begin past this many characters of a message are laid out only when they come into view,
 * in runs of RUN_BLOCKS. The blocks before stay where they are as the message grows past it.
 */
export const LONG_MESSAGE_CHARS = 20_000;
/**
 * How many characters of blocks not drawn yet a growing message draws in one frame (one block at least); the
 * blocks after wait for the next frame. What the page lays out and paints in a frame is about as much as is
 * drawn in it, so the share follows the frames while blocks wait: halved after a frame longer than LONG_FRAME_MS,
 * grown by a quarter after one shorter than SHORT_FRAME_MS, between DRAW_CHARS_MIN and DRAW_CHARS_MAX.
 */
export const DRAW_CHARS = 4_000;
export const DRAW_CHARS_MIN = 1_000;
export const DRAW_CHARS_MAX = 16_000;
export const LONG_FRAME_MS = 28;
export const SHORT_FRAME_MS = 18;

/** The share of the next frame after a frame of `frameMs` that drew `share` characters. */
export function nextShare(share: number, frameMs: number): number {
  if (frameMs > LONG_FRAME_MS) return Math.max(DRAW_CHARS_MIN, share / 2);
  if (frameMs < SHORT_FRAME_MS) return Math.min(DRAW_CHARS_MAX, share * 1.25);
  return share;
}
// One share for the page: one answer streams at a time, and the frames are the page's.
let share = DRAW_CHARS;
const RUN_BLOCKS = 10;
/** How long one read of a long message may take before the rest waits for the next frame. */
const READ_MS = 8;

function piece(item: InlinePiece, index: number): ReactNode {
  switch (item.kind) {
    case "code":
      return <code key={index}>{item.text}</code>;
    case "strongEmphasis":
      return (
        <strong key={index}>
          <em>{item.text}</em>
        </strong>
      );
    case "strong":
      return <strong key={index}>{item.text}</strong>;
    case "emphasis":
      return <em key={index}>{item.text}</em>;
    case "link":
      return <MessageLink key={index} label={item.label} href={item.href} host={item.host} />;
    default:
      return item.text;
  }
}

/** Where to cut a text of more than `room` characters: at its last white space near the limit, else at it. */
function cutAt(text: string, room: number): number {
  const space = text.lastIndexOf(" ", room);
  return space > room - 200 && space > 0 ? space + 1 : room;
}

/** The pieces in parts of at most PART_CHARS characters and PART_PIECES formatted pieces, in order. */
export function partsOf(pieces: readonly InlinePiece[]): InlinePiece[][] {
  const parts: InlinePiece[][] = [];
  let part: InlinePiece[] = [];
  let chars = 0;
  let formatted = 0;
  const close = () => {
    if (part.length) parts.push(part);
    part = [];
    chars = 0;
    formatted = 0;
  };
  for (const item of pieces) {
    if (item.kind === "text") {
      let text = item.text;
      while (chars + text.length > PART_CHARS) {
        const cut = cutAt(text, PART_CHARS - chars);
        part.push({ kind: "text", text: text.slice(0, cut) });
        text = text.slice(cut);
        close();
      }
      if (text) part.push({ kind: "text", text });
      chars += text.length;
      continue;
    }
    if (chars >= PART_CHARS || formatted >= PART_PIECES) close();
    part.push(item);
    chars += item.kind === "link" ? item.label.length : item.text.length;
    formatted += 1;
  }
  close();
  return parts;
}

/** The inline pieces of a text; a long one in parts, each a line box of its own laid out when in view. */
function inline(text: string): ReactNode {
  const pieces = parseInline(text);
  if (pieces.length === 1 && pieces[0].kind === "text" && text.length <= PART_CHARS) return pieces[0].text;
  if (text.length <= PART_CHARS && pieces.length <= PART_PIECES) return pieces.map(piece);
  return partsOf(pieces).map((part, index) => (
    <span key={index} className="cp-part">
      {part.map(piece)}
    </span>
  ));
}

/** A text cut into parts at its line breaks where it can, each part a block of its own. */
function textParts(text: string): string[] {
  const parts: string[] = [];
  let from = 0;
  while (text.length - from > PART_CHARS) {
    const newline = text.lastIndexOf("\n", from + PART_CHARS);
    const cut = newline > from ? newline : from + PART_CHARS;
    parts.push(text.slice(from, cut));
    from = newline > from ? cut + 1 : cut;
  }
  parts.push(text.slice(from));
  return parts;
}

/** A code block's text; a long one in parts, each laid out when in view. */
function codeContent(text: string): ReactNode {
  if (text.length <= PART_CHARS) return <code>{text}</code>;
  return (
    <code>
      {textParts(text).map((part, index) => (
        <span key={index} className="cp-part">
          {part}
        </span>
      ))}
    </code>
  );
}

function Items({ list, from, to }: { list: ListBlock; from: number; to: number }) {
  return list.items.slice(from, to).map((item, index) => (
    <li key={from + index}>
      {inline(item.text)}
      {item.lists.map((nested, nestedIndex) => (
        <List key={nestedIndex} list={nested} />
      ))}
    </li>
  ));
}

/** Whether two lists hold the same items, nested ones included. */
function sameItems(a: readonly ListItem[], b: readonly ListItem[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((item, index) => {
    const other = b[index];
    return (
      item === other ||
      (item.text === other.text &&
        item.lists.length === other.lists.length &&
        item.lists.every((nested, at) => nested.ordered === other.lists[at].ordered && sameItems(nested.items, other.lists[at].items)))
    );
  });
}

/**
 * One run of a long list, drawn again only when its items change: a list still open is a new block at each
 * read, with the same items in its runs but the last.
 */
const ListRun = memo(
  function ListRun({ list, from, to }: { list: ListBlock; from: number; to: number }) {
    const Tag = list.ordered ? "ol" : "ul";
    return (
      <Tag className="cp-list-run" start={list.ordered ? from + 1 : undefined}>
        <Items list={list} from={from} to={to} />
      </Tag>
    );
  },
  (before, after) =>
    before.from === after.from &&
    before.to === after.to &&
    before.list.ordered === after.list.ordered &&
    (before.list === after.list || sameItems(before.list.items.slice(before.from, before.to), after.list.items.slice(after.from, after.to))),
);

/** A list; a long one in runs of LIST_RUN items, of which only its first `shown` items are drawn so far. */
function List({ list, shown = list.items.length, className }: { list: ListBlock; shown?: number; className?: string }) {
  const Tag = list.ordered ? "ol" : "ul";
  if (list.items.length <= LIST_RUN) {
    return (
      <Tag className={className}>
        <Items list={list} from={0} to={list.items.length} />
      </Tag>
    );
  }
  const runs: ReactNode[] = [];
  for (let from = 0; from < shown; from += LIST_RUN) runs.push(<ListRun key={from} list={list} from={from} to={Math.min(from + LIST_RUN, shown)} />);
  return <div className={classes("cp-list-runs", className)}>{runs}</div>;
}

// What is inside a block's outermost element, made once for each block: the block is drawn again when it stops
// being the message's last, and only its outermost element changes then.
const contents = new WeakMap<Block, ReactNode>();
function contentOf(block: Block, make: () => ReactNode): ReactNode {
  let content = contents.get(block);
  if (content === undefined) contents.set(block, (content = make()));
  return content;
}

/** A block's elements, its outermost one of the class given. */
function renderBlock(block: Block, key: number, className?: string): ReactNode {
  const body = (blocks: Block[]) => blocks.map((inner, index) => renderBlock(inner, index));
  switch (block.kind) {
    case "code":
      return (
        <pre key={key} className={classes("cp-code", className)}>
          {contentOf(block, () => codeContent(block.text))}
        </pre>
      );
    case "details":
      return (
        <details key={key} className={classes("cp-details-block", className)}>
          {contentOf(block, () => (
            <>
              <summary className="cp-details-summary">{inline(block.summary)}</summary>
              <div className="cp-details-body">{body(block.body)}</div>
            </>
          ))}
        </details>
      );
    case "rule":
      return <hr key={key} className={classes("cp-rule", className)} />;
    case "heading": {
      const Heading = `h${block.level}` as "h2";
      return (
        <Heading key={key} className={className}>
          {contentOf(block, () => inline(block.text))}
        </Heading>
      );
    }
    case "list":
      return <List key={key} list={block} className={className} />;
    case "quote":
      return (
        <blockquote key={key} className={className}>
          {contentOf(block, () => body(block.body))}
        </blockquote>
      );
    case "table":
      return <MessageTable key={key} header={block.header} rows={block.rows} renderCell={inline} className={className} />;
    case "paragraph":
      return (
        <p key={key} className={className}>
          {contentOf(block, () => inline(block.text))}
        </p>
      );
  }
}

// The class of a message's last element, which ends it without a margin. A class the renderer moves, not
// ":last-child": WebKit styles the whole of the element that stops being the last child again, and a list of
// thousands of items that a line of text followed held a frame for 70-90 ms.
const END = "cp-end";

/**
 * One block, drawn again only when it is a new block (a settled block of a growing message stays the same object)
 * or, a long list drawn over frames, when it shows more of its items.
 */
const BlockView = memo(function BlockView({ block, shown, end = false }: { block: Block; shown?: number; end?: boolean }) {
  return block.kind === "list" ? <List list={block} shown={shown} className={end ? END : undefined} /> : renderBlock(block, 0, end ? END : undefined);
});

/** Parts of a text not read yet that are kept together, so that a long one is not as many elements each frame. */
const RAW_RUN = 64;

/** RAW_RUN parts of a text not read yet, drawn again only when their own text changes. */
const RawRun = memo(function RawRun({ text }: { text: string }) {
  const parts: ReactNode[] = [];
  for (let at = 0, index = 0; at < text.length; at += PART_CHARS, index += 1) {
    parts.push(
      <p key={index} className="cp-raw">
        {text.slice(at, at + PART_CHARS)}
      </p>,
    );
  }
  return parts;
});

/** Text shown as it stands until it is read, in parts cut at fixed places, so that only the last ones change. */
function RawText({ text }: { text: string }) {
  const runs: ReactNode[] = [];
  const span = PART_CHARS * RAW_RUN;
  for (let at = 0, index = 0; at < text.length; at += span, index += 1) runs.push(<RawRun key={index} text={text.slice(at, at + span)} />);
  return <div className={`cp-raw-text ${END}`}>{runs}</div>;
}

const now = () => (typeof performance === "undefined" ? Date.now() : performance.now());

// Whether a block is drawn in parts of its own, each laid out when in view (and so is kept out of a run: the page
// lays out everything inside a run that comes into view, parts included).
const big = new WeakMap<Block, boolean>();
function isBig(block: Block): boolean {
  let known = big.get(block);
  if (known !== undefined) return known;
  switch (block.kind) {
    case "paragraph":
    case "heading":
    case "code":
      known = block.text.length > PART_CHARS;
      break;
    case "list":
      known = block.items.length > LIST_RUN || block.items.some((item) => item.text.length > PART_CHARS || item.lists.some(isBig));
      break;
    case "details":
      known = block.summary.length > PART_CHARS || block.body.some(isBig);
      break;
    case "quote":
      known = block.body.some(isBig);
      break;
    case "table":
      known = true;
      break;
    default:
      known = false;
  }
  big.set(block, known);
  return known;
}

/** Where the message's block `index` begins: a block not settled yet begins no sooner than the unsettled rest. */
const startOf = (message: ParsedMessage, index: number) => (index < message.settled.length ? message.offsets[index] : message.offset);

/**
 * The first `count` blocks of a message: those that begin within its first LONG_MESSAGE_CHARS characters as they
 * are (all of a short message), then runs of short blocks, each laid out when it comes into view, and the big
 * ones. A block keeps its place as the message grows, so growing past the first characters draws nothing again.
 * The last of them ends the message when `ends`.
 */
function inRuns(message: ParsedMessage, count: number, partial: PartialList | null, ends: boolean): ReactNode[] {
  const shown: ReactNode[] = [];
  let run: ReactNode[] = [];
  let runStart = 0;
  const close = (end = false) => {
    if (run.length) shown.push(<div key={`run-${runStart}`} className={classes("cp-block-run", end ? END : undefined)}>{run}</div>);
    run = [];
  };
  message.blocks.slice(0, count).forEach((block, index) => {
    const last = ends && index === count - 1;
    const itemsShown = partial?.index === index ? partial.shown : undefined;
    if (isBig(block) || startOf(message, index) < LONG_MESSAGE_CHARS) {
      close();
      shown.push(<BlockView key={index} block={block} shown={itemsShown} end={last} />);
      return;
    }
    if (!run.length) runStart = index;
    run.push(<BlockView key={index} block={block} shown={itemsShown} />);
    if (run.length === RUN_BLOCKS) close(last);
  });
  close(ends);
  return shown;
}

/**
 * How many blocks of `message` to draw now, when `drawn` of them were drawn before (null: none of this message,
 * which is drawn whole): those, then new ones up to `chars` characters, one at least unless `chars` is 0.
 */
export function blocksToDraw(message: ParsedMessage, drawn: number | null, chars = DRAW_CHARS): number {
  const total = message.blocks.length;
  if (drawn === null) return total;
  const settled = message.settled.length;
  // The unsettled blocks are counted as one, as long as the text they were read from.
  const read = message.text.length - message.raw.length;
  const end = (index: number) => (index + 1 < settled ? message.offsets[index + 1] : index + 1 === settled ? message.offset : read);
  let count = Math.min(drawn, total);
  for (let taken = 0, first = true; count < total && chars > 0; count += 1, first = false) {
    taken += Math.max(0, end(count) - startOf(message, count));
    if (!first && taken > chars) break;
  }
  return count;
}

/**
 * How many list items a growing message draws in one frame, nested ones included: the page builds the boxes of
 * an item (its marker among them) in some 50 microseconds, so that a list of thousands drawn at once held a frame
 * for 80-130 ms.
 */
export const LIST_ITEMS_PER_FRAME = 250;

// The characters of a list item with its nested lists, and how many items it is with them.
const itemSizes = new WeakMap<ListItem, { chars: number; items: number }>();
function sizeOf(item: ListItem): { chars: number; items: number } {
  let known = itemSizes.get(item);
  if (known === undefined) {
    known = { chars: item.text.length, items: 1 };
    for (const nested of item.lists) {
      for (const inner of nested.items) {
        const size = sizeOf(inner);
        known.chars += size.chars;
        known.items += size.items;
      }
    }
    itemSizes.set(item, known);
  }
  return known;
}

/**
 * How many of a long list's items to show when `shown` of them are shown: those, then more up to `chars`
 * characters and LIST_ITEMS_PER_FRAME items with their nested ones, one at least; all the items of a list of
 * no more than LIST_RUN.
 */
export function listItemsToShow(list: ListBlock, shown: number, chars: number): number {
  const total = list.items.length;
  if (total <= LIST_RUN) return total;
  let count = Math.min(shown, total);
  for (let taken = 0, items = 0, first = true; count < total; count += 1, first = false) {
    const size = sizeOf(list.items[count]);
    taken += size.chars;
    items += size.items;
    if (!first && (taken > chars || items > LIST_ITEMS_PER_FRAME)) break;
  }
  return count;
}

/** The long list at `index` of a growing message, which shows only its first `shown` items so far. */
interface PartialList {
  index: number;
  shown: number;
}

/**
 * One user or assistant message; `streaming` while more of it is to come. Each change reads on from the last
 * read (markdown-blocks.ts); a read that ran out of time goes on in the next frame, and so do new blocks past a
 * frame's share, so the message's end shows a frame or a few after the text came. The text not read yet shows
 * once every block before it is drawn.
 */
export const CopilotMarkdown = memo(function CopilotMarkdown({ children, streaming = false }: { children?: unknown; streaming?: boolean }) {
  const parsed = useRef<ParsedMessage | null>(null);
  const drawn = useRef(0);
  // Whether a frame began since new blocks were last drawn: the renders within one frame (a snapshot's, a read's
  // that goes on) draw one frame's share between them.
  const frameBegan = useRef(true);
  // A read cut short, or blocks left for later, ask for the next frame, whose render goes on.
  const [, nextFrame] = useReducer((count: number) => count + 1, 0);
  const previous = parsed.current;
  const message = (parsed.current = parseGrowingMessage(children, previous, { ended: !streaming, deadline: now() + READ_MS }));
  // A message that grew from the one drawn before draws its new blocks a share at a time; any other whole.
  const grew = previous !== null && (message === previous || message.text.startsWith(previous.text));
  const before = drawn.current;
  // A long list drawn over frames: its items first, the blocks after it once it shows them all.
  // The list is known by its place: while it is still open, each read of it is a new block with the same first items.
  const partial = useRef<PartialList | null>(null);
  const list = partial.current && message.blocks[partial.current.index];
  if (!grew || list?.kind !== "list" || partial.current?.index !== before - 1) partial.current = null;
  let count = before;
  if (partial.current && list?.kind === "list") {
    if (frameBegan.current) {
      const shown = listItemsToShow(list, partial.current.shown, share);
      partial.current = shown < list.items.length ? { index: partial.current.index, shown } : null;
      frameBegan.current = false;
    }
  } else {
    count = blocksToDraw(message, grew ? before : null, frameBegan.current ? share : 0);
    const last = message.blocks[count - 1];
    if (grew && count > before && last?.kind === "list") {
      const shown = listItemsToShow(last, 0, share);
      if (shown < last.items.length) partial.current = { index: count - 1, shown };
    }
  }
  drawn.current = count;
  if (grew && count > before) frameBegan.current = false;
  const waiting = message.pending || count < message.blocks.length || partial.current !== null;
  const shownItems = partial.current?.shown ?? -1;
  const raw = !!message.raw && count === message.blocks.length && !partial.current;
  // When the frame before this one began, while blocks waited frame after frame.
  const lastFrame = useRef<number | null>(null);
  useEffect(() => {
    if (!waiting && frameBegan.current) return;
    const go = (at?: number) => {
      frameBegan.current = true;
      if (at !== undefined && lastFrame.current !== null) share = nextShare(share, at - lastFrame.current);
      lastFrame.current = waiting && at !== undefined ? at : null;
      if (waiting) nextFrame();
    };
    if (typeof requestAnimationFrame !== "function") {
      const timer = setTimeout(() => go(), 0);
      return () => clearTimeout(timer);
    }
    const frame = requestAnimationFrame(go);
    return () => cancelAnimationFrame(frame);
  }, [message, count, waiting, shownItems]);
  return (
    <div className="cp-markdown">
      {inRuns(message, count, partial.current, !raw)}
      {raw && <RawText text={message.raw} />}
    </div>
  );
});
