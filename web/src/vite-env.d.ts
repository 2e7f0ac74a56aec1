/// <reference types="vite/client" />

// Build settings: each is fixed when the interface is built (vite.config.ts lists them).
interface ImportMetaEnv {
  /** The cloud API base. */
  readonly API_URL?: string;
  /** The cloud web base: the browser sign-in page and the hand-off endpoints. */
  readonly WEB_URL?: string;
  /** The hosted authentication service's project address. */
  readonly SUPABASE_URL?: string;
  /** The hosted authentication service's public client key (never a secret key). */
  readonly SUPABASE_ANON_KEY?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
