// What a search box's text asks of the document search: text between double quotes (straight or curly) is
// that exact phrase, symbols such as "§" included; anything else is the words of the full-text index.

export interface DocumentQuery {
  query: string;
  exact: boolean;
}

const QUOTES: [string, string][] = [
  ['"', '"'],
  ["\u201c", "\u201d"],
];

export function documentQuery(text: string): DocumentQuery {
  const trimmed = text.trim();
  for (const [open, close] of QUOTES) {
    if (trimmed.length > 2 && trimmed.startsWith(open) && trimmed.endsWith(close)) {
      const phrase = trimmed.slice(1, -1).trim();
      if (phrase && !phrase.includes('"')) return { query: phrase, exact: true };
    }
  }
  return { query: trimmed, exact: false };
}

/** The symbols of a words search that the full-text index passes over ("§" in "§ 14"), each once, in order. */
export function ignoredSymbols(asked: DocumentQuery): string[] {
  if (asked.exact) return [];
  return [...new Set(asked.query.match(/[^\p{L}\p{N}\p{M}\s"'\u201c\u201d*-]/gu) ?? [])];
}
