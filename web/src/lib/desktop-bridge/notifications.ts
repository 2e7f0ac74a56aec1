// Desktop notifications: through the notification plug-in in the desktop application, else the browser's own.
import { sendNotification as notifyThroughHost } from "../../host-api/notification";
import { isDesktop } from "./invoker";
import { textOf } from "./native-failure";
import { done, failWith, type BridgeResult } from "./result";

const NOT_SUPPORTED = "Notifications not supported";

const browserNotifications = (): typeof Notification | undefined =>
  typeof Notification === "undefined" ? undefined : Notification;

export async function sendNotification(title: string, body: string): Promise<BridgeResult> {
  const browser = browserNotifications();
  if (!isDesktop()) {
    try {
      if (!browser) return failWith(NOT_SUPPORTED);
      let permission = browser.permission;
      if (permission === "default") permission = await browser.requestPermission();
      if (permission !== "granted") return failWith(NOT_SUPPORTED);
      new browser(title, { body });
      return done();
    } catch {
      return failWith(NOT_SUPPORTED);
    }
  }
  try {
    await notifyThroughHost({ title, body });
    return done();
  } catch (failure) {
    if (browser?.permission === "granted") {
      try {
        new browser(title, { body });
        return done();
      } catch {
        // fall through to the plug-in's failure
      }
    }
    return failWith(textOf(failure));
  }
}
