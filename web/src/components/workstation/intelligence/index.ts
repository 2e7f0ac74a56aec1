export { MatterIntelligenceWorkspace } from "./MatterIntelligenceWorkspace";
export { MatterIntelligenceView } from "./MatterIntelligenceView";
export type { IntelligenceMatter, MatterIntelligenceViewProps, PriorResultOption } from "./MatterIntelligenceView";
export { ResultsPanel } from "./ResultsPanel";
export { IntelligenceController, useIntelligenceController, useControllerState, INITIAL_STATE, REVIEW_UNAVAILABLE } from "./controller";
export type { ControllerDeps, ControllerState, Selection } from "./controller";
export { EgressPolicyContext, EgressPolicyControl, useEgressPolicySource, policySummary, NO_POLICY_TEXT } from "./egress-policy";
export type { EgressPolicyPorts, EgressPolicySource, PolicySummary } from "./egress-policy";
