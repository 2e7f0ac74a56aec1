// The update check and installation of the start-up splash, through the updater and process plug-ins.
import * as process from "../../host-api/process";
import * as updater from "../../host-api/updater";
import type { DownloadEvent, UpdateInfo } from "../../host-api/updater";
import { isDesktop } from "./invoker";
import { textOf } from "./native-failure";

export type UpdateCheck =
  | { available: true; version: string; notes: string }
  | { available: false; error?: string };

export type UpdateInstall = { ok: true } | { ok: false; error: string };

/** Percentages reported while installing: 0 to 99 while downloading, 100 when finished, -1 when not known. */
export type UpdateProgress = (percent: number) => void;

/** How long an update check may take before the start-up splash and the Help menu give up on it. */
export const UPDATE_CHECK_LIMIT_MS = 3500;

let pendingUpdate: UpdateInfo | null = null;

/** Asks the configured update endpoint for a newer version and holds it for `installUpdateAndRelaunch`. */
export async function checkForUpdate(): Promise<UpdateCheck> {
  if (!isDesktop()) return { available: false };
  try {
    const update = await updater.check();
    pendingUpdate = update ?? null;
    if (!update) return { available: false };
    return { available: true, version: update.version, notes: update.body ?? "" };
  } catch (failure) {
    console.warn("[Updater] Check failed:", failure);
    return { available: false, error: textOf(failure) };
  }
}

function progressOf(event: DownloadEvent, state: { total: number; received: number }): number {
  switch (event.event) {
    case "Started":
      state.total = event.data.contentLength || 0;
      state.received = 0;
      return 0;
    case "Progress":
      state.received += event.data.chunkLength;
      return state.total > 0 ? Math.min(99, Math.round((state.received / state.total) * 100)) : -1;
    case "Finished":
      return 100;
  }
}

/** Downloads, verifies and installs the update that the last check found, then restarts the application. */
export async function installUpdateAndRelaunch(onProgress?: UpdateProgress): Promise<UpdateInstall> {
  if (!isDesktop()) return { ok: false, error: "Updates are only available in the desktop app." };
  if (!pendingUpdate) return { ok: false, error: "No active update package selected." };
  const state = { total: 0, received: 0 };
  try {
    await updater.downloadAndInstall((event) => onProgress?.(progressOf(event, state)));
  } catch (failure) {
    console.error("[Updater] Download and stage failed:", failure);
    return { ok: false, error: textOf(failure) };
  }
  try {
    await process.relaunch();
  } catch (failure) {
    console.error("[Updater] Relaunch failed:", failure);
  }
  return { ok: true };
}
