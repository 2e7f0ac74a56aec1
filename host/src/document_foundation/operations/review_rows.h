// One entry of the document review queue as the review listing reads it, and its JSON form. The listing
// statement gives per entry, in this order: document_version_id, the version's document id, that
// document's name, reason, status, created_at (all text) and resolved_at (text or NULL).
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron {

struct DocumentReviewEntry {
  std::string document_version_id;
  std::string document_id;
  std::string document_name;
  std::string reason;
  std::string status;
  std::string created_at;
  std::optional<std::string> resolved_at;
};

// Steps the prepared and bound listing statement once: the next entry, none at the end of the rows, or
// the storage layer's error (a failed step, or a column of another type; a NULL in one of the six text
// columns is one).
Result<std::optional<DocumentReviewEntry>, std::string> read_document_review_row(db::Statement& statement);

// {"documentVersionId","documentId","documentName","reason","status","createdAt","resolvedAt"}, in this
// order; resolvedAt is null while the entry has none.
Json document_review_entry_json(const DocumentReviewEntry& entry);

}  // namespace tessaron
