// The artefact centre of the active matter: the tabs the copilot opened and the one in front.

export interface ArtifactTab {
  id: string;
  title?: string;
  [member: string]: unknown;
}

export interface ArtifactCenterState {
  matterId: string | null;
  tabs: ArtifactTab[];
  activeId: string | null;
}

export const emptyArtifactCenter = (matterId: string | null): ArtifactCenterState => ({ matterId, tabs: [], activeId: null });

export function artifactCenterFor(state: ArtifactCenterState, matterId: string | null): ArtifactCenterState {
  return state.matterId === matterId ? state : emptyArtifactCenter(matterId);
}

export function openArtifact(state: ArtifactCenterState, tab: ArtifactTab): ArtifactCenterState {
  const tabs = state.tabs.some((t) => t.id === tab.id) ? state.tabs : [...state.tabs, tab];
  return { ...state, tabs, activeId: tab.id };
}

export function closeArtifact(state: ArtifactCenterState, id: string): ArtifactCenterState {
  const tabs = state.tabs.filter((t) => t.id !== id);
  const activeId = state.activeId === id ? (tabs[tabs.length - 1]?.id ?? null) : state.activeId;
  return { ...state, tabs, activeId };
}
