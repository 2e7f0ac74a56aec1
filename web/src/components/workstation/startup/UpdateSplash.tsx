// The splash of each application start: it checks for an update, and downloads and installs one before the
// workstation opens. Shown once per web view session (the start-up keeps the marker).
import { useEffect, useRef, useState } from "react";
import {
  checkForUpdate,
  installUpdateAndRelaunch,
  isDesktop,
  textOf,
  UPDATE_CHECK_LIMIT_MS,
  type UpdateCheck,
} from "../../../lib/desktop-bridge";

export const SPLASH_MINIMUM_MS = 1500;
export const UP_TO_DATE_MS = 800;
export const CHECK_FAILED_MS = 400;
export const ERROR_MS = 2000;

export type SplashPhase =
  | { name: "checking" }
  | { name: "downloading"; percent: number }
  | { name: "installing" }
  | { name: "up-to-date" }
  | { name: "error"; error: string };

function statusLine(phase: SplashPhase): string {
  switch (phase.name) {
    case "checking":
      return "Looking for updates...";
    case "downloading":
      return `Downloading update (${phase.percent}%)`;
    case "installing":
      return "Installing update...";
    case "up-to-date":
      return "Workstation is up to date!";
    case "error":
      return "Update failed. Starting workstation...";
    default:
      return "Loading...";
  }
}

export function UpdateSplash({ onComplete }: { onComplete: () => void }) {
  const [phase, setPhase] = useState<SplashPhase>({ name: "checking" });
  const completeRef = useRef(onComplete);
  completeRef.current = onComplete;
  const done = useRef(false);

  const complete = () => {
    if (done.current) return;
    done.current = true;
    completeRef.current();
  };

  useEffect(() => {
    let shown = true;
    const timers: ReturnType<typeof setTimeout>[] = [];
    const after = (ms: number, action: () => void) =>
      timers.push(
        setTimeout(() => {
          if (shown) action();
        }, ms),
      );
    if (!isDesktop()) {
      complete();
      return;
    }
    const minimum = new Promise<void>((resolve) => after(SPLASH_MINIMUM_MS, resolve));
    const limit = new Promise<UpdateCheck>((resolve) =>
      after(UPDATE_CHECK_LIMIT_MS, () => resolve({ available: false, error: "Update check timed out." })),
    );
    const show = (next: SplashPhase) => {
      if (shown) setPhase(next);
    };
    void (async () => {
      try {
        const decision = await Promise.race([checkForUpdate(), limit]);
        await minimum;
        if (!shown) return;
        if (decision.available) {
          show({ name: "downloading", percent: 0 });
          const result = await installUpdateAndRelaunch((percent) => {
            if (percent >= 100) show({ name: "installing" });
            else if (percent >= 0) show({ name: "downloading", percent });
          });
          if (!shown || result.ok) return;
          console.error("[Updater] Install failed:", result.error);
          show({ name: "error", error: result.error || "Failed to install update." });
          after(ERROR_MS, complete);
        } else if (!decision.error) {
          show({ name: "up-to-date" });
          after(UP_TO_DATE_MS, complete);
        } else {
          console.warn("[Updater] Check failed (no release or offline):", decision.error);
          show({ name: "up-to-date" });
          after(CHECK_FAILED_MS, complete);
        }
      } catch (failure) {
        if (!shown) return;
        console.error("[Updater] Check cycle failed:", failure);
        show({ name: "error", error: textOf(failure) });
        after(ERROR_MS, complete);
      }
    })();
    return () => {
      shown = false;
      timers.forEach(clearTimeout);
    };
    // Runs once when the splash is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const barClass =
    phase.name === "checking"
      ? "ws-splash-bar ws-splash-bar--moving"
      : phase.name === "error"
        ? "ws-splash-bar ws-splash-bar--error"
        : "ws-splash-bar";
  const width =
    phase.name === "downloading" ? `${phase.percent}%` : phase.name === "checking" ? undefined : "100%";
  return (
    <div className="ws-startup-screen ws-splash" data-phase={phase.name}>
      <div className="ws-logo-mark" aria-hidden="true">
        T
      </div>
      <p className="ws-splash-status" role="status" aria-live="polite">
        {statusLine(phase)}
      </p>
      <div className="ws-splash-track" aria-hidden="true">
        <div className={barClass} style={width ? { width } : undefined} />
      </div>
      {phase.name === "error" && <p className="ws-splash-error">{phase.error}</p>}
      <button type="button" className="ws-splash-skip" onClick={complete}>
        Skip Check & Launch
      </button>
    </div>
  );
}
