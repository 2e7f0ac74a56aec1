// The sign-in state of the whole interface: the session restored from the host's protected store, the offline
// (local) mode, and the one sign-in attempt that the user may have pending in this window.
//
// Tokens change who is signed in only while an attempt that the user began with the sign-in screen's button is
// pending, and only the first pair does (it ends the attempt). A pair from the loopback callback ("auth-session"),
// a deep link, a poll or the paste form that arrives with no attempt pending, or for an attempt that has ended,
// is dropped with a warning: no local process or web page can sign the user into another account.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  clearStoredSession as clearHostSession,
  createAuthClient,
  parseSignInInput,
  redeemHandoffCode,
  type AuthClient,
  type Session,
  type TokenPair,
} from "../../../lib/auth";
import { isDesktop, onAuthSession, onDeepLinks, textOf, type LoopbackTokens, type UnlistenFn } from "../../../lib/desktop-bridge";

export type AuthStatus = "loading" | "authenticated" | "unauthenticated";

export interface SignInState {
  status: AuthStatus;
  session: Session | null;
}

/** A sign-in attempt: its id, and the signal that aborts its polling. */
export interface SignInAttempt {
  id: number;
  signal: AbortSignal;
}

export type ExchangeResult = TokenPair | { status: "authenticated" };

export interface AuthContextValue {
  status: AuthStatus;
  session: Session | null;
  user: Session["user"] | null;
  localMode: boolean;
  enterLocalMode(): void;
  /** Applies a pair to the pending attempt (to this one only, when an id is given). */
  applyTokens(pair: TokenPair, attemptId?: number): Promise<Session>;
  exchangeHandoffCode(input: string, attemptId?: number): Promise<ExchangeResult>;
  signOut(): Promise<void>;
  /** Begins a new attempt; one pending earlier ends. */
  beginSignInAttempt(): SignInAttempt;
  /** Stops the attempt's polling; the attempt stays pending (for a pasted code). */
  stopSignInPolling(attemptId: number): void;
  /** Ends the attempt (cancel, time limit, leaving the screen). */
  endSignInAttempt(attemptId: number): void;
}

export const LOCAL_MODE_KEY = "tessaron_local_mode";
export const RESTORE_FALLBACK_MS = 4000;
export const DEEP_LINK_LIMIT = 10;
const APP_SCHEME = "ombra-workstation://";

export const CREDENTIAL_STORE_MESSAGE =
  "Signed in, but this device's secure credential store could not be written to, so the session cannot be saved. " +
  "Check that the desktop keyring (Secret Service) is running and unlocked, then try again.";
const CREDENTIAL_STORE_WORDS = ["keyring", "keychain", "secure_auth", "credential", "timed out", "secure storage"];
export const NOT_PENDING_MESSAGE = "No sign-in started in this window is waiting for these tokens.";

const AuthContext = createContext<AuthContextValue | null>(null);

function readLocalMode(): boolean {
  try {
    return window.localStorage.getItem(LOCAL_MODE_KEY) === "true";
  } catch {
    return false;
  }
}

function messageOf(failure: unknown): string | null {
  if (failure instanceof Error) return failure.message || null;
  if (typeof failure === "object" && failure !== null) {
    const message = (failure as { message?: unknown }).message;
    return typeof message === "string" && message ? message : null;
  }
  return null;
}

function credentialStoreFailure(failure: unknown): Error | null {
  const message = messageOf(failure);
  if (!message) return null;
  const lower = message.toLowerCase();
  if (!CREDENTIAL_STORE_WORDS.some((word) => lower.includes(word))) return null;
  return new Error(CREDENTIAL_STORE_MESSAGE, { cause: failure });
}

export interface AuthProviderProps {
  children?: ReactNode;
  client?: AuthClient;
  /** Clears the host's protected session; by default through the host command. */
  clearStoredSession?: () => Promise<void>;
}

interface PendingAttempt {
  id: number;
  polling: AbortController;
}

export function AuthProvider({ children, client: given, clearStoredSession = clearHostSession }: AuthProviderProps) {
  const client = useMemo<AuthClient>(() => given ?? createAuthClient(), [given]);
  const [state, setState] = useState<SignInState>({ status: "loading", session: null });
  const [localMode, setLocalMode] = useState<boolean>(readLocalMode);
  const applied = useRef(false);
  const attempt = useRef<PendingAttempt | null>(null);
  const nextAttemptId = useRef(0);
  const exchangeChain = useRef<Promise<unknown>>(Promise.resolve());
  const statusRef = useRef<AuthStatus>("loading");
  statusRef.current = state.status;

  const enterLocalMode = useCallback(() => {
    try {
      window.localStorage.setItem(LOCAL_MODE_KEY, "true");
    } catch (failure) {
      console.warn("Unable to save local mode:", failure);
    }
    setLocalMode(true);
  }, []);

  const leaveLocalMode = useCallback(() => {
    try {
      window.localStorage.removeItem(LOCAL_MODE_KEY);
    } catch (failure) {
      console.warn("Unable to clear local mode:", failure);
    }
    setLocalMode(false);
  }, []);

  // Restores the saved session: every state change of the client counts; the first answer of getSession only
  // when no change came before it; after 4000 ms without either the status is "unauthenticated".
  useEffect(() => {
    let alive = true;
    let changed = false;
    const { data } = client.auth.onAuthStateChange((_event, session) => {
      if (!alive) return;
      changed = true;
      setState({ status: session ? "authenticated" : "unauthenticated", session: session ?? null });
    });
    client.auth.getSession().then(
      ({ data: answer, error }) => {
        if (!alive || changed) return;
        if (error) console.warn("Unable to restore the saved session:", error);
        const session = error ? null : (answer?.session ?? null);
        setState({ status: session ? "authenticated" : "unauthenticated", session });
      },
      (failure) => {
        if (!alive || changed) return;
        console.warn("Unable to restore the saved session:", failure);
        setState({ status: "unauthenticated", session: null });
      },
    );
    const fallback = setTimeout(() => {
      if (alive && !changed) setState((s) => (s.status === "loading" ? { status: "unauthenticated", session: null } : s));
    }, RESTORE_FALLBACK_MS);
    return () => {
      alive = false;
      clearTimeout(fallback);
      data.subscription.unsubscribe();
    };
  }, [client]);

  // Ends the attempt when it is the pending one (any pending one when no id is given) and answers whether it was.
  const claimAttempt = useCallback((source: string, attemptId?: number): boolean => {
    const pending = attempt.current;
    if (!pending || (attemptId !== undefined && attemptId !== pending.id)) {
      console.warn(`Sign-in tokens from ${source} were dropped: ${NOT_PENDING_MESSAGE}`);
      return false;
    }
    pending.polling.abort();
    attempt.current = null;
    return true;
  }, []);

  const isPending = (attemptId?: number) =>
    attempt.current !== null && (attemptId === undefined || attempt.current.id === attemptId);

  const signedIn = useCallback(
    (session: Session) => {
      applied.current = true;
      leaveLocalMode();
      setState({ status: "authenticated", session });
    },
    [leaveLocalMode],
  );

  const setSessionFrom = useCallback(
    async (pair: TokenPair): Promise<Session> => {
      let answer: Awaited<ReturnType<AuthClient["auth"]["setSession"]>>;
      try {
        answer = await client.auth.setSession({ access_token: pair.accessToken, refresh_token: pair.refreshToken });
      } catch (failure) {
        throw credentialStoreFailure(failure) ?? failure;
      }
      if (answer.error) throw credentialStoreFailure(answer.error) ?? answer.error;
      const session = answer.data?.session;
      if (!session) throw new Error("Sign-in tokens were rejected. Please sign in again.");
      signedIn(session);
      return session;
    },
    [client, signedIn],
  );

  const applyFrom = useCallback(
    async (source: string, pair: TokenPair, attemptId?: number): Promise<Session> => {
      if (!pair?.accessToken || !pair?.refreshToken) {
        throw new Error("Sign-in response was incomplete. Please try again.");
      }
      if (!claimAttempt(source, attemptId)) throw new Error(NOT_PENDING_MESSAGE);
      return setSessionFrom(pair);
    },
    [claimAttempt, setSessionFrom],
  );

  const applyTokens = useCallback(
    (pair: TokenPair, attemptId?: number) => applyFrom("the sign-in screen", pair, attemptId),
    [applyFrom],
  );

  const exchangeFrom = useCallback(
    async (source: string, input: string, attemptId?: number): Promise<ExchangeResult> => {
      if (typeof input !== "string" || input.trim() === "") throw new Error("No sign-in code or URL provided.");
      if (applied.current && statusRef.current === "authenticated") return { status: "authenticated" };
      const read = parseSignInInput(input);
      if (!read) throw new Error("Could not parse sign-in code or URL.");
      if (read.type === "tokens") {
        const pair = { accessToken: read.accessToken, refreshToken: read.refreshToken };
        await applyFrom(source, pair, attemptId);
        return pair;
      }
      // A code is sent to no service unless an attempt is waiting for it.
      if (!isPending(attemptId)) {
        console.warn(`A sign-in code from ${source} was dropped: ${NOT_PENDING_MESSAGE}`);
        throw new Error(NOT_PENDING_MESSAGE);
      }
      const turn = exchangeChain.current.then(async (): Promise<ExchangeResult> => {
        if (applied.current && statusRef.current === "authenticated") return { status: "authenticated" };
        if (!isPending(attemptId)) throw new Error(NOT_PENDING_MESSAGE);
        try {
          const { data, error } = await client.auth.exchangeCodeForSession(read.code);
          if (!error && data?.session) {
            if (claimAttempt(source, attemptId)) {
              signedIn(data.session);
              return { accessToken: data.session.access_token, refreshToken: data.session.refresh_token };
            }
            void client.auth.signOut({ scope: "local" }).catch(() => undefined);
            throw new Error(NOT_PENDING_MESSAGE);
          }
          console.debug("PKCE exchange check:", error);
        } catch (failure) {
          if (failure instanceof Error && failure.message === NOT_PENDING_MESSAGE) throw failure;
          console.debug("PKCE exchange check:", failure);
        }
        const result = await redeemHandoffCode(read.code);
        if (result.state === "authenticated") {
          await applyFrom(source, result.tokens, attemptId);
          return result.tokens;
        }
        if (applied.current && statusRef.current === "authenticated") return { status: "authenticated" };
        throw new Error(
          ("message" in result && result.message) || "Invalid or expired sign-in code. Please try signing in again.",
        );
      });
      exchangeChain.current = turn.catch(() => undefined);
      return turn;
    },
    [applyFrom, claimAttempt, client, signedIn],
  );

  const exchangeHandoffCode = useCallback(
    (input: string, attemptId?: number) => exchangeFrom("the sign-in screen", input, attemptId),
    [exchangeFrom],
  );

  // A failed remote sign-out still signs out on this device; a host store that cannot be cleared rejects and
  // leaves the user signed in, because the next start would otherwise restore the session again.
  const signOut = useCallback(async () => {
    leaveLocalMode();
    try {
      const { error } = await client.auth.signOut();
      if (error) console.warn("The sign-in service did not end the session; signing out on this device:", error);
    } catch (failure) {
      console.warn("Signing out at the sign-in service failed; signing out on this device:", failure);
    }
    await clearStoredSession();
    setState({ status: "unauthenticated", session: null });
  }, [clearStoredSession, client, leaveLocalMode]);

  const beginSignInAttempt = useCallback((): SignInAttempt => {
    attempt.current?.polling.abort();
    const pending = { id: ++nextAttemptId.current, polling: new AbortController() };
    attempt.current = pending;
    return { id: pending.id, signal: pending.polling.signal };
  }, []);

  const stopSignInPolling = useCallback((attemptId: number) => {
    if (attempt.current?.id === attemptId) attempt.current.polling.abort();
  }, []);

  const endSignInAttempt = useCallback((attemptId: number) => {
    if (attempt.current?.id !== attemptId) return;
    attempt.current.polling.abort();
    attempt.current = null;
  }, []);

  // The loopback callback's event and the deep links, registered anew (with the count at 0) on every change of
  // the sign-in status.
  useEffect(() => {
    if (!isDesktop()) return;
    let alive = true;
    const unlisten: UnlistenFn[] = [];
    const inFlight = new Set<string>();
    let count = 0;
    const onTokens = (payload: LoopbackTokens | null) => {
      const access = payload?.access_token;
      const refresh = payload?.refresh_token;
      if (typeof access !== "string" || !access || typeof refresh !== "string" || !refresh) return;
      const pair = { accessToken: access, refreshToken: refresh };
      applyFrom("the loopback sign-in callback", pair).catch((failure) =>
        console.warn("Failed to apply tokens from loopback server:", textOf(failure)),
      );
    };
    const onLinks = (urls: unknown[]) => {
      for (const url of urls) {
        if (typeof url !== "string" || !url.startsWith(APP_SCHEME) || inFlight.has(url)) continue;
        count += 1;
        if (count > DEEP_LINK_LIMIT) {
          console.warn("Too many handoff exchange attempts, ignoring.");
          continue;
        }
        inFlight.add(url);
        exchangeFrom("a deep link", url)
          .catch((failure) => console.warn("Failed to exchange workstation handoff:", textOf(failure)))
          .finally(() => inFlight.delete(url));
      }
    };
    Promise.all([onAuthSession(onTokens), onDeepLinks(onLinks)]).then(
      (fns) => (alive ? unlisten.push(...fns) : fns.forEach((fn) => fn())),
      (failure) => console.warn("Failed to initialize native authentication callbacks:", failure),
    );
    return () => {
      alive = false;
      unlisten.forEach((fn) => fn());
    };
  }, [state.status, applyFrom, exchangeFrom]);

  const value = useMemo<AuthContextValue>(
    () => ({
      status: state.status,
      session: state.session,
      user: state.session?.user ?? null,
      localMode,
      enterLocalMode,
      applyTokens,
      exchangeHandoffCode,
      signOut,
      beginSignInAttempt,
      stopSignInPolling,
      endSignInAttempt,
    }),
    [state, localMode, enterLocalMode, applyTokens, exchangeHandoffCode, signOut, beginSignInAttempt, stopSignInPolling, endSignInAttempt],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within AuthProvider.");
  return value;
}
