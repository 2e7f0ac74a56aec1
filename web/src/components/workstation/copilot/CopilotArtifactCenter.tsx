// The centre's artefacts of the active matter that the copilot opened: one tab each, selected and closed there,
// the selected tab's artefact shown below as text (never as HTML).
import { X } from "lucide-react";
import { useId } from "react";
import type { ArtifactCenterState, ArtifactTab } from "./artifact-center";

const titleOf = (tab: ArtifactTab) => (typeof tab.title === "string" && tab.title.trim() ? tab.title.trim() : "Untitled artefact");
const textOf = (tab: ArtifactTab) => {
  for (const member of ["content", "text", "markdown"]) if (typeof tab[member] === "string") return tab[member] as string;
  return "";
};

export function CopilotArtifactCenter({ state, onSelect, onClose }: { state: ArtifactCenterState; onSelect(id: string): void; onClose(id: string): void }) {
  const id = useId();
  const active = state.tabs.find((tab) => tab.id === state.activeId) ?? state.tabs[0] ?? null;
  return (
    <section className="ws-artifacts" aria-label="Copilot artefacts">
      <div className="ws-artifacts-tabs" role="tablist" aria-label="Open artefacts">
        {state.tabs.map((tab, index) => (
          <span key={tab.id} className={tab === active ? "ws-artifacts-tab ws-artifacts-tab--active" : "ws-artifacts-tab"}>
            <button
              type="button"
              role="tab"
              id={`${id}-tab-${index}`}
              aria-selected={tab === active}
              aria-controls={`${id}-panel`}
              onClick={() => onSelect(tab.id)}
            >
              {titleOf(tab)}
            </button>
            <button type="button" className="ws-artifacts-close" aria-label={`Close ${titleOf(tab)}`} onClick={() => onClose(tab.id)}>
              <X size={12} aria-hidden="true" />
            </button>
          </span>
        ))}
      </div>
      {active && (
        <div className="ws-artifacts-panel" role="tabpanel" id={`${id}-panel`} aria-labelledby={`${id}-tab-${state.tabs.indexOf(active)}`}>
          <h2 className="ws-section-heading">{titleOf(active)}</h2>
          <pre className="ws-artifacts-text">{textOf(active) || "This artefact has no text to show."}</pre>
        </div>
      )}
    </section>
  );
}
