import { readFileSync } from "node:fs";
import { loadEnv } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { runtimeValidatorsPlugin } from "./scripts/runtime-validators.ts";
import { canonicalDigest } from "./src/lib/runtime/canonical.ts";

// The outside services' base addresses are fixed when the interface is built, from the environment of the build
// (or a .env file of the mode). Only these names reach the page, so no other variable of the build's environment
// can end up in the bundle. The test flavour (`--mode test`, also the unit tests' mode) points every one of them
// at a loopback fake on these default ports; the window of a test build takes the ports that its tests chose
// when it starts (lib/desktop-bridge/test-service-address.ts).
export const TEST_SERVICES_ORIGIN = "http://127.0.0.1:47810";
const BUILD_SETTINGS = [
  "API_URL",
  "WEB_URL",
  "SUPABASE_URL",
  "SUPABASE_ANON_KEY",
  "OMBRA_AI_AGENT_ENDPOINT",
  "GEMINI_API_BASE",
  "NVIDIA_API_BASE",
  "PINECONE_HOST",
  "CLOUD_RUNTIME_URL",
  // The installation's controlled drafting settings: the trusted receipt keys (a JSON list of public keys) and
  // the drafting configuration (a JSON text).
  "CONTROLLED_DRAFTING_RECEIPT_KEYS",
  "CONTROLLED_DRAFTING_CONFIG",
  "MATTER_INTELLIGENCE_RECEIPT_KEYS",
  "RUNTIME_ORG_POLICY_DIGEST",
  "RUNTIME_TENANT_ID",
  "RUNTIME_ORGANIZATION_ID",
  "RUNTIME_PROVIDER_CLASS",
  "COPILOT_CORPUS_MANIFEST_ID",
] as const;
// The model vendors' keys are the user's own, kept in the credential store and attached by the host: a build
// that would put one into the bundle is refused.
const REFUSED_SETTINGS = ["GEMINI_API_KEY", "NVIDIA_API_KEY", "PINECONE_API_KEY"] as const;
const TEST_DEFAULTS: Record<string, string> = {
  WEB_URL: TEST_SERVICES_ORIGIN,
  SUPABASE_URL: `${TEST_SERVICES_ORIGIN}/hosted-auth`,
  SUPABASE_ANON_KEY: "test-public-client-key",
  GEMINI_API_BASE: "http://127.0.0.1:47811",
  NVIDIA_API_BASE: "http://127.0.0.1:47812",
  PINECONE_HOST: "http://127.0.0.1:47813",
  CLOUD_RUNTIME_URL: TEST_SERVICES_ORIGIN,
  // The chat endpoint's default is a path on the API base, which the test flavour leaves at the maker's cloud.
  OMBRA_AI_AGENT_ENDPOINT: `${TEST_SERVICES_ORIGIN}/api/legal-query`,
  RUNTIME_ORG_POLICY_DIGEST: `sha256:${"5".repeat(64)}`,
  RUNTIME_TENANT_ID: "tenant-1",
  RUNTIME_ORGANIZATION_ID: "organization-1",
};

// The test flavour trusts the receipts of the development-only fixture keys that the cloud fake signs with: the
// runtime's (and, for controlled drafting, the approval authority's).
function testReceiptKeys(purposes: string[]): string {
  const bundle = JSON.parse(readFileSync(new URL("../host/tests/fixtures/trust/bundle.json", import.meta.url), "utf8"));
  const trusted = bundle.keys.filter((key: { purpose: string }) => purposes.includes(key.purpose));
  return JSON.stringify(trusted.map(({ issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm, publicJwk }: Record<string, unknown>) => ({
    issuer, signingKeyId, issuerCapabilityDigest, signatureAlgorithm, publicJwk,
  })));
}

// The test flavour's drafting configuration: the tenant and policy digest of the other test settings, one
// active template, a policy sealed by its own digest and no prior results.
function testDraftingConfiguration(): string {
  const policy: Record<string, unknown> = {
    policyVersion: "1", maximumSections: 50, maximumClauses: 500, maximumCharacters: 200_000, maximumAuthorities: 50,
    maximumModelAttempts: 3, allowUnverifiedAuthorities: false, forbiddenPrivacyTerms: [], forbiddenPlaceholderPatterns: ["\\bXX+\\b"],
  };
  policy.policyDigest = canonicalDigest(policy);
  return JSON.stringify({
    tenantId: TEST_DEFAULTS.RUNTIME_TENANT_ID,
    organizationId: TEST_DEFAULTS.RUNTIME_ORGANIZATION_ID,
    orgPolicyDigest: TEST_DEFAULTS.RUNTIME_ORG_POLICY_DIGEST,
    providerClass: "managed",
    template: { templateId: "test-template", templateVersionId: "test-template-v1", templateDigest: `sha256:${"c".repeat(64)}`, schemaVersion: "1", revision: 1, lifecycle: "active" },
    policy,
    resourceBudget: {
      maxUploadBytes: 10_485_760, maxDocumentCount: 100, maxPageCount: 1_000, maxTransientIndexBytes: 0, maxModelInputTokens: 100_000,
      maxModelOutputTokens: 10_000, maxModelTotalTokens: 110_000, maxCostMicros: 5_000_000, currency: "USD", maxToolCalls: 0,
      maxWebQueries: 0, maxCrawlDepth: 0, maxWorkerDurationSeconds: 600, maxParallelism: 4, maxResultBytes: 10_485_760,
    },
    contextLimits: { maxItems: 1024, maxBytes: 10_000_000, maxTokens: 100_000, minItems: 1 },
    priorResults: [],
  });
}

const TEST_COMPUTED: Record<string, () => string> = {
  MATTER_INTELLIGENCE_RECEIPT_KEYS: () => testReceiptKeys(["runtime"]),
  CONTROLLED_DRAFTING_RECEIPT_KEYS: () => testReceiptKeys(["runtime", "controlled-approval"]),
  CONTROLLED_DRAFTING_CONFIG: testDraftingConfiguration,
};

function buildSettings(mode: string): Record<string, string> {
  const env = loadEnv(mode, ".", "");
  for (const name of REFUSED_SETTINGS) {
    if (env[name]) throw new Error(`${name} must not be set for a build: provider keys are the user's own and never enter the bundle`);
  }
  const defines: Record<string, string> = {};
  for (const name of BUILD_SETTINGS) {
    const testDefault = TEST_COMPUTED[name] ?? (() => TEST_DEFAULTS[name]);
    const value = env[name] || (mode === "test" ? testDefault() : undefined);
    if (value) defines[`import.meta.env.${name}`] = JSON.stringify(value);
  }
  // The end-to-end tests start their stand-ins on free ports and name them when they start the window; no
  // other flavour reads them.
  if (mode === "test") defines["import.meta.env.TEST_SERVICES_AT_START"] = JSON.stringify("true");
  return defines;
}

// The host embeds everything under dist/ at build time; the page may only run scripts that the embedded
// asset table hashes, so the build emits plain module files and no inline scripts of its own.
export default defineConfig(({ mode }) => ({
  plugins: [react(), runtimeValidatorsPlugin()],
  base: "/",
  define: buildSettings(mode),
  build: {
    outDir: "dist",
    emptyOutDir: true,
    manifest: "manifest.json",
    modulePreload: { polyfill: false },
    target: "es2022",
    // The page loads its modules from the table embedded in the host, never over a network, so a large chunk
    // costs nothing to fetch: the build does not warn of one.
    chunkSizeWarningLimit: 8192,
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-support/setup.ts"],
    // The tests run on shared, busy machines; a test that is merely slow there must not be cut off half-way, where
    // its unfinished work would spill into the next test. Nothing here measures speed.
    testTimeout: 30_000,
  },
}));
