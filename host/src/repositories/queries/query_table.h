// The repository query catalogue as data: the 25 read queries in dispatch order, each with its tag and its
// members in the order of the array form. A member list is a macro taking M(field, "name", Type, Default)
// with the types of command_table.h; a query without members is a unit query, which ignores whatever else
// its object holds. The list takes Q(Struct, "tag", MEMBERS); the message name of a query is its Struct.
#pragma once

#define TESSARON_QUERY_NO_MEMBERS(M)
#define TESSARON_QUERY_MATTER(M) M(matter_id, "matterId", Text, NoDefault)
#define TESSARON_QUERY_OPTIONAL_MATTER(M) M(matter_id, "matterId", OptText, NoDefault)
#define TESSARON_QUERY_SOURCE(M) M(source_id, "sourceId", Text, NoDefault)
#define TESSARON_QUERY_ARTEFACT(M)          \
  M(matter_id, "matterId", Text, NoDefault) \
  M(artefact_id, "artefactId", Text, NoDefault)
#define TESSARON_QUERY_ARTEFACT_VERSION(M)  \
  M(matter_id, "matterId", Text, NoDefault) \
  M(artefact_version_id, "artefactVersionId", Text, NoDefault)

#define TESSARON_REPOSITORY_QUERIES(Q)                                          \
  Q(WorkspaceIdentity, "workspaceIdentity", TESSARON_QUERY_NO_MEMBERS)          \
  Q(MatterList, "matterList", TESSARON_QUERY_NO_MEMBERS)                        \
  Q(MatterGet, "matterGet", TESSARON_QUERY_MATTER)                              \
  Q(DocumentList, "documentList", TESSARON_QUERY_MATTER)                        \
  Q(SourceList, "sourceList", TESSARON_QUERY_OPTIONAL_MATTER)                   \
  Q(SourceGet, "sourceGet", TESSARON_QUERY_SOURCE)                              \
  Q(SourceSnapshotList, "sourceSnapshotList", TESSARON_QUERY_SOURCE)            \
  Q(IssueList, "issueList", TESSARON_QUERY_MATTER)                              \
  Q(MatterClaimList, "matterClaimList", TESSARON_QUERY_MATTER)                  \
  Q(LegalPropositionList, "legalPropositionList", TESSARON_QUERY_MATTER)        \
  Q(EvidenceList, "evidenceList", TESSARON_QUERY_MATTER)                        \
  Q(ChronologyList, "chronologyList", TESSARON_QUERY_MATTER)                    \
  Q(CitationList, "citationList", TESSARON_QUERY_MATTER)                        \
  Q(DeadlineList, "deadlineList", TESSARON_QUERY_MATTER)                        \
  Q(ResearchNoteList, "researchNoteList", TESSARON_QUERY_MATTER)                \
  Q(TaskList, "taskList", TESSARON_QUERY_MATTER)                                \
  Q(ClientList, "clientList", TESSARON_QUERY_NO_MEMBERS)                        \
  Q(BillingEntryList, "billingEntryList", TESSARON_QUERY_MATTER)                \
  Q(InvoiceList, "invoiceList", TESSARON_QUERY_MATTER)                          \
  Q(SettingList, "settingList", TESSARON_QUERY_NO_MEMBERS)                      \
  Q(ManualGraphList, "manualGraphList", TESSARON_QUERY_MATTER)                  \
  Q(ArtefactList, "artefactList", TESSARON_QUERY_MATTER)                        \
  Q(ArtefactGet, "artefactGet", TESSARON_QUERY_ARTEFACT)                        \
  Q(VersionReview, "versionReview", TESSARON_QUERY_ARTEFACT_VERSION)            \
  Q(MatterBriefGet, "matterBriefGet", TESSARON_QUERY_MATTER)

// The query envelope: M(field, "name", Type, Default).
#define TESSARON_QUERY_ENVELOPE(M)       \
  M(version, "version", U32, NoDefault) \
  M(query, "query", Query, NoDefault)
