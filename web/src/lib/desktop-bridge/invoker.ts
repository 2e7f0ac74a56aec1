// The two invokers of host commands (timed and untimed) and the chain that runs tasks one at a time.
// Both invokers are made on first request and kept for the life of the page; the command map picks one for
// each command by its long flag.
import * as hostCore from "../../host-api/core";
import { describeNativeFailure } from "./native-failure";

export type NativeInvoker = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
type HostInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export const NATIVE_TIMEOUT_MS = 20_000;
export const NOT_IN_BROWSER = "Desktop features are not available in the browser.";

/** True when the page runs inside the desktop application's web view. */
export function isDesktop(): boolean {
  return hostCore.isDesktopHost();
}

// The host module is in the page's one bundle already (every host-api module imports it); its call function
// is taken on first request, and a failure to take it fails that request.
function loadHostInvoke(): Promise<HostInvoke> {
  return Promise.resolve().then(() => hostCore.invoke);
}

function warnFailure(command: string, startedAt: number, failure: unknown) {
  const elapsed = Math.round(performance.now() - startedAt);
  console.warn(`Native command ${command} failed after ${elapsed} ms: ${describeNativeFailure(failure)}`);
}

function makeTimedInvoker(hostInvoke: HostInvoke | null): NativeInvoker {
  return async <T,>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    const startedAt = performance.now();
    if (!hostInvoke) {
      const failure = new Error(`Desktop native feature is not available: ${command}`);
      warnFailure(command, startedAt, failure);
      throw failure;
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`Native operation timed out: ${command}`)), NATIVE_TIMEOUT_MS);
    });
    try {
      return (await Promise.race([hostInvoke(command, args), timeout])) as T;
    } catch (failure) {
      warnFailure(command, startedAt, failure);
      throw failure;
    } finally {
      clearTimeout(timer);
    }
  };
}

function makeUntimedInvoker(hostInvoke: HostInvoke): NativeInvoker {
  return async <T,>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    const startedAt = performance.now();
    try {
      return (await hostInvoke(command, args)) as T;
    } catch (failure) {
      warnFailure(command, startedAt, failure);
      throw failure;
    }
  };
}

let timedInvoker: Promise<NativeInvoker> | null = null;
let untimedInvoker: Promise<NativeInvoker> | null = null;

function timed(): Promise<NativeInvoker> {
  if (!isDesktop()) return Promise.reject(new Error(NOT_IN_BROWSER));
  timedInvoker ??= loadHostInvoke().then(makeTimedInvoker, () => makeTimedInvoker(null));
  return timedInvoker;
}

/**
 * The timed invoker: a call fails with "Native operation timed out: <command>" after 20 seconds; the late answer
 * of such a call is ignored. Called with a command name, it invokes that command at once through the invoker.
 */
export function invokeNative(): Promise<NativeInvoker>;
export function invokeNative<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
export function invokeNative<T>(command?: string, args?: Record<string, unknown>): Promise<NativeInvoker | T> {
  if (command === undefined) return timed();
  return timed().then((invoke) => invoke<T>(command, args));
}

/** The untimed invoker, for commands whose work may take long. A failed load fails the request. */
export function invokeNativeUntimed(): Promise<NativeInvoker> {
  if (!isDesktop()) return Promise.reject(new Error(NOT_IN_BROWSER));
  if (!untimedInvoker) {
    const made = loadHostInvoke().then(makeUntimedInvoker);
    untimedInvoker = made;
    made.catch(() => {
      if (untimedInvoker === made) untimedInvoker = null;
    });
  }
  return untimedInvoker;
}

let chain: Promise<unknown> = Promise.resolve();

/** Runs the task after every earlier one has settled; a failure reaches only its own caller. */
export function runSerialized<T>(task: () => Promise<T>): Promise<T> {
  const run = chain.then(() => task());
  chain = run.catch(() => undefined);
  return run;
}
