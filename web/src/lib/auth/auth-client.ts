// The client of the hosted authentication service. Inside the desktop web view it keeps its session in the
// host's protected store and sends its requests through desktopFetch, within the host's allow-list.
import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { atTestServicePort, desktopFetch, isDesktop } from "../desktop-bridge";
import { AUTH_STORAGE_KEY, SecureSessionStorage } from "./secure-session-storage";

export type { Session };

const DEFAULT_AUTH_URL = "https://tessaron.auth.ombra.example";
// The build gives the real public client key; this stand-in only keeps a build without one from failing at start.
const DEFAULT_PUBLIC_KEY = "public-client-key-not-configured";

/** The project address and the public client key, fixed when the interface is built. */
export const SUPABASE_URL: string = atTestServicePort("cloud", import.meta.env.SUPABASE_URL) ?? DEFAULT_AUTH_URL;
export const SUPABASE_ANON_KEY: string = import.meta.env.SUPABASE_ANON_KEY ?? DEFAULT_PUBLIC_KEY;

type AuthResult = Promise<{ data: { session: Session | null }; error: unknown }>;

/** What the interface uses of the client; the tests give a stand-in of this shape. */
export interface AuthClient {
  auth: {
    onAuthStateChange(callback: (event: string, session: Session | null) => void): {
      data: { subscription: { unsubscribe(): void } };
    };
    getSession(): AuthResult;
    setSession(pair: { access_token: string; refresh_token: string }): AuthResult;
    exchangeCodeForSession(code: string): AuthResult;
    signOut(options?: { scope?: "global" | "local" | "others" }): Promise<{ error: unknown }>;
  };
}

export type AuthMode = "native" | "web";

const clients = new Map<AuthMode, SupabaseClient>();

/** The client for the current mode; a client made earlier for the same mode is returned unchanged. */
export function createAuthClient(): SupabaseClient {
  const mode: AuthMode = isDesktop() ? "native" : "web";
  const made = clients.get(mode);
  if (made) return made;
  const client =
    mode === "native"
      ? createClient(SUPABASE_URL, SUPABASE_ANON_KEY, {
          auth: {
            persistSession: true,
            autoRefreshToken: true,
            detectSessionInUrl: false,
            storageKey: AUTH_STORAGE_KEY,
            storage: new SecureSessionStorage(),
            flowType: "pkce",
          },
          global: { fetch: desktopFetch },
        })
      : createClient(SUPABASE_URL, SUPABASE_ANON_KEY);
  clients.set(mode, client);
  return client;
}

/** The one shared client, made on first use. */
export function getAuthClient(): SupabaseClient {
  return createAuthClient();
}

/** Clears the host's protected session (and any copy left in the web view's storage); outside the desktop, nothing. */
export async function clearStoredSession(): Promise<void> {
  if (!isDesktop()) return;
  await new SecureSessionStorage().removeItem(AUTH_STORAGE_KEY);
}
