// The copilot's own preferences in the web view's storage. Off by default: with it off, a copilot message
// that the cloud cannot answer calls no model, embedding or index with the user's own keys.
export const CROSS_PROVIDER_FALLBACK_KEY = "ombra_copilot_cross_provider_fallback";
export const CROSS_PROVIDER_FALLBACK_LABEL = "Answer with my own model keys when the Copilot cloud is unavailable";

export function readCrossProviderFallback(storage: Storage | null = webStorage()): boolean {
  try {
    return storage?.getItem(CROSS_PROVIDER_FALLBACK_KEY) === "true";
  } catch {
    return false;
  }
}

export function writeCrossProviderFallback(allowed: boolean, storage: Storage | null = webStorage()): void {
  try {
    storage?.setItem(CROSS_PROVIDER_FALLBACK_KEY, allowed ? "true" : "false");
  } catch {
    // storage that refuses a write keeps the default (off)
  }
}

function webStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}
