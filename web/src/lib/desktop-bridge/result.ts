// The uniform answer of every bridge operation: it never throws for a host failure.
export type BridgeResult<T = void> = { ok: true; data: T } | { ok: false; error: string };

export const succeed = <T,>(data: T): BridgeResult<T> => ({ ok: true, data });
export const done = (): BridgeResult => ({ ok: true, data: undefined });
export const failWith = <T = void,>(error: string): BridgeResult<T> => ({ ok: false, error });
