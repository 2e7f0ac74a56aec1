// Stand-ins for the modules that later work brings: each keeps its name and props and says that it comes later.
// The shell loads each of them on first use, as it will load the real ones.
import { Clock } from "lucide-react";
import type { ReactNode } from "react";
import type { ArtifactCenterState } from "../copilot";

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


export function CopilotArtifactCenter({ state }: { state: ArtifactCenterState; onSelect(id: string): void; onClose(id: string): void }) {
  return <ComesLater title={`Copilot artifact (${state.tabs.length})`} />;
}

