// The shapes of the fake workspace repository behind the fake host (fake-host.ts), shared by its parts.
import type { HostCall as Call } from "../host-api/fake-host";

export interface FakeMatter {
  id: string;
  name: string;
  clientName: string;
  category: string;
  status: string;
  [member: string]: unknown;
}

export interface FakeRepository {
  answer(call: Call): Promise<unknown>;
  workspaceId: string;
  revisions: Map<string, number>;
  matters: FakeMatter[];
  documents: { id: string; matterId: string; name: string; sourcePath: string; currentVersionId: string; createdAt?: string; extractionState?: string }[];
  settings: Map<string, string>;
  /** The matters' working records by kind, each row as the host's list answers it. */
  records: Record<RecordKind, Record<string, unknown>[]>;
  /** The workspace's client directory, each row as "clientList" answers it. */
  clients: Record<string, unknown>[];
  /** Drafts: artefacts, their versions and their reviews, each row as the artefact queries answer it. */
  artefacts: { artefacts: Record<string, any>[]; versions: Record<string, any>[]; reviews: Record<string, any>[] };
  /** Document review entries, each with its matter. */
  reviews: { matterId: string; documentVersionId: string; documentId: string; documentName: string; reason: string; status: string; createdAt: string; resolvedAt: string | null }[];
  /** Extraction jobs in queue order; a run ends the first pending one with its `outcome` ("completed" if none). */
  jobs: { id: string; documentVersionId: string; status: string; outcome?: "completed" | "failed" }[];
  /** What recover_document_operations answers. */
  recovery: { adopted: number; imports: number; jobs: number; skipped: string[] };
  /** Received envelopes, in order of arrival. */
  commands: { workspacePath: string; envelope: Record<string, unknown> }[];
  /** Answers a command (by payload type or host command name) with this rejection once. */
  failNext(name: string, rejection: unknown): void;
  /** Moves a scope's revision on, as another window would. */
  bump(scopeKey: string): void;
  /** Other host commands: the answer function for anything that is not the repository's. */
  others: Record<string, (args: Record<string, unknown>) => unknown>;
}

export type RecordKind = "chronology" | "citations" | "deadlines" | "researchNotes" | "tasks" | "graphNodes" | "graphEdges" | "billingEntries" | "invoices";

/** What a command's part answers with: the envelope's reply at the new revision. */
export type Reply = (revision: number, eventType: string, data: unknown) => unknown;

/** What the parts of the fake repository share: its state, its revisions and its running number. */
export interface FakeRepositoryContext {
  repo: FakeRepository;
  matterKey(id: string): string;
  revisionOf(key: string): number;
  /** Moves the scope's revision on from the expected one, or throws the host's refusal. */
  advance(key: string, expected: number): number;
  /** The next running number of the repository's ids. */
  next(): number;
}
