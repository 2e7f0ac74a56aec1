#include "document_foundation/operations/adoption.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/atomic_file.h"
#include "common/compact_json.h"
#include "common/os_error.h"
#include "common/os_random.h"
#include "common/sha256.h"
#include "common/workspace_files.h"
#include "document_foundation/custody_files.h"
#include "document_foundation/custody_import.h"
#include "document_foundation/document_type.h"
#include "document_foundation/operations/journal_steps.h"
#include "document_foundation/operations/operation_lock.h"
#include "process/logging.h"
#include "workspace_access/beneath.h"
#include "workspace_access/stored_paths.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

constexpr const char* kLogTarget = "app_lib::document_foundation::adoption";

constexpr std::string_view kCandidates =
    "SELECT dv.id, dv.document_id, d.matter_id, dv.path, dv.extension, coalesce(nullif(d.name, ''), dv.name) "
    "FROM document_versions dv JOIN documents d ON d.id = dv.document_id "
    "WHERE dv.finalized_at IS NULL ORDER BY dv.created_at, dv.id";
constexpr std::string_view kInsertJournal =
    "INSERT INTO document_import_journal (id, operation, matter_id, document_id, document_version_id, source_path, "
    "staging_path, custody_path, source_hash, size_bytes, stage) "
    "VALUES (?1, 'import', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'intent')";
constexpr std::string_view kFinalizeVersion =
    "UPDATE document_versions SET path = ?2, custody_path = ?2, size_bytes = ?3, fingerprint = ?4, source_hash = ?4, "
    "mime_type = ?5, extension = ?6, finalized_at = datetime('now'), extraction_state = 'pending', "
    "extraction_quality = 'pending' WHERE id = ?1 AND finalized_at IS NULL";
constexpr std::string_view kFollowDocument =
    "UPDATE documents SET path = ?2, size_bytes = ?3, fingerprint = ?4, extension = ?6 "
    "WHERE id = ?1 AND current_version_id = ?5";
constexpr std::string_view kPointSources = "UPDATE sources SET canonical_locator = ?2 WHERE document_id = ?1";
constexpr std::string_view kPointSnapshots =
    "UPDATE source_snapshots SET content_hash = ?2, locator_json = ?3 WHERE document_version_id = ?1";
constexpr std::string_view kUnfinalized =
    "SELECT EXISTS(SELECT 1 FROM document_versions WHERE id = ?1 AND finalized_at IS NULL)";
// The lock key of a version being adopted: this prefix and the SHA-256 of the version id (any text).
constexpr std::string_view kAdoptingPrefix = "adopting-";
constexpr std::string_view kQueueJob =
    "INSERT OR IGNORE INTO document_jobs (id, kind, document_version_id, status) VALUES (?1, 'extract', ?2, 'pending')";

struct Candidate {
  std::string version_id;
  std::string document_id;
  std::string matter_id;
  std::string path;
  std::string extension;
  std::string name;  // the document's, as the user knows it
};

Result<std::vector<Candidate>, std::string> read_candidates(db::Connection& connection) {
  auto statement = connection.cached(kCandidates);
  if (!statement) return fail(std::move(statement).error());
  std::vector<Candidate> candidates;
  auto walked = db::for_each_row(*statement.value(), [&](db::Statement& row) -> Status<std::string> {
    for (int column = 0; column < 5; ++column) {
      if (row.column_is_null(column)) return fail(std::string("Invalid column type Null at index: ") + std::to_string(column));
    }
    candidates.push_back({row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3),
                          row.column_text(4), row.column_text(5)});
    return ok_unit();
  });
  if (!walked) return fail(std::move(walked).error());
  return candidates;
}

// A failure of one version: it stays unfinalized and is reported.
struct Skip {
  std::string message;
};

// What one adoption did so far, for undoing it when the version is skipped.
struct Progress {
  std::string journal_id;
  std::optional<StoredLocation> staging;
  std::optional<StoredLocation> placed;  // the custody file this adoption moved in
  std::string custody_path;
};

void heard(const RecoveryOptions& options) {
  if (options.after_write) options.after_write();
}

// Undoes a skipped adoption: its staging file and a custody file that it placed and nothing names are
// removed, and its journal entry is rolled back with the reason, so that a later recovery has nothing of
// it to settle. Only a database failure fails.
Status<std::string> abandon(db::Connection& connection, int workspace_fd, Progress& progress,
                            const std::string& reason, const RecoveryOptions& options) {
  if (progress.staging) (void)::unlinkat(progress.staging->folder.get(), progress.staging->name.c_str(), 0);
  if (progress.journal_id.empty()) return ok_unit();
  auto rolled = roll_back_import_entry(connection, workspace_fd, progress.journal_id, progress.custody_path,
                                       progress.placed.has_value(), reason);
  if (!rolled) return fail(std::move(rolled).error());
  heard(options);
  return ok_unit();
}

// A failed statement of one version's own rows (a unique clash, a refused trigger) skips the version; any
// other database failure ends the pass.
bool is_row_conflict(db::Connection& connection) {
  return (::sqlite3_errcode(connection.handle()) & 0xff) == SQLITE_CONSTRAINT;
}

struct Finalization {
  std::string custody_path;
  std::string source_hash;
  std::string media_type;
  std::string extension;
  std::int64_t size_bytes = 0;
};

// Step 13: the one transaction that finalizes the version. A row conflict answers a Skip.
Result<std::optional<Skip>, std::string> finalize(db::Connection& connection, const Candidate& candidate,
                                                  const Finalization& f, const std::string& journal_id) {
  auto locator = compact_json_text(Json{{"custodyPath", f.custody_path}, {"pageConvention", "oneBased"}});
  if (!locator) return fail(std::move(locator).error());
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Deferred);
  if (!transaction) return fail(std::move(transaction).error());
  const auto run = [&]() -> Status<std::string> {
    if (auto r = db::changed_rows(connection, kFinalizeVersion, candidate.version_id, f.custody_path, f.size_bytes,
                                  f.source_hash, f.media_type, f.extension);
        !r) {
      return fail(std::move(r).error());
    }
    if (auto r = db::changed_rows(connection, kFollowDocument, candidate.document_id, f.custody_path, f.size_bytes,
                                  f.source_hash, candidate.version_id, f.extension);
        !r) {
      return fail(std::move(r).error());
    }
    if (auto r = db::changed_rows(connection, kPointSources, candidate.document_id, f.custody_path); !r) {
      return fail(std::move(r).error());
    }
    if (auto r = db::changed_rows(connection, kPointSnapshots, candidate.version_id, f.source_hash, locator.value());
        !r) {
      return fail(std::move(r).error());
    }
    if (auto r = db::changed_rows(connection, kQueueJob, random_hex_id("document-job"), candidate.version_id); !r) {
      return fail(std::move(r).error());
    }
    return set_journal_stage(connection, journal_id, "finalized");
  };
  if (auto ran = run(); !ran) {
    const bool conflict = is_row_conflict(connection);
    (void)transaction.value().rollback();
    if (conflict) return std::optional<Skip>(Skip{std::move(ran).error()});
    return fail(std::move(ran).error());
  }
  if (auto committed = transaction.value().commit(); !committed) {
    const bool conflict = is_row_conflict(connection);
    (void)transaction.value().rollback();
    if (conflict) return std::optional<Skip>(Skip{std::move(committed).error()});
    return fail(std::move(committed).error());
  }
  return std::optional<Skip>();
}

// One candidate from its source to its finalization. Answers whether it was adopted, a Skip for a failure
// of its own, or the failure that ends the pass.
class Adoption {
 public:
  Adoption(db::Connection& connection, int workspace_fd, const std::string& workspace_folder,
           const std::string& canonical_workspace, const RecoveryOptions& options)
      : connection_(connection),
        workspace_fd_(workspace_fd),
        workspace_folder_(workspace_folder),
        canonical_workspace_(canonical_workspace),
        options_(options) {}

  Result<std::optional<Skip>, std::string> adopt(const Candidate& candidate, bool& adopted) {
    adopted = false;
    // One adoption of a version at a time: a recovery of another connection that is adopting it now is
    // left to finish, and one that finished meanwhile has finalized it.
    auto adopting = OperationLock::try_take(workspace_fd_, std::string(kAdoptingPrefix) + sha256_hex(candidate.version_id));
    if (!adopting) return skip("Unable to lock legacy adoption: " + adopting.error());
    if (!adopting.value()) return std::optional<Skip>();
    auto waiting = query_exists(connection_, kUnfinalized, candidate.version_id);
    if (!waiting) return fail(std::move(waiting).error());
    if (!waiting.value()) return std::optional<Skip>();
    const std::string source_path =
        !candidate.path.empty() && candidate.path.front() == '/' ? candidate.path : workspace_folder_ + "/" + candidate.path;
    // The source is opened once without following a link in its last name; its type, its hash and its copy
    // all read this descriptor, and its containment is decided on the opened file's own path.
    auto source = open_import_source(source_path);
    if (!source) {
      log_info(kLogTarget, candidate.version_id + " not adopted: " + source.error());
      return std::optional<Skip>();
    }
    if (!path_is_inside(source.value().canonical_path, canonical_workspace_)) {
      log_info(kLogTarget, candidate.version_id + " not adopted: its file lies outside the workspace");
      return std::optional<Skip>();
    }
    const int fd = source.value().fd.get();
    const std::string extension = ascii_lower(candidate.extension);
    auto media_type = detect_document_type(fd, extension);
    if (!media_type) return skip(std::move(media_type).error());
    auto hash = file_sha256_hex(fd);
    if (!hash) return skip(std::move(hash).error());

    Finalization f;
    f.source_hash = hash.value();
    f.media_type = media_type.value();
    f.extension = extension;
    f.size_bytes = static_cast<std::int64_t>(source.value().size_bytes);
    f.custody_path = custody_path_of(candidate.matter_id, f.source_hash, extension);
    auto custody = resolve_stored_path(workspace_fd_, f.custody_path, CustodyStore::documents, MissingFolders::create);
    if (!custody) return skip("Unable to create legacy custody directory: " + custody.error());

    Progress progress;
    progress.custody_path = f.custody_path;
    const std::string journal_id = random_hex_id(kAdoptionJournalPrefix);
    // Held to the end of this adoption: a recovery run meanwhile by another connection leaves it alone.
    auto operation = take_operation_lock(workspace_fd_, journal_id);
    if (!operation) return skip(std::move(operation).error());
    const std::string staging_path = std::string(kCustodyStagingFolder) + "/" + staging_name_of(journal_id);
    auto staging = resolve_stored_path(workspace_fd_, staging_path, CustodyStore::documents, MissingFolders::create);
    if (!staging) return skip("Unable to create adoption staging: " + staging.error());

    if (auto journaled = db::changed_rows(connection_, kInsertJournal, journal_id, candidate.matter_id,
                                          candidate.document_id, candidate.version_id, source.value().canonical_path,
                                          staging_path, f.custody_path, f.source_hash, f.size_bytes);
        !journaled) {
      return fail("Unable to journal legacy adoption: " + journaled.error());
    }
    progress.journal_id = journal_id;
    heard(options_);

    struct stat existing {};
    if (::fstatat(custody.value().folder.get(), custody.value().name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      // A file already at the custody path (another version of the matter with the same bytes) is used when
      // it is a regular file holding exactly these bytes.
      auto verified = verify_existing(custody.value(), existing, f.source_hash);
      if (!verified) return give_up(progress, std::move(verified).error());
    } else if (errno != ENOENT) {
      return give_up(progress, "Unable to inspect existing custody object: " + os_error_text(errno));
    } else {
      progress.staging = std::move(staging).value();
      auto copy = create_private_staging_file(fd, progress.staging->folder.get(), progress.staging->name);
      if (!copy) return give_up(progress, std::move(copy).error());
      if (copy.value().source_hash != f.source_hash ||
          copy.value().size_bytes != static_cast<std::uint64_t>(f.size_bytes)) {
        return give_up(progress, kCopyVerificationFailed);
      }
      if (auto staged = set_journal_stage(connection_, journal_id, "staged"); !staged) return fail(std::move(staged).error());
      heard(options_);
      const int renamed = rename_no_replace(progress.staging->folder.get(), progress.staging->name,
                                            custody.value().folder.get(), custody.value().name);
      if (renamed != 0) return give_up(progress, "Unable to promote legacy custody: " + os_error_text(renamed));
      progress.staging.reset();
      progress.placed = std::move(custody).value();
      heard(options_);
      if (auto synced = sync_directory(progress.placed->folder.get()); !synced) {
        return give_up(progress, std::move(synced).error());
      }
    }
    if (auto staged = set_journal_stage(connection_, journal_id, "custody"); !staged) return fail(std::move(staged).error());
    heard(options_);

    auto finalized = finalize(connection_, candidate, f, journal_id);
    if (!finalized) return fail(std::move(finalized).error());
    if (finalized.value()) return give_up(progress, finalized.value()->message);
    heard(options_);
    adopted = true;
    return std::optional<Skip>();
  }

 private:
  static Result<std::optional<Skip>, std::string> skip(std::string message) {
    return std::optional<Skip>(Skip{std::move(message)});
  }

  Result<std::optional<Skip>, std::string> give_up(Progress& progress, std::string message) {
    if (auto undone = abandon(connection_, workspace_fd_, progress, message, options_); !undone) {
      return fail(std::move(undone).error());
    }
    return skip(std::move(message));
  }

  static Status<std::string> verify_existing(const StoredLocation& custody, const struct stat& existing,
                                             const std::string& hash) {
    if (!S_ISREG(existing.st_mode)) return fail(std::string(kCustodyHashMismatch));
    UniqueFd held(::openat(custody.folder.get(), custody.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!held.valid()) return fail("Unable to verify file: " + os_error_text(errno));
    auto held_hash = file_sha256_hex(held.get());
    if (!held_hash) return fail(std::move(held_hash).error());
    if (held_hash.value() != hash) return fail(std::string(kCustodyHashMismatch));
    return ok_unit();
  }

  db::Connection& connection_;
  int workspace_fd_;
  const std::string& workspace_folder_;
  const std::string& canonical_workspace_;
  const RecoveryOptions& options_;
};

}  // namespace

Result<AdoptionOutcome, std::string> adopt_legacy_documents(const std::string& workspace_folder,
                                                            db::Connection& connection,
                                                            const RecoveryOptions& options) {
  auto canonical = canonicalize_path(workspace_folder);
  if (!canonical) return fail("Unable to resolve workspace for legacy adoption: " + canonical.error());
  auto candidates = read_candidates(connection);
  if (!candidates) return fail(std::move(candidates).error());
  AdoptionOutcome outcome;
  if (candidates.value().empty()) return outcome;
  auto workspace = open_folder(workspace_folder);
  if (!workspace) return fail("Unable to resolve workspace for legacy adoption: " + workspace.error());

  Adoption adoption(connection, workspace.value().get(), workspace_folder, canonical.value(), options);
  for (const Candidate& candidate : candidates.value()) {
    bool adopted = false;
    auto result = adoption.adopt(candidate, adopted);
    if (!result) return fail(std::move(result).error());
    if (result.value()) {
      // The log names the version; the report, which the user reads, its document.
      log_warn(kLogTarget, "Skipped " + candidate.version_id + ": " + result.value()->message);
      outcome.skipped.push_back((candidate.name.empty() ? candidate.version_id : candidate.name) + ": " +
                                result.value()->message);
    }
    if (adopted) ++outcome.adopted;
  }
  return outcome;
}

}  // namespace tessaron
