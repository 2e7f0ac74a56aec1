/*
 * Lists a matter's review entries and closes one open entry by a decision. Both commands open the
 * workspace connection, take its lock and work on the connection the lock hands out. The listing
 * only reads, turning rows into JSON one at a time. The decision runs in one transaction: close
 * the entry, advance the matter's revision, write the audit event, commit. A failure at any of
 * these steps returns before the commit, so an entry is not left closed without its revision and
 * audit event.
 */
#include "document_foundation/operations/review_queue.h"

#include "db/sqlite.h"
#include "document_foundation/operations/matter_change.h"
#include "document_foundation/operations/review_rows.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {

namespace {

// The comparison q.status = 'open' yields 1 or 0, so DESC puts open entries first. Within each
// group the oldest come first, and the version id breaks ties so that the order is stable. The
// column order is a contract with read_document_review_row, which reads by position.
constexpr std::string_view kListReviews =
    "SELECT q.document_version_id, d.id, d.name, q.reason, q.status, q.created_at, q.resolved_at "
    "FROM document_review_queue q JOIN document_versions v ON v.id = q.document_version_id "
    "JOIN documents d ON d.id = v.document_id WHERE d.matter_id = ?1 "
    "ORDER BY q.status = 'open' DESC, q.created_at, q.document_version_id";
// The open condition makes a second decision on the same entry change no row, and the EXISTS
// clause does the same for a version belonging to another matter. The caller tells these cases
// from success by the changed row count alone.
constexpr std::string_view kCloseReview =
    "UPDATE document_review_queue SET status = ?3, resolved_at = datetime('now') "
    "WHERE document_version_id = ?1 AND status = 'open' AND EXISTS (SELECT 1 FROM document_versions v "
    "JOIN documents d ON d.id = v.document_id WHERE v.id = ?1 AND d.matter_id = ?2)";

using Failed = Failure<DocumentChangeFailure>;

// Wraps a plain message as a failure without revision conflict details; the conflict case in
// decide fills the second member instead.
Failed failed(std::string message) { return fail(DocumentChangeFailure{std::move(message), std::nullopt}); }

// Needs an open transaction around it, because it returns early after writes that it does not undo
// itself.
Result<std::int64_t, DocumentChangeFailure> decide(db::Connection& connection, const ReviewDecisionInput& input) {
  auto closed = db::changed_rows(connection, kCloseReview, input.document_version_id, input.matter_id, input.status);
  if (!closed) return failed(std::move(closed).error());
  // Zero rows covers an unknown, already closed or foreign entry alike, so the caller cannot tell
  // which it was.
  if (closed.value() != 1) return failed(kOpenReviewNotFound);
  auto advanced = advance_matter_revision(connection, input.matter_id, input.expected_revision);
  if (!advanced) return failed(std::move(advanced).error());
  // A value here is the conflict, not a success: it travels in the failure with an empty message.
  // An empty optional means that the revision moved on.
  if (advanced.value()) return fail(DocumentChangeFailure{"", *advanced.value()});
  // With an expected revision of 7, the audit event is recorded under 8 and 8 is returned.
  const std::int64_t revision = input.expected_revision + 1;
  if (auto audited = insert_version_audit_event(connection, input.matter_id, "document.reviewDecided",
                                                input.document_version_id, Json{{"status", input.status}}, revision);
      !audited) {
    return failed(std::move(audited).error());
  }
  return revision;
}

}  // namespace

Result<Json, NativeError> list_document_reviews(NativeState& state, CredentialStore& store,
                                                const std::string& window_label, const ReviewQueryInput& input) {
  auto handle = open_workspace_connection(state, store, window_label, input.workspace_path);
  if (!handle) return fail(native_command_failed(handle.error().message));
  // Held until the function returns, since the connection reference and the statement stepped
  // below are used under it.
  auto lock = handle.value()->lock();
  if (!lock) return fail(native_command_failed("Database lock error: " + lock.error()));
  db::Connection& connection = lock.value().connection();
  auto statement = connection.cached(kListReviews);
  if (!statement) return fail(native_command_failed(statement.error()));
  if (auto bound = statement.value()->bind_all(input.matter_id); !bound) {
    return fail(native_command_failed(bound.error()));
  }
  Json entries = Json::array();
  // Ends at the first empty row or at an error. An error in a later row drops the entries gathered
  // so far, so the caller gets the whole list or none of it.
  for (;;) {
    auto entry = read_document_review_row(*statement.value());
    if (!entry) return fail(native_command_failed(entry.error()));
    if (!entry.value()) return entries;
    entries.push_back(document_review_entry_json(*entry.value()));
  }
}

Result<std::int64_t, NativeError> resolve_document_review(NativeState& state, CredentialStore& store,
                                                          const std::string& window_label,
                                                          const ReviewDecisionInput& input) {
  // kCloseReview stores this text as it is, so without the check a status of 'open' would stamp
  // resolved_at on an entry that stays open.
  if (input.status != "resolved" && input.status != "dismissed") {
    return fail(native_command_failed(kReviewStatusInvalid));
  }
  auto handle = open_workspace_connection(state, store, window_label, input.workspace_path);
  if (!handle) return fail(native_command_failed(handle.error().message));
  // Declared before the transaction, so it is destroyed after it: a rollback on an early return
  // still runs under the lock.
  auto lock = handle.value()->lock();
  if (!lock) return fail(native_command_failed("Database lock error: " + lock.error()));
  db::Connection& connection = lock.value().connection();
  // IMMEDIATE: the entry and the revision are read under the write lock, so a writer on another connection
  // meanwhile is a revision conflict rather than a refused lock upgrade.
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(document_change_error({transaction.error(), std::nullopt}));
  auto decided = decide(connection, input);
  if (!decided) return fail(document_change_error(decided.error()));  // rolled back as the transaction ends
  // The new revision is reported only once the commit has succeeded.
  if (auto committed = transaction.value().commit(); !committed) {
    return fail(document_change_error({committed.error(), std::nullopt}));
  }
  return decided.value();
}

}  // namespace tessaron
