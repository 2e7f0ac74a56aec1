// The one way an approved controlled version leaves the workstation: the repository authorises a one-time export
// of the stored version, and the host itself renders and writes it into the file the user picked. A working copy
// that differs from the version is refused here, before anything is sent.
import type { BridgeResult } from "../desktop-bridge/result";
import { sanitizeDraftHtml } from "../drafting/sanitize";
import type { ArtefactService } from "../matter/artefact-repository";
import { digestText } from "./editable-text";

export type ControlledExportConsume = (
  workspacePath: string,
  authorization: string,
  destinationPath: string,
) => Promise<BridgeResult<{ destinationPath: string; outputDigest: string }>>;

export interface ControlledExportInput {
  matter: { id: string } | null | undefined;
  version: { id: string; artefactId: string; content: string; contentHash: string } | null | undefined;
  /** The working copy as the editor holds it. */
  content: string;
  blockingLocalChecks: number;
  destinationPath: string;
}

export class ControlledExportExecutor {
  constructor(private readonly options: { artefacts: Pick<ArtefactService, "authorizeControlledExport">; consume: ControlledExportConsume; workspacePath: string }) {}

  async execute(input: ControlledExportInput): Promise<{ ok: true; data: { destinationPath: string; outputDigest: string } }> {
    const { matter, version } = input;
    if (!matter?.id || !version?.id || !version.artefactId) throw new Error("Controlled export version is unavailable");
    if (sanitizeDraftHtml(input.content) !== sanitizeDraftHtml(version.content)) throw new Error("Working copy differs from the approved version");
    const reply = await this.options.artefacts.authorizeControlledExport(matter.id, {
      artefactId: version.artefactId,
      artefactVersionId: version.id,
      contentHash: digestText(version.contentHash),
      blockingLocalChecks: input.blockingLocalChecks,
      format: "controlled-html",
      outputBytes: [],
    });
    const authorization = (reply?.data as { authorization?: unknown } | undefined)?.authorization;
    if (typeof authorization !== "string" || authorization === "") throw new Error("Controlled export authorization is missing");
    const answer = await this.options.consume(this.options.workspacePath, authorization, input.destinationPath);
    if (!answer.ok) throw new Error(answer.error);
    return answer;
  }
}
