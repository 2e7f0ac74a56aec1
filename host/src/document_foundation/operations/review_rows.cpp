/*
 * Turns one row of the review listing into an entry, and an entry into its JSON object. The caller
 * steps through the rows by calling the reader until it gives an empty optional, passing each
 * entry on to the JSON form.
 */
#include "document_foundation/operations/review_rows.h"

#include "document_foundation/operations/row_columns.h"

namespace tessaron {

Result<std::optional<DocumentReviewEntry>, std::string> read_document_review_row(db::Statement& statement) {
  auto stepped = statement.step();
  if (!stepped) return fail(std::move(stepped).error());
  if (!stepped.value()) return std::optional<DocumentReviewEntry>();

  DocumentReviewEntry entry;
  // Position in this array is the column number in the listing: column 2, the document's name,
  // goes to document_name. Reordering either side alone would swap fields without an error, as all
  // six are text.
  std::string* const texts[] = {&entry.document_version_id, &entry.document_id, &entry.document_name,
                                &entry.reason,              &entry.status,      &entry.created_at};
  for (int column = 0; column < 6; ++column) {
    auto text = document_reads::text_column(statement, column);
    if (!text) return fail(std::move(text).error());
    *texts[column] = std::move(text).value();
  }
  // Read apart from the loop because NULL is allowed here, for an entry that has not been closed.
  auto resolved = document_reads::optional_text_column(statement, 6);
  if (!resolved) return fail(std::move(resolved).error());
  entry.resolved_at = std::move(resolved).value();
  return std::optional<DocumentReviewEntry>(std::move(entry));
}

Json document_review_entry_json(const DocumentReviewEntry& entry) {
  Json item = Json::object();
  item["documentVersionId"] = entry.document_version_id;
  item["documentId"] = entry.document_id;
  item["documentName"] = entry.document_name;
  item["reason"] = entry.reason;
  item["status"] = entry.status;
  item["createdAt"] = entry.created_at;
  // The key is written even without a value, so readers find resolvedAt in each object.
  item["resolvedAt"] = entry.resolved_at ? Json(*entry.resolved_at) : Json(nullptr);
  return item;
}

}  // namespace tessaron
