// The preview's rules without React: the shown name, the marked passage and the custody copy a move imports.
import type { PreviewAnchor } from "../../../lib/desktop-bridge";

export interface PreviewFile {
  name?: string | null;
  path?: string | null;
  documentVersionId?: string | null;
  extension?: string | null;
  size?: number | null;
  modified?: string | null;
  searchPassage?: string | null;
  /** The page and paragraph of the search hit that opened the file. */
  searchPage?: number | null;
  searchParagraph?: number | null;
}

export interface PreviewAnswer {
  text?: string | null;
  sourceHash?: string | null;
  sizeBytes?: number | null;
  anchors?: PreviewAnchor[] | null;
  [member: string]: unknown;
}

export const lastPathSegment = (path: string | null | undefined) => (path ?? "").split(/[\\/]/).filter(Boolean).pop() ?? "";

/** A time as milliseconds, NaN when unreadable; the database's "YYYY-MM-DD HH:MM:SS" is UTC. */
export function parseTime(value: string | null | undefined): number {
  if (!value) return NaN;
  const sql = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(value);
  return Date.parse(sql ? `${value.replace(" ", "T")}Z` : value);
}

/** The bytes of the version as custody stored them; the file entry's own size before the preview answers. */
export function storedSize(answer: PreviewAnswer | null, file: PreviewFile): number {
  if (answer && typeof answer.sizeBytes === "number") return answer.sizeBytes;
  return typeof file.size === "number" ? file.size : 0;
}

export const shownName = (file: PreviewFile) => file.name || lastPathSegment(file.path) || "Untitled Document";

/**
 * Where the passage (trimmed) first occurs in the text, compared case-insensitively: [start, end) in the
 * original text. Each original character is folded on its own and the folded units remember where they came
 * from, so a character whose lower case is longer (such as "İ") does not shift the stretch; a match must start
 * and end on whole original characters.
 */
export function findPassage(text: string, passage: string | null | undefined): [number, number] | null {
  const wanted = (passage ?? "").trim().toLocaleLowerCase();
  if (!wanted || !text) return null;
  let folded = "";
  const starts: number[] = []; // the original index of each folded unit
  const firsts: boolean[] = []; // whether the unit is the first of its original character
  for (let i = 0; i < text.length; ) {
    const code = text.codePointAt(i)!;
    const width = code > 0xffff ? 2 : 1;
    const lower = text.slice(i, i + width).toLocaleLowerCase();
    for (let k = 0; k < lower.length; k += 1) {
      starts.push(i);
      firsts.push(k === 0);
    }
    folded += lower;
    i += width;
  }
  for (let at = folded.indexOf(wanted); at >= 0; at = folded.indexOf(wanted, at + 1)) {
    const end = at + wanted.length;
    if (!firsts[at] || (end < folded.length && !firsts[end])) continue;
    return [starts[at], end < folded.length ? starts[end] : text.length];
  }
  return null;
}

const termsOf = (passage: string) => passage.split(/\s+/).filter(Boolean);

/**
 * The stretch to mark for a search hit: the passage inside the spans of the hit's page (and paragraph, when the
 * hit has one), else the first of its words found there; the passage's first place in the whole text when the
 * hit names no span of the text. Other occurrences elsewhere are never chosen over the hit's own span.
 */
export function hitStretch(
  text: string,
  passage: string | null | undefined,
  anchors: PreviewAnchor[] | null | undefined,
  page: number | null | undefined,
  paragraph: number | null | undefined,
): [number, number] | null {
  const spans =
    typeof page === "number" && Array.isArray(anchors)
      ? anchors.filter((a) => a.page === page && (typeof paragraph !== "number" || a.paragraph === paragraph) && a.end <= text.length)
      : [];
  if (spans.length === 0) return findPassage(text, passage);
  const within = (wanted: string) => {
    for (const span of spans) {
      const found = findPassage(text.slice(span.start, span.end), wanted);
      if (found) return [span.start + found[0], span.start + found[1]] as [number, number];
    }
    return null;
  };
  const whole = within(passage ?? "");
  if (whole) return whole;
  for (const term of termsOf(passage ?? "")) {
    const found = within(term);
    if (found) return found;
  }
  return null;
}

export const shortFingerprint = (fingerprint: string) => `${fingerprint.slice(0, 12)}...`;

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

const asciiLower = (text: string) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

/**
 * The workspace path of a version's custody copy: .tessaron/documents/<first 16 hex of the SHA-256 of the
 * matter id>/<first 2 hex of the source hash>/<source hash>.<extension>.
 */
export async function custodyPathOf(workspacePath: string, matterId: string, sourceHash: string, extension: string): Promise<string> {
  const hash = sourceHash.replace(/^sha256:/, "");
  const folder = (await sha256Hex(matterId)).slice(0, 16);
  const root = workspacePath.replace(/\\/g, "/").replace(/\/+$/, "");
  return `${root}/.tessaron/documents/${folder}/${hash.slice(0, 2)}/${hash}.${asciiLower(extension)}`;
}
