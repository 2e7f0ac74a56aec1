// The timeline records of a matter over the repository: the three list queries and the nine commands, each
// payload with exactly the members that the host's payload tables list.
import { buildMatterCommand, RepositoryFailure } from "./repository";
import type { MatterRecordsPort } from "./services";

export interface ChronologyEntry {
  id: string;
  matterId: string;
  documentId: string | null;
  date: string;
  event: string;
  sourceReference: string;
  /** The store keeps it equal to `sourceReference`. */
  source: string;
  createdAt?: string;
}

export interface Citation {
  id: string;
  matterId: string;
  legalPropositionId: string | null;
  documentId: string | null;
  sourceSnapshotId: string | null;
  section: string;
  act: string;
  status: string;
  equivalent: string;
  changeNote: string;
  sourceReference: string;
  createdAt?: string;
}

export type DeadlineType = "hearing" | "limitation" | "filing" | "other";

export interface Deadline {
  id: string;
  matterId: string;
  label: string;
  date: string;
  type: string;
  notified: boolean;
}

const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";
const refuse = (message: string) => Promise.reject(new RepositoryFailure("VALIDATION_ERROR", message));

export type TimelineRepository = ReturnType<typeof createTimelineRepository>;

export function createTimelineRepository(port: MatterRecordsPort) {
  const send = (matterId: string, entityType: string, entityId: string, payload: { type: string } & Record<string, unknown>) =>
    port.command(matterId, (expected) => buildMatterCommand(matterId, expected, entityType, entityId, payload));

  const chronologyPayload = (type: string, matterId: string, entry: Partial<ChronologyEntry> & { id: string }) => ({
    type,
    id: entry.id,
    matterId,
    documentId: entry.documentId ?? null,
    date: entry.date ?? "",
    event: entry.event ?? "",
    sourceReference: entry.sourceReference ?? "",
  });

  const deadlinePayload = (type: string, matterId: string, deadline: Partial<Deadline> & { id: string }) => ({
    type,
    id: deadline.id,
    matterId,
    label: deadline.label ?? "",
    date: deadline.date ?? "",
    deadlineType: deadline.type || "hearing",
    notified: deadline.notified ?? false,
  });

  const checkDeadline = (deadline: Partial<Deadline>) =>
    blank(deadline.id) || blank(deadline.label) || blank(deadline.date) ? "Deadline id, label, and date are required" : null;

  return {
    async listChronology(matterId: string) {
      const list = await port.list<Omit<ChronologyEntry, "source">>("chronologyList", matterId);
      return { revision: list.revision, items: list.items.map((e): ChronologyEntry => ({ ...e, source: e.sourceReference ?? "" })) };
    },
    listCitations: (matterId: string) => port.list<Citation>("citationList", matterId),
    listDeadlines: (matterId: string) => port.list<Deadline>("deadlineList", matterId),

    addChronology: (matterId: string, entry: Partial<ChronologyEntry> & { id: string }) =>
      send(matterId, "chronology", entry.id, chronologyPayload("chronologyAdd", matterId, entry)),
    updateChronology: (matterId: string, entry: Partial<ChronologyEntry> & { id: string }) =>
      send(matterId, "chronology", entry.id, chronologyPayload("chronologyUpdate", matterId, entry)),
    removeChronology: (matterId: string, id: string) => send(matterId, "chronology", id, { type: "chronologyRemove", id, matterId }),
    clearChronology: (matterId: string) => send(matterId, "chronology", matterId, { type: "chronologyClear", matterId }),

    addCitation(matterId: string, citation: Partial<Citation> & { id: string }) {
      if (blank(citation.id) || blank(citation.section) || blank(citation.act)) return refuse("Citation id, section, and act are required");
      return send(matterId, "citation", citation.id, {
        type: "citationAdd",
        id: citation.id,
        matterId,
        legalPropositionId: citation.legalPropositionId ?? null,
        documentId: citation.documentId ?? null,
        sourceSnapshotId: citation.sourceSnapshotId ?? null,
        section: citation.section,
        act: citation.act,
        status: citation.status || "unverified",
        equivalent: citation.equivalent ?? "",
        changeNote: citation.changeNote ?? "",
        sourceReference: citation.sourceReference ?? "",
      });
    },
    removeCitation: (matterId: string, id: string) => send(matterId, "citation", id, { type: "citationRemove", id, matterId }),

    addDeadline(matterId: string, deadline: Partial<Deadline> & { id: string }) {
      const refusal = checkDeadline(deadline);
      return refusal ? refuse(refusal) : send(matterId, "deadline", deadline.id, deadlinePayload("deadlineAdd", matterId, deadline));
    },
    updateDeadline(matterId: string, deadline: Partial<Deadline> & { id: string }) {
      const refusal = checkDeadline(deadline);
      return refusal ? refuse(refusal) : send(matterId, "deadline", deadline.id, deadlinePayload("deadlineUpdate", matterId, deadline));
    },
    removeDeadline: (matterId: string, id: string) => send(matterId, "deadline", id, { type: "deadlineRemove", id, matterId }),
  };
}
