// Ends or restarts the application, through the process plug-in.
import { invoke } from "./core";

export function exit(code = 0): Promise<void> {
  return invoke("plugin:process|exit", { code });
}

export function relaunch(): Promise<void> {
  return invoke("plugin:process|restart");
}
