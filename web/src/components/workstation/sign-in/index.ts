export { SignInScreen, FIRST_POLL_MS, SIGN_IN_LIMIT_MS } from "./SignInScreen";
