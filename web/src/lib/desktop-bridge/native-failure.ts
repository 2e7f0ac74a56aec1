// How a host failure reaches the interface, and how it becomes a message or an error object.

/** The command error value that the host answers when one of its commands fails. */
export interface NativeFailure {
  version: 1;
  code: string;
  reference?: string;
  details: Record<string, unknown>;
}

export function isNativeFailure(value: unknown): value is NativeFailure {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return v.version === 1 && typeof v.code === "string" && typeof v.details === "object" && v.details !== null;
}

export function nativeFailureMessage(failure: NativeFailure): string {
  const message = failure.details.message;
  return typeof message === "string" ? message : failure.code;
}

/** The readable text of any thrown or rejected value. */
export function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  if (typeof value === "object" && value !== null) {
    const message = (value as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      return JSON.stringify(value) ?? String(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

export function describeNativeFailure(value: unknown): string {
  return isNativeFailure(value) ? nativeFailureMessage(value) : textOf(value);
}

/** An error that carries the host's failure value unchanged, so that callers can read its code and details. */
export class NativeCommandFailure extends Error {
  readonly failure: NativeFailure;

  constructor(failure: NativeFailure) {
    super(nativeFailureMessage(failure));
    this.name = "NativeCommandFailure";
    this.failure = failure;
  }
}

export function toNativeError(value: unknown): Error {
  if (value instanceof Error) return value;
  if (isNativeFailure(value)) return new NativeCommandFailure(value);
  return new Error(textOf(value));
}
