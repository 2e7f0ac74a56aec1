// Each command takes the window's workspace connection and holds its lock for all of its statements;
// none opens a transaction. The upsert is one statement, so a failed save leaves the previous checkpoint.
#include "native_services/draft_recovery.h"

#include <utility>

#include "common/record_checks.h"
#include "common/white_space.h"
#include "db/sqlite.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {

namespace {

// EXISTS yields a row whether or not the matter is there, so the answer is the 0 or 1 in its
// column, not the presence of a row.
constexpr const char* kMatterExistsSql = "SELECT EXISTS(SELECT 1 FROM matters WHERE id=?1)";
// Another matter's row under the same scope key stays as it was.
constexpr const char* kUpsertSql =
    "INSERT INTO draft_recovery(scope_key,matter_id,title,content,saved_at) VALUES(?1,?2,?3,?4,datetime('now')) "
    "ON CONFLICT(scope_key) DO UPDATE SET title=excluded.title,content=excluded.content,saved_at=excluded.saved_at "
    "WHERE draft_recovery.matter_id=excluded.matter_id";
// Matching the matter as well as the key is what shows a save that the upsert skipped: if matter A
// holds the key and matter B saves under it, this finds no row for B.
constexpr const char* kSavedAtSql = "SELECT saved_at FROM draft_recovery WHERE scope_key=?1 AND matter_id=?2";
constexpr const char* kLoadSql = "SELECT title,content,saved_at FROM draft_recovery WHERE scope_key=?1 AND matter_id=?2";
constexpr const char* kRemoveSql = "DELETE FROM draft_recovery WHERE scope_key=?1 AND matter_id=?2";

// Runs `work` on the window's locked workspace connection.
template <class Work>
auto on_locked_connection(NativeState& state, CredentialStore& store, const std::string& window_label,
                          const std::string& workspace_path, Work work) -> decltype(work(std::declval<db::Connection&>())) {
  // Declared before the lock, so that on return the lock is released first, while this function
  // still holds the connection.
  auto connection = open_workspace_connection(state, store, window_label, workspace_path);
  if (!connection) return fail(connection.error().message);
  auto lock = connection.value()->lock();
  if (!lock) return fail("Database lock error: " + lock.error());
  // Runs with the lock held, which ends when this returns; work must therefore answer with values
  // of its own and not with references into the connection or a statement.
  return work(lock.value().connection());
}

// The statement with its values bound, stepped to its first row: whether it has one.
template <class... Values>
Result<bool, std::string> first_row(db::Statement& statement, const Values&... values) {
  // The statement stays on the row it reached, so the caller can read its columns next. False
  // means no row; a failure to bind or step is an error instead.
  if (auto bound = statement.bind_all(values...); !bound) return fail(std::move(bound).error());
  return statement.step();
}

// A scope key names one checkpoint: not blank, no control character, and no "." or ".." of its own. It may hold
// slashes: the window's keys carry the workspace folder.
bool is_scope_key(std::string_view key) {
  // Only the whole key is compared with the dot names: ".." is refused, while "a/../b" passes.
  return !is_blank(key) && !holds_control_character(key) && key != "." && key != "..";
}

Result<std::string, std::string> text_column(db::Statement& statement, int column) {
  // SQLite can hold a value of another type in a column, so the type is checked on reading. A NULL
  // content in a loaded row, for example, fails with "Invalid column type at index 1".
  if (statement.column_type(column) != db::ColumnType::Text) {
    return fail("Invalid column type at index " + std::to_string(column) + ": the value is not text");
  }
  return statement.column_text(column);
}

}  // namespace

Result<std::string, std::string> save_draft_recovery(NativeState& state, CredentialStore& store,
                                                     const std::string& window_label, const DraftRecoveryScope& scope,
                                                     std::string_view title, std::string_view content) {
  // The limits count bytes, not characters, and a value of exactly the limit passes. Both this and
  // the key check come before the workspace is opened, so refused input never reaches the
  // database.
  if (scope.scope_key.size() > kDraftRecoveryKeyMaxBytes || title.size() > kDraftRecoveryTitleMaxBytes ||
      content.size() > kDraftRecoveryContentMaxBytes) {
    return fail(std::string(kDraftRecoveryLimitText));
  }
  if (!is_scope_key(scope.scope_key)) return fail(std::string("Draft recovery scope key is invalid"));
  return on_locked_connection(
      state, store, window_label, scope.workspace_path,
      [&](db::Connection& connection) -> Result<std::string, std::string> {
        auto exists = connection.prepare(kMatterExistsSql);
        if (!exists) return fail(std::move(exists).error());
        auto row = first_row(exists.value(), scope.matter_id);
        if (!row) return fail(std::move(row).error());
        if (!row.value() || exists.value().column_int64(0) == 0) {
          return fail(std::string("Draft recovery requires an existing active matter"));
        }
        // The count of changed rows is not looked at here. It is zero when the key belongs to
        // another matter, and the read that follows turns that case into a failure.
        auto saved = db::changed_rows(connection, kUpsertSql, scope.scope_key, scope.matter_id, title, content);
        if (!saved) return fail("Unable to save draft recovery checkpoint: " + saved.error());

        // The time is set by the database inside the upsert, so it is read back rather than
        // computed here. The lock is still held, so the caller gets the time stored with this
        // checkpoint.
        auto read = connection.prepare(kSavedAtSql);
        if (!read) return fail(std::move(read).error());
        auto found = first_row(read.value(), scope.scope_key, scope.matter_id);
        if (!found) return fail(std::move(found).error());
        if (!found.value()) return fail(std::string(db::kNoRowsText));
        return text_column(read.value(), 0);
      });
}

Result<std::optional<DraftRecoveryCheckpoint>, std::string> load_draft_recovery(NativeState& state,
                                                                                CredentialStore& store,
                                                                                const std::string& window_label,
                                                                                const DraftRecoveryScope& scope) {
  return on_locked_connection(
      state, store, window_label, scope.workspace_path,
      [&](db::Connection& connection) -> Result<std::optional<DraftRecoveryCheckpoint>, std::string> {
        auto read = connection.prepare(kLoadSql);
        if (!read) return fail(std::move(read).error());
        auto found = first_row(read.value(), scope.scope_key, scope.matter_id);
        if (!found) return fail(std::move(found).error());
        // Having no checkpoint is a success with an empty answer, distinct from a failed read. A
        // key held by another matter looks the same to the caller.
        if (!found.value()) return std::optional<DraftRecoveryCheckpoint>{};
        DraftRecoveryCheckpoint checkpoint;
        // The numbers follow the column order of kLoadSql and must change with it. The first
        // column that is not text ends the load with its error, so a partly filled checkpoint is
        // never returned.
        for (auto [column, into] : {std::pair{0, &checkpoint.title}, std::pair{1, &checkpoint.content},
                                    std::pair{2, &checkpoint.saved_at}}) {
          auto text = text_column(read.value(), column);
          if (!text) return fail(std::move(text).error());
          *into = std::move(text).value();
        }
        return std::optional<DraftRecoveryCheckpoint>(std::move(checkpoint));
      });
}

Status<std::string> remove_draft_recovery(NativeState& state, CredentialStore& store, const std::string& window_label,
                                          const DraftRecoveryScope& scope) {
  return on_locked_connection(state, store, window_label, scope.workspace_path,
                              [&](db::Connection& connection) -> Status<std::string> {
                                // The count is ignored, so removal can be repeated: a second call
                                // for the same scope deletes zero rows and still succeeds, as does
                                // one for a key that another matter holds.
                                auto removed = db::changed_rows(connection, kRemoveSql, scope.scope_key, scope.matter_id);
                                if (!removed) return fail(std::move(removed).error());
                                return ok_unit();
                              });
}

}  // namespace tessaron
