export { MatterIntelligenceWorkspace } from "./MatterIntelligenceWorkspace";
export { MatterIntelligenceView } from "./MatterIntelligenceView";
export type { IntelligenceMatter, MatterIntelligenceViewProps, PriorResultOption } from "./MatterIntelligenceView";
export { ResultsPanel } from "./ResultsPanel";
export { IntelligenceController, useIntelligenceController, useControllerState, INITIAL_STATE, REVIEW_UNAVAILABLE } from "./controller";
export type { ControllerDeps, ControllerState, Selection } from "./controller";
