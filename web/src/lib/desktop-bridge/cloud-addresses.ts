// Where the maker's cloud lives: the API base and the web base, both fixed when the interface is built.
import { isDesktop } from "./invoker";
import { atTestServicePort } from "./test-service-address";

/** The maker's cloud; also the API base that the desktop application falls back to. */
export const DEFAULT_CLOUD_BASE = "https://workstation.ombra.example";

export const configuredApiBase: string = import.meta.env.API_URL ?? DEFAULT_CLOUD_BASE;
export const configuredWebBase: string = atTestServicePort("cloud", import.meta.env.WEB_URL) ?? DEFAULT_CLOUD_BASE;
/** The cloud runtime API's base, handed to the runtime client as it is. */
export const configuredCloudRuntimeBase: string = atTestServicePort("cloud", import.meta.env.CLOUD_RUNTIME_URL) ?? DEFAULT_CLOUD_BASE;

const DEV_SERVER_PORT = "5173";
const DESKTOP_ORIGIN_SCHEME = "app:";

export interface ApiUrlInput {
  path: string;
  origin?: string;
  port?: string;
  envApiUrl?: string;
  isDesktopRuntime?: boolean;
  useLocalApi?: boolean;
}

const namesLoopback = (base: string) => /localhost|127\.0\.0\.1/i.test(base);
const withoutTrailingSlash = (base: string) => (base.endsWith("/") ? base.slice(0, -1) : base);

export function resolveApiUrl({
  path,
  origin = "",
  port = "",
  envApiUrl = "",
  isDesktopRuntime = false,
  useLocalApi = false,
}: ApiUrlInput): string {
  const rooted = path.startsWith("/") ? path : `/${path}`;
  const onDevServer =
    port === DEV_SERVER_PORT || origin.includes(`localhost:${DEV_SERVER_PORT}`) || origin.includes(`127.0.0.1:${DEV_SERVER_PORT}`);
  if (onDevServer && !isDesktopRuntime) return rooted;
  if (envApiUrl && (!isDesktopRuntime || !namesLoopback(envApiUrl) || useLocalApi)) {
    return withoutTrailingSlash(envApiUrl) + rooted;
  }
  if (isDesktopRuntime || origin.startsWith(DESKTOP_ORIGIN_SCHEME)) return DEFAULT_CLOUD_BASE + rooted;
  return path;
}

export function getApiUrl(path: string): string {
  if (typeof window === "undefined") return path;
  return resolveApiUrl({
    path,
    origin: window.location.origin,
    port: window.location.port,
    envApiUrl: configuredApiBase,
    isDesktopRuntime: isDesktop(),
  });
}

export function getWebUrl(path = "", base: string = configuredWebBase): string {
  const root = base.replace(/\/+$/, "");
  if (!path) return root;
  return root + (path.startsWith("/") ? path : `/${path}`);
}
