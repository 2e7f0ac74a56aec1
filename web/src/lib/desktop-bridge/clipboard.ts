// Copies text: through the clipboard plug-in in the desktop application, else through the browser.
import { writeText } from "../../host-api/clipboard";
import { isDesktop } from "./invoker";
import { textOf } from "./native-failure";
import { done, failWith, type BridgeResult } from "./result";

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
