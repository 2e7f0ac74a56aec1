// The whole version history of one document, oldest version first: identity, custody hash, lifecycle and
// the state, quality and generation of its text extraction. Nothing is filtered out, and no matter is
// named or checked. Only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron {

struct DocumentQueryInput {
  std::string workspace_path;
  std::string document_id;
};

// {workspacePath, documentId}; other members ignored; or an array of the two.
Result<DocumentQueryInput, std::string> read_document_query_input(const Json& value);

struct DocumentVersionRecord {
  std::string id;
  std::string document_id;
  std::int64_t version_number = 0;
  std::string name;
  std::int64_t size_bytes = 0;
  std::optional<std::string> source_hash;  // none until the version is adopted into custody
  std::string mime_type;
  std::optional<std::string> predecessor_version_id;
  std::string lifecycle_state;
  std::string extraction_state;
  std::string extraction_quality;
  std::optional<std::string> language;
  std::optional<std::int64_t> page_count;
  Json quality_report;
  std::optional<std::string> extraction_generation_id;
  std::optional<std::string> extraction_version;
  std::optional<std::string> extraction_completion_digest;
  std::int64_t extraction_revision = 0;
  std::string created_at;
};

// The stored quality report as JSON: its value when the text parses, else {"invalid": true}.
Json parse_quality_report(std::string_view stored);

// Every version of the document by version number on the locked connection; an unknown document has none.
// A row that cannot be read fails the whole list with the storage layer's text.
Result<std::vector<DocumentVersionRecord>, std::string> list_document_versions(db::Connection& connection,
                                                                               const std::string& document_id);

// The 19 members in their fixed order; absent values as null.
Json document_version_record_json(const DocumentVersionRecord& record);
Json document_version_records_json(const std::vector<DocumentVersionRecord>& records);

}  // namespace tessaron
