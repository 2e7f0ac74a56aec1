// Random draft HTML for the sanitiser's property tests: formatting the drafts hold (kept, dropped and removed
// elements, upper-case tags, attributes whose values hold ">" and quotes), bracketed capital placeholders, and
// comments, doctypes and bogus comments around and inside them, nested a few deep. Seeded, so that a failure names
// the input that gives it again.

/** A small seeded generator of numbers in [0, 1). */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ["Dear", "client", "the", "accused", "§ 438", "&amp;", "&", "1 < 2", "x > y", "“bail”", "'s", "\"q\""];
const PLACEHOLDERS = ["<CLIENT NAME>", "<PETITIONER NAME>", "<ACCUSED-1.>", "<DATE OF ARREST>", "<P>", "<BR>", "<HR>", "<B>", "<SPAN>"];
const COMMENT_ENDS = ["-->", "--!>", "-->", "-->"];
const INLINE = ["strong", "em", "b", "i", "u", "span", "a", "code", "font", "mark", "STRONG", "Em"];
const BLOCKS = ["p", "div", "h2", "h3", "section", "article", "blockquote", "P", "DIV", "H2"];
const REMOVED = ["script", "style", "iframe", "SCRIPT", "object"];
const ATTRIBUTES = [
  'style="font-weight: 700; color: red"',
  'class="ws-inserted-highlight x"',
  'title="a > b"',
  'title="<CLIENT NAME>"',
  "title='it\"s > <P>'",
  'href="https://example.test/?a=1&b=2"',
  'href="javascript:alert(1)"',
  "data-x=1>2",
  'onclick="x()"',
  "colspan=3",
];

export function randomDraftHtml(random: () => number, depth = 0): string {
  const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const text = () => {
    const parts: string[] = [];
    for (let n = 1 + Math.floor(random() * 4); n > 0; n -= 1) parts.push(random() < 0.3 ? pick(PLACEHOLDERS) : pick(WORDS));
    return parts.join(" ");
  };
  const comment = () => (random() < 0.15 ? pick(["<!-->", "<!--->", "<!DOCTYPE html>", "<?xml x?>", "</>", "</ x>"]) : `<!-- ${text()} ${random() < 0.5 ? pick(PLACEHOLDERS).slice(0, -1) : ""}${pick(COMMENT_ENDS)}`);
  const attributes = () => (random() < 0.4 ? ` ${pick(ATTRIBUTES)}` : "") + (random() < 0.15 ? ` ${pick(ATTRIBUTES)}` : "");
  const inline = (level: number): string => {
    const roll = random();
    if (roll < 0.35 || level > 3) return text();
    if (roll < 0.5) return comment();
    if (roll < 0.58) return `<${pick(REMOVED)}>${text()}</${pick(REMOVED).toLowerCase()}>`;
    if (roll < 0.62) return "<br>";
    const tag = pick(INLINE);
    return `<${tag}${attributes()}>${inline(level + 1)}${inline(level + 1)}</${tag}>`;
  };
  const block = (): string => {
    const roll = random();
    if (roll < 0.12) return `<ul${attributes()}><li>${inline(depth + 1)}</li><li>${inline(depth + 1)}</li></ul>`;
    if (roll < 0.2) return `<table><tbody><tr><td ${pick(ATTRIBUTES)}>${inline(depth + 1)}</td><td>${text()}</td></tr></tbody></table>`;
    if (roll < 0.3 && depth < 2) return `<div${attributes()}>${randomDraftHtml(random, depth + 1)}</div>`;
    const tag = pick(BLOCKS);
    const content: string[] = [];
    for (let n = 1 + Math.floor(random() * 4); n > 0; n -= 1) content.push(inline(depth + 1));
    return `<${tag}${attributes()}>${content.join("")}</${tag}>`;
  };
  const blocks: string[] = [];
  for (let n = 1 + Math.floor(random() * 4); n > 0; n -= 1) blocks.push(block());
  return blocks.join("");
}
