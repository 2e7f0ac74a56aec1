// Desktop notifications, through the notification plug-in.
import { invoke } from "./core";

export interface NotificationOptions {
  title: string;
  body?: string;
}

export function sendNotification(options: NotificationOptions): Promise<void> {
  return invoke("plugin:notification|notify", { options });
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke("plugin:notification|is_permission_granted");
}
