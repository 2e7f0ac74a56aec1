// The one module through which the interface reaches the host.
export { isDesktop, invokeNative, invokeNativeUntimed, runSerialized, NATIVE_TIMEOUT_MS } from "./invoker";
export type { NativeInvoker } from "./invoker";
export {
  isNativeFailure,
  nativeFailureMessage,
  describeNativeFailure,
  toNativeError,
  NativeCommandFailure,
} from "./native-failure";
export type { NativeFailure } from "./native-failure";
export type { BridgeResult } from "./result";
export * from "./commands";
export * from "./plugins";
export { normalizePath, formatFileSize, classifyFile } from "./files";
export type { FileKind } from "./files";
export { getApiUrl, getWebUrl, resolveApiUrl } from "../cloud-addresses";
export { desktopFetch } from "../desktop-fetch";
export { copyToClipboard } from "../clipboard";
export { sendNotification } from "../notifications";
