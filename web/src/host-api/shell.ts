// Hands an address to the system's default handler (browser, mail program), through the shell plug-in.
import { invoke } from "./core";

export function open(path: string): Promise<void> {
  return invoke("plugin:shell|open", { path });
}
