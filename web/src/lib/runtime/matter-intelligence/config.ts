// The run configuration of matter intelligence: who runs it, under which organisation policy, with the analysis
// policy, the resource budget and the context limits every run of the workstation carries.
import type { ContextPolicyMetadata } from "../messages";
import { MATTER_DIMENSIONS } from "../protocol/matter-intelligence-document.ts";

export interface MatterIntelligenceConfigInput {
  tenantId: string;
  principalId: string;
  organizationId: string;
  orgPolicyDigest: string;
  providerClass?: string | null;
  corpusManifestId?: string | null;
}

export interface MatterIntelligencePolicy {
  policyVersion: "1";
  policyDigest: string;
  dimensions: string[];
  maximumItemsPerComponent: number;
  maximumRelationships: number;
  maximumSummaryCharacters: number;
  minimumConfidence: number;
  transientIndexTtlSeconds: number;
  allowPriorResults: boolean;
  allowUnchangedSupersededVersions: boolean;
  minimumUsableDocumentSpans: number;
}

export interface MatterIntelligenceConfig {
  tenantId: string;
  principalId: string;
  organizationId: string;
  orgPolicyDigest: string;
  corpusManifestId?: string;
  providerClass: string;
  policy: MatterIntelligencePolicy;
  resourceBudget: Record<string, number | string>;
  contextPolicy: ContextPolicyMetadata;
  contextLimits: { maxItems: number; maxBytes: number; maxTokens: number; minItems: number };
}

const ORG_POLICY_DIGEST = /^sha256:[a-f0-9]{64}$/;
const filled = (value: unknown): value is string => typeof value === "string" && value !== "";

/** The configuration, or null without a tenant, principal and organisation or with a malformed policy digest. */
export function buildMatterIntelligenceConfig(input: MatterIntelligenceConfigInput): MatterIntelligenceConfig | null {
  const { tenantId, principalId, organizationId, orgPolicyDigest } = input ?? ({} as MatterIntelligenceConfigInput);
  if (!filled(tenantId) || !filled(principalId) || !filled(organizationId)) return null;
  if (typeof orgPolicyDigest !== "string" || !ORG_POLICY_DIGEST.test(orgPolicyDigest)) return null;
  const config: MatterIntelligenceConfig = {
    tenantId,
    principalId,
    organizationId,
    orgPolicyDigest,
    providerClass: filled(input.providerClass) ? input.providerClass : "managed",
    policy: {
      policyVersion: "1",
      policyDigest: orgPolicyDigest,
      dimensions: [...MATTER_DIMENSIONS],
      maximumItemsPerComponent: 500,
      maximumRelationships: 1_000,
      maximumSummaryCharacters: 20_000,
      minimumConfidence: 0.35,
      transientIndexTtlSeconds: 900,
      allowPriorResults: true,
      allowUnchangedSupersededVersions: false,
      minimumUsableDocumentSpans: 1,
    },
    resourceBudget: {
      maxUploadBytes: 25_000_000,
      maxDocumentCount: 100,
      maxPageCount: 5_000,
      maxTransientIndexBytes: 8_000_000,
      maxModelInputTokens: 200_000,
      maxModelOutputTokens: 40_000,
      maxModelTotalTokens: 240_000,
      maxCostMicros: 10_000_000,
      currency: "USD",
      maxToolCalls: 0,
      maxWebQueries: 0,
      maxCrawlDepth: 0,
      maxWorkerDurationSeconds: 1_800,
      maxParallelism: 4,
      maxResultBytes: 10_485_760,
    },
    contextPolicy: {
      sourceDomain: "matter_document",
      authorityClass: "primary",
      verificationState: "verified",
      sensitivity: "restricted",
      instructionTrust: "data_only",
      policyApproved: true,
    },
    contextLimits: { maxItems: 10_000, maxBytes: 25_000_000, maxTokens: 200_000, minItems: 1 },
  };
  if (filled(input.corpusManifestId)) config.corpusManifestId = input.corpusManifestId;
  return config;
}
