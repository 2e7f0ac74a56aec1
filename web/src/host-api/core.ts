// The page's one door to the host's own commands. The host answers every call with an envelope
// {ok, value} or {ok: false, error}; a failure rejects with the host's error value itself (a JSON
// string or an error object), never wrapped in an Error.

interface HostEnvelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface HostMessageHandler {
  postMessage(message: { cmd: string; args: unknown }): Promise<HostEnvelope>;
}

function hostHandler(): HostMessageHandler | undefined {
  const w = window as unknown as { webkit?: { messageHandlers?: { ipc?: HostMessageHandler } } };
  return w.webkit?.messageHandlers?.ipc;
}

/** True inside the desktop application's web view. */
export function isDesktopHost(): boolean {
  return hostHandler() !== undefined;
}

/** Calls a host command (or a plug-in command named "plugin:<name>|<command>") with one argument object. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = hostHandler();
  if (!handler) {
    throw "The desktop host is not available";
  }
  let envelope: HostEnvelope;
  try {
    envelope = await handler.postMessage({ cmd, args });
  } catch (failure) {
    throw failure instanceof Error ? failure.message : failure;
  }
  if (envelope && envelope.ok) {
    return envelope.value as T;
  }
  throw envelope ? envelope.error : "The desktop host answered nothing";
}
