// The host's refusals as the fake repository words them: the decoder's members of each payload, and the
// refusals of a check.
// The members of each working-record payload, in wire order; the optional ones may be absent or null.
export const PAYLOAD_MEMBERS: Record<string, { members: string[]; optional?: string[] }> = {
  chronologyAdd: { members: ["id", "matterId", "documentId", "date", "event", "sourceReference"], optional: ["documentId"] },
  chronologyUpdate: { members: ["id", "matterId", "documentId", "date", "event", "sourceReference"], optional: ["documentId"] },
  chronologyRemove: { members: ["id", "matterId"] },
  chronologyClear: { members: ["matterId"] },
  citationAdd: {
    members: ["id", "matterId", "legalPropositionId", "documentId", "sourceSnapshotId", "section", "act", "status", "equivalent", "changeNote", "sourceReference"],
    optional: ["legalPropositionId", "documentId", "sourceSnapshotId"],
  },
  citationRemove: { members: ["id", "matterId"] },
  deadlineAdd: { members: ["id", "matterId", "label", "date", "deadlineType", "notified"] },
  deadlineUpdate: { members: ["id", "matterId", "label", "date", "deadlineType", "notified"] },
  deadlineRemove: { members: ["id", "matterId"] },
  researchNoteAdd: { members: ["id", "matterId", "content", "citations", "source"] },
  researchNoteRemove: { members: ["id", "matterId"] },
  workflowReplace: { members: ["matterId", "tasks"] },
  taskAdd: { members: ["matterId", "task"] },
  taskSetStatus: { members: ["id", "matterId", "status"] },
  taskSetActive: { members: ["matterId", "taskId"], optional: ["taskId"] },
  manualGraphAddNode: { members: ["id", "matterId", "nodeType", "label", "summary", "details", "x", "y"] },
  manualGraphAddEdge: { members: ["id", "matterId", "sourceNodeId", "targetNodeId", "relationshipType", "label"] },
  clientLinkMatter: { members: ["matterId", "clientId"], optional: ["clientId"] },
  billingEntryCreate: { members: ["id", "matterId", "description", "entryType", "quantity", "rate", "totalAmount", "entryDate", "status"] },
  billingEntryRemove: { members: ["id", "matterId"] },
  billingEntrySetStatus: { members: ["id", "matterId", "status"] },
  invoiceCreate: { members: ["id", "matterId", "invoiceNumber", "issueDate", "dueDate", "taxRate", "discount", "totalBilled", "status"] },
  invoiceRemove: { members: ["id", "matterId"] },
  invoiceSetStatus: { members: ["id", "matterId", "status"] },
};
export const ARTEFACT_MEMBERS: Record<string, { members: string[]; optional?: string[] }> = {
  artefactEnsureDefaultLegalDraft: { members: ["matterId", "title"] },
  artefactEnsureMatterIntelligence: { members: ["matterId", "title"] },
  matterIntelligenceBundlePersist: { members: ["matterId", "bundleDigest", "title", "content", "metadata", "createdBy"], optional: ["createdBy"] },
  artefactVersionSave: { members: ["matterId", "artefactId", "title", "content", "contentFormat", "metadata", "createdBy"], optional: ["createdBy"] },
  reviewSubmit: { members: ["id", "matterId", "artefactVersionId", "reviewerId", "reviewerEmail", "findings", "note"], optional: ["reviewerId", "reviewerEmail"] },
  reviewDecide: { members: ["id", "matterId", "reviewId", "artefactVersionId", "status", "decidedBy", "note"] },
};
export const TASK_MEMBERS = ["id", "phase", "title", "description", "status", "isActive"];
export const DECODE = "invalid args `envelope` for command `execute_repository_command`: ";

/** The decoder's refusal of a payload with a member it does not list or without one it requires. */
export function decodeRefusal(payload: Record<string, unknown>): string | null {
  const table = PAYLOAD_MEMBERS[payload.type as string] ?? ARTEFACT_MEMBERS[payload.type as string];
  if (!table) return null;
  for (const name of Object.keys(payload).sort()) {
    if (name !== "type" && !table.members.includes(name)) {
      return `${DECODE}unknown field \`${name}\`, expected one of ${table.members.map((m) => `\`${m}\``).join(", ")}`;
    }
  }
  const missing = table.members.find((m) => !(m in payload) && !table.optional?.includes(m));
  if (missing) return `${DECODE}missing field \`${missing}\``;
  return null;
}

export const invalid = (message: string) => ({ code: "VALIDATION_ERROR", message });
export const blank = (value: unknown) => typeof value !== "string" || value.trim() === "";
export const persistence = { code: "PERSISTENCE_ERROR", message: "The local repository operation failed" };
