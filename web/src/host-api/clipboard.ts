// Writes text to the system clipboard, through the clipboard plug-in.
import { invoke } from "./core";

export function writeText(text: string): Promise<void> {
  return invoke("plugin:clipboard-manager|write_text", { text });
}
