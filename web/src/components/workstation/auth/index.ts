export { AuthProvider, useAuth, LOCAL_MODE_KEY, CREDENTIAL_STORE_MESSAGE, NOT_PENDING_MESSAGE } from "./AuthProvider";
export type { AuthContextValue, AuthProviderProps, AuthStatus, SignInAttempt, SignInState, ExchangeResult } from "./AuthProvider";
