// A search hit's snippet as the lists show it: the matched words marked, and cut at whole words. The full-text
// index marks each matched word between "[" and "]" and cuts at words itself ("..." where it cut); an exact
// phrase's snippet is a window of the passage (up to 60 characters before the phrase, 240 in all), so it may
// begin and end inside a word, which is dropped here (by the text's word segments, whole grapheme clusters for
// Indic scripts), and the phrase is marked wherever it stands.

export interface SnippetPart {
  text: string;
  marked: boolean;
}

// The host's window of an exact phrase: the characters before the phrase and the whole length.
const LEAD = 60;
const WINDOW = 240;
const ELLIPSIS = "…";

const codePoints = (text: string) => [...text].length;

type Segment = { segment: string; index: number; isWordLike?: boolean };

type WordSegmenter = { segment(text: string): Iterable<Segment> };
// One segmenter for every snippet of a list (making one costs more than segmenting a snippet).
let wordSegmenter: WordSegmenter | null | undefined;

function segmenter(): WordSegmenter | null {
  if (wordSegmenter === undefined) {
    const Segmenter = (Intl as unknown as { Segmenter?: new (locale?: string, options?: { granularity: string }) => WordSegmenter }).Segmenter;
    wordSegmenter = Segmenter ? new Segmenter(undefined, { granularity: "word" }) : null;
  }
  return wordSegmenter;
}

function segmentsOf(text: string): Segment[] {
  const words = segmenter();
  if (words) return [...words.segment(text)];
  const parts: Segment[] = [];
  for (const match of text.matchAll(/\s+|[^\s]+/g)) parts.push({ segment: match[0], index: match.index!, isWordLike: !/^\s/.test(match[0]) });
  return parts;
}

/** The text without a word cut at its start (`start`) and at its end (`end`), and where the kept text begins. */
function wholeWords(text: string, start: boolean, end: boolean): { text: string; from: number } {
  const segments = segmentsOf(text);
  let from = 0;
  let to = text.length;
  if (start && segments.length > 1 && segments[0].isWordLike !== false) from = segments[1].index;
  const last = segments[segments.length - 1];
  if (end && segments.length > 1 && last.isWordLike !== false && last.index > from) to = last.index;
  const kept = text.slice(from, to);
  const lead = kept.length - kept.trimStart().length;
  return { text: kept.trim(), from: from + lead };
}

function markPhrase(text: string, phrase: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  const lower = text.toLocaleLowerCase();
  const wanted = phrase.toLocaleLowerCase();
  let from = 0;
  for (let at = wanted ? lower.indexOf(wanted) : -1; at >= 0; at = lower.indexOf(wanted, at + wanted.length)) {
    if (at > from) parts.push({ text: text.slice(from, at), marked: false });
    parts.push({ text: text.slice(at, at + wanted.length), marked: true });
    from = at + wanted.length;
  }
  if (from < text.length) parts.push({ text: text.slice(from), marked: false });
  return parts;
}

function markBrackets(text: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let from = 0;
  for (const match of text.matchAll(/\[([^[\]]+)\]/g)) {
    if (match.index! > from) parts.push({ text: text.slice(from, match.index), marked: false });
    parts.push({ text: match[1], marked: true });
    from = match.index! + match[0].length;
  }
  if (from < text.length) parts.push({ text: text.slice(from), marked: false });
  return parts;
}

/** The snippet's parts; `phrase` is the exact phrase searched for, or null for a search of the words. */
export function snippetParts(snippet: string, phrase: string | null): SnippetPart[] {
  if (!phrase) return markBrackets(snippet.replace(/\.\.\./g, ELLIPSIS));
  const at = snippet.toLocaleLowerCase().indexOf(phrase.toLocaleLowerCase());
  const cutStart = at >= 0 && codePoints(snippet.slice(0, at)) >= LEAD;
  const cutEnd = codePoints(snippet) >= WINDOW;
  const kept = wholeWords(snippet, cutStart && at > 0, cutEnd);
  // A cut that would take part of the phrase keeps the window as it came.
  const text = at >= 0 && kept.text.toLocaleLowerCase().indexOf(phrase.toLocaleLowerCase()) < 0 ? snippet : kept.text;
  const parts = markPhrase(text, phrase);
  if (cutStart && text !== snippet) parts.unshift({ text: `${ELLIPSIS} `, marked: false });
  if (cutEnd && text !== snippet) parts.push({ text: ` ${ELLIPSIS}`, marked: false });
  return parts;
}

/** The snippet as plain text: the markers taken away, cut as `snippetParts` cuts it. */
export const snippetText = (snippet: string, phrase: string | null) =>
  snippetParts(snippet, phrase)
    .map((part) => part.text)
    .join("");
