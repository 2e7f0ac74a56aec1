// Canonical JSON (RFC 8785) and the two digest forms that bind a run: the canonical digest of a JSON value and
// the byte digest of a byte string. One SHA-256 serves both, so the byte digest of the UTF-8 canonical text of
// a value is its canonical digest by construction. The host writes the same text (common/canonical_json.h):
// both sides refuse what has no canonical text rather than write something the other would not.
import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex } from "@noble/hashes/utils.js";

/** Arrays and objects nest at most this deep, as in the host's canonical writer. */
export const CANONICAL_DEPTH_LIMIT = 4096;

const encoder = new TextEncoder();

// A string with a lone surrogate has no UTF-8 form; the host refuses its bytes, so the page does too.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const wellFormed: (text: string) => boolean =
  typeof (String.prototype as { isWellFormed?: unknown }).isWellFormed === "function"
    ? (text) => (text as unknown as { isWellFormed(): boolean }).isWellFormed()
    : (text) => !LONE_SURROGATE.test(text);

function checkText(text: string, what: string): void {
  if (!wellFormed(text)) throw new TypeError(`canonical JSON: ${what} holds a lone surrogate`);
}

// True for a scalar that has a JSON text, false for an array or object; throws for anything without a text.
function isScalar(value: unknown): boolean {
  switch (typeof value) {
    case "string":
      checkText(value, "a string");
      return true;
    case "number":
      if (!Number.isFinite(value)) throw new TypeError(`canonical JSON: the number ${value} has no JSON text`);
      return true;
    case "boolean":
      return true;
    case "object":
      return value === null;
    default:
      throw new TypeError(`canonical JSON: a ${typeof value} has no JSON text`);
  }
}

// A scalar's text (numbers in ECMAScript's shortest round-trip form, -0 as 0), or undefined for an array or object.
const scalarText = (value: unknown): string | undefined => (isScalar(value) ? JSON.stringify(value) : undefined);

interface Frame {
  value: unknown[] | Record<string, unknown>;
  names: string[] | null; // null for an array; an object's names, sorted
  next: number;
  written: boolean; // whether a member or item has been written (for the commas)
}

// One loop with its own stack, so no depth of nesting exhausts the page's stack before the limit speaks. The
// default sort compares strings as sequences of UTF-16 code units, which is the order RFC 8785 asks for. Members
// are written one by one rather than through a sorted copy, since an object keeps names that look like array
// indexes ("1", "20") in front of the others whatever order they were added in.
function write(root: unknown, base = 0): string {
  const stack: Frame[] = [];
  let text = "";
  const enter = (value: unknown): void => {
    const scalar = scalarText(value);
    if (scalar !== undefined) {
      text += scalar;
      return;
    }
    if (base + stack.length >= CANONICAL_DEPTH_LIMIT) {
      throw new RangeError(`canonical JSON: arrays and objects nest more than ${CANONICAL_DEPTH_LIMIT} deep`);
    }
    const isArray = Array.isArray(value);
    text += isArray ? "[" : "{";
    stack.push({
      value: value as Frame["value"],
      names: isArray ? null : Object.keys(value as object).sort(),
      next: 0,
      written: false,
    });
  };
  enter(root);
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    if (top.names === null) {
      const items = top.value as unknown[];
      if (top.next < items.length) {
        const item = items[top.next++];
        if (top.written) text += ",";
        top.written = true;
        if (item === undefined) text += "null";
        else enter(item);
        continue;
      }
      text += "]";
    } else {
      const record = top.value as Record<string, unknown>;
      let entered = false;
      while (top.next < top.names.length) {
        const name = top.names[top.next++];
        const member = record[name];
        if (member === undefined) continue;
        checkText(name, "a member name");
        text += `${top.written ? "," : ""}${JSON.stringify(name)}:`;
        top.written = true;
        enter(member);
        entered = true;
        break;
      }
      if (entered) continue;
      text += "}";
    }
    stack.pop();
  }
  return text;
}

// The fast path: a copy with every object's members in canonical order, written by the engine's own
// JSON.stringify, which writes strings and numbers exactly as canonical JSON does. An object with a name that looks
// like an array index keeps such names in front whatever order they are added in, and the engine's writer recurses,
// so a value with either (or nested deeper than FAST_DEPTH) is written by the loop above instead.
const FAST_DEPTH = 256;
const INDEX_LIKE = /^(?:0|[1-9][0-9]{0,9})$/;
const FALLBACK = Symbol("fallback");

function sortedCopy(value: unknown, depth: number): unknown {
  if (isScalar(value)) return value;
  if (depth >= FAST_DEPTH) return FALLBACK;
  if (Array.isArray(value)) {
    const items = new Array<unknown>(value.length);
    for (let i = 0; i < value.length; i++) {
      const item: unknown = value[i];
      const copy = item === undefined ? null : sortedCopy(item, depth + 1);
      if (copy === FALLBACK) return FALLBACK;
      items[i] = copy;
    }
    return items;
  }
  const record = value as Record<string, unknown>;
  const copy: Record<string, unknown> = Object.create(null);
  for (const name of Object.keys(record).sort()) {
    if (INDEX_LIKE.test(name) && Number(name) < 4294967295) return FALLBACK;
    const member = record[name];
    if (member === undefined) continue;
    checkText(name, "a member name");
    const written = sortedCopy(member, depth + 1);
    if (written === FALLBACK) return FALLBACK;
    copy[name] = written;
  }
  return copy;
}

/**
 * The canonical text of a JSON value. Throws for what has none: NaN and the infinities, a lone surrogate in a
 * string or a member name, undefined (except as a member, which is left out, or an item, written null),
 * functions, symbols, BigInt, and nesting past CANONICAL_DEPTH_LIMIT (a value that holds itself among them).
 */
export function canonicalJson(value: unknown): string {
  return canonicalJsonAt(value, 0);
}

// The canonical text of a value found `depth` levels down in the value being written.
function canonicalJsonAt(value: unknown, depth: number): string {
  const copy = sortedCopy(value, depth);
  return copy === FALLBACK ? write(value, depth) : JSON.stringify(copy);
}

const hex = (bytes: Uint8Array): string => `sha256:${bytesToHex(sha256(bytes))}`;

/** "sha256:" and the lowercase hex SHA-256 of the bytes themselves. */
export function bytesDigest(bytes: Uint8Array): string {
  return hex(bytes);
}

/** "sha256:" and the lowercase hex SHA-256 of the UTF-8 bytes of the value's canonical text. */
export function canonicalDigest(value: unknown): string {
  return hex(encoder.encode(canonicalJson(value)));
}

/** The canonical digest of a shallow copy of the object without the named top-level members; the object stays as it is. */
export function digestWithout(object: Record<string, unknown>, names: readonly string[]): string {
  const copy: Record<string, unknown> = { ...object };
  for (const name of names) delete copy[name];
  return canonicalDigest(copy);
}

/** How long one slice of a sliced digest may run before it lets the page take its turn. */
export const DIGEST_SLICE_MS = 20;

/**
 * The canonical digest of the value, written and hashed in slices: the members of the value and of its arrays and
 * objects are written one by one (anything deeper whole), and `pause` is awaited whenever a slice has run for
 * DIGEST_SLICE_MS, so that a large value does not hold the page for the whole pass. The answer, and every refusal,
 * is canonicalDigest's.
 */
export async function canonicalDigestInSlices(value: unknown, pause: () => Promise<void>, sliceMs = DIGEST_SLICE_MS): Promise<string> {
  const hash = sha256.create();
  let since = performance.now();
  const feed = async (text: string) => {
    hash.update(encoder.encode(text));
    if (performance.now() - since >= sliceMs) {
      await pause();
      since = performance.now();
    }
  };
  const visit = async (item: unknown, depth: number): Promise<void> => {
    if (depth >= 2 || isScalar(item)) return feed(canonicalJsonAt(item, depth));
    if (Array.isArray(item)) {
      await feed("[");
      for (let i = 0; i < item.length; i++) {
        if (i > 0) await feed(",");
        await visit(item[i] === undefined ? null : item[i], depth + 1);
      }
      return feed("]");
    }
    const record = item as Record<string, unknown>;
    let written = false;
    await feed("{");
    for (const name of Object.keys(record).sort()) {
      const member = record[name];
      if (member === undefined) continue;
      checkText(name, "a member name");
      await feed(`${written ? "," : ""}${JSON.stringify(name)}:`);
      written = true;
      await visit(member, depth + 1);
    }
    return feed("}");
  };
  await visit(value, 0);
  return `sha256:${bytesToHex(hash.digest())}`;
}
