// What a document command that changes a matter writes besides its own rows, inside its own transaction:
// the matter's revision moved on by one from the revision the caller saw, and one audit event of a document
// version. A matter without a revision row counts as revision 0, as the import counts it. Database failures
// are the database layer's texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "native_error.h"

namespace tessaron {

// A failed change: a text (answered as DOCUMENT_FOUNDATION_FAILED), or the stale revision's conflict.
struct DocumentChangeFailure {
  std::string message;
  std::optional<std::int64_t> current_revision;
};
NativeError document_change_error(const DocumentChangeFailure& failure);

// The matter's revision, 0 when it has no row.
Result<std::int64_t, std::string> read_matter_revision(db::Connection& connection, const std::string& matter_id);

// Compare-and-set from `expected` to `expected` + 1; a matter without a row at `expected` 0 gets its row at 1.
// The answer is the stored revision when it is not `expected` (nothing changed), else none.
Result<std::optional<std::int64_t>, std::string> advance_matter_revision(db::Connection& connection,
                                                                        const std::string& matter_id,
                                                                        std::int64_t expected);

// Inserts the audit event ("audit:" + 32 hex, actor 'local-user', entity 'document-version', event version 1)
// with the payload as compact JSON text.
Status<std::string> insert_version_audit_event(db::Connection& connection, const std::string& matter_id,
                                               std::string_view event_type, const std::string& version_id,
                                               const Json& payload, std::int64_t revision);

}  // namespace tessaron
