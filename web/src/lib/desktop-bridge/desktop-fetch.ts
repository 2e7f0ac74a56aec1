// The interface's one HTTP request operation. Inside the desktop application the host sends the request
// through its HTTP plug-in; elsewhere the web view's own fetch does.
import { fetch as pluginFetch, HttpPluginFailure } from "../../host-api/http";
import { isDesktop } from "./invoker";
import { getApiUrl } from "./cloud-addresses";

// The web view's own fetch is used a second time only when the plug-in could not take the request at all
// (missing, not granted, or it could not prepare it). A request that the allow-list refused is not sent
// around it, and one that the host may already have sent is never sent twice.
function mayRetryInWebView(failure: unknown): boolean {
  return failure instanceof HttpPluginFailure && !failure.sent && !failure.refusedByScope;
}

export async function desktopFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const target = typeof input === "string" && input.startsWith("/") ? getApiUrl(input) : input;
  if (!isDesktop()) return globalThis.fetch(target, init);
  try {
    return await pluginFetch(target, init);
  } catch (failure) {
    if (!mayRetryInWebView(failure)) throw failure;
    console.warn(`The host could not take the request; sending it from the page: ${(failure as Error).message}`);
    return globalThis.fetch(target, init);
  }
}
