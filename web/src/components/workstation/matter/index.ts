export {
  MatterProvider,
  useMatter,
  useMatterCommands,
  useMatterProjection,
  useServicePorts,
  useNotifications,
  useEphemeralUI,
} from "./MatterProvider";
export type { MatterProviderProps, MatterValue, MatterCommands, ActiveMatter, MatterSummary, DocumentsService, ServicePorts } from "./MatterProvider";
export { useModalDialog } from "./useModalDialog";
export { NewMatterWizard, MATTER_STATUSES } from "./NewMatterWizard";
export type { WizardRequest } from "./NewMatterWizard";
