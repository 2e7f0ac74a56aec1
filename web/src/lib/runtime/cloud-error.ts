// The one failure value of every call to the cloud runtime, and the abort error that ends a stopped stream.

export type CloudErrorCode =
  | "offline"
  | "timeout"
  | "unauthenticated"
  | "forbidden"
  | "not_found"
  | "conflict"
  | "expired"
  | "invalid_response"
  | "body_too_large"
  | "server";

const RETRYABLE: ReadonlySet<CloudErrorCode> = new Set(["offline", "timeout", "conflict", "server"]);

/** A failed cloud call: `retryable` tells the orchestrator to try again later rather than fail the run. */
export class CloudError extends Error {
  readonly code: CloudErrorCode;
  readonly retryable: boolean;
  readonly errorReference: string;

  constructor(code: CloudErrorCode) {
    super(code);
    this.name = "CloudError";
    this.code = code;
    this.retryable = RETRYABLE.has(code);
    this.errorReference = `error:cloud:${code}`;
  }

  /** The transport error value as the protocol writes it: the three members and nothing else. */
  toJSON(): { code: CloudErrorCode; retryable: boolean; errorReference: string } {
    return { code: this.code, retryable: this.retryable, errorReference: this.errorReference };
  }
}

/** The status of a failed answer as a cloud error. */
export function statusError(status: number): CloudError {
  if (status === 401) return new CloudError("unauthenticated");
  if (status === 403) return new CloudError("forbidden");
  if (status === 404) return new CloudError("not_found");
  if (status === 409) return new CloudError("conflict");
  if (status >= 500) return new CloudError("server");
  return new CloudError("invalid_response");
}

export const ABORT_MESSAGE = "Operation aborted";
export const STREAM_UNAVAILABLE = "progress_stream_unavailable";

/** The web platform's abort error, with the text every stopped stream ends with. */
export function abortError(): Error {
  return new DOMException(ABORT_MESSAGE, "AbortError");
}

export function isAbortError(value: unknown): boolean {
  return value instanceof Error && value.name === "AbortError" && value.message === ABORT_MESSAGE;
}
