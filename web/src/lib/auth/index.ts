// Sign-in: the hosted authentication client, its protected session storage and the browser hand-off.
export { AUTH_STORAGE_KEY, SecureSessionStorage } from "./secure-session-storage";
export type { FallbackStorage } from "./secure-session-storage";
export {
  createAuthClient,
  getAuthClient,
  clearStoredSession,
  SUPABASE_URL,
  SUPABASE_ANON_KEY,
} from "./auth-client";
export type { AuthClient, AuthMode, Session } from "./auth-client";
export { parseSignInInput, tokenPairOf } from "./sign-in-input";
export type { SignInInput, TokenPair } from "./sign-in-input";
export {
  newHandoffSessionId,
  handoffPageUrl,
  handoffPollDelay,
  pollHandoff,
  redeemHandoffCode,
  isWellFormedHandoffValue,
  HANDOFF_REQUEST_TIMEOUT_MS,
} from "./handoff";
export type { HandoffResult } from "./handoff";
