// The span index's automatic merge turned off in its stored configuration, which every connection reads:
// a merge of large segments writes a common term's whole posting list (one entry for each of millions of
// spans) in one step, and the automatic one ran inside the INSERT of a batch of spans on the window's
// connection. The job that stores spans merges the index on a connection of its own instead, in steps
// (operations/span_index_merge.h). The segments already there stay as they are: a search reads them all.
#include <string>

#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Status<std::string> run_migration_v26(Connection& connection) {
  return run_migration_batch(
      connection, "INSERT INTO extraction_spans_fts (extraction_spans_fts, rank) VALUES ('automerge', 0);",
      "Migration v26 span index merge setting failed: ");
}

}  // namespace tessaron::db::migrations
