// Deep links that reached the application arrive as the host event "deep-link://new-url" with the list
// of addresses as its payload. The page asks no deep-link command: the capability grants none.
import { listen, type UnlistenFn } from "./event";

export const DEEP_LINK_EVENT = "deep-link://new-url";

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(DEEP_LINK_EVENT, (e) => handler(e.payload));
}
