export {
  MatterProvider,
  useMatter,
  useMatterCommands,
  useMatterProjection,
  useServicePorts,
  useNotifications,
  useEphemeralUI,
  useRuntimeUI,
} from "./MatterProvider";
export {
  buildRuntimeProjection,
  assertRuntimeScope,
  deepFreeze,
  sha256Reference,
  COPILOT_OPERATIONS,
  MATTER_UNAUTHORIZED,
  PRINCIPAL_UNAUTHORIZED,
  PROJECTION_MATTER_MISMATCH,
} from "./runtime-projection";
export {
  MatterIntelligenceFacade,
  assertMatter,
  conceptDescriptor,
  MATTER_INTELLIGENCE_TASK,
} from "./matter-intelligence-facade";
export type {
  IntelligenceDelivery,
  IntelligenceRecord,
  MatterIntelligenceConfig,
  MatterIntelligenceServicesLike,
  PreparedIntelligenceRun,
} from "./matter-intelligence-facade";
export type { MatterIntelligenceProjection, ServiceDiagnostic } from "./runtime-projection";
export type { RuntimeProjection, CopilotProjection, CopilotDiagnostic, CopilotServiceLike, ControlledDraftingServicesLike } from "./runtime-projection";
export type { MatterProviderProps, MatterValue, MatterCommands, ActiveMatter, MatterSummary, DocumentsService, ServicePorts } from "./MatterProvider";
export { useModalDialog } from "./useModalDialog";
export { NewMatterWizard, MATTER_STATUSES } from "./NewMatterWizard";
export type { WizardRequest } from "./NewMatterWizard";
