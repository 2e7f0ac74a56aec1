#include "document_foundation/operations/span_index_merge.h"

#include <utility>

namespace tessaron {

namespace {

constexpr std::string_view kMergeStep =
    "INSERT INTO extraction_spans_fts (extraction_spans_fts, rank) VALUES ('merge', ?1)";

}  // namespace

Result<bool, std::string> merge_span_index_step(db::Connection& connection, int pages) {
  // The engine tells a step that merged from one that found nothing to do by the rows it changed: two or
  // more (the index's structure and the pages written) against none or one.
  const sqlite3_int64 before = sqlite3_total_changes64(connection.handle());
  auto statement = connection.cached(kMergeStep);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind(1, pages); !bound) return fail(std::move(bound).error());
  if (auto ran = statement.value()->run(); !ran) return fail(std::move(ran).error());
  return sqlite3_total_changes64(connection.handle()) - before >= 2;
}

}  // namespace tessaron
