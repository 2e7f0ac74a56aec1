// The storage that the hosted authentication client keeps its session in. On the desktop the session lives in the
// host's one protected value (encrypted by the host), never in the web view's storage. The host keeps exactly one
// value, so only the session's own key goes there; every other key the client asks for (the PKCE code verifier of
// a sign-in it starts itself) lives in this page's memory, and writing or removing one can never overwrite or
// delete the stored session.
import { invokeCommand, toNativeError } from "../desktop-bridge";

/** The authentication client's storage key of the session. */
export const AUTH_STORAGE_KEY = "ombra-auth";

export interface FallbackStorage {
  getItem(key: string): string | null;
  removeItem(key: string): void;
}

function pageLocalStorage(): FallbackStorage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

// A host failure rejects with an Error that carries the host's own text, so that callers can read it.
async function host<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (failure) {
    throw toNativeError(failure);
  }
}

export class SecureSessionStorage {
  private readonly memory = new Map<string, string>();

  constructor(
    private readonly fallback: FallbackStorage | undefined = pageLocalStorage(),
    private readonly sessionKey: string = AUTH_STORAGE_KEY,
  ) {}

  /**
   * The session from the host. When the host holds none but the web view's storage still has one under the key
   * (from an earlier version), it moves into the host first and leaves the web view's storage only once the host
   * has taken it.
   */
  async getItem(key: string): Promise<string | null> {
    if (key !== this.sessionKey) return this.memory.get(key) ?? null;
    const stored = await host(() => invokeCommand("secure_auth_get", {}));
    if (stored !== null && stored !== undefined) return stored;
    const earlier = this.readFallback(key);
    if (earlier === null) return null;
    await host(() => invokeCommand("secure_auth_set", { value: earlier }));
    this.removeFallback(key);
    return earlier;
  }

  async setItem(key: string, value: string): Promise<void> {
    if (key !== this.sessionKey) {
      this.memory.set(key, value);
      return;
    }
    await host(() => invokeCommand("secure_auth_set", { value }));
  }

  async removeItem(key: string): Promise<void> {
    if (key !== this.sessionKey) {
      this.memory.delete(key);
      return;
    }
    await host(() => invokeCommand("secure_auth_remove", {}));
    this.removeFallback(key);
  }

  private readFallback(key: string): string | null {
    try {
      return this.fallback?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  private removeFallback(key: string) {
    try {
      this.fallback?.removeItem(key);
    } catch (failure) {
      console.warn("Unable to remove the session from the web view's storage:", failure);
    }
  }
}
