// The items of the read queries, one table per record: (member, column, value rule), the members in
// ascending byte order of their names, the columns counted in the order of the statements of
// query_executor.cpp.
#pragma once

#include "repositories/queries/row_mapping.h"

namespace tessaron::repositories::items {

using R = ValueRule;

// ---- Matters and sources ----

// The matter statements: id, revision, name, client_id, client_name, court, case_number, category,
// status, outcome, opposing_counsel, judge_notes, created_at, updated_at; workspaceId is passed.
inline constexpr ItemMember kMatter[] = {
    {"caseNumber", 6, R::text},        {"category", 7, R::text},       {"clientId", 3, R::optional_text},
    {"clientName", 4, R::text},        {"court", 5, R::text},          {"createdAt", 12, R::text},
    {"id", 0, R::text},                {"judgeNotes", 11, R::text},    {"name", 2, R::text},
    {"opposingCounsel", 10, R::text},  {"outcome", 9, R::text},        {"revision", 1, R::integer},
    {"status", 8, R::text},            {"updatedAt", 13, R::text},     {"workspaceId", -1, R::passed_text},
};

// The matter list's items: kMatter with the revision passed in, read by a statement of its own (the list's
// statement holds NULL in column 1).
inline constexpr ItemMember kListedMatter[] = {
    {"caseNumber", 6, R::text},        {"category", 7, R::text},       {"clientId", 3, R::optional_text},
    {"clientName", 4, R::text},        {"court", 5, R::text},          {"createdAt", 12, R::text},
    {"id", 0, R::text},                {"judgeNotes", 11, R::text},    {"name", 2, R::text},
    {"opposingCounsel", 10, R::text},  {"outcome", 9, R::text},        {"revision", -1, R::passed_integer},
    {"status", 8, R::text},            {"updatedAt", 13, R::text},     {"workspaceId", -1, R::passed_text},
};

// id, matter_id, kind, title, canonical_locator, publisher, document_id
inline constexpr ItemMember kSource[] = {
    {"canonicalLocator", 4, R::text}, {"documentId", 6, R::optional_text}, {"id", 0, R::text},
    {"kind", 2, R::text},             {"matterId", 1, R::optional_text},   {"publisher", 5, R::text},
    {"title", 3, R::text},
};

// ---- Documents and case records ----

// id, matter_id, current_version_id, name, kind, created_at, the current version's fingerprint, lifecycle state and
// extraction state
inline constexpr ItemMember kDocument[] = {
    {"createdAt", 5, R::text},      {"currentVersionId", 2, R::optional_text}, {"extractionState", 8, R::optional_text},
    {"fingerprint", 6, R::optional_text},
    {"id", 0, R::text},             {"kind", 4, R::text},                      {"lifecycleState", 7, R::optional_text},
    {"matterId", 1, R::text},       {"name", 3, R::text},
};

// id, source_id, document_version_id, content_hash, captured_at, canonical_url
inline constexpr ItemMember kSourceSnapshot[] = {
    {"canonicalUrl", 5, R::optional_text}, {"capturedAt", 4, R::text}, {"contentHash", 3, R::text},
    {"documentVersionId", 2, R::optional_text}, {"id", 0, R::text}, {"sourceId", 1, R::text},
};

// id, matter_id, title, description, status, parent_issue_id, created_at, updated_at
inline constexpr ItemMember kIssue[] = {
    {"createdAt", 6, R::text}, {"description", 3, R::text}, {"id", 0, R::text},    {"matterId", 1, R::text},
    {"parentIssueId", 5, R::optional_text}, {"status", 4, R::text}, {"title", 2, R::text}, {"updatedAt", 7, R::text},
};

// id, matter_id, issue_id, text, asserting_party, classification, status, created_at, updated_at
inline constexpr ItemMember kMatterClaim[] = {
    {"assertingParty", 4, R::text}, {"classification", 5, R::text}, {"createdAt", 7, R::text},
    {"id", 0, R::text},             {"issueId", 2, R::optional_text}, {"matterId", 1, R::text},
    {"status", 6, R::text},         {"text", 3, R::text},             {"updatedAt", 8, R::text},
};

// id, matter_id, issue_id, revision, text, jurisdiction, effective_date, status, created_at, updated_at
inline constexpr ItemMember kLegalProposition[] = {
    {"createdAt", 8, R::text},  {"effectiveDate", 6, R::optional_text}, {"id", 0, R::text},
    {"issueId", 2, R::optional_text}, {"jurisdiction", 5, R::text}, {"matterId", 1, R::text},
    {"revision", 3, R::integer}, {"status", 7, R::text}, {"text", 4, R::text}, {"updatedAt", 9, R::text},
};

// id, matter_id, source_snapshot_id, exhibit_number, description, admissibility_status
inline constexpr ItemMember kEvidence[] = {
    {"admissibilityStatus", 5, R::text}, {"description", 4, R::text}, {"exhibitNumber", 3, R::text},
    {"id", 0, R::text}, {"matterId", 1, R::text}, {"sourceSnapshotId", 2, R::optional_text},
};

// ---- Working records, settings and the case graph ----

// id, matter_id, document_id, event_date, event_description, source_reference, created_at
inline constexpr ItemMember kChronologyEntry[] = {
    {"createdAt", 6, R::text}, {"date", 3, R::text}, {"documentId", 2, R::optional_text}, {"event", 4, R::text},
    {"id", 0, R::text},        {"matterId", 1, R::text}, {"sourceReference", 5, R::text},
};

// id, matter_id, legal_proposition_id, document_id, source_snapshot_id, section, act, status, equivalent,
// change_note, source_reference, created_at
inline constexpr ItemMember kCitation[] = {
    {"act", 6, R::text},         {"changeNote", 9, R::text},  {"createdAt", 11, R::text},
    {"documentId", 3, R::optional_text}, {"equivalent", 8, R::text}, {"id", 0, R::text},
    {"legalPropositionId", 2, R::optional_text}, {"matterId", 1, R::text}, {"section", 5, R::text},
    {"sourceReference", 10, R::text}, {"sourceSnapshotId", 4, R::optional_text}, {"status", 7, R::text},
};

// id, matter_id, label, deadline_date, type, notified
inline constexpr ItemMember kDeadline[] = {
    {"date", 3, R::text}, {"id", 0, R::text}, {"label", 2, R::text}, {"matterId", 1, R::text},
    {"notified", 5, R::boolean}, {"type", 4, R::text},
};

// id, matter_id, content, citations_json, source, created_at
inline constexpr ItemMember kResearchNote[] = {
    {"citationsJson", 3, R::json_or_array}, {"content", 2, R::text}, {"createdAt", 5, R::text},
    {"id", 0, R::text}, {"matterId", 1, R::text}, {"source", 4, R::text},
};

// id, matter_id, phase, title, description, status, is_active
inline constexpr ItemMember kTask[] = {
    {"description", 4, R::text}, {"id", 0, R::text}, {"isActive", 6, R::boolean}, {"matterId", 1, R::text},
    {"phase", 2, R::text},       {"status", 5, R::text}, {"title", 3, R::text},
};

// id, name, email, phone, company, address, created_at
inline constexpr ItemMember kClient[] = {
    {"address", 5, R::text}, {"company", 4, R::text}, {"createdAt", 6, R::text}, {"email", 2, R::text},
    {"id", 0, R::text},      {"name", 1, R::text},    {"phone", 3, R::text},
};

// id, matter_id, description, entry_type, quantity, rate, total_amount, entry_date, status, created_at
inline constexpr ItemMember kBillingEntry[] = {
    {"createdAt", 9, R::text}, {"description", 2, R::text}, {"entryDate", 7, R::text}, {"entryType", 3, R::text},
    {"id", 0, R::text},        {"matterId", 1, R::text},    {"quantity", 4, R::number}, {"rate", 5, R::number},
    {"status", 8, R::text},    {"totalAmount", 6, R::number},
};

// id, matter_id, invoice_number, issue_date, due_date, tax_rate, discount, total_billed, status, created_at
inline constexpr ItemMember kInvoice[] = {
    {"createdAt", 9, R::text}, {"discount", 6, R::number}, {"dueDate", 4, R::text}, {"id", 0, R::text},
    {"invoiceNumber", 2, R::text}, {"issueDate", 3, R::text}, {"matterId", 1, R::text}, {"status", 8, R::text},
    {"taxRate", 5, R::number}, {"totalBilled", 7, R::number},
};

// key, value
inline constexpr ItemMember kAppSetting[] = {{"key", 0, R::text}, {"value", 1, R::text}};

// id, matter_id, node_type, label, summary, details, x, y, created_at
inline constexpr ItemMember kManualGraphNode[] = {
    {"createdAt", 8, R::text}, {"details", 5, R::text}, {"id", 0, R::text}, {"label", 3, R::text},
    {"matterId", 1, R::text},  {"nodeType", 2, R::text}, {"summary", 4, R::text}, {"x", 6, R::number},
    {"y", 7, R::number},
};

// id, matter_id, source_node_id, target_node_id, relationship_type, label, created_at
inline constexpr ItemMember kManualGraphEdge[] = {
    {"createdAt", 6, R::text}, {"id", 0, R::text}, {"label", 5, R::text}, {"matterId", 1, R::text},
    {"relationshipType", 4, R::text}, {"sourceNodeId", 2, R::text}, {"targetNodeId", 3, R::text},
};

// matter_id, summary, current_status, active_risks_json, open_questions_json, research_summary, updated_at.
// A brief saved without a time stamp reads "updatedAt": null, as the brief of a matter without one does.
inline constexpr ItemMember kMatterBrief[] = {
    {"activeRisks", 3, R::json_or_array}, {"currentStatus", 2, R::text}, {"matterId", 0, R::text},
    {"openQuestions", 4, R::json_or_array}, {"researchSummary", 5, R::text}, {"summary", 1, R::text},
    {"updatedAt", 6, R::optional_text},
};

static_assert(members_in_name_order(kMatter) && members_in_name_order(kListedMatter) &&
              members_in_name_order(kSource) && members_in_name_order(kDocument) &&
              members_in_name_order(kSourceSnapshot) && members_in_name_order(kIssue) &&
              members_in_name_order(kMatterClaim) && members_in_name_order(kLegalProposition) &&
              members_in_name_order(kEvidence) && members_in_name_order(kChronologyEntry) &&
              members_in_name_order(kCitation) && members_in_name_order(kDeadline) &&
              members_in_name_order(kResearchNote) && members_in_name_order(kTask) &&
              members_in_name_order(kClient) && members_in_name_order(kBillingEntry) &&
              members_in_name_order(kInvoice) && members_in_name_order(kAppSetting) &&
              members_in_name_order(kManualGraphNode) && members_in_name_order(kManualGraphEdge) &&
              members_in_name_order(kMatterBrief));

}  // namespace tessaron::repositories::items
