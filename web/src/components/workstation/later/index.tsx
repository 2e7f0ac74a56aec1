// Stand-ins for the modules that later work brings: each keeps its name and props and says that it comes later.
// The shell loads each of them on first use, as it will load the real ones.
import { Clock, X } from "lucide-react";
import type { ReactNode, RefObject } from "react";
import { IconButton } from "../../primitives/Button";
import type { ArtifactCenterState, ArtifactTab } from "../copilot";

function ComesLater({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="ws-later" aria-label={title}>
      <h2 className="ws-section-heading">{title}</h2>
      {children}
      <p className="ws-later-note">
        <Clock size={14} aria-hidden="true" /> This part of the workstation comes in a later version.
      </p>
    </section>
  );
}

export const MatterIntelligenceWorkspace = () => <ComesLater title="Matter Intelligence" />;

export interface CopilotWorkspaceProps {
  sidebar: boolean;
  drawer: boolean;
  request: { conversationId: string | null; sequence: number };
  panelRef: RefObject<HTMLElement | null>;
  inspectorViewModel: unknown;
  onOpenArtifact(tab: ArtifactTab): void;
  onClose(): void;
}

export function CopilotWorkspace({ sidebar, panelRef, onClose }: CopilotWorkspaceProps) {
  return (
    <aside
      ref={panelRef as RefObject<HTMLElement>}
      id={sidebar ? "ombra-copilot-sidebar" : undefined}
      className="ws-copilot-pane"
      aria-label="Copilot"
    >
      <header className="ws-pane-header">
        <h2>Copilot</h2>
        <IconButton label="Close Copilot" size="sm" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </IconButton>
      </header>
      <ComesLater title="Matter copilot" />
    </aside>
  );
}

export function CopilotArtifactCenter({ state }: { state: ArtifactCenterState; onSelect(id: string): void; onClose(id: string): void }) {
  return <ComesLater title={`Copilot artifact (${state.tabs.length})`} />;
}

