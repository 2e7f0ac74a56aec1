// The repository command catalogue as data: the 56 command variants in dispatch order and the element
// records they hold, each member once with its field, its camelCase name, its type and its default.
// Everything else reads these lists: the structs of repository_command.h, the decoder with its
// "expected" lists, the byte form of the command hash, the value form and the tests.
//
// A record list is a macro taking M(field, "name", Type, Default):
//   Type     Text, OptText, Int, OptInt, U32, Real, Bool, AnyJson, Bytes,
//            ListOf<R>, RecordOf<R>, OptRecordOf<R> (the Opt types may be null, and absent in an object)
//   Default  NoDefault, or Empty: the member may be left out of an object and off the end of an array,
//            and is then [] (lists), false (Bool) or {} (AnyJson)
// The variant list takes V(Struct, "tag", MEMBERS); the message name of a variant is its Struct name.
#pragma once

// ---- Element records ----

#define TESSARON_DOCUMENT_INPUT(M)                \
  M(id, "id", Text, NoDefault)                    \
  M(path, "path", Text, NoDefault)                \
  M(name, "name", Text, NoDefault)                \
  M(size_bytes, "sizeBytes", Int, NoDefault)      \
  M(fingerprint, "fingerprint", Text, NoDefault)  \
  M(mime_type, "mimeType", Text, NoDefault)       \
  M(needs_ocr, "needsOcr", Bool, NoDefault)       \
  M(kind, "kind", OptText, NoDefault)

// Shared by three commands: the task list of legacyMatterImport, the list of workflowReplace and
// the single record of taskAdd. A change here alters the payload of all three. The matter id is
// not a member because the enclosing command carries it. isActive stands last so that it can be
// left off an array: five elements decode with isActive false.
#define TESSARON_TASK_INPUT(M)                    \
  M(id, "id", Text, NoDefault)                    \
  M(phase, "phase", Text, NoDefault)              \
  M(title, "title", Text, NoDefault)              \
  M(description, "description", Text, NoDefault)  \
  M(status, "status", Text, NoDefault)            \
  M(is_active, "isActive", Bool, Empty)

// Begins with the eight members of DocumentInput in the same order and adds five that may be null.
// NoDefault on an Opt type still lets an object leave the member out, but an array has to hold a
// null in its place.
#define TESSARON_LEGACY_DOCUMENT_INPUT(M)                   \
  M(id, "id", Text, NoDefault)                              \
  M(path, "path", Text, NoDefault)                          \
  M(name, "name", Text, NoDefault)                          \
  M(size_bytes, "sizeBytes", Int, NoDefault)                \
  M(fingerprint, "fingerprint", Text, NoDefault)            \
  M(mime_type, "mimeType", Text, NoDefault)                 \
  M(needs_ocr, "needsOcr", Bool, NoDefault)                 \
  M(kind, "kind", OptText, NoDefault)                       \
  M(version_id, "versionId", OptText, NoDefault)            \
  M(source_id, "sourceId", OptText, NoDefault)              \
  M(source_snapshot_id, "sourceSnapshotId", OptText, NoDefault) \
  M(content_hash, "contentHash", OptText, NoDefault)        \
  M(created_at, "createdAt", OptText, NoDefault)

// The members of TESSARON_CHRONOLOGY_ENTRY without matterId, which the import supplies through its
// own id. The date is plain Text, so its form is not checked by the type.
#define TESSARON_LEGACY_CHRONOLOGY_INPUT(M)               \
  M(id, "id", Text, NoDefault)                            \
  M(document_id, "documentId", OptText, NoDefault)        \
  M(date, "date", Text, NoDefault)                        \
  M(event, "event", Text, NoDefault)                      \
  M(source_reference, "sourceReference", Text, NoDefault)

// Matches TESSARON_CITATION_ADD except that matterId and legalPropositionId are absent, so an
// imported citation cannot name a proposition. Both source links, documentId and sourceSnapshotId,
// may be null.
#define TESSARON_LEGACY_CITATION_INPUT(M)                       \
  M(id, "id", Text, NoDefault)                                  \
  M(document_id, "documentId", OptText, NoDefault)              \
  M(source_snapshot_id, "sourceSnapshotId", OptText, NoDefault) \
  M(section, "section", Text, NoDefault)                        \
  M(act, "act", Text, NoDefault)                                \
  M(status, "status", Text, NoDefault)                          \
  M(equivalent, "equivalent", Text, NoDefault)                  \
  M(change_note, "changeNote", Text, NoDefault)                 \
  M(source_reference, "sourceReference", Text, NoDefault)

// The members of TESSARON_DEADLINE without matterId. notified has no default, unlike isActive of a
// task: leaving it out is a decoding failure and is not read as false.
#define TESSARON_LEGACY_DEADLINE_INPUT(M)           \
  M(id, "id", Text, NoDefault)                      \
  M(label, "label", Text, NoDefault)                \
  M(date, "date", Text, NoDefault)                  \
  M(deadline_type, "deadlineType", Text, NoDefault) \
  M(notified, "notified", Bool, NoDefault)

// citations has no default although it is AnyJson, so a note without citations must still send a
// value. createdAt is the one member that the researchNoteAdd command lacks; it may be null.
#define TESSARON_LEGACY_RESEARCH_NOTE_INPUT(M)   \
  M(id, "id", Text, NoDefault)                   \
  M(content, "content", Text, NoDefault)         \
  M(citations, "citations", AnyJson, NoDefault)  \
  M(source, "source", Text, NoDefault)           \
  M(created_at, "createdAt", OptText, NoDefault)

// metadata may be left out of an object and is then {}. In array form this does not help, because
// createdBy and savedAt follow it without a default: the array needs eight elements, with {} and
// null written out where there is nothing to say.
#define TESSARON_LEGACY_DRAFT_VERSION_INPUT(M)            \
  M(id, "id", Text, NoDefault)                            \
  M(title, "title", Text, NoDefault)                      \
  M(content, "content", Text, NoDefault)                  \
  M(content_format, "contentFormat", OptText, NoDefault)  \
  M(content_hash, "contentHash", OptText, NoDefault)      \
  M(metadata, "metadata", AnyJson, Empty)                 \
  M(created_by, "createdBy", OptText, NoDefault)          \
  M(saved_at, "savedAt", OptText, NoDefault)

// Used only by the import; the catalogue has no command that adds a party alone. The four members
// are plain Text, so none of them may be null or left out.
#define TESSARON_LEGACY_PARTY_INPUT(M)          \
  M(id, "id", Text, NoDefault)                  \
  M(name, "name", Text, NoDefault)              \
  M(role, "role", Text, NoDefault)              \
  M(contact_info, "contactInfo", Text, NoDefault)

// credibilityScore is OptInt, which keeps "no score" apart from a score of 0. The list sets no
// range for it. associatedPartyId may be null for a witness without a party.
#define TESSARON_LEGACY_WITNESS_INPUT(M)                          \
  M(id, "id", Text, NoDefault)                                    \
  M(name, "name", Text, NoDefault)                                \
  M(associated_party_id, "associatedPartyId", OptText, NoDefault) \
  M(testimony_summary, "testimonySummary", Text, NoDefault)       \
  M(credibility_score, "credibilityScore", OptInt, NoDefault)

// Differs from the evidence commands in its link: it names a documentId, where they require a
// sourceSnapshotId. exhibitNumber is required here, while evidenceCreate and evidenceUpdate accept
// null.
#define TESSARON_LEGACY_EVIDENCE_INPUT(M)                       \
  M(id, "id", Text, NoDefault)                                  \
  M(document_id, "documentId", Text, NoDefault)                 \
  M(exhibit_number, "exhibitNumber", Text, NoDefault)           \
  M(description, "description", Text, NoDefault)                \
  M(admissibility_status, "admissibilityStatus", Text, NoDefault)

// The members of TESSARON_BILLING_ENTRY_CREATE without matterId, plus a createdAt that may be
// null. The three amounts are Real, and totalAmount is sent rather than worked out from quantity
// and rate.
#define TESSARON_LEGACY_BILLING_ENTRY_INPUT(M)      \
  M(id, "id", Text, NoDefault)                      \
  M(description, "description", Text, NoDefault)    \
  M(entry_type, "entryType", Text, NoDefault)       \
  M(quantity, "quantity", Real, NoDefault)          \
  M(rate, "rate", Real, NoDefault)                  \
  M(total_amount, "totalAmount", Real, NoDefault)   \
  M(entry_date, "entryDate", Text, NoDefault)       \
  M(status, "status", Text, NoDefault)              \
  M(created_at, "createdAt", OptText, NoDefault)

// The members of TESSARON_INVOICE_CREATE without matterId, plus a createdAt that may be null. As
// there, the status is plain Text at this level, so its allowed values are not known to the
// decoder.
#define TESSARON_LEGACY_INVOICE_INPUT(M)                \
  M(id, "id", Text, NoDefault)                          \
  M(invoice_number, "invoiceNumber", Text, NoDefault)   \
  M(issue_date, "issueDate", Text, NoDefault)           \
  M(due_date, "dueDate", Text, NoDefault)               \
  M(tax_rate, "taxRate", Real, NoDefault)               \
  M(discount, "discount", Real, NoDefault)              \
  M(total_billed, "totalBilled", Real, NoDefault)       \
  M(status, "status", Text, NoDefault)                  \
  M(created_at, "createdAt", OptText, NoDefault)

// Has neither an id nor a matterId, because the import holds at most one brief and is itself about
// one matter. The two lists are AnyJson, so the type alone does not guarantee that they are
// arrays.
#define TESSARON_LEGACY_MATTER_BRIEF_INPUT(M)               \
  M(summary, "summary", Text, NoDefault)                    \
  M(current_status, "currentStatus", Text, NoDefault)       \
  M(active_risks, "activeRisks", AnyJson, NoDefault)        \
  M(open_questions, "openQuestions", AnyJson, NoDefault)    \
  M(research_summary, "researchSummary", Text, NoDefault)   \
  M(updated_at, "updatedAt", OptText, NoDefault)

// The element records in declaration order: R(Struct, MEMBERS).
#define TESSARON_ELEMENT_RECORDS(R)                                  \
  R(DocumentInput, TESSARON_DOCUMENT_INPUT)                          \
  R(TaskInput, TESSARON_TASK_INPUT)                                  \
  R(LegacyDocumentInput, TESSARON_LEGACY_DOCUMENT_INPUT)             \
  R(LegacyChronologyInput, TESSARON_LEGACY_CHRONOLOGY_INPUT)         \
  R(LegacyCitationInput, TESSARON_LEGACY_CITATION_INPUT)             \
  R(LegacyDeadlineInput, TESSARON_LEGACY_DEADLINE_INPUT)             \
  R(LegacyResearchNoteInput, TESSARON_LEGACY_RESEARCH_NOTE_INPUT)    \
  R(LegacyDraftVersionInput, TESSARON_LEGACY_DRAFT_VERSION_INPUT)    \
  R(LegacyPartyInput, TESSARON_LEGACY_PARTY_INPUT)                   \
  R(LegacyWitnessInput, TESSARON_LEGACY_WITNESS_INPUT)               \
  R(LegacyEvidenceInput, TESSARON_LEGACY_EVIDENCE_INPUT)             \
  R(LegacyBillingEntryInput, TESSARON_LEGACY_BILLING_ENTRY_INPUT)    \
  R(LegacyInvoiceInput, TESSARON_LEGACY_INVOICE_INPUT)               \
  R(LegacyMatterBriefInput, TESSARON_LEGACY_MATTER_BRIEF_INPUT)

// ---- Command variants ----

#define TESSARON_MATTER_CREATE(M)                             \
  M(id, "id", Text, NoDefault)                                \
  M(name, "name", Text, NoDefault)                            \
  M(client_id, "clientId", OptText, NoDefault)                \
  M(client_name, "clientName", OptText, NoDefault)            \
  M(court, "court", OptText, NoDefault)                       \
  M(case_number, "caseNumber", OptText, NoDefault)            \
  M(category, "category", OptText, NoDefault)                 \
  M(status, "status", OptText, NoDefault)                     \
  M(outcome, "outcome", OptText, NoDefault)                   \
  M(opposing_counsel, "opposingCounsel", OptText, NoDefault)  \
  M(judge_notes, "judgeNotes", OptText, NoDefault)            \
  M(documents, "documents", ListOf<DocumentInput>, Empty)

// The first eleven members are those of matterCreate in the same order. The lists may be left out
// of an object and are then empty. An array must still hold 26 elements, since the last member,
// matterBrief, has no default: it is null when there is no brief. Tasks use the ordinary TaskInput
// and have no legacy record of their own.
#define TESSARON_LEGACY_MATTER_IMPORT(M)                                   \
  M(id, "id", Text, NoDefault)                                             \
  M(name, "name", Text, NoDefault)                                         \
  M(client_id, "clientId", OptText, NoDefault)                             \
  M(client_name, "clientName", OptText, NoDefault)                         \
  M(court, "court", OptText, NoDefault)                                    \
  M(case_number, "caseNumber", OptText, NoDefault)                         \
  M(category, "category", OptText, NoDefault)                              \
  M(status, "status", OptText, NoDefault)                                  \
  M(outcome, "outcome", OptText, NoDefault)                                \
  M(opposing_counsel, "opposingCounsel", OptText, NoDefault)               \
  M(judge_notes, "judgeNotes", OptText, NoDefault)                         \
  M(created_at, "createdAt", OptText, NoDefault)                           \
  M(documents, "documents", ListOf<LegacyDocumentInput>, Empty)            \
  M(chronology, "chronology", ListOf<LegacyChronologyInput>, Empty)        \
  M(citations, "citations", ListOf<LegacyCitationInput>, Empty)           \
  M(deadlines, "deadlines", ListOf<LegacyDeadlineInput>, Empty)            \
  M(research_notes, "researchNotes", ListOf<LegacyResearchNoteInput>, Empty) \
  M(tasks, "tasks", ListOf<TaskInput>, Empty)                              \
  M(draft_artefact_id, "draftArtefactId", OptText, NoDefault)              \
  M(draft_history, "draftHistory", ListOf<LegacyDraftVersionInput>, Empty) \
  M(parties, "parties", ListOf<LegacyPartyInput>, Empty)                   \
  M(witnesses, "witnesses", ListOf<LegacyWitnessInput>, Empty)             \
  M(evidence, "evidence", ListOf<LegacyEvidenceInput>, Empty)              \
  M(billing_entries, "billingEntries", ListOf<LegacyBillingEntryInput>, Empty) \
  M(invoices, "invoices", ListOf<LegacyInvoiceInput>, Empty)               \
  M(matter_brief, "matterBrief", OptRecordOf<LegacyMatterBriefInput>, NoDefault)

// Stricter than matterCreate: status, outcome, opposingCounsel and judgeNotes change from OptText
// to Text, so an update must state them. The client, court, case number and category members may
// still be null, and one left out of an object is accepted as well. Documents are not part of an
// update.
#define TESSARON_MATTER_UPDATE(M)                             \
  M(id, "id", Text, NoDefault)                                \
  M(name, "name", Text, NoDefault)                            \
  M(client_id, "clientId", OptText, NoDefault)                \
  M(client_name, "clientName", OptText, NoDefault)            \
  M(court, "court", OptText, NoDefault)                       \
  M(case_number, "caseNumber", OptText, NoDefault)            \
  M(category, "category", OptText, NoDefault)                 \
  M(status, "status", Text, NoDefault)                        \
  M(outcome, "outcome", Text, NoDefault)                      \
  M(opposing_counsel, "opposingCounsel", Text, NoDefault)     \
  M(judge_notes, "judgeNotes", Text, NoDefault)

// Shared by matterDelete and clientDelete, so a member added here would change the payload of
// both. The two deletes differ only in their tag.
#define TESSARON_ID_ONLY(M) M(id, "id", Text, NoDefault)

// Used by chronologyClear alone. The member is called matterId and not id, so this list and
// TESSARON_ID_ONLY cannot stand in for each other in the object form.
#define TESSARON_MATTER_ID_ONLY(M) M(matter_id, "matterId", Text, NoDefault)

// The payload of eleven commands that delete or remove one record of a matter. The id comes first,
// so the array form is [id, matterId]. Having both lets a statement match on the pair, as the
// billing and invoice deletes do: an id that belongs to another matter then finds no row.
#define TESSARON_MATTER_ENTITY_REF(M) \
  M(id, "id", Text, NoDefault)        \
  M(matter_id, "matterId", Text, NoDefault)

// DocumentInput with matterId inserted as the second member, so the array forms of the two differ
// from that place on. A member added to one list is not added to the other by itself.
#define TESSARON_DOCUMENT_ATTACH(M)                \
  M(id, "id", Text, NoDefault)                     \
  M(matter_id, "matterId", Text, NoDefault)        \
  M(path, "path", Text, NoDefault)                 \
  M(name, "name", Text, NoDefault)                 \
  M(size_bytes, "sizeBytes", Int, NoDefault)       \
  M(fingerprint, "fingerprint", Text, NoDefault)   \
  M(mime_type, "mimeType", Text, NoDefault)        \
  M(needs_ocr, "needsOcr", Bool, NoDefault)        \
  M(kind, "kind", OptText, NoDefault)

// Only id, matterId and title must be given. description, status and parentIssueId may be null, or
// absent from an object.
#define TESSARON_ISSUE_CREATE(M)                            \
  M(id, "id", Text, NoDefault)                              \
  M(matter_id, "matterId", Text, NoDefault)                 \
  M(title, "title", Text, NoDefault)                        \
  M(description, "description", OptText, NoDefault)         \
  M(status, "status", OptText, NoDefault)                   \
  M(parent_issue_id, "parentIssueId", OptText, NoDefault)

// The same members in the same order as for the create, but description and status are now Text,
// so the sender must repeat them even when only the title changes. parentIssueId stays optional.
#define TESSARON_ISSUE_UPDATE(M)                            \
  M(id, "id", Text, NoDefault)                              \
  M(matter_id, "matterId", Text, NoDefault)                 \
  M(title, "title", Text, NoDefault)                        \
  M(description, "description", Text, NoDefault)            \
  M(status, "status", Text, NoDefault)                      \
  M(parent_issue_id, "parentIssueId", OptText, NoDefault)

// STATUS is the type of the status member, the only point in which create and update differ. One
// body for both keeps their names, order and other types from drifting apart.
#define TESSARON_MATTER_CLAIM(M, STATUS)                     \
  M(id, "id", Text, NoDefault)                               \
  M(matter_id, "matterId", Text, NoDefault)                  \
  M(issue_id, "issueId", OptText, NoDefault)                 \
  M(text, "text", Text, NoDefault)                           \
  M(asserting_party, "assertingParty", Text, NoDefault)      \
  M(classification, "classification", Text, NoDefault)       \
  M(status, "status", STATUS, NoDefault)
// This one-argument form is needed because the variant list passes on a member macro that takes
// only M; the two-argument macro cannot be named there. Here the status may be null.
#define TESSARON_MATTER_CLAIM_CREATE(M) TESSARON_MATTER_CLAIM(M, OptText)
// Text in place of OptText: a claim update without a status fails in decoding.
#define TESSARON_MATTER_CLAIM_UPDATE(M) TESSARON_MATTER_CLAIM(M, Text)

// revision is a member of the payload and is separate from expectedRevision in the envelope.
// effectiveDate and issueId may be null in both forms, while jurisdiction must be given. STATUS is
// the type of status, as in the claim list.
#define TESSARON_LEGAL_PROPOSITION(M, STATUS)                \
  M(id, "id", Text, NoDefault)                               \
  M(matter_id, "matterId", Text, NoDefault)                  \
  M(issue_id, "issueId", OptText, NoDefault)                 \
  M(revision, "revision", Int, NoDefault)                    \
  M(text, "text", Text, NoDefault)                           \
  M(jurisdiction, "jurisdiction", Text, NoDefault)           \
  M(effective_date, "effectiveDate", OptText, NoDefault)     \
  M(status, "status", STATUS, NoDefault)
// OptText lets a new proposition arrive without a status, but not without a revision, which is
// required in both forms.
#define TESSARON_LEGAL_PROPOSITION_CREATE(M) TESSARON_LEGAL_PROPOSITION(M, OptText)
// An update must state the status, along with text and jurisdiction.
#define TESSARON_LEGAL_PROPOSITION_UPDATE(M) TESSARON_LEGAL_PROPOSITION(M, Text)

// Here STATUS is the type of admissibilityStatus; this list has no member called status.
// sourceSnapshotId is Text, so evidence must name a snapshot on create and on update alike.
#define TESSARON_EVIDENCE(M, STATUS)                              \
  M(id, "id", Text, NoDefault)                                    \
  M(matter_id, "matterId", Text, NoDefault)                       \
  M(source_snapshot_id, "sourceSnapshotId", Text, NoDefault)      \
  M(exhibit_number, "exhibitNumber", OptText, NoDefault)          \
  M(description, "description", Text, NoDefault)                  \
  M(admissibility_status, "admissibilityStatus", STATUS, NoDefault)
// admissibilityStatus may be null, or absent from an object, when evidence is created.
#define TESSARON_EVIDENCE_CREATE(M) TESSARON_EVIDENCE(M, OptText)
// An update must state admissibilityStatus, while exhibitNumber may still be null.
#define TESSARON_EVIDENCE_UPDATE(M) TESSARON_EVIDENCE(M, Text)

// Serves both chronologyAdd and chronologyUpdate, so an update has no short form: it carries date,
// event and sourceReference again even if only one of them changes. Only documentId may be null.
#define TESSARON_CHRONOLOGY_ENTRY(M)                          \
  M(id, "id", Text, NoDefault)                                \
  M(matter_id, "matterId", Text, NoDefault)                   \
  M(document_id, "documentId", OptText, NoDefault)            \
  M(date, "date", Text, NoDefault)                            \
  M(event, "event", Text, NoDefault)                          \
  M(source_reference, "sourceReference", Text, NoDefault)

// Three links may be null independently of one another: legalPropositionId, documentId and
// sourceSnapshotId. The list does not ask for at least one of them. equivalent and changeNote are
// Text and cannot be null.
#define TESSARON_CITATION_ADD(M)                                    \
  M(id, "id", Text, NoDefault)                                      \
  M(matter_id, "matterId", Text, NoDefault)                         \
  M(legal_proposition_id, "legalPropositionId", OptText, NoDefault) \
  M(document_id, "documentId", OptText, NoDefault)                  \
  M(source_snapshot_id, "sourceSnapshotId", OptText, NoDefault)     \
  M(section, "section", Text, NoDefault)                            \
  M(act, "act", Text, NoDefault)                                    \
  M(status, "status", Text, NoDefault)                              \
  M(equivalent, "equivalent", Text, NoDefault)                      \
  M(change_note, "changeNote", Text, NoDefault)                     \
  M(source_reference, "sourceReference", Text, NoDefault)

// Shared by deadlineAdd and deadlineUpdate. As notified has no default, an update always states
// it, and a sender that forgets it gets an error instead of a silent reset to false.
#define TESSARON_DEADLINE(M)                          \
  M(id, "id", Text, NoDefault)                        \
  M(matter_id, "matterId", Text, NoDefault)           \
  M(label, "label", Text, NoDefault)                  \
  M(date, "date", Text, NoDefault)                    \
  M(deadline_type, "deadlineType", Text, NoDefault)   \
  M(notified, "notified", Bool, NoDefault)

// citations must be present, but AnyJson does not fix its shape, so a handler that needs an array
// has to test for one, as save_brief does for its two lists.
#define TESSARON_RESEARCH_NOTE_ADD(M)             \
  M(id, "id", Text, NoDefault)                    \
  M(matter_id, "matterId", Text, NoDefault)       \
  M(content, "content", Text, NoDefault)          \
  M(citations, "citations", AnyJson, NoDefault)   \
  M(source, "source", Text, NoDefault)

// tasks has no default here, although the same list in legacyMatterImport has one. A payload that
// forgets it therefore fails, and replacing the tasks with none takes an explicit [].
#define TESSARON_WORKFLOW_REPLACE(M)          \
  M(matter_id, "matterId", Text, NoDefault)   \
  M(tasks, "tasks", ListOf<TaskInput>, NoDefault)

// The task is a nested record and not a set of flat members: {"matterId":"m1","task":{"id":"t1",
// ...}}. Inside it the defaults of TaskInput hold, so isActive may be left out.
#define TESSARON_TASK_ADD(M)                  \
  M(matter_id, "matterId", Text, NoDefault)   \
  M(task, "task", RecordOf<TaskInput>, NoDefault)

// Shared by taskSetStatus, billingEntrySetStatus and invoiceSetStatus, whose allowed values
// differ. The decoder takes any text, and the executors decide: "Sent" decodes for a billing entry
// and is then refused by its status list, while an invoice accepts it.
#define TESSARON_STATUS_CHANGE(M)             \
  M(id, "id", Text, NoDefault)                \
  M(matter_id, "matterId", Text, NoDefault)   \
  M(status, "status", Text, NoDefault)

// taskId may be null, so the command can be sent without naming a task. The member is not called
// id as in the status change, and matterId comes first in the array form.
#define TESSARON_TASK_SET_ACTIVE(M)           \
  M(matter_id, "matterId", Text, NoDefault)   \
  M(task_id, "taskId", OptText, NoDefault)

// Shared by clientCreate and clientUpdate. The six members are required, but only id and name are
// checked as required texts by the executors, so a client without an email sends "". The update
// statement writes the five other columns at once: an empty phone erases the stored one and does
// not mean "unchanged".
#define TESSARON_CLIENT(M)                    \
  M(id, "id", Text, NoDefault)                \
  M(name, "name", Text, NoDefault)            \
  M(email, "email", Text, NoDefault)          \
  M(phone, "phone", Text, NoDefault)          \
  M(company, "company", Text, NoDefault)      \
  M(address, "address", Text, NoDefault)

// A null clientId is a valid request: the executor then stores NULL as the link and an empty
// client name, which unlinks the matter. An object without the member decodes too, so
// {"matterId":"m1"} also unlinks.
#define TESSARON_CLIENT_LINK_MATTER(M)        \
  M(matter_id, "matterId", Text, NoDefault)   \
  M(client_id, "clientId", OptText, NoDefault)

// The order is that of the columns in the insert of the billing entry. Amounts decode as Real
// without a range; the executor then refuses those that are below zero or not finite.
#define TESSARON_BILLING_ENTRY_CREATE(M)              \
  M(id, "id", Text, NoDefault)                        \
  M(matter_id, "matterId", Text, NoDefault)           \
  M(description, "description", Text, NoDefault)      \
  M(entry_type, "entryType", Text, NoDefault)         \
  M(quantity, "quantity", Real, NoDefault)            \
  M(rate, "rate", Real, NoDefault)                    \
  M(total_amount, "totalAmount", Real, NoDefault)     \
  M(entry_date, "entryDate", Text, NoDefault)         \
  M(status, "status", Text, NoDefault)

// The same order as the columns of the invoice insert. The three amounts are sent separately, and
// no member ties totalBilled to billing entries of the matter.
#define TESSARON_INVOICE_CREATE(M)                        \
  M(id, "id", Text, NoDefault)                            \
  M(matter_id, "matterId", Text, NoDefault)               \
  M(invoice_number, "invoiceNumber", Text, NoDefault)     \
  M(issue_date, "issueDate", Text, NoDefault)             \
  M(due_date, "dueDate", Text, NoDefault)                 \
  M(tax_rate, "taxRate", Real, NoDefault)                 \
  M(discount, "discount", Real, NoDefault)                \
  M(total_billed, "totalBilled", Real, NoDefault)         \
  M(status, "status", Text, NoDefault)

// The value is Text, so a number or a flag has to be sent as a string. The payload has no
// matterId; what the setting applies to can only come from the envelope's scope.
#define TESSARON_SETTING_SET(M)       \
  M(key, "key", Text, NoDefault)      \
  M(value, "value", Text, NoDefault)

// summary and details are Text and cannot be null. The two Real members at the end have no
// default, so a node sent without them is refused and does not fall back to 0.
#define TESSARON_MANUAL_GRAPH_ADD_NODE(M)         \
  M(id, "id", Text, NoDefault)                    \
  M(matter_id, "matterId", Text, NoDefault)       \
  M(node_type, "nodeType", Text, NoDefault)       \
  M(label, "label", Text, NoDefault)              \
  M(summary, "summary", Text, NoDefault)          \
  M(details, "details", Text, NoDefault)          \
  M(x, "x", Real, NoDefault)                      \
  M(y, "y", Real, NoDefault)

// Both node ids are Text, so an edge with an open end does not decode. The type does not stop the
// two from being equal or from naming unknown nodes.
#define TESSARON_MANUAL_GRAPH_ADD_EDGE(M)                       \
  M(id, "id", Text, NoDefault)                                  \
  M(matter_id, "matterId", Text, NoDefault)                     \
  M(source_node_id, "sourceNodeId", Text, NoDefault)            \
  M(target_node_id, "targetNodeId", Text, NoDefault)            \
  M(relationship_type, "relationshipType", Text, NoDefault)     \
  M(label, "label", Text, NoDefault)

// Shared by artefactEnsureDefaultLegalDraft and artefactEnsureMatterIntelligence. Their payloads
// look the same, so only the tag tells which kind of artefact is meant. No artefact id is sent.
#define TESSARON_ARTEFACT_ENSURE(M)           \
  M(matter_id, "matterId", Text, NoDefault)   \
  M(title, "title", Text, NoDefault)

// metadata has no default here, while the legacy draft version may leave it out: a bundle without
// metadata has to send {} itself. createdBy is the one member that may be null.
#define TESSARON_MATTER_INTELLIGENCE_BUNDLE_PERSIST(M)  \
  M(matter_id, "matterId", Text, NoDefault)             \
  M(bundle_digest, "bundleDigest", Text, NoDefault)     \
  M(title, "title", Text, NoDefault)                    \
  M(content, "content", Text, NoDefault)                \
  M(metadata, "metadata", AnyJson, NoDefault)           \
  M(created_by, "createdBy", OptText, NoDefault)

// task is AnyJson here and not the TaskInput record of taskAdd, so its members are not checked
// while decoding. result and resultBytes are two separate members: a parsed JSON value does not
// keep the spacing of its text, so the bytes cannot be rebuilt from it. The list itself does not
// require the two to agree.
#define TESSARON_CONTROLLED_DRAFTING_PROPOSAL_PERSIST(M)      \
  M(matter_id, "matterId", Text, NoDefault)                   \
  M(desktop_request_id, "desktopRequestId", Text, NoDefault)  \
  M(task, "task", AnyJson, NoDefault)                         \
  M(result, "result", AnyJson, NoDefault)                     \
  M(result_bytes, "resultBytes", Bytes, NoDefault)

// blockingLocalChecks is U32, so a negative count has no representation. The artefact, its version
// and the content hash are separate required texts; whether they belong together is not something
// the types can show.
#define TESSARON_CONTROLLED_DRAFTING_EXPORT_AUTHORIZE(M)             \
  M(matter_id, "matterId", Text, NoDefault)                          \
  M(artefact_id, "artefactId", Text, NoDefault)                      \
  M(artefact_version_id, "artefactVersionId", Text, NoDefault)       \
  M(content_hash, "contentHash", Text, NoDefault)                    \
  M(blocking_local_checks, "blockingLocalChecks", U32, NoDefault)    \
  M(format, "format", Text, NoDefault)                               \
  M(output_bytes, "outputBytes", Bytes, NoDefault)

// The receipt is passed on as JSON without a fixed shape, so an unknown or missing member inside
// it is not found by the decoder.
#define TESSARON_CONTROLLED_DRAFTING_APPROVE(M)   \
  M(matter_id, "matterId", Text, NoDefault)       \
  M(approval_receipt, "approvalReceipt", AnyJson, NoDefault)

// artefactId is required, so the command saves into a named artefact. Unlike the legacy draft
// version, it carries no id, hash or time of saving for the new version, and contentFormat may not
// be null.
#define TESSARON_ARTEFACT_VERSION_SAVE(M)             \
  M(matter_id, "matterId", Text, NoDefault)           \
  M(artefact_id, "artefactId", Text, NoDefault)       \
  M(title, "title", Text, NoDefault)                  \
  M(content, "content", Text, NoDefault)              \
  M(content_format, "contentFormat", Text, NoDefault) \
  M(metadata, "metadata", AnyJson, NoDefault)         \
  M(created_by, "createdBy", OptText, NoDefault)

// reviewerId and reviewerEmail may both be null at once; the list does not demand one of them.
// findings must be sent even when there are none, and its shape is open.
#define TESSARON_REVIEW_SUBMIT(M)                                   \
  M(id, "id", Text, NoDefault)                                      \
  M(matter_id, "matterId", Text, NoDefault)                         \
  M(artefact_version_id, "artefactVersionId", Text, NoDefault)      \
  M(reviewer_id, "reviewerId", OptText, NoDefault)                  \
  M(reviewer_email, "reviewerEmail", OptText, NoDefault)            \
  M(findings, "findings", AnyJson, NoDefault)                       \
  M(note, "note", Text, NoDefault)

// id and reviewId are two members, so a decision has an id apart from the review it decides.
// decidedBy is required, whereas the reviewer in reviewSubmit may be left open. The allowed status
// values are not part of the list.
#define TESSARON_REVIEW_DECIDE(M)                                   \
  M(id, "id", Text, NoDefault)                                      \
  M(matter_id, "matterId", Text, NoDefault)                         \
  M(review_id, "reviewId", Text, NoDefault)                         \
  M(artefact_version_id, "artefactVersionId", Text, NoDefault)      \
  M(status, "status", Text, NoDefault)                              \
  M(decided_by, "decidedBy", Text, NoDefault)                       \
  M(note, "note", Text, NoDefault)

// The members of the legacy brief without updatedAt, which the upsert sets to the current time on
// a later save, and with matterId as the key. There is no partial form: save_brief overwrites the
// five parts together, so a sender that changes one has to send the other four again.
#define TESSARON_MATTER_BRIEF_SAVE(M)                           \
  M(matter_id, "matterId", Text, NoDefault)                     \
  M(summary, "summary", Text, NoDefault)                        \
  M(current_status, "currentStatus", Text, NoDefault)           \
  M(active_risks, "activeRisks", AnyJson, NoDefault)            \
  M(open_questions, "openQuestions", AnyJson, NoDefault)        \
  M(research_summary, "researchSummary", Text, NoDefault)

// The 56 variants; the position in this list is the variant index that dispatch routes by.
#define TESSARON_REPOSITORY_COMMANDS(V)                                                             \
  V(MatterCreate, "matterCreate", TESSARON_MATTER_CREATE)                                           \
  V(LegacyMatterImport, "legacyMatterImport", TESSARON_LEGACY_MATTER_IMPORT)                        \
  V(MatterUpdate, "matterUpdate", TESSARON_MATTER_UPDATE)                                           \
  V(MatterDelete, "matterDelete", TESSARON_ID_ONLY)                                                 \
  V(DocumentAttach, "documentAttach", TESSARON_DOCUMENT_ATTACH)                                     \
  V(DocumentRemove, "documentRemove", TESSARON_MATTER_ENTITY_REF)                                   \
  V(IssueCreate, "issueCreate", TESSARON_ISSUE_CREATE)                                              \
  V(IssueUpdate, "issueUpdate", TESSARON_ISSUE_UPDATE)                                              \
  V(IssueDelete, "issueDelete", TESSARON_MATTER_ENTITY_REF)                                         \
  V(MatterClaimCreate, "matterClaimCreate", TESSARON_MATTER_CLAIM_CREATE)                           \
  V(MatterClaimUpdate, "matterClaimUpdate", TESSARON_MATTER_CLAIM_UPDATE)                           \
  V(MatterClaimDelete, "matterClaimDelete", TESSARON_MATTER_ENTITY_REF)                             \
  V(LegalPropositionCreate, "legalPropositionCreate", TESSARON_LEGAL_PROPOSITION_CREATE)            \
  V(LegalPropositionUpdate, "legalPropositionUpdate", TESSARON_LEGAL_PROPOSITION_UPDATE)            \
  V(LegalPropositionDelete, "legalPropositionDelete", TESSARON_MATTER_ENTITY_REF)                   \
  V(EvidenceCreate, "evidenceCreate", TESSARON_EVIDENCE_CREATE)                                     \
  V(EvidenceUpdate, "evidenceUpdate", TESSARON_EVIDENCE_UPDATE)                                     \
  V(EvidenceDelete, "evidenceDelete", TESSARON_MATTER_ENTITY_REF)                                   \
  V(ChronologyAdd, "chronologyAdd", TESSARON_CHRONOLOGY_ENTRY)                                      \
  V(ChronologyUpdate, "chronologyUpdate", TESSARON_CHRONOLOGY_ENTRY)                                \
  V(ChronologyRemove, "chronologyRemove", TESSARON_MATTER_ENTITY_REF)                               \
  V(ChronologyClear, "chronologyClear", TESSARON_MATTER_ID_ONLY)                                    \
  V(CitationAdd, "citationAdd", TESSARON_CITATION_ADD)                                              \
  V(CitationRemove, "citationRemove", TESSARON_MATTER_ENTITY_REF)                                   \
  V(DeadlineAdd, "deadlineAdd", TESSARON_DEADLINE)                                                  \
  V(DeadlineUpdate, "deadlineUpdate", TESSARON_DEADLINE)                                            \
  V(DeadlineRemove, "deadlineRemove", TESSARON_MATTER_ENTITY_REF)                                   \
  V(ResearchNoteAdd, "researchNoteAdd", TESSARON_RESEARCH_NOTE_ADD)                                 \
  V(ResearchNoteRemove, "researchNoteRemove", TESSARON_MATTER_ENTITY_REF)                           \
  V(WorkflowReplace, "workflowReplace", TESSARON_WORKFLOW_REPLACE)                                  \
  V(TaskAdd, "taskAdd", TESSARON_TASK_ADD)                                                          \
  V(TaskSetStatus, "taskSetStatus", TESSARON_STATUS_CHANGE)                                         \
  V(TaskSetActive, "taskSetActive", TESSARON_TASK_SET_ACTIVE)                                       \
  V(ClientCreate, "clientCreate", TESSARON_CLIENT)                                                  \
  V(ClientUpdate, "clientUpdate", TESSARON_CLIENT)                                                  \
  V(ClientDelete, "clientDelete", TESSARON_ID_ONLY)                                                 \
  V(ClientLinkMatter, "clientLinkMatter", TESSARON_CLIENT_LINK_MATTER)                              \
  V(BillingEntryCreate, "billingEntryCreate", TESSARON_BILLING_ENTRY_CREATE)                        \
  V(BillingEntryRemove, "billingEntryRemove", TESSARON_MATTER_ENTITY_REF)                           \
  V(BillingEntrySetStatus, "billingEntrySetStatus", TESSARON_STATUS_CHANGE)                         \
  V(InvoiceCreate, "invoiceCreate", TESSARON_INVOICE_CREATE)                                        \
  V(InvoiceRemove, "invoiceRemove", TESSARON_MATTER_ENTITY_REF)                                     \
  V(InvoiceSetStatus, "invoiceSetStatus", TESSARON_STATUS_CHANGE)                                   \
  V(SettingSet, "settingSet", TESSARON_SETTING_SET)                                                 \
  V(ManualGraphAddNode, "manualGraphAddNode", TESSARON_MANUAL_GRAPH_ADD_NODE)                       \
  V(ManualGraphAddEdge, "manualGraphAddEdge", TESSARON_MANUAL_GRAPH_ADD_EDGE)                       \
  V(ArtefactEnsureDefaultLegalDraft, "artefactEnsureDefaultLegalDraft", TESSARON_ARTEFACT_ENSURE)   \
  V(ArtefactEnsureMatterIntelligence, "artefactEnsureMatterIntelligence", TESSARON_ARTEFACT_ENSURE) \
  V(MatterIntelligenceBundlePersist, "matterIntelligenceBundlePersist",                             \
    TESSARON_MATTER_INTELLIGENCE_BUNDLE_PERSIST)                                                    \
  V(ControlledDraftingProposalPersist, "controlledDraftingProposalPersist",                         \
    TESSARON_CONTROLLED_DRAFTING_PROPOSAL_PERSIST)                                                  \
  V(ControlledDraftingExportAuthorize, "controlledDraftingExportAuthorize",                         \
    TESSARON_CONTROLLED_DRAFTING_EXPORT_AUTHORIZE)                                                  \
  V(ControlledDraftingApprove, "controlledDraftingApprove", TESSARON_CONTROLLED_DRAFTING_APPROVE)   \
  V(ArtefactVersionSave, "artefactVersionSave", TESSARON_ARTEFACT_VERSION_SAVE)                     \
  V(ReviewSubmit, "reviewSubmit", TESSARON_REVIEW_SUBMIT)                                           \
  V(ReviewDecide, "reviewDecide", TESSARON_REVIEW_DECIDE)                                           \
  V(MatterBriefSave, "matterBriefSave", TESSARON_MATTER_BRIEF_SAVE)

// The envelope and its parts (unknown members are skipped; a long array is "fewer elements in array").
#define TESSARON_ACTOR(M)                       \
  M(actor_type, "actorType", Text, NoDefault)   \
  M(actor_id, "actorId", OptText, NoDefault)

// Both members are required, unlike the ids in the actor and in the entity reference, which may be
// null: a command cannot leave its scope open.
#define TESSARON_SCOPE(M)                       \
  M(scope_type, "scopeType", Text, NoDefault)   \
  M(scope_id, "scopeId", Text, NoDefault)

// entityId may be null, so an envelope can name a type of entity without one particular record.
#define TESSARON_ENTITY_REF(M)                    \
  M(entity_type, "entityType", Text, NoDefault)   \
  M(entity_id, "entityId", OptText, NoDefault)

// Actor, Scope and EntityRef are used as records here, so their structs must be complete before
// this list is expanded into one. payload has the type Command, which is not among the types of
// the other lists: a macro that expands the envelope has to handle it as well. expectedRevision
// and commandVersion are required, so a sender cannot leave the revision open by omitting it.
#define TESSARON_COMMAND_ENVELOPE(M)                                \
  M(command_id, "commandId", Text, NoDefault)                       \
  M(command_version, "commandVersion", U32, NoDefault)              \
  M(actor, "actor", RecordOf<Actor>, NoDefault)                     \
  M(scope, "scope", RecordOf<Scope>, NoDefault)                     \
  M(entity, "entity", RecordOf<EntityRef>, NoDefault)               \
  M(expected_revision, "expectedRevision", Int, NoDefault)          \
  M(payload, "payload", Command, NoDefault)
