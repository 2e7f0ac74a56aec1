export { InspectorViewModelProvider, useInspectorRegistry, usePublishInspectorModel } from "./inspector";
export { useMediaQuery, NARROW_QUERY } from "./useMediaQuery";
export { emptyArtifactCenter, artifactCenterFor, openArtifact, closeArtifact } from "./artifact-center";
export type { ArtifactTab, ArtifactCenterState } from "./artifact-center";
export { CopilotMarkdown } from "./CopilotMarkdown";
