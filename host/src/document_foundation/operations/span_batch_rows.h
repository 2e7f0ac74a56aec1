// The spans of one batch as rows that a statement reads where they stand in the store's memory: the table
// extraction_span_rows(batch, first) has a row for each span of the batch bound to it, in order, with the
// columns ordinal (first, first + 1, ...), page, paragraph, text, start_offset and end_offset. The store writes
// a batch into the span table by one INSERT ... SELECT from it, so the rows are neither copied into a table of
// their own first nor read back from one; the text is read in place. The table has no storage and exists for
// the statements of the connection alone: no view, trigger or schema object may name it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/sqlite.h"
#include "document_foundation/extraction.h"

namespace tessaron {

// Makes the table known on the connection, once: a later call finds it there and changes nothing.
Status<std::string> register_span_batch_rows(db::Connection& connection);

// Binds the batch to the statement's parameter `index` (the table's `batch`). The batch must stay unchanged
// until the statement is reset or the parameter bound again; a statement without it reads no row.
Status<std::string> bind_span_batch(db::Statement& statement, int index, const std::vector<ExtractedSpan>& batch);

}  // namespace tessaron
