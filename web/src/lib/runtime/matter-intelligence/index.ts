// Matter intelligence: the run configuration, the preparation from exact spans, the run service, the review
// of a delivery and the reader of approved bundles, over the task and delivery checks.
export * from "./checks";
export { buildMatterIntelligenceConfig, type MatterIntelligenceConfig, type MatterIntelligenceConfigInput, type MatterIntelligencePolicy } from "./config";
export {
  MatterIntelligencePreparation,
  CONTEXT_LIMIT_BOUNDS,
  MAX_SELECTION_REVISIONS,
  MAX_SELECTION_SPANS,
  type MatterIntelligencePreparationOptions,
  type MatterIntelligencePreparationRequest,
  type PreparedMatterIntelligenceRun,
} from "./preparation";
export { MatterIntelligenceRunService, disclosureManifest, type GateInputBase, type MatterIntelligenceRuns } from "./run-service";
export {
  MatterIntelligenceDeliveryReview,
  type MatterIntelligenceDecision,
  type MatterScope,
  type SavedBundle,
  type ScopedArtefacts,
} from "./review";
export { MatterIntelligenceBundleReader, LISTED_TEXT_UNITS, MAX_BUNDLE_TOTAL, type BundleListEntry, type BundleReaderOptions, type ListedItem } from "./bundle-reader";
export {
  createMatterIntelligenceBundleReader,
  createMatterIntelligenceServices,
  scopedMatterRecords,
  type MatterIntelligenceServices,
  type MatterIntelligenceServicesOptions,
} from "./services";
