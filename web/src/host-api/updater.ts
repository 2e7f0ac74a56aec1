// Asks the host whether a newer version of the application is published, and downloads it, through the
// updater plug-in. While downloading, the host reports progress as the event "updater://download".
import { invoke } from "./core";
import { listen } from "./event";

export const DOWNLOAD_EVENT = "updater://download";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Resolves to the available update, or null when the installed version is current. */
export function check(): Promise<UpdateInfo | null> {
  return invoke("plugin:updater|check");
}

/** Downloads and verifies the update that the last check found; onEvent follows the download. */
export async function downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const unlisten = onEvent ? await listen<DownloadEvent>(DOWNLOAD_EVENT, (e) => onEvent(e.payload)) : undefined;
  try {
    await invoke("plugin:updater|download_and_install");
  } finally {
    unlisten?.();
  }
}
