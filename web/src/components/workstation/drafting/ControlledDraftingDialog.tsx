// The controlled drafting dialog of the drafting view, bound to the runtime projection's services: its controller
// lives while the dialog is open, so every opening resumes the matter's run from the host's run outbox.
import { useRuntimeUI } from "../matter";
import { ControlledDraftingPanel } from "./ControlledDraftingPanel";
import { useControlledDrafting, type DraftingHost, type DraftingProjection } from "./useControlledDrafting";

export function ControlledDraftingDialog({ host, initialTaskType, onClose }: { host: DraftingHost; initialTaskType?: string; onClose(): void }) {
  const runtime = useRuntimeUI();
  const controller = useControlledDrafting(
    runtime.controlledDrafting as unknown as DraftingProjection | null,
    runtime.diagnostics.controlledDrafting.disabledReason,
    host,
  );
  return <ControlledDraftingPanel controller={controller} initialTaskType={initialTaskType} onClose={onClose} />;
}
