// What the views see of the runtime services: each call bound to the matter active in the interface (and a
// copilot call to the signed-in principal), results of another matter refused, configuration deeply frozen,
// and for each service whether it is available and, when not, why.
import { bytesDigest } from "../../../lib/runtime/canonical";
import {
  MatterIntelligenceFacade,
  type DecideInput,
  type DownloadInput,
  type IntelligenceDelivery,
  type IntelligenceRecord,
  type MatterIntelligenceServicesLike,
  type PreparedIntelligenceRun,
  type PrepareInput,
  type SearchAnswer,
} from "./matter-intelligence-facade";

export const MATTER_UNAUTHORIZED = "runtime_matter_unauthorized";
export const PRINCIPAL_UNAUTHORIZED = "runtime_principal_unauthorized";
export const PROJECTION_MATTER_MISMATCH = "runtime_projection_matter_mismatch";

export const COPILOT_OPERATIONS = [
  "list",
  "start",
  "submit",
  "cancel",
  "pause",
  "resume",
  "advance",
  "setContext",
  "deleteConversation",
  "deleteAllHistory",
  "listContextDocuments",
  "listMatterIntelligenceBundles",
] as const;
export type CopilotOperation = (typeof COPILOT_OPERATIONS)[number];

type Call = (matterId: string, principalId: string, ...rest: never[]) => Promise<unknown>;
type Stream = (matterId: string, principalId: string, ...rest: never[]) => AsyncIterable<unknown>;
/** The copilot service as the projection reads it: any of the operations, each with matter and principal first. */
export type CopilotServiceLike = Partial<Record<CopilotOperation, Call>> & { subscribe?: Stream };
export type CopilotProjection = Partial<Record<CopilotOperation, Call>> & { subscribe?: Stream };

export interface CopilotDiagnostic {
  disabledReason: string | null;
  principalId: string;
  citationVerification: string;
}

export interface ServiceDiagnostic {
  enabled: boolean;
  disabledReason: string | null;
}

/** The controlled-drafting services as the composition hands them over; their operations are forwarded. */
export interface ControlledDraftingServicesLike {
  preparation: { prepare(input: unknown, services: unknown): Promise<unknown> };
  drafting: Record<string, unknown>;
  runs?: unknown;
  approvals?: Record<string, unknown> | null;
  approvalPolicy?: unknown;
  runtimeApprovals?: Record<string, unknown> | null;
  controlledExport?: unknown;
  config?: unknown;
}

type RecordCall = (matterId: string, record: IntelligenceRecord) => Promise<IntelligenceRecord>;
/** What the matter-intelligence view may do: each call for the active matter only, through the facade. */
export interface MatterIntelligenceProjection {
  readonly config: { readonly policy: Readonly<Record<string, unknown>>; readonly resourceBudget: Readonly<Record<string, unknown>> };
  recover(matterId: string): Promise<PreparedIntelligenceRun | null>;
  prepare(input: PrepareInput): Promise<PreparedIntelligenceRun>;
  submit(matterId: string, prepared: PreparedIntelligenceRun): Promise<IntelligenceRecord>;
  resumeStaging(matterId: string, prepared: PreparedIntelligenceRun): Promise<IntelligenceRecord>;
  progress: RecordCall;
  reconcile: RecordCall;
  pause: RecordCall;
  resume: RecordCall;
  cancel: RecordCall;
  retry: RecordCall;
  downloadAndPersist(input: DownloadInput): Promise<{ record: IntelligenceRecord; delivery: IntelligenceDelivery; saved: Record<string, unknown> } & Record<string, unknown>>;
  decide(input: DecideInput): Promise<Record<string, unknown>>;
  /** The matter's approved bundles, verified again. */
  listBundles?(matterId: string): Promise<readonly Record<string, unknown>[]>;
  search(matterId: string, runId: string, delivery: IntelligenceDelivery | null, query: string): Promise<SearchAnswer>;
}

export interface RuntimeProjection {
  readonly matterIntelligence: MatterIntelligenceProjection | null;
  readonly controlledDrafting: Readonly<Record<string, unknown>> | null;
  readonly copilot: CopilotProjection | null;
  readonly diagnostics: {
    matterIntelligence: ServiceDiagnostic;
    controlledDrafting: ServiceDiagnostic;
    copilot: ServiceDiagnostic & { principalId: string; diagnostic: CopilotDiagnostic | null };
  };
}

export interface RuntimeProjectionInput {
  copilotService: CopilotServiceLike | null;
  copilotDiagnostic: CopilotDiagnostic | null;
  controlledDraftingServices?: ControlledDraftingServicesLike | null;
  controlledDraftingDisabledReason?: string | null;
  matterIntelligenceServices?: MatterIntelligenceServicesLike | null;
  matterIntelligenceDisabledReason?: string | null;
  principalId: string;
  /** The active matter at the moment of a call: the store's active matter, else its first matter. */
  activeMatterId: () => string;
}

/** Copies arrays and objects member by member and freezes every copy. */
export function deepFreeze<T>(value: T): T {
  if (Array.isArray(value)) return Object.freeze(value.map((item) => deepFreeze(item))) as T;
  if (value && typeof value === "object") {
    const copy: Record<string, unknown> = {};
    for (const [name, member] of Object.entries(value as Record<string, unknown>)) copy[name] = deepFreeze(member);
    return Object.freeze(copy) as T;
  }
  return value;
}

/** "sha256:" and the lowercase hex SHA-256 of the text's UTF-8 bytes. */
export function sha256Reference(text: string): string {
  return bytesDigest(new TextEncoder().encode(text));
}

export function assertRuntimeScope(activeMatterId: string, projectionPrincipalId: string, matterId: string, principalId: string): void {
  if (!activeMatterId || matterId !== activeMatterId) throw new Error(MATTER_UNAUTHORIZED);
  if (projectionPrincipalId && principalId !== projectionPrincipalId) throw new Error(PRINCIPAL_UNAUTHORIZED);
}

function checkMatter(matterId: string, result: unknown): void {
  for (const item of Array.isArray(result) ? result : [result]) {
    const owner = item && typeof item === "object" ? (item as { matterId?: unknown }).matterId : undefined;
    if (owner !== undefined && owner !== matterId) throw new Error(PROJECTION_MATTER_MISMATCH);
  }
}

function projectCopilot(service: CopilotServiceLike, input: RuntimeProjectionInput): CopilotProjection {
  const scope = (matterId: string, principalId: string) => assertRuntimeScope(input.activeMatterId(), input.principalId, matterId, principalId);
  const projection: CopilotProjection = {};
  for (const name of COPILOT_OPERATIONS) {
    const operation = service[name];
    if (typeof operation !== "function") continue;
    projection[name] = async (matterId: string, principalId: string, ...rest: never[]) => {
      scope(matterId, principalId);
      const result = await operation.call(service, matterId, principalId, ...rest);
      checkMatter(matterId, result);
      return result;
    };
  }
  const subscribe = service.subscribe;
  if (typeof subscribe === "function") {
    projection.subscribe = async function* (matterId: string, principalId: string, ...rest: never[]) {
      scope(matterId, principalId);
      for await (const value of subscribe.call(service, matterId, principalId, ...rest)) {
        checkMatter(matterId, value);
        yield value;
      }
    };
  }
  return Object.freeze(projection);
}

// The matter a controlled-drafting argument names: its own, its scope's, else its context's.
function matterOf(argument: unknown): string | undefined {
  const value = argument as { matterId?: unknown; scope?: { matterId?: unknown }; context?: { matterId?: unknown } } | null;
  const found = value?.matterId ?? value?.scope?.matterId ?? value?.context?.matterId;
  return typeof found === "string" ? found : undefined;
}

function projectControlledDrafting(services: ControlledDraftingServicesLike, input: RuntimeProjectionInput): Readonly<Record<string, unknown>> {
  const active = (matterId: string | undefined) => {
    const current = input.activeMatterId();
    if (matterId !== undefined && (!current || matterId !== current)) throw new Error(MATTER_UNAUTHORIZED);
  };
  const drafting = services.drafting as Record<string, (...args: unknown[]) => Promise<unknown>>;
  const forward = (name: string) => (...args: unknown[]) => drafting[name](...args);
  const checked = (name: string, pick: (args: unknown[]) => unknown) => (...args: unknown[]) => {
    active(matterOf(pick(args)));
    return drafting[name](...args);
  };
  const approvals = services.approvals as Record<string, (...args: unknown[]) => Promise<unknown>> | null | undefined;
  const runtimeApprovals = services.runtimeApprovals as Record<string, (...args: unknown[]) => Promise<unknown>> | null | undefined;
  const config = (services.config ?? {}) as { providerClass?: unknown; orgPolicyDigest?: unknown };
  return Object.freeze({
    config: deepFreeze({ providerClass: config.providerClass, orgPolicyDigest: config.orgPolicyDigest }),
    approvalPolicy: deepFreeze(services.approvalPolicy ?? null),
    runtimeApprovals: runtimeApprovals
      ? Object.freeze({
          listApprovals: (...args: unknown[]) => runtimeApprovals.listApprovals(...args),
          decideApproval: (...args: unknown[]) => runtimeApprovals.decideApproval(...args),
        })
      : null,
    controlledExport: services.controlledExport ?? null,
    prepare: (preparation: { activeMatter?: { id?: string } }) => {
      active(preparation?.activeMatter?.id ?? "");
      return services.preparation.prepare(preparation, services);
    },
    recover: (matterId: string) => {
      active(matterId);
      return drafting.recover(matterId);
    },
    submit: checked("submit", (args) => (args[0] as { record?: unknown })?.record),
    resume: checked("resume", (args) => (args[0] as { record?: unknown })?.record),
    progress: checked("progress", (args) => args[0]),
    reconcile: checked("reconcile", (args) => args[0]),
    cancel: checked("cancel", (args) => args[0]),
    retry: (...args: unknown[]) => {
      active(matterOf(args[0]));
      return typeof drafting.retry === "function" ? drafting.retry(...args) : drafting.reconcile(...args);
    },
    download: checked("download", (args) => args[0]),
    accept: checked("accept", (args) => args[0]),
    acknowledge: forward("acknowledge"),
    approvals: approvals
      ? Object.freeze({
          requestAndApply: (...args: unknown[]) => {
            active(matterOf(args[0]));
            return approvals.requestAndApply(...args);
          },
          importAndApply: (...args: unknown[]) => {
            active(matterOf(args[0]));
            return approvals.importAndApply(...args);
          },
        })
      : null,
  });
}

function projectMatterIntelligence(services: MatterIntelligenceServicesLike, input: RuntimeProjectionInput): MatterIntelligenceProjection {
  const config = services.config!;
  const facade = new MatterIntelligenceFacade(services, deepFreeze(config));
  // The matter of every call must be the one active now: a call for a matter the user has just left is refused.
  const bound = <A extends unknown[], R>(call: (...args: A) => Promise<R>, matterOf: (...args: A) => unknown = (...args) => args[0]) =>
    async (...args: A): Promise<R> => {
      const current = input.activeMatterId();
      if (!current || matterOf(...args) !== current) throw new Error(MATTER_UNAUTHORIZED);
      return call(...args);
    };
  const ofInput = (request: { matterId?: string }) => request?.matterId;
  const onRecord = (name: "progress" | "reconcile" | "pause" | "resume" | "cancel" | "retry"): RecordCall =>
    bound((matterId: string, record: IntelligenceRecord) => facade[name](matterId, record));
  return Object.freeze({
    config: deepFreeze({ policy: config.policy, resourceBudget: config.resourceBudget }),
    recover: bound((matterId: string) => facade.recover(matterId)),
    prepare: bound((request: PrepareInput) => facade.prepare(request), ofInput),
    submit: bound((matterId: string, prepared: PreparedIntelligenceRun) => facade.submit(matterId, prepared)),
    resumeStaging: bound((matterId: string, prepared: PreparedIntelligenceRun) => facade.resumeStaging(matterId, prepared)),
    progress: onRecord("progress"),
    reconcile: onRecord("reconcile"),
    pause: onRecord("pause"),
    resume: onRecord("resume"),
    cancel: onRecord("cancel"),
    retry: onRecord("retry"),
    downloadAndPersist: bound((request: DownloadInput) => facade.downloadAndPersist(request), ofInput),
    decide: bound((request: DecideInput) => facade.decide(request), ofInput),
    listBundles: bound((matterId: string) => facade.listBundles(matterId)),
    search: bound((matterId: string, runId: string, delivery: IntelligenceDelivery | null, query: string) => facade.search(matterId, runId, delivery, query)),
  });
}

export function buildRuntimeProjection(input: RuntimeProjectionInput): RuntimeProjection {
  const copilot = input.copilotService ? projectCopilot(input.copilotService, input) : null;
  const controlledServices = input.controlledDraftingServices ?? null;
  const controlledDrafting = controlledServices && controlledServices.config ? projectControlledDrafting(controlledServices, input) : null;
  const intelligenceServices = input.matterIntelligenceServices ?? null;
  const matterIntelligence = intelligenceServices && intelligenceServices.config ? projectMatterIntelligence(intelligenceServices, input) : null;
  const diagnostic = input.copilotDiagnostic ? deepFreeze(input.copilotDiagnostic) : null;
  return Object.freeze({
    matterIntelligence,
    controlledDrafting,
    copilot,
    diagnostics: deepFreeze({
      matterIntelligence: {
        enabled: !!matterIntelligence,
        disabledReason: matterIntelligence ? null : (input.matterIntelligenceDisabledReason ?? "not_configured"),
      },
      controlledDrafting: {
        enabled: !!controlledDrafting,
        disabledReason: controlledDrafting ? null : (input.controlledDraftingDisabledReason ?? "not_configured"),
      },
      copilot: {
        enabled: !!copilot,
        disabledReason: copilot ? null : (diagnostic?.disabledReason ?? "not_configured"),
        diagnostic,
        principalId: input.principalId,
      },
    }),
  });
}
