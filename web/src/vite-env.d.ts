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
  /** The copilot's cloud chat endpoint (a path of the cloud API, or an address). */
  readonly OMBRA_AI_AGENT_ENDPOINT?: string;
  /** The model vendors' API bases and the statute index's address (no keys: the host attaches them). */
  readonly GEMINI_API_BASE?: string;
  readonly NVIDIA_API_BASE?: string;
  readonly PINECONE_HOST?: string;
  /** The cloud runtime API's base: its request paths start with "/v1/". */
  readonly CLOUD_RUNTIME_URL?: string;
  readonly CONTROLLED_DRAFTING_RECEIPT_KEYS?: string;
  readonly CONTROLLED_DRAFTING_CONFIG?: string;
  /** The trust keys of matter-intelligence receipts: a JSON array of {issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm, publicJwk}. */
  readonly MATTER_INTELLIGENCE_RECEIPT_KEYS?: string;
  /** The approved organisation policy digest, "sha256:" and 64 lowercase hex digits. */
  readonly RUNTIME_ORG_POLICY_DIGEST?: string;
  /** Tenant and organisation of runtime runs when the user's sign-in names none. */
  readonly RUNTIME_TENANT_ID?: string;
  readonly RUNTIME_ORGANIZATION_ID?: string;
  /** The provider class of matter-intelligence runs. */
  readonly RUNTIME_PROVIDER_CLASS?: string;
  /** The research corpus manifest of matter-intelligence runs. */
  readonly COPILOT_CORPUS_MANIFEST_ID?: string;
  /** Set in the test build alone: the stand-in services' ports are handed over when the window starts. */
  readonly TEST_SERVICES_AT_START?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
