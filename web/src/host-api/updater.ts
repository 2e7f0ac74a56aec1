// Asks the host whether a newer version of the application is published, through the updater plug-in.
import { invoke } from "./core";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

/** Resolves to the available update, or null when the installed version is current. */
export function check(): Promise<UpdateInfo | null> {
  return invoke("plugin:updater|check");
}

export function downloadAndInstall(): Promise<void> {
  return invoke("plugin:updater|download_and_install");
}
