import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost, type HostCall } from "../../test-support/fake-host";
import { AUTH_STORAGE_KEY, SecureSessionStorage } from "./secure-session-storage";

// A host that keeps one protected value, as the host's store does.
function protectedStore(fail?: (call: HostCall) => unknown) {
  const store = { value: null as string | null };
  const calls = installFakeHost((call) => {
    if (fail) {
      const failure = fail(call);
      if (failure !== undefined) throw failure;
    }
    const args = call.args as { value?: string };
    if (call.cmd === "secure_auth_get") return store.value;
    if (call.cmd === "secure_auth_set") store.value = args.value!;
    if (call.cmd === "secure_auth_remove") store.value = null;
    return null;
  });
  return { store, calls };
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  removeFakeHost();
  window.localStorage.clear();
});

describe("SecureSessionStorage", () => {
  it("keeps the session in the host and the client's other keys in page memory, so they never touch it", async () => {
    const { store, calls } = protectedStore();
    const storage = new SecureSessionStorage();
    await storage.setItem(AUTH_STORAGE_KEY, '{"access_token":"a"}');
    const verifierKey = `${AUTH_STORAGE_KEY}-code-verifier`;
    await storage.setItem(verifierKey, "verifier-1");
    expect(await storage.getItem(verifierKey)).toBe("verifier-1");
    await storage.removeItem(verifierKey);
    expect(await storage.getItem(verifierKey)).toBeNull();
    expect(await storage.getItem(AUTH_STORAGE_KEY)).toBe('{"access_token":"a"}');
    expect(store.value).toBe('{"access_token":"a"}');
    expect(calls.map((c) => c.cmd)).toEqual(["secure_auth_set", "secure_auth_get"]);
    expect(calls[0].args).toEqual({ value: '{"access_token":"a"}' });
    expect(window.localStorage.length).toBe(0);
  });

  it("moves a session left in the web view's storage into the host on first read", async () => {
    const { store, calls } = protectedStore();
    window.localStorage.setItem(AUTH_STORAGE_KEY, "earlier-session");
    const storage = new SecureSessionStorage();
    expect(await storage.getItem(AUTH_STORAGE_KEY)).toBe("earlier-session");
    expect(store.value).toBe("earlier-session");
    expect(window.localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
    expect(await storage.getItem(AUTH_STORAGE_KEY)).toBe("earlier-session");
    expect(calls.map((c) => c.cmd)).toEqual(["secure_auth_get", "secure_auth_set", "secure_auth_get"]);
  });

  it("leaves the web view's copy in place when the host cannot take it, and rejects with the host's text", async () => {
    const text = "Secret Service is not available: no keyring daemon answered";
    protectedStore((call) =>
      call.cmd === "secure_auth_set" ? { version: 1, code: "NATIVE_COMMAND_FAILED", details: { message: text } } : undefined,
    );
    window.localStorage.setItem(AUTH_STORAGE_KEY, "earlier-session");
    const storage = new SecureSessionStorage();
    await expect(storage.getItem(AUTH_STORAGE_KEY)).rejects.toThrow(text);
    await expect(storage.setItem(AUTH_STORAGE_KEY, "new")).rejects.toThrow(text);
    expect(window.localStorage.getItem(AUTH_STORAGE_KEY)).toBe("earlier-session");
  });

  it("removes the session from the host and from the web view's storage", async () => {
    const { store } = protectedStore();
    store.value = "session";
    window.localStorage.setItem(AUTH_STORAGE_KEY, "stale");
    await new SecureSessionStorage().removeItem(AUTH_STORAGE_KEY);
    expect(store.value).toBeNull();
    expect(window.localStorage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });
});
