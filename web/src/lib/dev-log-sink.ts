// Development builds only: console warnings and errors, unhandled rejections and uncaught errors of a page
// served from the loopback development server are also posted to the local log sink. The entry module calls
// this behind the build's development flag, so release bundles do not contain it.

export const DEV_LOG_SINK_URL = "http://127.0.0.1:9876/log";

export function formatLogArgument(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}\n${value.stack ?? ""}`;
  if (typeof value === "string") return value;
  if (typeof value === "object" && value !== null) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

const isAbort = (reason: unknown) =>
  typeof reason === "object" && reason !== null && (reason as { name?: unknown }).name === "AbortError";

interface ForwardingTarget {
  location: { hostname: string };
  addEventListener(type: string, listener: (event: Event) => void): void;
}

type Send = (url: string, init: RequestInit) => Promise<unknown>;

/** Installs the forwarding when the page comes from the loopback host; answers whether it did. */
export function installDevelopmentLogForwarding(
  target: ForwardingTarget = window,
  sink: Pick<Console, "warn" | "error"> = console,
  send: Send = (url, init) => fetch(url, init),
): boolean {
  const host = target.location.hostname;
  if (host !== "localhost" && host !== "127.0.0.1") return false;
  const post = (level: string, parts: unknown[]) => {
    const body = `[${level}] ${parts.map(formatLogArgument).join(" ")}`;
    try {
      void send(DEV_LOG_SINK_URL, { method: "POST", headers: { "Content-Type": "text/plain" }, body }).catch(() => {});
    } catch {
      // The sink is best effort.
    }
  };
  for (const [method, level] of [
    ["warn", "WARN"],
    ["error", "ERROR"],
  ] as const) {
    const original = sink[method].bind(sink);
    sink[method] = (...args: unknown[]) => {
      original(...args);
      post(level, args);
    };
  }
  target.addEventListener("unhandledrejection", (event) => {
    const reason = (event as PromiseRejectionEvent).reason;
    if (!isAbort(reason)) post("UNHANDLEDREJECTION", [reason]);
  });
  target.addEventListener("error", (event) => {
    const e = event as ErrorEvent;
    post("WINDOW.ERROR", [e.error ?? e.message]);
  });
  return true;
}
