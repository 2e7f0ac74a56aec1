// "Export Controlled HTML": the local checks run and their report is shown; a loaded controlled version of this
// workspace is then written by the host's one-time export into the file the user picks.
import type { QualityReport } from "../../../lib/drafting/checks";
import { saveFileDialog } from "../../../lib/desktop-bridge";
import type { ControlledExportExecutor } from "../../../lib/controlled-drafting/export";
import type { DraftVersion } from "../../../lib/matter";

export async function exportControlledHtml(input: {
  report: QualityReport;
  version: DraftVersion | null;
  matter: { id: string } | null;
  workspacePath: string | null | undefined;
  executor: ControlledExportExecutor | null | undefined;
  title: string;
  content: string;
  done(): void;
  notify(message: string, type: "success" | "info" | "error"): void;
}): Promise<void> {
  const { version, executor } = input;
  if (!version || version.metadata?.controlled !== true || !input.workspacePath || !executor) return;
  const chosen = await saveFileDialog({
    title: "Save Native-Controlled HTML",
    defaultPath: `${input.title.trim() || "Controlled Draft"}.html`,
    filters: [{ name: "Controlled HTML", extensions: ["html"] }],
  });
  if (!chosen.ok) return input.notify(`Controlled export blocked: ${chosen.error}`, "error");
  if (!chosen.data) return;
  try {
    await executor.execute({
      matter: input.matter,
      version: { id: version.id, artefactId: version.artefactId ?? "", content: version.content, contentHash: version.contentHash ?? "" },
      content: input.content,
      blockingLocalChecks: input.report.blockingWarnings.length,
      destinationPath: chosen.data,
    });
    input.done();
    input.notify("Native-controlled HTML exported", "success");
  } catch (error) {
    input.notify(`Controlled export blocked: ${(error as Error).message}`, "error");
  }
}
