/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The cloud API base, fixed when the interface is built. */
  readonly API_URL?: string;
  /** The cloud web base, fixed when the interface is built. */
  readonly WEB_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
