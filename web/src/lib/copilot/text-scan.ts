// Small scanning helpers for the draft functions. Model output is outside input and drafts reach megabytes, so these
// texts are read by scans whose every step moves forward: tests anchored at line starts, never a pattern that can
// retry a long run from each of its positions.

/** Regular-expression source for a phrase: its words escaped, the spaces between them any run of spaces or tabs. */
export function phrase(words: string): string {
  return words
    .split(" ")
    .map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/'/g, "['’]"))
    .join("[ \\t]+");
}

/** Regular-expression source for any one of the phrases. */
export function anyPhrase(phrases: readonly string[]): string {
  return `(?:${phrases.map(phrase).join("|")})`;
}

/** A sticky, case-insensitive test of the given phrases, each ending at a word boundary. */
export function stickyPhrases(phrases: readonly string[]): RegExp {
  return new RegExp(`${anyPhrase(phrases)}\\b`, "iuy");
}

/** Whether the character at `at` is a letter or a digit. */
export function isLetterOrDigit(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  if (code < 128) return (code >= 48 && code <= 57) || ((code | 32) >= 97 && (code | 32) <= 122);
  return /[\p{L}\p{N}]/u.test(text[at]);
}

/** The first position at or after `from` whose character is not one of `chars`. */
export function skipChars(text: string, from: number, chars: string): number {
  let at = from;
  while (at < text.length && chars.includes(text[at])) at += 1;
  return at;
}

/** Whether the sticky pattern matches at `at`; the match's end is then in `pattern.lastIndex`. */
export function matchesAt(pattern: RegExp, text: string, at: number): boolean {
  pattern.lastIndex = at;
  return pattern.test(text);
}

/** The end of the line that holds `at` (the index of its line break, or the text's length). */
export function lineEnd(text: string, at: number): number {
  const end = text.indexOf("\n", at);
  return end < 0 ? text.length : end;
}

/** Text with runs of white space (line breaks included) as single spaces, trimmed. */
export const collapseSpace = (text: string): string => text.replace(/\s+/g, " ").trim();

/** The value when it is text, else the empty text. */
export const asText = (value: unknown): string => (typeof value === "string" ? value : "");

/** The first `count` UTF-16 code units of `text`, never splitting a surrogate pair. */
export function leadingCodeUnits(text: string, count: number): string {
  if (text.length <= count) return text;
  const code = text.charCodeAt(count - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? count - 1 : count);
}
