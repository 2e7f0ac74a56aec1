// What the host sends to the page on its own: token pairs from the loopback sign-in callback
// ("auth-session"), deep links of the application's scheme, the progress of a document import and of an
// extraction job, and how a download the page offered ended.
import * as deepLink from "../../host-api/deep-link";
import { listen, type UnlistenFn } from "../../host-api/event";

export type { UnlistenFn };

export const AUTH_SESSION_EVENT = "auth-session";

/** The payload of "auth-session" as the host sends it; its members are checked by the receiver. */
export interface LoopbackTokens {
  access_token?: unknown;
  refresh_token?: unknown;
}

export function onAuthSession(handler: (payload: LoopbackTokens | null) => void): Promise<UnlistenFn> {
  return listen<LoopbackTokens | null>(AUTH_SESSION_EVENT, (e) => handler(e.payload));
}

/** Each notification lists the addresses the operating system delivered, in order. */
export function onDeepLinks(handler: (urls: unknown[]) => void): Promise<UnlistenFn> {
  return deepLink.onOpenUrl((urls) => handler(Array.isArray(urls) ? urls : []));
}

export const IMPORT_PROGRESS_EVENT = "document-import-progress";

/** How far the copy of one file into custody has come. */
export interface ImportProgress {
  sourcePath: string;
  bytesCopied: number;
  totalBytes: number;
}

export function onImportProgress(handler: (progress: ImportProgress) => void): Promise<UnlistenFn> {
  return listen<ImportProgress>(IMPORT_PROGRESS_EVENT, (e) => {
    const p = e.payload;
    if (p && typeof p.sourcePath === "string" && Number.isFinite(p.bytesCopied) && Number.isFinite(p.totalBytes)) handler(p);
  });
}

export const JOB_PROGRESS_EVENT = "document-job-progress";

/** How many pages of a version the running extraction job has read. */
export interface JobProgress {
  jobId: string;
  documentVersionId: string;
  pagesDone: number;
  pageCount: number;
}

export function onJobProgress(handler: (progress: JobProgress) => void): Promise<UnlistenFn> {
  return listen<JobProgress>(JOB_PROGRESS_EVENT, (e) => {
    const p = e.payload;
    if (
      p &&
      typeof p.jobId === "string" &&
      typeof p.documentVersionId === "string" &&
      Number.isInteger(p.pagesDone) &&
      Number.isInteger(p.pageCount)
    ) {
      handler(p);
    }
  });
}

export const PAGE_DOWNLOAD_EVENT = "page-download";

/** How a file that the page offered for download ended: saved under `fileName`, or failed with `error`. */
export interface PageDownload {
  fileName: string;
  ok: boolean;
  error: string | null;
}

export function onPageDownload(handler: (download: PageDownload) => void): Promise<UnlistenFn> {
  return listen<PageDownload>(PAGE_DOWNLOAD_EVENT, (e) => {
    const p = e.payload;
    if (p && typeof p.fileName === "string" && typeof p.ok === "boolean") handler({ fileName: p.fileName, ok: p.ok, error: typeof p.error === "string" ? p.error : null });
  });
}

/** The notice of a download's end. */
export const pageDownloadNotice = (download: PageDownload) =>
  download.ok ? `Saved ${download.fileName}` : `Could not save ${download.fileName}: ${download.error ?? "the download failed"}`;
