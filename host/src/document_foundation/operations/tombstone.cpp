/*
 * Retires one document version across two places that cannot commit together, the database and the
 * custody folder. The command entry point authorizes the workspace, takes the connection's lock
 * and hands over to tombstone_version, which looks the version up and compares revisions before it
 * touches anything. For a version in custody it then takes an operation lock, writes a journal row
 * and moves the bytes to the trash, and only after that does one transaction change the rows. The
 * journal id and the moved locations, each set once its step has succeeded, tell the failure path
 * what there is to undo.
 */
#include "document_foundation/operations/tombstone.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/os_random.h"
#include "common/workspace_files.h"
#include "db/sqlite.h"
#include "document_foundation/custody_files.h"
#include "document_foundation/operations/journal_steps.h"
#include "workspace_access/operation_lock.h"
#include "document_foundation/operations/row_columns.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_access/beneath.h"
#include "workspace_access/stored_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

using Failed = Failure<DocumentChangeFailure>;

// Carries no revision; the one failure that does, the early conflict in tombstone_version, builds
// its DocumentChangeFailure directly.
Failed failed(std::string message) { return fail(DocumentChangeFailure{std::move(message), std::nullopt}); }

constexpr std::string_view kVersion =
    "SELECT dv.document_id, d.matter_id, dv.custody_path, dv.source_hash, dv.finalized_at "
    "FROM document_versions dv JOIN documents d ON d.id = dv.document_id WHERE dv.id = ?1";
// The row describes a move from source_path to custody_path, so for a delete source_path is bound
// to the version's present custody path and custody_path to its trash path. Swapping the two would
// describe the move backwards.
constexpr std::string_view kInsertJournal =
    "INSERT INTO document_import_journal (id, operation, matter_id, document_id, document_version_id, source_path, "
    "custody_path, source_hash, stage) VALUES (?1, 'delete', ?2, ?3, ?4, ?5, ?6, ?7, 'intent')";
// Counts the other versions, in whichever matter, that still need the file. With two live versions
// on one path, tombstoning the first counts 1 and the file stays; tombstoning the second counts 0,
// because the first is now tombstoned, and the file moves.
constexpr std::string_view kSharingVersions =
    "SELECT count(*) FROM document_versions WHERE custody_path = ?1 AND lifecycle_state <> 'tombstoned' AND id <> ?2";
constexpr std::string_view kJournalStage =
    "UPDATE document_import_journal SET stage = ?2, updated_at = datetime('now') WHERE id = ?1";
constexpr std::string_view kTombstoneVersion =
    "UPDATE document_versions SET lifecycle_state = 'tombstoned' WHERE id = ?1";
// An index row has its span's id as rowid; the spans themselves stay.
constexpr std::string_view kDropIndexRows =
    "DELETE FROM extraction_spans_fts WHERE rowid IN (SELECT id FROM extraction_spans WHERE document_version_id = ?1)";
// The current_version_id condition leaves the document as it is when an older version is
// tombstoned; the update then matches no row, which is not an error.
constexpr std::string_view kTombstoneDocument =
    "UPDATE documents SET lifecycle_state = 'tombstoned', tombstoned_at = datetime('now') "
    "WHERE id = ?1 AND current_version_id = ?2";

struct TargetVersion {
  std::string document_id;
  std::string matter_id;
  std::optional<std::string> custody_path;  // present (not empty) for a version in custody
  std::optional<std::string> source_hash;   // likewise
  // Taken from finalized_at being set. When true, find_version has made sure that both optionals
  // above hold a value, so tombstone_version dereferences them without another check.
  bool in_custody = false;
};

// A column that could not be read and one that is empty count the same, so callers need a single
// test before using value().
bool present(const Result<std::string, std::string>& text) { return text && !text.value().empty(); }

// Any failure of the lookup (no row, an empty value, the database) is the not-found text.
Result<TargetVersion, DocumentChangeFailure> find_version(db::Connection& connection, const std::string& version_id) {
  auto statement = connection.cached(kVersion);
  if (!statement || !statement.value()->bind_all(version_id)) return failed(kTombstoneVersionNotFound);
  auto row = statement.value()->step();
  if (!row || !row.value()) return failed(kTombstoneVersionNotFound);
  const db::Statement& s = *statement.value();
  auto document = document_reads::text_column(s, 0);
  auto matter = document_reads::text_column(s, 1);
  auto custody = document_reads::text_column(s, 2);
  auto hash = document_reads::text_column(s, 3);
  // Document and matter are required of every version, since the journal, the revision and the
  // audit event are all keyed by them.
  if (!present(document) || !present(matter)) return failed(kTombstoneVersionNotFound);
  TargetVersion target{document.value(), matter.value(), std::nullopt, std::nullopt, !s.column_is_null(4)};
  if (present(custody)) target.custody_path = custody.value();
  if (present(hash)) target.source_hash = hash.value();
  // A finalized version lacking its path or hash is refused here, before anything is written. A
  // version that was never finalized may lack both and still goes through, as rows only.
  if (target.in_custody && (!target.custody_path || !target.source_hash)) return failed(kTombstoneVersionNotFound);
  return target;
}

// Binds the values in order to ?1, ?2 and so on, and reads the first column of the first row. A
// result without rows counts as 0, while a database error stays an error and is never taken for 0.
template <class... Values>
Result<std::int64_t, std::string> count_of(db::Connection& connection, std::string_view sql, const Values&... values) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(values...); !bound) return fail(std::move(bound).error());
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  return row.value() ? statement.value()->column_int64(0) : 0;
}

// An empty callback is skipped, so normal runs pass straight through these points.
void reach(const TombstoneOptions& options, TombstoneStep step) {
  if (options.after_step) options.after_step(step);
}

// The trash name of the bytes: by content, or with the journal's hex digits when that name is taken (or
// cannot be looked at).
std::string trash_path_for(int workspace_fd, const std::string& source_hash, const std::string& journal_id) {
  const std::string plain = std::string(kCustodyTrashFolder) + "/" + source_hash + ".deleted";
  struct stat existing {};
  // The link itself is looked at, not its target, so even a dangling symbolic link counts as a
  // taken name. Only ENOENT and ENOTDIR show that nothing is there; any other error falls through
  // to the longer name. A file that appears after this look is still not overwritten, because the
  // move refuses to replace.
  if (::fstatat(workspace_fd, plain.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 &&
      (errno == ENOENT || errno == ENOTDIR)) {
    return plain;
  }
  // Keeps what follows the colon: "document-delete:4f0a" would give "<hash>-4f0a.deleted". Without
  // a colon, find returns npos, adding 1 wraps to 0, and the whole id is used.
  return std::string(kCustodyTrashFolder) + "/" + source_hash + "-" + journal_id.substr(journal_id.find(':') + 1) +
         ".deleted";
}

// The two locations of bytes moved from custody into the trash.
struct MovedBytes {
  StoredLocation custody;
  StoredLocation trash;
};

// After a failure: the bytes back to custody when nothing took their place, and that folder flushed; quietly.
void move_back(const MovedBytes& moved) {
  // Uses the folders already opened for the move, so the stored paths are not resolved a second
  // time. The result is dropped because the caller is already reporting the failure that led here.
  if (rename_no_replace(moved.trash.folder.get(), moved.trash.name, moved.custody.folder.get(), moved.custody.name) ==
      0) {
    (void)sync_directory(moved.custody.folder.get());
  }
}

// Steps 7.1 and 7.2: the bytes from custody into the trash, never over a file, both folders then flushed.
Result<MovedBytes, DocumentChangeFailure> move_to_trash(int workspace_fd, const std::string& custody_path,
                                                        const std::string& trash_path) {
  // The trash folder may be created on first use, but a missing custody folder is an error:
  // creating it would only hide that the bytes are gone. Both ends are resolved before the rename,
  // so a failure up to there has moved nothing.
  auto trash = resolve_stored_path(workspace_fd, trash_path, CustodyStore::trash, MissingFolders::create);
  if (!trash) return failed(std::move(trash).error());
  auto custody = resolve_stored_path(workspace_fd, custody_path, CustodyStore::documents, MissingFolders::refuse);
  if (!custody) return failed("Unable to move custody bytes to trash: " + custody.error());
  if (const int moved = rename_no_replace(custody.value().folder.get(), custody.value().name,
                                          trash.value().folder.get(), trash.value().name);
      moved != 0) {
    return failed("Unable to move custody bytes to trash: " + os_error_text(moved));
  }
  // From here the bytes are in the trash, so each later failure in this function has to move them
  // back itself; the caller gets no MovedBytes from a failed call.
  MovedBytes bytes{std::move(custody).value(), std::move(trash).value()};
  // Both folders on the device before the journal says the bytes moved, as the import syncs its folder.
  for (const int folder : {bytes.trash.folder.get(), bytes.custody.folder.get()}) {
    // The trash folder is flushed first, so the new name is on the device before the removal of
    // the old one is flushed.
    if (auto synced = sync_directory(folder); !synced) {
      move_back(bytes);
      return failed("Unable to move custody bytes to trash: " + synced.error());
    }
  }
  return bytes;
}

// Steps 9 to 14, inside the caller's transaction.
Status<DocumentChangeFailure> record_tombstone(db::Connection& connection, const DeleteInput& input,
                                               const TargetVersion& target, const std::optional<std::string>& journal_id,
                                               const std::optional<std::string>& trash_path) {
  // The caller rolls the transaction back on any failure, so the steps below return at once and
  // undo nothing themselves.
  const std::string& version = input.document_version_id;
  if (auto done = db::changed_rows(connection, kTombstoneVersion, version); !done) return failed(done.error());
  if (auto done = db::changed_rows(connection, kDropIndexRows, version); !done) return failed(done.error());
  if (auto done = db::changed_rows(connection, kTombstoneDocument, target.document_id, version); !done) {
    return failed(done.error());
  }
  // The compare-and-set on the revision: a value in the result means that the matter was no longer
  // at expected_revision, and the row changes already made above must then be rolled back.
  auto advanced = advance_matter_revision(connection, target.matter_id, input.expected_revision);
  if (!advanced) return failed(std::move(advanced).error());
  if (advanced.value()) return failed(kTombstoneRevisionChanged);
  // Both keys are written every time, with null where there is no value, so the payload of a
  // version outside custody has the same shape.
  Json payload = Json::object();
  payload["sourceHash"] = target.source_hash ? Json(*target.source_hash) : Json(nullptr);
  payload["trashPath"] = trash_path ? Json(*trash_path) : Json(nullptr);
  if (auto audited = insert_version_audit_event(connection, target.matter_id, "document.tombstoned", version, payload,
                                                input.expected_revision + 1);
      !audited) {
    return failed(std::move(audited).error());
  }
  if (journal_id) {
    // Finalized in the same transaction as the tombstone, so the journal cannot say the delete is
    // complete unless the row changes were committed with it.
    if (auto done = db::changed_rows(connection, kJournalStage, *journal_id, "finalized"); !done) {
      return failed(done.error());
    }
  }
  return ok_unit();
}

}  // namespace

// Returns the matter's new revision. The caller must not have a transaction open: the journal row
// has to outlast a roll-back of the one begun below, and SQLite does not nest BEGIN.
Result<std::int64_t, DocumentChangeFailure> tombstone_version(const std::string& workspace_folder,
                                                              const DeleteInput& input, db::Connection& db,
                                                              const TombstoneOptions& options) {
  auto target = find_version(db, input.document_version_id);
  if (!target) return fail(std::move(target).error());
  const TargetVersion& version = target.value();
  auto revision = read_matter_revision(db, version.matter_id);
  if (!revision) return failed(std::move(revision).error());
  // Checked before any file or journal work, so a stale request costs nothing to refuse, and the
  // answer carries the revision found. With expected 7 and 8 in the database, the caller gets
  // REVISION_CONFLICT with 8.
  if (revision.value() != input.expected_revision) {
    return fail(DocumentChangeFailure{"REVISION_CONFLICT", revision.value()});
  }

  std::optional<std::string> journal_id;
  std::optional<std::string> trash_path;
  std::optional<MovedBytes> moved;
  std::optional<OperationLock> operation;
  UniqueFd workspace;
  // A failure once the entry is written puts the bytes back and rolls the entry back before the answer; a
  // database that refuses the roll-back leaves the entry to the recovery, which finds the bytes in place.
  const auto settle = [&](DocumentChangeFailure failure) -> Failure<DocumentChangeFailure> {
    // The bytes go back before the journal row is rolled back, so that the row is not closed while
    // the file is still in the trash.
    if (moved) move_back(*moved);
    if (journal_id) (void)roll_back_journal(db, *journal_id, failure.message);
    return fail(std::move(failure));
  };
  // A version outside custody skips this whole block, so journal_id, trash_path and moved stay
  // empty and the transaction below is all that happens.
  if (version.in_custody) {
    auto opened = open_folder(workspace_folder);
    if (!opened) return failed(std::move(opened).error());
    workspace = std::move(opened).value();
    const std::string id = random_hex_id("document-delete");
    // Held to the end: a recovery run meanwhile by another connection leaves this tombstone alone.
    auto locked = take_operation_lock(workspace.get(), id);
    // Up to the journal insert, failures return directly without settle, since there is neither a
    // row nor a move to undo.
    if (!locked) return failed(std::move(locked).error());
    operation = std::move(locked).value();
    trash_path = trash_path_for(workspace.get(), *version.source_hash, id);
    if (auto journaled = db::changed_rows(db, kInsertJournal, id, version.matter_id, version.document_id,
                                          input.document_version_id, *version.custody_path, *trash_path,
                                          *version.source_hash);
        !journaled) {
      return failed(std::move(journaled).error());
    }
    // Set only once the insert has succeeded, because settle and record_tombstone take a set id to
    // mean that the row exists.
    journal_id = id;
    reach(options, TombstoneStep::journaled);
    auto sharing = count_of(db, kSharingVersions, *version.custody_path, input.document_version_id);
    if (!sharing) return settle(DocumentChangeFailure{std::move(sharing).error(), std::nullopt});
    // With another live version on the file nothing is moved, and the journal row goes from
    // 'intent' straight to 'finalized'.
    if (sharing.value() == 0) {
      auto bytes = move_to_trash(workspace.get(), *version.custody_path, *trash_path);
      // move_to_trash has already dealt with its own move and moved is still empty, so settle only
      // rolls the journal row back here.
      if (!bytes) return settle(std::move(bytes).error());
      moved = std::move(bytes).value();
      reach(options, TombstoneStep::moved);
      // Written only after the move and both folder flushes, so 'custody' is never recorded ahead
      // of the bytes.
      if (auto staged = db::changed_rows(db, kJournalStage, *journal_id, "custody"); !staged) {
        return settle(DocumentChangeFailure{std::move(staged).error(), std::nullopt});
      }
      reach(options, TombstoneStep::custody_stage);
    }
  }

  // IMMEDIATE: the compare-and-set below runs under the write lock from the start.
  Status<DocumentChangeFailure> recorded = ok_unit();
  auto transaction = db::Transaction::begin(db, db::Transaction::Mode::Immediate);
  if (!transaction) {
    recorded = failed(std::move(transaction).error());
  } else {
    // On failure the transaction is rolled back here, before settle runs below; otherwise settle's
    // journal write would fall inside the transaction and be undone with it.
    recorded = record_tombstone(db, input, version, journal_id, trash_path);
    if (recorded) {
      if (auto committed = transaction.value().commit(); !committed) recorded = failed(std::move(committed).error());
    } else {
      (void)transaction.value().rollback();
    }
  }
  // A failed begin, a failed step and a failed commit all end here, and each one sends the moved
  // bytes back.
  if (!recorded) return settle(std::move(recorded).error());
  reach(options, TombstoneStep::committed);
  // The compare-and-set held, so the new revision is known without reading it again: expected 7
  // gives 8.
  return input.expected_revision + 1;
}

Result<std::int64_t, NativeError> tombstone_document_version(NativeState& state, CredentialStore& store,
                                                             const std::string& window_label, const DeleteInput& input,
                                                             const TombstoneOptions& options) {
  // File work uses the authorized path returned here, not the raw path from the input.
  auto workspace = authorize_workspace_path(*state.authorizations, window_label, input.workspace_path);
  if (!workspace) return fail(native_command_failed(workspace.error()));
  auto handle = open_workspace_connection(state, store, window_label, input.workspace_path);
  if (!handle) return fail(native_command_failed(handle.error().message));
  // The guard lives until the function returns, which is how tombstone_version's demand that its
  // caller hold the lock throughout is met. The lock is therefore also held during the file move
  // and the flushes.
  auto lock = handle.value()->lock();
  if (!lock) return fail(native_command_failed("Database lock error: " + lock.error()));
  auto done = tombstone_version(workspace.value(), input, lock.value().connection(), options);
  if (!done) return fail(document_change_error(done.error()));
  return done.value();
}

}  // namespace tessaron
