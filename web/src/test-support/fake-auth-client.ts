// A stand-in for the hosted authentication client: sessions made from token pairs, state changes sent by hand.
import { vi } from "vitest";
import type { AuthClient, Session } from "../lib/auth";

type Listener = (event: string, session: Session | null) => void;
type Answer = { data: { session: Session | null }; error: unknown };

export function sessionOf(accessToken: string, refreshToken = `refresh-of-${accessToken}`): Session {
  return {
    access_token: accessToken,
    refresh_token: refreshToken,
    token_type: "bearer",
    expires_in: 3600,
    user: { id: `user-of-${accessToken}`, email: `${accessToken}@example.org`, app_metadata: {} },
  } as unknown as Session;
}

export function fakeAuthClient() {
  const listeners = new Set<Listener>();
  const auth = {
    onAuthStateChange: vi.fn((listener: Listener) => {
      listeners.add(listener);
      return { data: { subscription: { unsubscribe: () => listeners.delete(listener) } } };
    }),
    getSession: vi.fn(async (): Promise<Answer> => ({ data: { session: null }, error: null })),
    setSession: vi.fn(
      async (pair: { access_token: string; refresh_token: string }): Promise<Answer> => ({
        data: { session: sessionOf(pair.access_token, pair.refresh_token) },
        error: null,
      }),
    ),
    exchangeCodeForSession: vi.fn(async (): Promise<Answer> => ({
      data: { session: null },
      error: new Error("PKCE code verifier not found in storage."),
    })),
    signOut: vi.fn(async (): Promise<{ error: unknown }> => ({ error: null })),
  };
  const client: AuthClient = { auth };
  return {
    client,
    auth,
    /** Sends a state change to every subscriber, as the client does. */
    emit(event: string, session: Session | null) {
      for (const listener of [...listeners]) listener(event, session);
    },
  };
}
