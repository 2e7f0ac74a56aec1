// "Export Controlled HTML": the local checks run and their report is shown; a loaded controlled version of this
// workspace is then written by the host's one-time export into the file the user picks.
import type { QualityReport } from "../../../lib/drafting/checks";
import { saveFileDialog } from "../../../lib/desktop-bridge";
import type { ControlledExportExecutor } from "../../../lib/controlled-drafting/export";
import type { DraftVersion } from "../../../lib/matter";
import { reasonText } from "../../../lib/reason-texts";

export const NOT_CONTROLLED =
  "Only a controlled version can be exported as controlled HTML, and this draft is not one. Open a version made through Controlled Drafting from Saved Drafts, or export this draft as PDF or Word.";
export const NO_WORKSPACE_FOR_EXPORT = "Controlled export needs an open case folder. Open the case folder, then export again.";

export async function exportControlledHtml(input: {
  report: QualityReport;
  version: DraftVersion | null;
  matter: { id: string } | null;
  workspacePath: string | null | undefined;
  executor: ControlledExportExecutor | null | undefined;
  title: string;
  content: string;
  /** Why the controlled-drafting services are missing, when they are. */
  unavailableReason?: string | null;
  done(): void;
  /** Closes the menu the export was chosen from, when the export stops before it starts. */
  close?(): void;
  notify(message: string, type: "success" | "info" | "error"): void;
}): Promise<void> {
  const { version, executor } = input;
  // Each refusal says why, and what to do instead.
  const refuse = (message: string, type: "info" | "error") => {
    input.close?.();
    input.notify(message, type);
  };
  if (!version || version.metadata?.controlled !== true) return refuse(NOT_CONTROLLED, "info");
  if (!input.workspacePath) return refuse(NO_WORKSPACE_FOR_EXPORT, "error");
  if (!executor) return refuse(`Controlled export is unavailable: ${reasonText(input.unavailableReason ?? "not_configured")}`, "error");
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
