// The calling window's own operations, through the window plug-in.
import { invoke } from "./core";

const call = <T = void>(command: string) => invoke<T>(`plugin:window|${command}`, { label: "main" });

export const minimizeWindow = () => call("minimize");
export const maximizeWindow = () => call("maximize");
export const unmaximizeWindow = () => call("unmaximize");
export const closeWindow = () => call("close");
export const isWindowMaximized = () => call<boolean>("is_maximized");
