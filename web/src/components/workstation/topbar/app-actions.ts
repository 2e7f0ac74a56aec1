// The Help menu's messages and the File menu's exit, which the top bar shows in the web view's alert box.
import {
  applicationVersion,
  checkForUpdate,
  exitApplication,
  UPDATE_CHECK_LIMIT_MS,
  type UpdateCheck,
} from "../../../lib/desktop-bridge";

/** The version this bundle was built as; the desktop host's own version is asked first. */
export const BUNDLED_VERSION = "1.2.9";
/** How long "Exit App" waits for the data layer's queued commands. */
export const EXIT_SETTLE_LIMIT_MS = 5000;

const within = <T,>(work: Promise<T>, ms: number, late: T) =>
  new Promise<T>((resolve) => {
    const timer = setTimeout(() => resolve(late), ms);
    work.then(
      (value) => (clearTimeout(timer), resolve(value)),
      () => (clearTimeout(timer), resolve(late)),
    );
  });

/** Runs the update check under the start-up splash's limit and words what it found. */
export async function updateReport(): Promise<string> {
  const [found, current] = await Promise.all([
    within<UpdateCheck>(checkForUpdate(), UPDATE_CHECK_LIMIT_MS, { available: false, error: "Update check timed out." }),
    applicationVersion(BUNDLED_VERSION),
  ]);
  if (found.available) {
    const head = `Tessaron Workstation ${found.version} is available (this is v${current}).`;
    return found.notes ? `${head}\n\n${found.notes}` : head;
  }
  if (found.error) return `Could not check for updates: ${found.error}`;
  return `You are running the latest version of Tessaron Workstation (v${current}). All modules are up to date.`;
}

export async function aboutText(): Promise<string> {
  const version = await applicationVersion(BUNDLED_VERSION);
  return ["Tessaron Workstation", "Local-first legal intelligence workstation", `Version ${version}`, "Powered by Google Gemini 3.1 Flash."].join("\n");
}

/** Ends the application once the queued commands have settled (at most five seconds). */
export async function exitWhenSettled(settled: (() => Promise<void>) | undefined): Promise<void> {
  if (settled) await within(settled(), EXIT_SETTLE_LIMIT_MS, undefined);
  await exitApplication();
}
