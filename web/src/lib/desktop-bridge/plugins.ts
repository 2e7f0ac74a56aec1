// Wrappers of the shell and dialog plug-ins that the views use, each answering a BridgeResult.
import * as dialog from "../../host-api/dialog";
import * as shell from "../../host-api/shell";
import type { DialogFilter } from "../../host-api/dialog";
import { isDesktop } from "./invoker";
import { textOf } from "./native-failure";
import { failWith, succeed, type BridgeResult } from "./result";

const EXTERNAL_SCHEMES = ["http:", "https:"];

function hasExternalScheme(url: string): boolean {
  try {
    return EXTERNAL_SCHEMES.includes(new URL(url).protocol);
  } catch {
    return false;
  }
}

/**
 * Opens a web address (http or https) in the user's browser. Inside the desktop application the address never
 * opens in the application's own web view: if the shell plug-in refuses it, the call fails.
 */
export async function openExternalUrl(url: string): Promise<BridgeResult> {
  if (!hasExternalScheme(url)) return failWith(`Only web addresses can be opened: ${url}`);
  if (isDesktop()) {
    try {
      await shell.open(url);
      return succeed(undefined);
    } catch (failure) {
      console.warn(`The system could not open ${url}: ${textOf(failure)}`);
      return failWith(textOf(failure));
    }
  }
  if (typeof window === "undefined") return failWith("Window is not defined");
  window.open(url, "_blank", "noopener,noreferrer");
  return succeed(undefined);
}

export interface OpenFileDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

export const DEFAULT_OPEN_FILTERS: DialogFilter[] = [
  { name: "Legal Documents", extensions: ["pdf", "docx", "doc", "txt", "rtf"] },
  { name: "Spreadsheets", extensions: ["xlsx", "xls", "csv"] },
  { name: "Images", extensions: ["png", "jpg", "jpeg", "tiff"] },
  { name: "All Files", extensions: ["*"] },
];

export const DEFAULT_SAVE_FILTERS: DialogFilter[] = [
  { name: "PDF Documents", extensions: ["pdf"] },
  { name: "Word Documents", extensions: ["docx"] },
  { name: "Text Files", extensions: ["txt"] },
  { name: "All Files", extensions: ["*"] },
];

export type OpenDialogChoice = string | string[] | null;

/** The open and save dialogs' filter for a workspace's exported recovery-key file. */
export const RECOVERY_KEY_FILTER = [{ name: "Tessaron Recovery Key", extensions: ["tessaron-recovery"] }];

/** The first path of an open dialog's choice, or null when none was chosen. */
export const firstChosenPath = (choice: OpenDialogChoice) => (Array.isArray(choice) ? choice[0] : choice) || null;

export async function openFileDialog(options: OpenFileDialogOptions = {}): Promise<BridgeResult<OpenDialogChoice>> {
  const multiple = options.multiple ?? false;
  const directory = options.directory ?? false;
  const title = options.title ?? (directory ? "Select Case Folder" : "Select File");
  if (!isDesktop()) return succeed(promptForPath(title, multiple));
  const filters = directory ? undefined : options.filters?.length ? options.filters : DEFAULT_OPEN_FILTERS;
  try {
    const choice = await dialog.open({ multiple, directory, title, ...(filters ? { filters } : {}) });
    return succeed(choice ?? null);
  } catch (failure) {
    return failWith(textOf(failure));
  }
}

// In a plain browser (development preview only) a path is typed in.
function promptForPath(title: string, multiple: boolean): OpenDialogChoice {
  if (typeof window === "undefined" || typeof window.prompt !== "function") return null;
  const typed = window.prompt(title)?.trim();
  if (!typed) return null;
  return multiple ? [typed] : typed;
}

export interface SaveFileDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export async function saveFileDialog(options: SaveFileDialogOptions = {}): Promise<BridgeResult<string | null>> {
  if (!isDesktop()) return failWith("Save dialogs are only available in the desktop app.");
  const filters = options.filters?.length ? options.filters : DEFAULT_SAVE_FILTERS;
  try {
    const choice = await dialog.save({
      title: options.title ?? "Save File",
      ...(options.defaultPath !== undefined ? { defaultPath: options.defaultPath } : {}),
      filters,
    });
    return succeed(choice ?? null);
  } catch (failure) {
    return failWith(textOf(failure));
  }
}
