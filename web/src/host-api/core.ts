// The page's one door to the host's own commands. A call travels as one JSON text {cmd, args, token}, which
// this module writes itself: arguments that JSON cannot carry (functions, cycles, BigInt, a throwing toJSON,
// nesting deeper than the host reads) reject at once and nothing is sent. A text longer than one piece is
// posted as the array of its pieces, which WebKit carries about three times faster than the whole text. The
// host answers with the JSON text of an envelope {ok, value} or {ok: false, error}; a failure rejects with
// the host's error value itself (a JSON string or an error object), never wrapped in an Error. The token is
// given by the host to the top frame of its main window alone.

interface HostEnvelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface HostMessageHandler {
  postMessage(message: string | string[]): Promise<string>;
}

/** The host reads arrays and objects nested at most this deep; the call's own object is the first level. */
export const CALL_NESTING_LIMIT = 128;

function hostHandler(): HostMessageHandler | undefined {
  const w = window as unknown as { webkit?: { messageHandlers?: { ipc?: HostMessageHandler } } };
  return w.webkit?.messageHandlers?.ipc;
}

function bridgeToken(): string | undefined {
  return (window as unknown as { __TESSARON_BRIDGE_TOKEN__?: string }).__TESSARON_BRIDGE_TOKEN__;
}

/** True inside the desktop application's web view. */
export function isDesktopHost(): boolean {
  return hostHandler() !== undefined;
}

/** How deep the arguments themselves may nest: the call's own object takes one level. */
const ARGS_NESTING_LIMIT = CALL_NESTING_LIMIT - 1;

interface Frame {
  value: object;
  keys: string[] | null; // null for an array
  next: number;
}

// What JSON.stringify would drop silently or the host would refuse: a function or symbol, or arrays and
// objects nested past the limit (a value that holds itself among them). One loop with its own stack, so no
// depth exhausts the page's stack. A value with its own toJSON is left to JSON.stringify.
function unsendable(args: unknown): string | undefined {
  const path: Frame[] = [];
  const enter = (value: unknown): string | undefined => {
    const kind = typeof value;
    if (kind === "function" || kind === "symbol") return `it holds a ${kind}`;
    if (kind !== "object" || value === null || typeof (value as { toJSON?: unknown }).toJSON === "function") return undefined;
    if (path.length === ARGS_NESTING_LIMIT) {
      return path.some((frame) => frame.value === value)
        ? "it holds itself"
        : `its arrays and objects nest more than ${ARGS_NESTING_LIMIT} deep`;
    }
    path.push({ value: value as object, keys: Array.isArray(value) ? null : Object.keys(value as object), next: 0 });
    return undefined;
  };
  let found = enter(args);
  while (found === undefined && path.length > 0) {
    const top = path[path.length - 1];
    if (top.keys === null) {
      const items = top.value as unknown[];
      if (top.next < items.length) {
        found = enter(items[top.next++]);
        continue;
      }
    } else if (top.next < top.keys.length) {
      found = enter((top.value as Record<string, unknown>)[top.keys[top.next++]]);
      continue;
    }
    path.pop();
  }
  return found;
}

/** The JSON text of a call; throws the page-side refusal text when the arguments cannot be written. */
export function callText(cmd: string, args: unknown, token: string | undefined): string {
  let reason: string | undefined;
  try {
    reason = unsendable(args);
    if (reason === undefined) return JSON.stringify({ cmd, args, token });
  } catch (failure) {
    reason = failure instanceof Error ? failure.message : String(failure);
  }
  throw `Command ${cmd} was not sent: its arguments cannot be written as JSON (${reason})`;
}

/**
 * The longest text posted whole, in UTF-16 code units. WebKit carries pieces of this length about twice as
 * fast as pieces of 65,536; the host takes at most 4096 pieces, which hold its largest call (64 Mi units).
 */
export const CALL_PIECE_LENGTH = 16384;

/** The most pieces the host takes in one call. */
export const CALL_PIECE_LIMIT = 4096;

/**
 * The call's text as it is posted: itself, or its pieces in order, none ending inside a surrogate pair. A text
 * too long for the host is cut into longer pieces, never more than it takes, so that the host refuses it for
 * its size.
 */
function callMessage(text: string): string | string[] {
  if (text.length <= CALL_PIECE_LENGTH) return text;
  const length = Math.max(CALL_PIECE_LENGTH, Math.ceil(text.length / (CALL_PIECE_LIMIT - 1)));
  const pieces: string[] = [];
  for (let at = 0; at < text.length; ) {
    let end = Math.min(at + length, text.length);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    pieces.push(text.slice(at, end));
    at = end;
  }
  return pieces;
}

/** Calls a host command (or a plug-in command named "plugin:<name>|<command>") with one argument object. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = hostHandler();
  if (!handler) {
    throw "The desktop host is not available";
  }
  const text = callText(cmd, args, bridgeToken());
  let envelope: HostEnvelope;
  try {
    envelope = JSON.parse(await handler.postMessage(callMessage(text))) as HostEnvelope;
  } catch (failure) {
    throw failure instanceof Error ? failure.message : failure;
  }
  if (envelope && envelope.ok) {
    return envelope.value as T;
  }
  throw envelope ? envelope.error : "The desktop host answered nothing";
}

// The test flavour's bundle lets the end-to-end tests call through this very function.
if (import.meta.env.MODE === "test") {
  (window as unknown as { __TESSARON_INVOKE__?: typeof invoke }).__TESSARON_INVOKE__ = invoke;
}
