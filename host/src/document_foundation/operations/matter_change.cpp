/*
 * Moves a matter's revision on by compare-and-set and records audit events about document
 * versions. The update itself carries the comparison, and the stored revision is read afterwards
 * only when no row matched, to tell a stale caller from a matter that has no row yet. Nothing here
 * opens a transaction, so the caller's own must hold these writes together with its other changes.
 */
#include "document_foundation/operations/matter_change.h"

#include "common/compact_json.h"
#include "common/os_random.h"

namespace tessaron {

namespace {

constexpr std::string_view kReadRevision =
    "SELECT revision FROM domain_revisions WHERE scope_type = 'matter' AND scope_id = ?1";
constexpr std::string_view kAdvanceRevision =
    "UPDATE domain_revisions SET revision = revision + 1, updated_at = datetime('now') "
    "WHERE scope_type = 'matter' AND scope_id = ?1 AND revision = ?2";
constexpr std::string_view kFirstRevision =
    "INSERT INTO domain_revisions (scope_type, scope_id, revision, updated_at) "
    "VALUES ('matter', ?1, 1, datetime('now'))";
constexpr std::string_view kInsertAudit =
    "INSERT INTO audit_events (event_id, matter_id, actor_type, event_type, entity_type, entity_id, payload_json, "
    "event_version, revision) VALUES (?1, ?2, 'local-user', ?3, 'document-version', ?4, ?5, 1, ?6)";

// The stored revision, none without a row.
Result<std::optional<std::int64_t>, std::string> stored_revision(db::Connection& connection,
                                                                 const std::string& matter_id) {
  auto statement = connection.cached(kReadRevision);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(matter_id); !bound) return fail(std::move(bound).error());
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  // A missing row is kept apart from a stored number, because advance_matter_revision inserts a
  // row only in the first case, while read_matter_revision turns it into 0.
  if (!row.value()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(statement.value()->column_int64(0));
}

}  // namespace

NativeError document_change_error(const DocumentChangeFailure& failure) {
  // A current revision takes precedence: when it is set, the message is not used.
  if (failure.current_revision) return revision_conflict_error(*failure.current_revision);
  return native_error_with_code("DOCUMENT_FOUNDATION_FAILED", failure.message);
}

Result<std::int64_t, std::string> read_matter_revision(db::Connection& connection, const std::string& matter_id) {
  auto stored = stored_revision(connection, matter_id);
  if (!stored) return fail(std::move(stored).error());
  return stored.value().value_or(0);
}

Result<std::optional<std::int64_t>, std::string> advance_matter_revision(db::Connection& connection,
                                                                        const std::string& matter_id,
                                                                        std::int64_t expected) {
  auto advanced = db::changed_rows(connection, kAdvanceRevision, matter_id, expected);
  if (!advanced) return fail(std::move(advanced).error());
  if (advanced.value() == 1) return std::optional<std::int64_t>();
  // No row matched: either the stored revision differs from expected or the matter has no row.
  // With 6 stored and 4 expected, the update changes nothing and 6 is the answer.
  auto stored = stored_revision(connection, matter_id);
  if (!stored) return fail(std::move(stored).error());
  if (stored.value()) return std::optional<std::int64_t>(*stored.value());
  // A matter without a row stands at 0, so a caller expecting 3 is told 0 and no row is made; only
  // a caller expecting 0 reaches the insert, which stores 1.
  if (expected != 0) return std::optional<std::int64_t>(0);
  if (auto inserted = db::changed_rows(connection, kFirstRevision, matter_id); !inserted) {
    return fail(std::move(inserted).error());
  }
  return std::optional<std::int64_t>();
}

Status<std::string> insert_version_audit_event(db::Connection& connection, const std::string& matter_id,
                                               std::string_view event_type, const std::string& version_id,
                                               const Json& payload, std::int64_t revision) {
  // The payload becomes text before the insert, so one that cannot be written as JSON fails
  // without leaving an event.
  auto text = compact_json_text(payload);
  if (!text) return fail(std::move(text).error());
  auto inserted = db::changed_rows(connection, kInsertAudit, random_hex_id("audit"), matter_id, event_type,
                                   version_id, text.value(), revision);
  if (!inserted) return fail(std::move(inserted).error());
  return ok_unit();
}

}  // namespace tessaron
