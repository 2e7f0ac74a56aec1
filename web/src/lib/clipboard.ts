// Copies text: through the clipboard plug-in in the desktop application, else through the browser.
import { writeText } from "../host-api/clipboard";
import { isDesktop } from "./desktop-bridge/invoker";
import { textOf } from "./desktop-bridge/native-failure";
import { done, failWith, type BridgeResult } from "./desktop-bridge/result";

export async function copyToClipboard(text: string): Promise<BridgeResult> {
  try {
    if (isDesktop()) {
      await writeText(text);
    } else {
      if (!navigator.clipboard) throw new Error("Clipboard is not available");
      await navigator.clipboard.writeText(text);
    }
    return done();
  } catch (failure) {
    return failWith(textOf(failure));
  }
}
