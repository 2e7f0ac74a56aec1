#include "document_foundation/operations/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/workspace_files.h"
#include "document_foundation/custody_files.h"
#include "document_foundation/operations/journal_steps.h"
#include "workspace_access/operation_lock.h"
#include "process/logging.h"
#include "process/runtime.h"
#include "workspace_access/beneath.h"
#include "workspace_access/workspace_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

constexpr const char* kLogTarget = "app_lib::document_foundation::recovery";
constexpr std::string_view kStagingSuffix = ".part";

constexpr std::string_view kOpenImports =
    "SELECT id, coalesce(document_version_id, ''), coalesce(staging_path, ''), coalesce(custody_path, ''), "
    "coalesce(source_hash, '') FROM document_import_journal "
    "WHERE operation = 'import' AND stage IN ('intent', 'staged', 'custody') ORDER BY created_at, id";
// Done only when the entry's own version holds its bytes: another version with the same content (of another
// matter) does not make a cut-short import finished.
constexpr std::string_view kImportDone =
    "SELECT EXISTS(SELECT 1 FROM document_versions WHERE id = ?1 AND source_hash = ?2)";
constexpr std::string_view kOpenDeletes =
    "SELECT j.id, coalesce(j.source_path, ''), coalesce(j.custody_path, ''), dv.lifecycle_state "
    "FROM document_import_journal j JOIN document_versions dv ON dv.id = j.document_version_id "
    "WHERE j.operation = 'delete' AND j.stage IN ('intent', 'custody') ORDER BY j.created_at, j.id";

// The names a user knows an entry's document by: the document's, its version's, and the file an import
// came from (a cut-short import recorded no version). Looked up by the operation key, which both a journal
// entry and its staging file carry.
constexpr std::string_view kEntryNames =
    "SELECT coalesce(d.name, ''), coalesce(dv.name, ''), "
    "CASE WHEN j.operation = 'import' THEN coalesce(j.source_path, '') ELSE '' END "
    "FROM document_import_journal j LEFT JOIN document_versions dv ON dv.id = j.document_version_id "
    "LEFT JOIN documents d ON d.id = coalesce(dv.document_id, j.document_id) "
    "WHERE replace(j.id, ':', '-') = ?1 ORDER BY j.created_at LIMIT 1";

constexpr std::string_view kStillOpenImport =
    "SELECT EXISTS(SELECT 1 FROM document_import_journal WHERE id = ?1 AND stage IN ('intent', 'staged', 'custody'))";
constexpr std::string_view kStillOpenDelete =
    "SELECT EXISTS(SELECT 1 FROM document_import_journal WHERE id = ?1 AND stage IN ('intent', 'custody'))";

// Pass 3, in one transaction, in this order (each later statement sees the jobs the earlier ones left running).
constexpr std::string_view kCancelVersions =
    "UPDATE document_versions SET extraction_state = 'cancelled', extraction_quality = 'unavailable' "
    "WHERE id IN (SELECT document_version_id FROM document_jobs WHERE status = 'running' AND cancel_requested = 1)";
constexpr std::string_view kCancelJobs =
    "UPDATE document_jobs SET status = 'cancelled', progress = 100, updated_at = datetime('now') "
    "WHERE status = 'running' AND cancel_requested = 1";
constexpr std::string_view kFailVersions =
    "UPDATE document_versions SET extraction_state = 'failed', extraction_quality = 'failed' "
    "WHERE id IN (SELECT document_version_id FROM document_jobs "
    "WHERE status = 'running' AND cancel_requested = 0 AND attempts >= ?1)";
constexpr std::string_view kFailReviews =
    "INSERT INTO document_review_queue (document_version_id, reason, status) "
    "SELECT document_version_id, 'extraction_failed', 'open' FROM document_jobs "
    "WHERE status = 'running' AND cancel_requested = 0 AND attempts >= ?1 "
    "ON CONFLICT (document_version_id) DO UPDATE SET reason = excluded.reason, status = 'open', resolved_at = NULL";
constexpr std::string_view kFailJobs =
    "UPDATE document_jobs SET status = 'failed', progress = 100, error = ?2, updated_at = datetime('now') "
    "WHERE status = 'running' AND cancel_requested = 0 AND attempts >= ?1";
constexpr std::string_view kResetJobs =
    "UPDATE document_jobs SET status = 'pending', progress = 0, error = ?1, updated_at = datetime('now') "
    "WHERE status = 'running' AND cancel_requested = 0";

void heard(const RecoveryOptions& options) {
  if (options.after_write) options.after_write();
}

// Every row of a fixed query as texts, read to the end before any of them is handled.
Result<std::vector<std::vector<std::string>>, std::string> text_rows(db::Connection& connection, std::string_view sql,
                                                                     int columns) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(std::move(statement).error());
  std::vector<std::vector<std::string>> rows;
  auto walked = db::for_each_row(*statement.value(), [&](db::Statement& s) -> Status<std::string> {
    std::vector<std::string> row;
    for (int column = 0; column < columns; ++column) row.push_back(s.column_text(column));
    rows.push_back(std::move(row));
    return ok_unit();
  });
  if (!walked) return fail(std::move(walked).error());
  return rows;
}

class JournalPass {
 public:
  JournalPass(db::Connection& connection, int workspace_fd, std::vector<std::string>& skipped,
              const RecoveryOptions& options)
      : connection_(connection), workspace_fd_(workspace_fd), skipped_(skipped), options_(options) {}

  // Phase A: open import and adoption entries whose operation is over (their lock is free).
  Status<std::string> imports() {
    auto rows = text_rows(connection_, kOpenImports, 5);
    if (!rows) return fail(std::move(rows).error());
    for (const auto& row : rows.value()) {
      const std::string& id = row[0];
      const std::string& staging = row[2];
      const std::string& custody = row[3];
      auto owned = settle_alone(id, kStillOpenImport);
      if (!owned) return fail(std::move(owned).error());
      if (!owned.value()) continue;
      auto done = query_exists(connection_, kImportDone, row[1], row[4]);
      if (!done) return fail(std::move(done).error());
      // Removing a file that is already gone, or whose stored path the resolver refuses, is no failure: a
      // missing file is the normal case after an interruption, and nothing outside the store is touched.
      if (!staging.empty() && remove_stored_quietly(workspace_fd_, staging, CustodyStore::documents)) heard(options_);
      if (done.value()) {
        if (auto settled = set_journal_stage(connection_, id, "finalized"); !settled) return settled;
      } else {
        auto rolled = roll_back_import_entry(connection_, workspace_fd_, id, custody, true, kRecoveredIncompleteImport,
                                             [this] { heard(options_); });
        if (!rolled) return fail(std::move(rolled).error());
      }
      heard(options_);
      ++count_;
    }
    return ok_unit();
  }

  // Phase B: open delete entries.
  Status<std::string> deletes() {
    auto rows = text_rows(connection_, kOpenDeletes, 4);
    if (!rows) return fail(std::move(rows).error());
    for (const auto& row : rows.value()) {
      const std::string& id = row[0];
      auto owned = settle_alone(id, kStillOpenDelete);
      if (!owned) return fail(std::move(owned).error());
      if (!owned.value()) continue;
      if (row[3] == "tombstoned") {
        if (auto settled = set_journal_stage(connection_, id, "finalized"); !settled) return settled;
      } else {
        if (auto moved = move_back(row[1], row[2]); !moved) {
          skip(id, id, "Unable to recover interrupted deletion: " + moved.error());
          continue;
        }
        if (auto settled = roll_back_journal(connection_, id, kRecoveredInterruptedDeletion); !settled) return settled;
      }
      heard(options_);
      ++count_;
    }
    return ok_unit();
  }

  // Phase C: every file or link left in the staging folder by an operation that is over is an orphan
  // now; folders stay.
  Status<std::string> staging() {
    const std::string shown(kCustodyStagingFolder);
    auto documents = find_stored(workspace_fd_, std::string(kCustodyStagingFolder), CustodyStore::documents);
    if (!documents) return staging_unreadable(documents.error());
    if (!documents.value()) return ok_unit();
    UniqueFd folder(::openat(documents.value()->folder.get(), documents.value()->name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
      const int error = errno;
      if (error == ENOENT) return ok_unit();
      struct stat own {};
      if (::fstatat(documents.value()->folder.get(), documents.value()->name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(own.st_mode)) {
        return staging_unreadable("Path " + quoted_path(shown) + " contains a symbolic link");
      }
      return staging_unreadable(os_error_text(error));
    }
    const int listing_fd = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (listing == nullptr) {
      if (listing_fd >= 0) ::close(listing_fd);
      return staging_unreadable(os_error_text(errno));
    }
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) {
        if (errno != 0) skip(shown, "", "Unable to inspect staged document: " + os_error_text(errno));
        break;
      }
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
      const std::string entry = shown + "/" + name;
      const std::string key = staged_key(name);
      struct stat info {};
      if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error != ENOENT) skip(entry, key, "Unable to inspect staged document type: " + os_error_text(error));
        continue;
      }
      if (S_ISDIR(info.st_mode)) continue;
      auto lock = OperationLock::try_take(workspace_fd_, key);
      if (!lock) {
        skip(entry, key, "Unable to inspect staged document owner: " + lock.error());
        continue;
      }
      if (!lock.value()) continue;  // a live operation's copy
      if (::unlinkat(folder.get(), name.c_str(), 0) != 0) {
        const int error = errno;
        if (error != ENOENT) skip(entry, key, "Unable to remove orphan staged document: " + os_error_text(error));
        continue;
      }
      heard(options_);
      ++count_;
    }
    return ok_unit();
  }

  std::int64_t count() const { return count_; }

 private:
  // Takes the operation's lock for this pass and answers whether its entry is still open under it. An
  // operation whose lock someone holds is live: its entry, its files and its lock are its own. The
  // entry is read again once the lock is held, since its operation may have ended just before.
  Result<bool, std::string> settle_alone(const std::string& id, std::string_view still_open) {
    held_.reset();
    auto lock = OperationLock::try_take(workspace_fd_, operation_key(id));
    if (!lock) {
      // An id that names no lock file (a '/' in it, too long) or a lock file that cannot be opened: the
      // entry is reported and left, the pass goes on.
      skip(id, id, "Unable to lock document operation: " + lock.error());
      return false;
    }
    if (!lock.value()) {
      log_info(kLogTarget, "Left " + id + " to its live operation");
      return false;
    }
    held_ = std::move(lock).value();
    return query_exists(connection_, still_open, id);
  }

  // The log names the entry by its id or path; the report, which the user reads, by its document's name
  // when the operation (given by its id or key, or none) names a document, else by the same id or path.
  void skip(const std::string& id, std::string_view operation, const std::string& message) {
    log_warn(kLogTarget, "Skipped " + id + ": " + message);
    std::string name = operation.empty() ? std::string() : document_name(operation_key(operation));
    skipped_.push_back((name.empty() ? id : name) + ": " + message);
  }

  // The document's name, else its version's, else the file name an import came from; empty when the
  // entry is unknown or the look-up fails (the report then keeps the id).
  std::string document_name(const std::string& key) {
    auto statement = connection_.cached(kEntryNames);
    if (!statement || !statement.value()->bind_all(key)) return {};
    auto row = statement.value()->step();
    if (!row || !row.value()) return {};
    for (int column = 0; column < 2; ++column) {
      std::string name = statement.value()->column_text(column);
      if (!name.empty()) return name;
    }
    const std::string source = statement.value()->column_text(2);
    const auto slash = source.rfind('/');
    return slash == std::string::npos ? source : source.substr(slash + 1);
  }

  // An operation's copy is "<key>.part"; any other name is looked up as a key of its own.
  static std::string staged_key(const std::string& name) {
    return name.size() > kStagingSuffix.size() && name.ends_with(kStagingSuffix)
               ? name.substr(0, name.size() - kStagingSuffix.size())
               : name;
  }

  // A staging folder that cannot be read is reported; the pass goes on.
  Status<std::string> staging_unreadable(const std::string& message) {
    skip(std::string(kCustodyStagingFolder), "", "Unable to inspect document staging: " + message);
    return ok_unit();
  }

  // The trash file goes back to the custody path when it is there and the custody path is free; when the
  // trash file is gone or the custody path is taken, nothing moves.
  Status<std::string> move_back(const std::string& custody_path, const std::string& trash_path) {
    auto trash = find_stored(workspace_fd_, trash_path, CustodyStore::trash);
    if (!trash) return fail(std::move(trash).error());
    if (!trash.value()) return ok_unit();
    struct stat info {};
    if (::fstatat(trash.value()->folder.get(), trash.value()->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return ok_unit();
      return fail(os_error_text(errno));
    }
    if (!S_ISREG(info.st_mode)) return fail("Path " + quoted_path(trash_path) + " is not a regular file");
    auto custody = resolve_stored_path(workspace_fd_, custody_path, CustodyStore::documents, MissingFolders::create);
    if (!custody) return fail(std::move(custody).error());
    const int renamed = rename_no_replace(trash.value()->folder.get(), trash.value()->name, custody.value().folder.get(),
                                          custody.value().name);
    if (renamed == EEXIST) return ok_unit();
    if (renamed != 0) return fail(os_error_text(renamed));
    heard(options_);
    return sync_directory(custody.value().folder.get());
  }

  db::Connection& connection_;
  int workspace_fd_;
  std::vector<std::string>& skipped_;
  const RecoveryOptions& options_;
  std::int64_t count_ = 0;
  std::optional<OperationLock> held_;  // the lock of the entry being settled
};

}  // namespace

Json recovery_report_json(const RecoveryReport& report) {
  Json json = Json::object();
  json["adopted"] = report.adopted;
  json["imports"] = report.imports;
  json["jobs"] = report.jobs;
  json["skipped"] = report.skipped;
  return json;
}

Result<std::int64_t, std::string> recover_document_journals(const std::string& workspace_folder,
                                                            db::Connection& connection,
                                                            std::vector<std::string>& skipped,
                                                            const RecoveryOptions& options) {
  auto workspace = open_folder(workspace_folder);
  if (!workspace) return fail("Unable to open workspace for document recovery: " + workspace.error());
  JournalPass pass(connection, workspace.value().get(), skipped, options);
  if (auto done = pass.imports(); !done) return fail(std::move(done).error());
  if (auto done = pass.deletes(); !done) return fail(std::move(done).error());
  if (auto done = pass.staging(); !done) return fail(std::move(done).error());
  remove_released_operation_locks(workspace.value().get());
  return pass.count();
}

Result<std::int64_t, std::string> reset_interrupted_jobs(db::Connection& connection, const RecoveryOptions& options) {
  const auto failed = [](std::string cause) { return fail("Unable to recover extraction jobs: " + std::move(cause)); };
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return failed(std::move(transaction).error());
  std::int64_t changed = 0;
  const auto run = [&]() -> Status<std::string> {
    if (auto r = db::changed_rows(connection, kCancelVersions); !r) return fail(std::move(r).error());
    auto cancelled = db::changed_rows(connection, kCancelJobs);
    if (!cancelled) return fail(std::move(cancelled).error());
    if (auto r = db::changed_rows(connection, kFailVersions, kMaxInterruptedAttempts); !r) return fail(std::move(r).error());
    if (auto r = db::changed_rows(connection, kFailReviews, kMaxInterruptedAttempts); !r) return fail(std::move(r).error());
    auto failed_jobs = db::changed_rows(connection, kFailJobs, kMaxInterruptedAttempts, kInterruptedRepeatedly);
    if (!failed_jobs) return fail(std::move(failed_jobs).error());
    auto reset = db::changed_rows(connection, kResetJobs, kRecoveredAfterInterruption);
    if (!reset) return fail(std::move(reset).error());
    changed = cancelled.value() + failed_jobs.value() + reset.value();
    return ok_unit();
  };
  if (auto ran = run(); !ran) {
    (void)transaction.value().rollback();
    return failed(std::move(ran).error());
  }
  if (auto committed = transaction.value().commit(); !committed) {
    (void)transaction.value().rollback();
    return failed(std::move(committed).error());
  }
  if (changed > 0) heard(options);
  return changed;
}

Result<RecoveryReport, std::string> recover_document_operations_blocking(const std::string& workspace_folder,
                                                                         WorkspaceConnection& connection,
                                                                         const RecoveryOptions& options) {
  auto lock = connection.lock();
  if (!lock) return fail("Database lock error: " + lock.error());
  db::Connection& db = lock.value().connection();
  RecoveryReport report;
  auto adopted = adopt_legacy_documents(workspace_folder, db, options);
  if (!adopted) return fail(std::move(adopted).error());
  report.adopted = adopted.value().adopted;
  report.skipped = std::move(adopted.value().skipped);
  auto settled = recover_document_journals(workspace_folder, db, report.skipped, options);
  if (!settled) return fail(std::move(settled).error());
  report.imports = settled.value();
  auto jobs = reset_interrupted_jobs(db, options);
  if (!jobs) return fail(std::move(jobs).error());
  report.jobs = jobs.value();
  return report;
}

Result<RecoveryReport, NativeError> recover_document_operations(NativeState& state, CredentialStore& store,
                                                                const std::string& window_label,
                                                                const std::string& workspace_path) {
  auto workspace = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!workspace) return fail(native_command_failed(workspace.error()));
  auto connection = open_workspace_connection(state, store, window_label, workspace_path);
  if (!connection) return fail(native_command_failed(connection.error().message));
  try {
    auto recovered = runtime::run_blocking(
        [&] { return recover_document_operations_blocking(workspace.value(), *connection.value()); });
    if (!recovered) return fail(native_command_failed(recovered.error()));
    return std::move(recovered).value();
  } catch (const std::exception& error) {
    return fail(native_command_failed(std::string("Document recovery task failed: ") + error.what()));
  }
}

}  // namespace tessaron
