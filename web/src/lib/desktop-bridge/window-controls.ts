// The interface's own title bar acts on the window through these: each does nothing outside the desktop
// application, and a failure is swallowed (the controls show nothing for it).
import * as app from "../../host-api/app";
import * as process from "../../host-api/process";
import * as win from "../../host-api/window";
import { isDesktop } from "./invoker";

async function quietly(run: () => Promise<unknown>): Promise<void> {
  if (!isDesktop()) return;
  try {
    await run();
  } catch (failure) {
    console.warn("[Window] control failed:", failure);
  }
}

export const minimizeWindow = () => quietly(win.minimizeWindow);

/** Restores a maximized window, else maximizes it; asks the window which it is first. */
export const toggleMaximizeWindow = () =>
  quietly(async () => ((await win.isWindowMaximized()) ? win.unmaximizeWindow() : win.maximizeWindow()));

/** Closes the main window (the host hides it to the tray). */
export const closeWindow = () => quietly(win.closeWindow);

/** The version of the running build: the host's own in the desktop application, else the bundle's. */
export async function applicationVersion(bundled: string): Promise<string> {
  if (!isDesktop()) return bundled;
  try {
    return (await app.getVersion()) || bundled;
  } catch {
    return bundled;
  }
}

/** Ends the application process with exit code 0, as the tray's "Quit" does. */
export async function exitApplication(): Promise<void> {
  if (!isDesktop()) return;
  await process.exit(0);
}
