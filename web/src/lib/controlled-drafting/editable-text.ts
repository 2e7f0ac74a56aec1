// The editable text of a draft version: the text that a controlled proposal's redline offsets count in code
// points, and whose digest binds the proposal to its base. The host reads a version's stored content by the same
// rule (testdata/editable-text-vectors.json holds the cases both sides check): tags dropped ("<" opens one, ">"
// ends it and is dropped, also outside a tag; an unclosed tag drops the rest), then one left-to-right pass
// decoding six entities, each once, with no Unicode normalisation.
import { bytesDigest } from "../runtime/canonical";

const ENTITIES: Readonly<Record<string, string>> = {
  "&amp;": "&",
  "&lt;": "<",
  "&gt;": ">",
  "&quot;": '"',
  "&#39;": "'",
  "&nbsp;": "\u00a0",
};
const ENTITY = /&(?:amp|lt|gt|quot|#39|nbsp);/g;
const encoder = new TextEncoder();

export function editableText(html: string): string {
  let kept = "";
  let inTag = false;
  let from = 0;
  for (let i = 0; i < html.length; i++) {
    const c = html.charCodeAt(i);
    if (c !== 0x3c && c !== 0x3e) continue;
    if (!inTag) kept += html.slice(from, i);
    inTag = c === 0x3c;
    from = i + 1;
  }
  if (!inTag) kept += html.slice(from);
  return kept.replace(ENTITY, (entity) => ENTITIES[entity]);
}

/** "sha256:" and the SHA-256 of the text's UTF-8 bytes. */
export const textDigest = (text: string): string => bytesDigest(encoder.encode(text));

export const editableTextDigest = (html: string): string => textDigest(editableText(html));

/** A stored content hash in digest-text form: bare hexadecimal gets "sha256:" in front. */
export const digestText = (hash: string): string => (hash.startsWith("sha256:") ? hash : `sha256:${hash}`);

/** The number of code points of the text (the unit of every redline offset). */
export const codePointLength = (text: string): number => {
  let n = 0;
  for (const _ of text) n++; // eslint-disable-line @typescript-eslint/no-unused-vars
  return n;
};
