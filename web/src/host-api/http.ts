// HTTP requests that the host sends on the page's behalf, through the HTTP plug-in, within its allow-list.
//
// A request goes in three steps: "fetch" prepares it and answers a request id (the allow-list is applied here,
// before any connection), "fetch_send" sends it and answers the status, the final URL, the headers and a body
// id, and "fetch_read_body" answers the body chunk by chunk ({data: base64 text of the bytes, done}). "fetch_cancel" abandons a
// prepared request, "fetch_cancel_body" a body being read. The request's body goes to "fetch" as base64 text too.
import { invoke } from "./core";

export const SCOPE_REFUSAL_PREFIX = "url not allowed on the configured scope: ";
export const REQUEST_CANCELLED = "Request cancelled";

interface SentResponse {
  status: number;
  statusText?: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface BodyChunk {
  /** The part's bytes as base64 text. */
  data: string;
  done: boolean;
}

/** The bytes of base64 text, by the platform's own decoder where it has one. */
function bytesOf(base64: string): Uint8Array {
  const typed = Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array };
  if (typeof typed.fromBase64 === "function") return typed.fromBase64(base64);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let at = 0; at < binary.length; at += 1) bytes[at] = binary.charCodeAt(at);
  return bytes;
}

/** Base64 text of bytes, by the platform's own encoder where it has one. */
export function base64Of(bytes: Uint8Array): string {
  const typed = bytes as unknown as { toBase64?: () => string };
  if (typeof typed.toBase64 === "function") return typed.toBase64();
  let binary = "";
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

/** A failed plug-in request; `sent` tells whether the host may have sent it already. */
export class HttpPluginFailure extends Error {
  readonly sent: boolean;
  readonly failure: unknown;

  constructor(failure: unknown, sent: boolean) {
    super(typeof failure === "string" ? failure : failure instanceof Error ? failure.message : String(failure));
    this.name = "HttpPluginFailure";
    this.sent = sent;
    this.failure = failure;
  }

  /** True when the allow-list refused the address. */
  get refusedByScope(): boolean {
    return this.message.startsWith(SCOPE_REFUSAL_PREFIX);
  }
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function cancelled(): Error {
  return new Error(REQUEST_CANCELLED);
}

// Base64 text rather than a list of numbers, which is three to four times as long and costs the page a value for
// every byte to check and write, and the host's main thread one for every byte to read.
async function requestBody(request: Request): Promise<string | null> {
  if (request.method === "GET" || request.method === "HEAD") return null;
  const bytes = new Uint8Array(await request.arrayBuffer());
  return bytes.length ? base64Of(bytes) : null;
}

function bodyStream(rid: number, signal: AbortSignal | null): ReadableStream<Uint8Array> {
  let finished = false;
  return new ReadableStream<Uint8Array>({
    start(controller) {
      signal?.addEventListener("abort", () => {
        if (finished) return;
        finished = true;
        void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
        controller.error(cancelled());
      });
    },
    async pull(controller) {
      if (finished) return;
      const chunk = await invoke<BodyChunk>("plugin:http|fetch_read_body", { rid });
      if (finished) return;
      if (chunk.data.length) controller.enqueue(bytesOf(chunk.data));
      if (chunk.done) {
        finished = true;
        controller.close();
      }
    },
    cancel() {
      finished = true;
      return invoke("plugin:http|fetch_cancel_body", { rid }).then(
        () => undefined,
        () => undefined,
      );
    },
  });
}

/** Sends a request through the host; the answer is a standard response whose body is read as a stream. */
export async function fetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const signal = init?.signal ?? (input instanceof Request ? input.signal : null);
  if (signal?.aborted) throw cancelled();
  let rid: number;
  try {
    // A request object is copied, so that its body stays readable for the caller.
    const request = new Request(input instanceof Request ? input.clone() : input, init);
    rid = await invoke<number>("plugin:http|fetch", {
      clientConfig: {
        method: request.method,
        url: request.url,
        headers: Array.from(request.headers.entries()),
        data: await requestBody(request),
      },
    });
  } catch (failure) {
    throw new HttpPluginFailure(failure, false);
  }
  if (signal?.aborted) {
    void invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
    throw cancelled();
  }
  let sent: SentResponse;
  try {
    const sending = invoke<SentResponse>("plugin:http|fetch_send", { rid });
    sent = await (signal ? untilAborted(sending, signal, () => invoke("plugin:http|fetch_cancel", { rid })) : sending);
  } catch (failure) {
    if (failure instanceof Error && failure.message === REQUEST_CANCELLED) throw failure;
    throw new HttpPluginFailure(failure, true);
  }
  const body = NULL_BODY_STATUSES.has(sent.status) ? null : bodyStream(sent.rid, signal);
  const response = new Response(body, { status: sent.status, statusText: sent.statusText ?? "", headers: sent.headers });
  Object.defineProperty(response, "url", { value: sent.url });
  return response;
}

function untilAborted<T>(work: Promise<T>, signal: AbortSignal, cancel: () => Promise<unknown>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => {
      void cancel().catch(() => undefined);
      reject(cancelled());
    };
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}
