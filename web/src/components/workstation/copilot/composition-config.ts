// Whether the remote-work services of one kind can exist for this user and workspace: the first missing
// condition names the reason, which travels to the views through the runtime projection.
export type ConfigurationReason =
  | "desktop_runtime_unavailable"
  | "workspace_unavailable"
  | "cloud_runtime_unconfigured"
  | "authenticated_credential_unavailable"
  | "receipt_trust_unconfigured"
  | "invalid_receipt_trust_configuration"
  | "invalid_production_configuration";

export interface ConfigurationResult {
  enabled: boolean;
  disabledReason: ConfigurationReason | null;
  keys?: unknown[];
}

export interface ConfigurationInput {
  isDesktopMode: boolean;
  workspacePath: string | null | undefined;
  cloudUrl: string | null | undefined;
  rawKeys: string | null | undefined;
  accessToken: string | null | undefined;
}

const disabled = (reason: ConfigurationReason): ConfigurationResult => ({ enabled: false, disabledReason: reason });

/** Pure; never throws. */
export function resolveMatterIntelligenceConfiguration(input: ConfigurationInput): ConfigurationResult {
  if (!input.isDesktopMode) return disabled("desktop_runtime_unavailable");
  if (!input.workspacePath) return disabled("workspace_unavailable");
  if (!input.cloudUrl) return disabled("cloud_runtime_unconfigured");
  if (!input.accessToken) return disabled("authenticated_credential_unavailable");
  if (!input.rawKeys) return disabled("receipt_trust_unconfigured");
  let parsed: unknown;
  try {
    parsed = JSON.parse(input.rawKeys);
  } catch {
    return disabled("invalid_receipt_trust_configuration");
  }
  if (!Array.isArray(parsed) || parsed.length === 0) return disabled("receipt_trust_unconfigured");
  return { enabled: true, disabledReason: null, keys: parsed };
}
