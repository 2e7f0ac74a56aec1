#include "document_foundation/operations/adoption.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "common/atomic_file.h"
#include "common/compact_json.h"
#include "common/os_error.h"
#include "common/os_random.h"
#include "common/sha256.h"
#include "common/side_by_side.h"
#include "common/workspace_files.h"
#include "document_foundation/custody_files.h"
#include "document_foundation/custody_import.h"
#include "document_foundation/document_type.h"
#include "document_foundation/operations/journal_steps.h"
#include "workspace_access/operation_lock.h"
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

// The versions adopted side by side: their sources are hashed and copied on helper threads, their copies
// flushed together, each custody folder once, and each journal stage of the batch is one transaction, so that
// a batch costs about one flush and one commit of each kind instead of one for every version. Small enough
// that the descriptors a batch holds (about eight a version) stay few.
constexpr std::size_t kBatchVersions = 16;
// The sources of a batch are hashed, and its copies made, on this many threads at most.
constexpr std::size_t kMostReaders = 8;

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
  std::string locator;  // of the source snapshot
  std::int64_t size_bytes = 0;
};

// Steps 13.1 to 13.6, inside the caller's transaction.
Status<std::string> record_finalization(db::Connection& connection, const Candidate& candidate, const Finalization& f,
                                        const std::string& journal_id) {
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
  if (auto r = db::changed_rows(connection, kPointSnapshots, candidate.version_id, f.source_hash, f.locator); !r) {
    return fail(std::move(r).error());
  }
  if (auto r = db::changed_rows(connection, kQueueJob, random_hex_id("document-job"), candidate.version_id); !r) {
    return fail(std::move(r).error());
  }
  return set_journal_stage(connection, journal_id, "finalized");
}

// Step 13 of one version alone: its own transaction. A row conflict answers a Skip.
Result<std::optional<Skip>, std::string> finalize(db::Connection& connection, const Candidate& candidate,
                                                  const Finalization& f, const std::string& journal_id) {
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Deferred);
  if (!transaction) return fail(std::move(transaction).error());
  if (auto ran = record_finalization(connection, candidate, f, journal_id); !ran) {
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

// One candidate through the steps of its batch.
struct Slot {
  enum class State { left, skipped, live, adopted };

  const Candidate* candidate = nullptr;
  State state = State::left;
  std::string message;  // of a skipped slot
  std::optional<OperationLock> adopting;
  std::optional<OperationLock> operation;
  UniqueFd source;
  std::string canonical_source;
  Finalization f;
  std::optional<StoredLocation> custody;
  std::optional<StoredLocation> staging;  // where the copy goes, until the copy is made
  std::string staging_path;
  UniqueFd copy;  // the staging copy, open until it is flushed
  bool copied = false;
  Progress progress;
};

using Hashes = std::vector<std::optional<Result<std::string, std::string>>>;

// The next candidates, up to a batch whose sources opened, and the hashes of their sources, worked out on
// helper threads. The hashing reads only the opened sources; it ends before the slots go.
struct Group {
  std::vector<Slot> slots;
  std::vector<Slot*> sources;  // the live slots, in order
  std::future<Hashes> hashes;  // declared after the slots, so that it is waited for before they go
};

// The candidates from their sources to their finalization, a batch at a time. Each version keeps the order
// of its own steps (journal entry, verified copy made durable, 'staged', move, folder made durable,
// 'custody', finalization); a batch only takes each step for all its versions before the next step.
class Adoption {
 public:
  Adoption(db::Connection& connection, int workspace_fd, const std::string& workspace_folder,
           const std::string& canonical_workspace, const RecoveryOptions& options)
      : connection_(connection),
        workspace_fd_(workspace_fd),
        workspace_folder_(workspace_folder),
        canonical_workspace_(canonical_workspace),
        options_(options) {}

  Result<AdoptionOutcome, std::string> adopt_all(const std::vector<Candidate>& candidates) {
    AdoptionOutcome outcome;
    std::size_t at = 0;
    Group group;
    if (auto opened = open_group(candidates, at, group); !opened) return fail(std::move(opened).error());
    while (!group.slots.empty()) {
      // Step 6 was taken side by side for the whole group; steps 7 and 8 one after another.
      Hashes hashes = group.hashes.get();
      for (std::size_t i = 0; i < group.sources.size(); ++i) {
        Slot& source = *group.sources[i];
        if (!*hashes[i]) {
          (void)skip(source, std::move(*hashes[i]).error());
          continue;
        }
        if (auto placed = prepare_custody(source, hashes[i]->value()); !placed) return fail(std::move(placed).error());
      }
      // The next group's sources are opened here and hashed while this group is copied and recorded.
      Group next;
      if (auto opened = open_group(candidates, at, next); !opened) return fail(std::move(opened).error());
      // Two versions with the same custody path go in different batches: the later one finds the earlier
      // one's file in place and verifies it instead of copying.
      std::vector<Slot> batch;
      for (Slot& slot : group.slots) {
        const bool shares_custody =
            slot.state == Slot::State::live && std::any_of(batch.begin(), batch.end(), [&](const Slot& other) {
              return other.state == Slot::State::live && other.f.custody_path == slot.f.custody_path;
            });
        if (shares_custody) {
          if (auto ran = run_batch(batch, outcome); !ran) return fail(std::move(ran).error());
          batch.clear();
        }
        batch.push_back(std::move(slot));
      }
      if (auto ran = run_batch(batch, outcome); !ran) return fail(std::move(ran).error());
      group = std::move(next);
    }
    return outcome;
  }

 private:
  Status<std::string> open_group(const std::vector<Candidate>& candidates, std::size_t& at, Group& group) {
    std::size_t opened = 0;
    while (at < candidates.size() && opened < kBatchVersions) {
      Slot slot;
      slot.candidate = &candidates[at++];
      if (auto ready = open_source(slot); !ready) return ready;
      if (slot.state == Slot::State::live) ++opened;
      group.slots.push_back(std::move(slot));
    }
    if (group.slots.empty()) return ok_unit();
    for (Slot& slot : live_slots(group.slots)) group.sources.push_back(&slot);
    // Without a thread to be had, the hashing waits for the first look at its answer.
    group.hashes = std::async(std::launch::async | std::launch::deferred, [sources = group.sources] {
      Hashes hashes(sources.size());
      run_side_by_side(sources.size(), kMostReaders,
                       [&](std::size_t i) { hashes[i].emplace(file_sha256_hex(sources[i]->source.get())); });
      return hashes;
    });
    return ok_unit();
  }

  // Candidate steps 1 to 5 and the locks: a slot that is not live afterwards was left alone or skipped.
  Status<std::string> open_source(Slot& slot) {
    const Candidate& candidate = *slot.candidate;
    // One adoption of a version at a time: a recovery of another connection that is adopting it now is
    // left to finish, and one that finished meanwhile has finalized it.
    auto adopting = OperationLock::try_take(workspace_fd_, std::string(kAdoptingPrefix) + sha256_hex(candidate.version_id));
    if (!adopting) return skip(slot, "Unable to lock legacy adoption: " + adopting.error());
    if (!adopting.value()) return ok_unit();
    auto waiting = query_exists(connection_, kUnfinalized, candidate.version_id);
    if (!waiting) return fail(std::move(waiting).error());
    if (!waiting.value()) return ok_unit();
    const std::string source_path =
        !candidate.path.empty() && candidate.path.front() == '/' ? candidate.path : workspace_folder_ + "/" + candidate.path;
    // The source is opened once without following a link in its last name; its type, its hash and its copy
    // all read this descriptor, and its containment is decided on the opened file's own path.
    auto source = open_import_source(source_path);
    if (!source) {
      log_info(kLogTarget, candidate.version_id + " not adopted: " + source.error());
      return ok_unit();
    }
    if (!path_is_inside(source.value().canonical_path, canonical_workspace_)) {
      log_info(kLogTarget, candidate.version_id + " not adopted: its file lies outside the workspace");
      return ok_unit();
    }
    const std::string extension = ascii_lower(candidate.extension);
    auto media_type = detect_document_type(source.value().fd.get(), extension);
    if (!media_type) return skip(slot, std::move(media_type).error());
    slot.f.media_type = std::move(media_type).value();
    slot.f.extension = extension;
    slot.f.size_bytes = static_cast<std::int64_t>(source.value().size_bytes);
    slot.adopting = std::move(adopting).value();
    slot.source = std::move(source.value().fd);
    slot.canonical_source = std::move(source.value().canonical_path);
    slot.state = Slot::State::live;
    return ok_unit();
  }

  // Candidate steps 7 and 8 once the source hash is known.
  Status<std::string> prepare_custody(Slot& slot, const std::string& hash) {
    Finalization& f = slot.f;
    f.source_hash = hash;
    f.custody_path = custody_path_of(slot.candidate->matter_id, f.source_hash, f.extension);
    auto locator = compact_json_text(Json{{"custodyPath", f.custody_path}, {"pageConvention", "oneBased"}});
    if (!locator) return fail(std::move(locator).error());
    f.locator = std::move(locator).value();
    auto custody = resolve_stored_path(workspace_fd_, f.custody_path, CustodyStore::documents, MissingFolders::create);
    if (!custody) return skip(slot, "Unable to create legacy custody directory: " + custody.error());

    const std::string journal_id = random_hex_id(kAdoptionJournalPrefix);
    // Held to the end of the batch: a recovery run meanwhile by another connection leaves it alone.
    auto operation = take_operation_lock(workspace_fd_, journal_id);
    if (!operation) return skip(slot, std::move(operation).error());
    slot.staging_path = std::string(kCustodyStagingFolder) + "/" + staging_name_of(journal_id);
    auto staging = resolve_stored_path(workspace_fd_, slot.staging_path, CustodyStore::documents, MissingFolders::create);
    if (!staging) return skip(slot, "Unable to create adoption staging: " + staging.error());

    slot.operation = std::move(operation).value();
    slot.custody = std::move(custody).value();
    slot.staging = std::move(staging).value();
    slot.progress.custody_path = f.custody_path;
    slot.progress.journal_id = journal_id;  // written in step 9, before anything is undone
    return ok_unit();
  }

  Status<std::string> run_batch(std::vector<Slot>& batch, AdoptionOutcome& outcome) {
    if (auto ran = run_steps(batch); !ran) return ran;
    for (Slot& slot : batch) {
      if (slot.state == Slot::State::skipped) {
        // The log names the version; the report, which the user reads, its document.
        const Candidate& candidate = *slot.candidate;
        log_warn(kLogTarget, "Skipped " + candidate.version_id + ": " + slot.message);
        outcome.skipped.push_back((candidate.name.empty() ? candidate.version_id : candidate.name) + ": " + slot.message);
      }
      if (slot.state == Slot::State::adopted) ++outcome.adopted;
    }
    return ok_unit();
  }

  Status<std::string> run_steps(std::vector<Slot>& batch) {
    if (!any_live(batch)) return ok_unit();
    // Step 9, the journal entries at 'intent', before any file is written.
    auto journaled = in_one_transaction(batch, [&](Slot& slot) -> Status<std::string> {
      auto inserted = db::changed_rows(connection_, kInsertJournal, slot.progress.journal_id, slot.candidate->matter_id,
                                       slot.candidate->document_id, slot.candidate->version_id, slot.canonical_source,
                                       slot.staging_path, slot.f.custody_path, slot.f.source_hash, slot.f.size_bytes);
      if (!inserted) return fail(std::move(inserted).error());
      return ok_unit();
    });
    if (!journaled) {
      for (Slot& slot : batch) slot.progress.journal_id.clear();  // nothing of theirs was written
      return fail("Unable to journal legacy adoption: " + journaled.error());
    }
    heard(options_);

    // Steps 10 and 11.1-11.2: the file in place verified, or the verified copy; the copies are made side by
    // side.
    std::vector<Slot*> copying;
    for (Slot& slot : live_slots(batch)) {
      struct stat existing {};
      if (::fstatat(slot.custody->folder.get(), slot.custody->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // A file already at the custody path (another version of the matter with the same bytes) is used
        // when it is a regular file holding exactly these bytes.
        if (auto verified = verify_existing(*slot.custody, existing, slot.f.source_hash); !verified) {
          if (auto undone = give_up(slot, std::move(verified).error()); !undone) return undone;
        }
        continue;
      }
      if (errno != ENOENT) {
        if (auto undone = give_up(slot, "Unable to inspect existing custody object: " + os_error_text(errno)); !undone) {
          return undone;
        }
        continue;
      }
      slot.progress.staging = std::move(slot.staging);
      slot.staging.reset();
      copying.push_back(&slot);
    }
    std::vector<std::optional<Result<UnflushedCopy, std::string>>> made(copying.size());
    run_side_by_side(copying.size(), kMostReaders, [&](std::size_t i) {
      const Slot& slot = *copying[i];
      made[i].emplace(copy_into_staging(slot.source.get(), slot.progress.staging->folder.get(), slot.progress.staging->name));
    });
    for (std::size_t i = 0; i < copying.size(); ++i) {
      Slot& slot = *copying[i];
      slot.source.reset();
      auto& copy = *made[i];
      if (!copy) {
        if (auto undone = give_up(slot, std::move(copy).error()); !undone) return undone;
        continue;
      }
      slot.copy = std::move(copy.value().file);
      if (copy.value().copy.source_hash != slot.f.source_hash ||
          copy.value().copy.size_bytes != static_cast<std::uint64_t>(slot.f.size_bytes)) {
        if (auto undone = give_up(slot, kCopyVerificationFailed); !undone) return undone;
        continue;
      }
      slot.copied = true;
    }

    // The copies made durable, side by side, before any entry names them as staged.
    std::vector<Slot*> copies;
    for (Slot& slot : live_slots(batch)) {
      if (slot.copied) copies.push_back(&slot);
    }
    std::vector<int> copy_fds;
    for (Slot* slot : copies) copy_fds.push_back(slot->copy.get());
    const std::vector<int> flushed = flush_side_by_side(copy_fds);
    for (std::size_t i = 0; i < copies.size(); ++i) {
      Slot& slot = *copies[i];
      const int error = flushed[i] != 0 ? flushed[i] : (slot.copy.close() != 0 ? errno : 0);
      if (error == 0) continue;
      slot.copied = false;
      if (auto undone = give_up(slot, "Unable to sync staging file: " + os_error_text(error)); !undone) return undone;
    }

    // Step 11.3.
    const bool any_copied = std::any_of(batch.begin(), batch.end(), [](const Slot& slot) {
      return slot.copied && slot.state == Slot::State::live;
    });
    if (any_copied) {
      if (auto staged = in_one_transaction(batch, [&](Slot& slot) -> Status<std::string> {
            if (!slot.copied) return ok_unit();
            return set_journal_stage(connection_, slot.progress.journal_id, "staged");
          });
          !staged) {
        return staged;
      }
      heard(options_);
    }

    // Steps 11.4 and 11.5: the moves, then each custody folder made durable once.
    std::vector<Slot*> moved;
    for (Slot& slot : live_slots(batch)) {
      if (!slot.copied) continue;
      const int renamed = rename_no_replace(slot.progress.staging->folder.get(), slot.progress.staging->name,
                                            slot.custody->folder.get(), slot.custody->name);
      if (renamed != 0) {
        if (auto undone = give_up(slot, "Unable to promote legacy custody: " + os_error_text(renamed)); !undone) {
          return undone;
        }
        continue;
      }
      slot.progress.staging.reset();
      slot.progress.placed = std::move(slot.custody);
      slot.custody.reset();
      heard(options_);
      moved.push_back(&slot);
    }
    if (auto synced = flush_folders(moved); !synced) return synced;

    // Step 12.
    if (auto custody = in_one_transaction(batch, [&](Slot& slot) -> Status<std::string> {
          return set_journal_stage(connection_, slot.progress.journal_id, "custody");
        });
        !custody) {
      return custody;
    }
    if (!any_live(batch)) return ok_unit();
    heard(options_);

    // Step 13 for the whole batch.
    return finalize_batch(batch);
  }

  // The folders the copies moved into, each flushed once; a failed flush gives up every version in it.
  Status<std::string> flush_folders(const std::vector<Slot*>& moved) {
    std::vector<int> folder_fds;
    std::vector<std::pair<dev_t, ino_t>> identities;
    std::vector<std::size_t> folder_of(moved.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
      const int fd = moved[i]->progress.placed->folder.get();
      struct stat folder {};
      const bool known = ::fstat(fd, &folder) == 0;
      const std::pair<dev_t, ino_t> identity{folder.st_dev, folder.st_ino};
      const auto same = known ? std::find(identities.begin(), identities.end(), identity) : identities.end();
      if (same != identities.end()) {
        folder_of[i] = static_cast<std::size_t>(same - identities.begin());
        continue;
      }
      folder_of[i] = folder_fds.size();
      folder_fds.push_back(fd);
      identities.push_back(known ? identity : std::pair<dev_t, ino_t>{});
    }
    const std::vector<int> flushed = flush_side_by_side(folder_fds);
    for (std::size_t i = 0; i < moved.size(); ++i) {
      if (auto synced = directory_sync_outcome(flushed[folder_of[i]]); !synced) {
        if (auto undone = give_up(*moved[i], std::move(synced).error()); !undone) return undone;
      }
    }
    return ok_unit();
  }

  // All the batch's finalizations in one transaction. A row conflict of one version (rare: a document path
  // that another document holds) rolls the whole batch back, and each version is then finalized alone.
  Status<std::string> finalize_batch(std::vector<Slot>& batch) {
    auto transaction = db::Transaction::begin(connection_, db::Transaction::Mode::Deferred);
    if (!transaction) return fail(std::move(transaction).error());
    for (Slot& slot : live_slots(batch)) {
      if (auto ran = record_finalization(connection_, *slot.candidate, slot.f, slot.progress.journal_id); !ran) {
        if (!is_row_conflict(connection_)) return fail(std::move(ran).error());
        (void)transaction.value().rollback();
        return finalize_one_by_one(batch);
      }
    }
    if (auto committed = transaction.value().commit(); !committed) {
      if (!is_row_conflict(connection_)) return fail(std::move(committed).error());
      (void)transaction.value().rollback();
      return finalize_one_by_one(batch);
    }
    heard(options_);
    for (Slot& slot : live_slots(batch)) finish(slot);
    return ok_unit();
  }

  Status<std::string> finalize_one_by_one(std::vector<Slot>& batch) {
    for (Slot& slot : live_slots(batch)) {
      auto finalized = finalize(connection_, *slot.candidate, slot.f, slot.progress.journal_id);
      if (!finalized) return fail(std::move(finalized).error());
      if (finalized.value()) {
        if (auto undone = give_up(slot, finalized.value()->message); !undone) return undone;
        continue;
      }
      heard(options_);
      finish(slot);
    }
    return ok_unit();
  }

  static void finish(Slot& slot) {
    slot.state = Slot::State::adopted;
    release(slot);
  }

  // Runs the write for every live slot in one transaction; a failure rolls all of it back.
  Status<std::string> in_one_transaction(std::vector<Slot>& batch, const std::function<Status<std::string>(Slot&)>& write) {
    if (!any_live(batch)) return ok_unit();
    auto transaction = db::Transaction::begin(connection_, db::Transaction::Mode::Deferred);
    if (!transaction) return fail(std::move(transaction).error());
    for (Slot& slot : live_slots(batch)) {
      if (auto written = write(slot); !written) return written;
    }
    return transaction.value().commit();
  }

  static bool any_live(const std::vector<Slot>& batch) {
    return std::any_of(batch.begin(), batch.end(), [](const Slot& slot) { return slot.state == Slot::State::live; });
  }

  // The live slots of the batch at the moment of each step of the walk.
  class LiveSlots {
   public:
    class Iterator {
     public:
      Iterator(std::vector<Slot>& batch, std::size_t at) : batch_(batch), at_(at) { settle(); }
      Slot& operator*() const { return batch_[at_]; }
      Iterator& operator++() {
        ++at_;
        settle();
        return *this;
      }
      bool operator!=(const Iterator& other) const { return at_ != other.at_; }

     private:
      void settle() {
        while (at_ < batch_.size() && batch_[at_].state != Slot::State::live) ++at_;
      }
      std::vector<Slot>& batch_;
      std::size_t at_;
    };
    explicit LiveSlots(std::vector<Slot>& batch) : batch_(batch) {}
    Iterator begin() { return Iterator(batch_, 0); }
    Iterator end() { return Iterator(batch_, batch_.size()); }

   private:
    std::vector<Slot>& batch_;
  };
  static LiveSlots live_slots(std::vector<Slot>& batch) { return LiveSlots(batch); }

  static Status<std::string> skip(Slot& slot, std::string message) {
    release(slot);
    slot.state = Slot::State::skipped;
    slot.message = std::move(message);
    return ok_unit();
  }

  // Lets go of everything the slot holds: its files, then its locks.
  static void release(Slot& slot) {
    slot.copy.reset();
    slot.source.reset();
    slot.custody.reset();
    slot.staging.reset();
    slot.progress.staging.reset();
    slot.progress.placed.reset();
    slot.operation.reset();
    slot.adopting.reset();
  }

  // Undoes what the slot wrote and skips it; only a database failure fails.
  Status<std::string> give_up(Slot& slot, std::string message) {
    slot.copy.reset();
    if (auto undone = abandon(connection_, workspace_fd_, slot.progress, message, options_); !undone) {
      return fail(std::move(undone).error());
    }
    return skip(slot, std::move(message));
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
  if (candidates.value().empty()) return AdoptionOutcome{};
  auto workspace = open_folder(workspace_folder);
  if (!workspace) return fail("Unable to resolve workspace for legacy adoption: " + workspace.error());
  Adoption adoption(connection, workspace.value().get(), workspace_folder, canonical.value(), options);
  return adoption.adopt_all(candidates.value());
}

}  // namespace tessaron
