// The centre view "intelligence": the active matter, the runtime projection's matter-intelligence services and
// their diagnostic, one controller, and the model it publishes for the copilot pane.
import { useMemo } from "react";
import { usePublishInspectorModel } from "../copilot/inspector";
import { useMatter, useRuntimeUI } from "../matter";
import { useControllerState, useIntelligenceController } from "./controller";
import { MatterIntelligenceView, type IntelligenceMatter } from "./MatterIntelligenceView";

export function MatterIntelligenceWorkspace() {
  const { activeMatter } = useMatter();
  const runtime = useRuntimeUI();
  const services = runtime.matterIntelligence;
  const matterId = activeMatter?.id ?? "";
  const controller = useIntelligenceController(services, matterId);
  const state = useControllerState(controller);

  const files = activeMatter?.files;
  const name = activeMatter?.name;
  const revision = activeMatter?.revision;
  const matter = useMemo<IntelligenceMatter | null>(
    () => (matterId ? { id: matterId, name, revision, files: files ?? [] } : null),
    [matterId, name, revision, files],
  );

  const items = state.delivery?.componentArtifacts?.length ?? 0;
  usePublishInspectorModel(
    "intelligence",
    useMemo(
      () => ({ matterId, phase: state.phase, runState: state.record?.state ?? null, busy: state.busy, componentArtifacts: items }),
      [matterId, state.phase, state.record?.state, state.busy, items],
    ),
  );

  return <MatterIntelligenceView matter={matter} services={services} diagnostic={runtime.diagnostics.matterIntelligence} controller={controller} />;
}
