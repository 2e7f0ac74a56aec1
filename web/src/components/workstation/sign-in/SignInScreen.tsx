// The full-window sign-in screen: it starts the browser hand-off, polls the hand-off endpoint on a slowing
// schedule, takes a pasted code or URL, and can open the local workspace offline. Each attempt is one pending
// sign-in of AuthProvider with its own poll loop; cancelling, pasting, the time limit, a new attempt and leaving
// the screen each stop that loop, including a poll already in flight.
import { useEffect, useRef, useState, type FormEvent, type MouseEvent } from "react";
import { AppWindow, Globe, LoaderCircle, ShieldCheck } from "lucide-react";
import { getWebUrl, openExternalUrl } from "../../../lib/desktop-bridge";
import { handoffPageUrl, handoffPollDelay, newHandoffSessionId, pollHandoff } from "../../../lib/auth";
import { useAuth, type SignInAttempt } from "../auth";

export const FIRST_POLL_MS = 1000;
export const SIGN_IN_LIMIT_MS = 300_000;

type Phase = "initial" | "waiting" | "error";
type Intent = "sign-in" | "sign-up";

const messageOf = (failure: unknown) =>
  failure instanceof Error && failure.message ? failure.message : null;

function cloudHostName(): string {
  try {
    return new URL(getWebUrl()).host;
  } catch {
    return getWebUrl();
  }
}

function CredentialsNote() {
  return (
    <p className="ws-auth-trust-band">
      <ShieldCheck size={15} aria-hidden="true" />
      Credentials never enter the desktop app
    </p>
  );
}

export function SignInScreen({ onContinueOffline }: { onContinueOffline?: () => void }) {
  const auth = useAuth();
  const [phase, setPhase] = useState<Phase>("initial");
  const [error, setError] = useState<string | null>(null);
  const [pasted, setPasted] = useState("");
  const [pasteError, setPasteError] = useState<string | null>(null);
  const [connecting, setConnecting] = useState(false);
  const current = useRef<SignInAttempt | null>(null);
  const pollTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const limitTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const mounted = useRef(true);
  const authRef = useRef(auth);
  authRef.current = auth;

  const stopPolling = () => {
    clearTimeout(pollTimer.current);
    if (current.current) authRef.current.stopSignInPolling(current.current.id);
  };

  const endAttempt = () => {
    clearTimeout(pollTimer.current);
    clearTimeout(limitTimer.current);
    if (current.current) authRef.current.endSignInAttempt(current.current.id);
    current.current = null;
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      endAttempt();
    };
    // The attempt is ended once, when the screen goes away.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const schedulePoll = (attempt: SignInAttempt, sessionId: string, startedAt: number, delay: number) => {
    pollTimer.current = setTimeout(() => void pollOnce(attempt, sessionId, startedAt), delay);
  };

  const pollOnce = async (attempt: SignInAttempt, sessionId: string, startedAt: number) => {
    if (attempt.signal.aborted) return;
    const result = await pollHandoff(sessionId, { signal: attempt.signal });
    // The answer of an attempt that was stopped, ended or replaced meanwhile is dropped.
    if (attempt.signal.aborted || !mounted.current) return;
    if (result.state === "authenticated") {
      clearTimeout(limitTimer.current);
      try {
        await authRef.current.applyTokens(result.tokens, attempt.id);
      } catch (failure) {
        // The pair ended the attempt; say why it did not sign in instead of waiting for the time limit.
        if (!mounted.current || current.current?.id !== attempt.id) return;
        current.current = null;
        setPhase("error");
        setError(messageOf(failure) ?? "Sign-in did not complete. Please try again.");
      }
      return;
    }
    schedulePoll(attempt, sessionId, startedAt, handoffPollDelay(Date.now() - startedAt));
  };

  const start = async (intent: Intent) => {
    setError(null);
    setPasteError(null);
    endAttempt();
    const attempt = authRef.current.beginSignInAttempt();
    current.current = attempt;
    const sessionId = newHandoffSessionId();
    const opened = await openExternalUrl(handoffPageUrl(sessionId, { intent }));
    if (!mounted.current || current.current !== attempt) return;
    if (!opened.ok) {
      endAttempt();
      setError("Could not open your browser. Please try again.");
      setPhase("error");
      return;
    }
    setPhase("waiting");
    setPasted("");
    setConnecting(false);
    const startedAt = Date.now();
    schedulePoll(attempt, sessionId, startedAt, FIRST_POLL_MS);
    clearTimeout(limitTimer.current);
    limitTimer.current = setTimeout(() => {
      if (current.current !== attempt) return;
      endAttempt();
      setPhase("error");
      setError("The sign-in timed out. Please try again.");
    }, SIGN_IN_LIMIT_MS);
  };

  const submitPasted = async (event: FormEvent) => {
    event.preventDefault();
    if (!pasted || connecting) return;
    setConnecting(true);
    setPasteError(null);
    stopPolling();
    try {
      await authRef.current.exchangeHandoffCode(pasted, current.current?.id);
    } catch (failure) {
      if (!mounted.current) return;
      setPasteError(messageOf(failure) ?? "Failed to exchange sign-in code.");
    }
    if (mounted.current) setConnecting(false);
  };

  const cancel = () => {
    endAttempt();
    setPhase("initial");
    setError(null);
    setPasteError(null);
  };

  // The desktop web view opens no windows of its own: the links go to the system's browser.
  const openLink = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    void openExternalUrl(event.currentTarget.href);
  };
  const legal = (
    <p className="ws-auth-legal">
      By continuing, you agree to Tessaron's{" "}
      <a href={getWebUrl("/terms")} target="_blank" rel="noopener noreferrer" onClick={openLink}>
        Terms
      </a>{" "}
      and{" "}
      <a href={getWebUrl("/privacy")} target="_blank" rel="noopener noreferrer" onClick={openLink}>
        Privacy Policy
      </a>
      .
    </p>
  );

  return (
    <div className="ws-auth-screen">
      <div className="ws-auth-stage">
        <aside className="ws-auth-brand" aria-label="Tessaron">
          <div className="ws-auth-brand-head">
            <span className="ws-logo-mark ws-logo-mark--small" aria-hidden="true">
              T
            </span>
            <span>
              <span className="ws-auth-wordmark">Tessaron</span>
              <span className="ws-auth-brand-line">Legal Workstation</span>
            </span>
          </div>
          <div className="ws-auth-brand-body">
            <p className="ws-auth-kicker">YOUR PRIVATE CASE DESK</p>
            <h2 className="ws-auth-heading">Move from case file to finished argument.</h2>
            <p className="ws-auth-brand-text">
              Research, draft, and manage matters in one focused workspace built for legal work.
            </p>
          </div>
          <ul className="ws-auth-trust-row">
            <li>Browser-verified sign-in</li>
            <li>Encrypted local workspace</li>
          </ul>
          <span className="ws-auth-section-mark" aria-hidden="true">
            §
          </span>
        </aside>

        <main className="ws-auth-card">
          <div className="ws-auth-card-inner">
            <div className="ws-auth-compact-brand" aria-hidden="true">
              <span className="ws-logo-mark ws-logo-mark--small">T</span>
              <span className="ws-auth-wordmark">Tessaron</span>
            </div>

            {phase === "waiting" ? (
              <>
                <span className="ws-auth-browser-icon" aria-hidden="true">
                  <AppWindow size={26} />
                </span>
                <h1 className="ws-auth-title">Complete sign-in in your browser</h1>
                <p className="ws-auth-text">
                  A secure sign-in page has opened in your default browser. Sign in there and you'll be connected
                  automatically.
                </p>
                <div className="ws-auth-waiting">
                  <LoaderCircle className="ws-auth-spinner" size={18} role="img" aria-label="Waiting for authentication" />
                  <span className="ws-auth-waiting-text">Waiting for your browser</span>
                </div>
                <form className="ws-auth-paste" onSubmit={(e) => void submitPasted(e)}>
                  <input
                    className="om-input ws-auth-paste-input"
                    type="text"
                    aria-label="Sign-in code or URL"
                    placeholder="Paste sign-in code or URL here"
                    value={pasted}
                    onChange={(e) => setPasted(e.target.value.trim())}
                    spellCheck={false}
                    autoComplete="off"
                  />
                  <button type="submit" className="om-button om-button--secondary om-button--md" disabled={connecting || !pasted}>
                    {connecting ? "Connecting..." : "Connect"}
                  </button>
                </form>
                {pasteError && (
                  <p className="ws-auth-paste-error" role="alert">
                    {pasteError}
                  </p>
                )}
                <div className="ws-auth-actions">
                  <button type="button" className="ws-auth-link-button" onClick={() => void start("sign-in")}>
                    Open browser again
                  </button>
                  <button type="button" className="ws-auth-link-button" onClick={cancel}>
                    Cancel and go back
                  </button>
                </div>
                <CredentialsNote />
              </>
            ) : (
              <>
                <h1 className="ws-auth-title">{phase === "error" ? "Let's try that again" : "Welcome to Tessaron"}</h1>
                <p className="ws-auth-text">
                  {phase === "error"
                    ? "The previous sign-in attempt did not complete. Click below to try again."
                    : "Sign in securely through your browser to access your workspace."}
                </p>
                {error && (
                  <p className="ws-auth-error" role="alert">
                    {error}
                  </p>
                )}
                <button type="button" className="ws-auth-browser-button" onClick={() => void start("sign-in")}>
                  <Globe size={18} aria-hidden="true" />
                  Sign in with your browser
                </button>
                <button type="button" className="ws-auth-link-button" onClick={() => void start("sign-up")}>
                  New to Tessaron? Create an account in browser
                </button>
                <ol className="ws-auth-steps" aria-label="How it works">
                  <li>
                    <span>
                      Your browser opens a secure sign-in page on <strong>{cloudHostName()}</strong>
                    </span>
                  </li>
                  <li>
                    <span>Sign in with your email or Google account — your password stays in the browser</span>
                  </li>
                  <li>
                    <span>Tessaron connects automatically with a secure, encrypted handoff</span>
                  </li>
                </ol>
                <CredentialsNote />
              </>
            )}

            {phase !== "waiting" && onContinueOffline && (
              <button type="button" className="om-button om-button--ghost om-button--md ws-auth-offline" onClick={onContinueOffline}>
                Open local workspace offline
              </button>
            )}
            {legal}
          </div>
        </main>
      </div>
    </div>
  );
}
