// What the legacy matter import needs of a workspace's services, and the one command it sends: the services
// provide it (services.ts), the import uses it (legacy-import.ts).
import type { LegacyMatterSnapshot, RepositoryCommandReply } from "../desktop-bridge";

export type LegacyImportPayload = { type: "legacyMatterImport"; id: string; name: string } & Record<string, unknown>;

/** The earlier edition's "matter.json": read with a verified backup kept, imported by one command, then removed. */
export interface LegacyMatterPort {
  /** The file's content and hash, or null when the workspace has none (or this is not the desktop application). */
  prepare(): Promise<LegacyMatterSnapshot | null>;
  /** The one "legacyMatterImport" command, in the workspace's queue. */
  importMatter(payload: LegacyImportPayload): Promise<RepositoryCommandReply>;
  /** Removes the file while it and its backup still hash to `sourceHash`. */
  finalize(sourceHash: string): Promise<void>;
}
