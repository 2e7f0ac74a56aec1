// What the files of matters/ share: the matter row and its checks, the one writer of an attached
// document, and the three executors. Other folders include matters.h only.
//
// Every routine runs inside the dispatcher's open transaction; none begins, commits or rolls back, and a
// failure after a first write relies on the dispatcher's rollback.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "db/sqlite.h"
#include "repositories/record_checks.h"
#include "repositories/repository_types.h"
#include "repositories/statements.h"

namespace tessaron::repositories::matters {

inline constexpr std::size_t kMatterDocumentsMax = 500;

// The values of a new or changed matter row; an absent optional text is stored as the empty text
// (client_id as NULL, status and outcome as "Active" and "None").
struct MatterFields {
  std::string id;
  std::string name;
  std::optional<std::string> client_id;
  std::optional<std::string> client_name;
  std::optional<std::string> court;
  std::optional<std::string> case_number;
  std::optional<std::string> category;
  std::optional<std::string> status;
  std::optional<std::string> outcome;
  std::optional<std::string> opposing_counsel;
  std::optional<std::string> judge_notes;
  std::optional<std::string> created_at;  // the legacy import's creation time; else the current time
};

// The matter members of a create, update or legacy import payload (only the import carries a creation time).
template <class Payload>
MatterFields matter_fields_of(const Payload& payload) {
  MatterFields fields;
  fields.id = payload.id;
  fields.name = payload.name;
  fields.client_id = payload.client_id;
  fields.client_name = payload.client_name;
  fields.court = payload.court;
  fields.case_number = payload.case_number;
  fields.category = payload.category;
  fields.status = payload.status;
  fields.outcome = payload.outcome;
  fields.opposing_counsel = payload.opposing_counsel;
  fields.judge_notes = payload.judge_notes;
  if constexpr (requires { payload.created_at; }) fields.created_at = payload.created_at;
  return fields;
}

// id (identifier), name (text), status and outcome from their lists; the first failure is the answer.
Status<RepositoryError> validate_matter_fields(std::string_view id, std::string_view name, std::string_view status,
                                               std::string_view outcome);

// validate_matter_fields with the defaults applied, then the clientId identifier check and the byte limits
// (clientName, court, caseNumber, category, opposingCounsel, judgeNotes, createdAt) of present values.
Status<RepositoryError> validate_matter_row(const MatterFields& fields);

// The checks, the matters row (created and updated at `created_at`, else now) and the matter's revision
// row: ('matter', id, 0), or a deleted matter's surviving row moved on by one.
Status<RepositoryError> insert_matter_row(db::Connection& connection, const MatterFields& fields);

// Values that the legacy import carries over instead of generating them.
struct PreservedDocumentValues {
  std::optional<std::string> version_id;
  std::optional<std::string> source_id;
  std::optional<std::string> source_snapshot_id;
  std::optional<std::string> content_hash;
  std::optional<std::string> created_at;
};

// The extension of a document name: the text after the last "." of its last path component, case kept;
// empty for no component, "..", no ".", a leading "." only, or a trailing ".".
std::string document_extension(std::string_view name);

// The document check: id, then path, name, fingerprint and mimeType (each its text check, then its byte
// limit), then sizeBytes and kind; the first failure is the answer.
Status<RepositoryError> validate_document_input(const DocumentInput& record);

// Writes the document, its first version (its current one), a "matter-document" source and that source's
// first snapshot; answers the AttachedDocument {id, versionId, sourceId, sourceSnapshotId, name, path,
// fingerprint, contentHash, kind}. Identifiers and paths are not looked up first: the table keys refuse a
// taken one, which is the persistence error.
RepositoryResult<Json> insert_document_records(db::Connection& connection, std::string_view matter_id,
                                               const DocumentInput& record, const PreservedDocumentValues& preserved);

// Deletes the snapshots of the sources that go with the document (or with every document of the matter)
// before the row itself, so that the removal does not depend on the order in which the tables' cascades
// run into the snapshots' restricting reference to the versions.
Status<RepositoryError> delete_document_snapshots(db::Connection& connection, std::string_view document_id,
                                                  std::string_view matter_id);
Status<RepositoryError> delete_matter_snapshots(db::Connection& connection, std::string_view matter_id);

// The legacy matter import (variant 1): every check of the payload, then the matter with all its lists, its
// brief and its draft history as one legal-draft artefact; the outcome "matter.imported" with the counts.
RepositoryResult<ExecutorOutcome> import_legacy_matter(db::Connection& connection, const LegacyMatterImport& payload);

// The executors of the variants 0 to 3 (matters), 4 and 5 (documents) and 6 to 17 (case records).
RepositoryResult<ExecutorOutcome> execute_matter_command(db::Connection& connection, const RepositoryCommand& command);
RepositoryResult<ExecutorOutcome> execute_document_command(db::Connection& connection,
                                                           const RepositoryCommand& command);
RepositoryResult<ExecutorOutcome> execute_canonical_command(db::Connection& connection,
                                                            const RepositoryCommand& command);

}  // namespace tessaron::repositories::matters
