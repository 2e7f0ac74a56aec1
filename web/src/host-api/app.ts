// The application's own identity, through the app plug-in.
import { invoke } from "./core";

export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
