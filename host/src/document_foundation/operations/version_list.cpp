/*
 * Reads the version rows of one document into records and turns those into the JSON answer. The
 * input reader supplies the document id, the list function binds it and steps through the query,
 * and each row passes through one converter that reads columns by position. A single unreadable
 * column fails the whole list, while a malformed quality report only yields a marker in its own
 * record. Nothing here takes a lock, so the caller must hold the connection's.
 */
#include "document_foundation/operations/version_list.h"

#include <array>

#include "common/json_reader.h"
#include "document_foundation/operations/command_inputs.h"
#include "document_foundation/operations/row_columns.h"

namespace tessaron {

namespace {

using document_reads::integer_column;
using document_reads::optional_integer_column;
using document_reads::optional_text_column;
using document_reads::take;
using document_reads::text_column;

// The column order is a contract with record_of_row, which reads positions 0 to 18. A column
// inserted in the middle shifts every later index there.
constexpr std::string_view kVersionQuery =
    "SELECT id, document_id, version_number, name, size_bytes, source_hash, mime_type, predecessor_version_id, "
    "lifecycle_state, extraction_state, extraction_quality, language, page_count, quality_report_json, "
    "extraction_generation_id, extraction_version, extraction_completion_digest, extraction_revision, created_at "
    "FROM document_versions WHERE document_id = ?1 ORDER BY version_number";

Result<DocumentVersionRecord, std::string> record_of_row(const db::Statement& row) {
  DocumentVersionRecord r;
  std::string report;
  std::string error;
  // The chain stops at the first column that fails, so error holds that column's text and the
  // later fields stay unset. Columns 5, 7, 11, 12, 14, 15 and 16 go into optional fields; the
  // others are required.
  if (!take(text_column(row, 0), r.id, error) || !take(text_column(row, 1), r.document_id, error) ||
      !take(integer_column(row, 2), r.version_number, error) || !take(text_column(row, 3), r.name, error) ||
      !take(integer_column(row, 4), r.size_bytes, error) || !take(optional_text_column(row, 5), r.source_hash, error) ||
      !take(text_column(row, 6), r.mime_type, error) ||
      !take(optional_text_column(row, 7), r.predecessor_version_id, error) ||
      !take(text_column(row, 8), r.lifecycle_state, error) || !take(text_column(row, 9), r.extraction_state, error) ||
      !take(text_column(row, 10), r.extraction_quality, error) ||
      !take(optional_text_column(row, 11), r.language, error) ||
      !take(optional_integer_column(row, 12), r.page_count, error) || !take(text_column(row, 13), report, error) ||
      !take(optional_text_column(row, 14), r.extraction_generation_id, error) ||
      !take(optional_text_column(row, 15), r.extraction_version, error) ||
      !take(optional_text_column(row, 16), r.extraction_completion_digest, error) ||
      !take(integer_column(row, 17), r.extraction_revision, error) || !take(text_column(row, 18), r.created_at, error)) {
    return fail(std::move(error));
  }
  // Parsed after the chain and unable to fail the row: bad report text becomes a marker object.
  r.quality_report = parse_quality_report(report);
  return r;
}

// Tests presence, not the value: a page count of 0 is written as 0 and an empty string as "", and
// only an absent value becomes null.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Result<DocumentQueryInput, std::string> read_document_query_input(const Json& value) {
  static constexpr std::array<InputMember, 2> kMembers = {{{"workspacePath", InputKind::text},
                                                           {"documentId", InputKind::text}}};
  auto values = read_input_members(value, "struct DocumentQueryInput", kMembers);
  if (!values) return fail(std::move(values).error());
  // Values come back in the order of kMembers, so index 0 is the workspace path and 1 the document
  // id. Swapping the members there would swap the fields silently, since both are text; a member
  // of another kind would make std::get throw.
  return DocumentQueryInput{std::get<std::string>(values.value()[0]), std::get<std::string>(values.value()[1])};
}

// The parsed value is passed on without checking that it is an object. For example, {"pages":3}
// comes back as it is, while the cut-off text {"pages": gives {"invalid": true}.
Json parse_quality_report(std::string_view stored) {
  auto parsed = read_json(stored);
  if (parsed) return std::move(parsed).value();
  Json invalid = Json::object();
  invalid["invalid"] = true;
  return invalid;
}

Result<std::vector<DocumentVersionRecord>, std::string> list_document_versions(db::Connection& connection,
                                                                               const std::string& document_id) {
  auto statement = connection.cached(kVersionQuery);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(document_id); !bound) return fail(std::move(bound).error());
  std::vector<DocumentVersionRecord> records;
  for (;;) {
    auto stepped = statement.value()->step();
    if (!stepped) return fail(std::move(stepped).error());
    // No further row is the normal end, so a document without versions gives an empty list, not an
    // error.
    if (!stepped.value()) return records;
    auto record = record_of_row(*statement.value());
    // Rows already collected are dropped here, so a caller never gets a partial history that looks
    // complete.
    if (!record) return fail(std::move(record).error());
    records.push_back(std::move(record).value());
  }
}

// Each key is written for every record, with null for an absent value, so readers need not test
// whether a key exists.
Json document_version_record_json(const DocumentVersionRecord& r) {
  Json json = Json::object();
  json["id"] = r.id;
  json["documentId"] = r.document_id;
  json["versionNumber"] = r.version_number;
  json["name"] = r.name;
  json["sizeBytes"] = r.size_bytes;
  json["sourceHash"] = or_null(r.source_hash);
  json["mimeType"] = r.mime_type;
  json["predecessorVersionId"] = or_null(r.predecessor_version_id);
  json["lifecycleState"] = r.lifecycle_state;
  json["extractionState"] = r.extraction_state;
  json["extractionQuality"] = r.extraction_quality;
  json["language"] = or_null(r.language);
  json["pageCount"] = or_null(r.page_count);
  // Nested as JSON, not as a string holding JSON, because the stored text was parsed when the row
  // was read.
  json["qualityReport"] = r.quality_report;
  json["extractionGenerationId"] = or_null(r.extraction_generation_id);
  json["extractionVersion"] = or_null(r.extraction_version);
  json["extractionCompletionDigest"] = or_null(r.extraction_completion_digest);
  json["extractionRevision"] = r.extraction_revision;
  json["createdAt"] = r.created_at;
  return json;
}

// Keeps the order of the records, and starts from an explicit array so that no records give [] and
// not null.
Json document_version_records_json(const std::vector<DocumentVersionRecord>& records) {
  Json list = Json::array();
  for (const DocumentVersionRecord& record : records) list.push_back(document_version_record_json(record));
  return list;
}

}  // namespace tessaron
