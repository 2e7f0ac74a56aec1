// The tables of controlled drafting, each created by the code that first needs it, inside the command's
// transaction, by exactly these statements.
#pragma once

namespace tessaron::repositories::controlled_tables {

// Result digest, request, version and review are each unique, so none of them can belong to two
// proposals. The RESTRICT keys, where foreign keys are enforced, keep a matter, artefact, version
// or review from being deleted while a proposal names it. IF NOT EXISTS leaves an existing table
// untouched, so a column changed here does not reach a database that already has it.
inline constexpr const char* kProposals =
    "CREATE TABLE IF NOT EXISTS controlled_drafting_proposals (proposal_digest TEXT PRIMARY KEY,payload_digest TEXT "
    "NOT NULL,desktop_request_id TEXT NOT NULL UNIQUE,matter_id TEXT NOT NULL,artefact_id TEXT NOT NULL,"
    "artefact_version_id TEXT NOT NULL UNIQUE,review_id TEXT NOT NULL UNIQUE,created_at TEXT NOT NULL DEFAULT "
    "(datetime('now')),FOREIGN KEY(matter_id) REFERENCES matters(id) ON DELETE RESTRICT,FOREIGN KEY(artefact_id) "
    "REFERENCES artefacts(id) ON DELETE RESTRICT,FOREIGN KEY(artefact_version_id) REFERENCES artefact_versions(id) ON "
    "DELETE RESTRICT,FOREIGN KEY(review_id) REFERENCES reviews(id) ON DELETE RESTRICT)";

// The unique candidate column allows one receipt for each candidate version.
inline constexpr const char* kApprovalReceipts =
    "CREATE TABLE IF NOT EXISTS controlled_approval_receipts(receipt_id TEXT PRIMARY KEY,payload_digest TEXT NOT "
    "NULL,candidate_version_id TEXT NOT NULL UNIQUE,created_at TEXT NOT NULL DEFAULT(datetime('now')))";

// Has no foreign keys, so its rows do not block deletes elsewhere.
inline constexpr const char* kExportCapabilities =
    "CREATE TABLE IF NOT EXISTS controlled_export_capabilities(token TEXT PRIMARY KEY,matter_id TEXT NOT NULL,"
    "artefact_version_id TEXT NOT NULL,source_hash TEXT NOT NULL,source_bytes BLOB NOT NULL,output_digest TEXT NOT "
    "NULL,format TEXT NOT NULL,output_bytes BLOB NOT NULL,expires_at TEXT NOT NULL,consumed_at TEXT)";

}  // namespace tessaron::repositories::controlled_tables
