export { CaseKnowledgeGraph } from "./CaseKnowledgeGraph";
export { deriveMatterGraph, mergeManualGraph, filterGraph, connectedRelations } from "./graph-model";
export { layoutRings, fitTransform } from "./layout";
export { useGraphViewport } from "./useGraphViewport";
export { useManualGraph } from "./useManualGraph";
