// Deep links that opened or reached the application. New links arrive as the host event
// "deep-link://new-url" with the list of addresses as its payload.
import { invoke } from "./core";
import { listen, type UnlistenFn } from "./event";

export const DEEP_LINK_EVENT = "deep-link://new-url";

/** The addresses that started the application, or null. */
export function getCurrent(): Promise<string[] | null> {
  return invoke("plugin:deep-link|get_current");
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(DEEP_LINK_EVENT, (e) => handler(e.payload));
}
