// The editor's own undo history: HTML snapshots with a position, bounded in count and in bytes (a full snapshot of a
// 200-page draft per keystroke would grow without bound), the oldest dropped first; the current one always stays.
export const HISTORY_MAX_SNAPSHOTS = 100;
export const HISTORY_MAX_CHARACTERS = 16_000_000;

export class EditHistory {
  private snapshots: string[];
  private position = 0;
  private characters: number;

  constructor(first: string, private readonly limits = { snapshots: HISTORY_MAX_SNAPSHOTS, characters: HISTORY_MAX_CHARACTERS }) {
    this.snapshots = [first];
    this.characters = first.length;
  }

  get current(): string {
    return this.snapshots[this.position];
  }

  /** Appends the state unless it is the current one; what was undone past it is dropped. Answers whether it did. */
  capture(html: string): boolean {
    if (html === this.current) return false;
    for (const dropped of this.snapshots.splice(this.position + 1)) this.characters -= dropped.length;
    this.snapshots.push(html);
    this.characters += html.length;
    this.position = this.snapshots.length - 1;
    while (this.snapshots.length > 1 && (this.snapshots.length > this.limits.snapshots || this.characters > this.limits.characters)) {
      this.characters -= this.snapshots.shift()!.length;
      this.position -= 1;
    }
    return true;
  }

  undo(): string | null {
    if (this.position === 0) return null;
    this.position -= 1;
    return this.current;
  }

  redo(): string | null {
    if (this.position >= this.snapshots.length - 1) return null;
    this.position += 1;
    return this.current;
  }

  get size(): { snapshots: number; characters: number } {
    return { snapshots: this.snapshots.length, characters: this.characters };
  }
}

/** The draft's text for counting: each tag a space, the four entities decoded. */
export function draftPlainText(html: string): string {
  return html
    .replace(/<[^>]*>/g, " ")
    .replace(/&nbsp;/g, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&")
    .trim();
}

/** "1 word", "2 words": a count of the draft's words as the view says it. */
export const wordsText = (count: number) => `${count} word${count === 1 ? "" : "s"}`;

// The characters that JavaScript's white space (`\s`, and what trim() drops) is made of.
function isWhiteSpace(code: number): boolean {
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  if (code < 160) return false;
  return (
    code === 160 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

const LT = 60;
const AMPERSAND = 38;

/**
 * The number of words of draftPlainText(html), in one pass over the text with no text of its own: a tag (a "<" up
 * to the next ">") and "&nbsp;" part words as white space does; anything else that is not white space is part of
 * a word. It runs on every change of a long draft.
 */
export function draftWordCount(html: string): number {
  let words = 0;
  let inWord = false;
  // Where the next ">" stands; -1 once there is none, after which a "<" is text.
  let close = 0;
  for (let at = 0; at < html.length; at++) {
    const code = html.charCodeAt(at);
    if (code === LT && close >= 0) {
      if (close <= at) close = html.indexOf(">", at + 1);
      if (close >= 0) {
        at = close;
        inWord = false;
        continue;
      }
    } else if (code === AMPERSAND && html.startsWith("&nbsp;", at)) {
      at += 5;
      inWord = false;
      continue;
    }
    if (isWhiteSpace(code)) inWord = false;
    else if (!inWord) {
      inWord = true;
      words += 1;
    }
  }
  return words;
}
