/*
 * Brings a document file into the workspace's custody store and records it in the database.
 * read_import_input decodes the request, open_import_source opens the file once, and
 * import_document_blocking does the rest: copy and hash into staging, look for the same content,
 * journal the intent, rename into custody, record in one transaction. The journal entry comes
 * before the rename so that an interrupted import can be traced. Until that entry exists
 * StagingCopy cleans up; afterwards the settle step does. The matter's revision is checked before
 * the copy and again under the write lock.
 */
#include "document_foundation/custody_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>

#include "common/atomic_file.h"
#include "common/compact_json.h"
#include "common/decoding_messages.h"
#include "common/json_values.h"
#include "common/os_error.h"
#include "common/os_random.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "common/workspace_files.h"
#include "document_foundation/document_type.h"
#include "document_foundation/operations/journal_steps.h"
#include "workspace_access/operation_lock.h"
#include "workspace_access/beneath.h"
#include "workspace_access/stored_paths.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

using Failed = Failure<ImportFailure>;

Failed failed(std::string message) { return fail(ImportFailure{std::move(message), std::nullopt}); }
// The revision, not the text, marks a conflict: import_failure_to_native_error branches on its
// presence.
Failed conflict(std::int64_t current) { return fail(ImportFailure{"REVISION_CONFLICT", current}); }

// The type name that decoding messages show for a malformed request.
constexpr std::string_view kRecord = "struct ImportInput";
constexpr std::chrono::milliseconds kProgressInterval{100};

// ---- Statements (fixed text; values bound) ----

constexpr std::string_view kReadRevision =
    "SELECT revision FROM domain_revisions WHERE scope_type = 'matter' AND scope_id = ?1";
constexpr std::string_view kDocumentMatter = "SELECT matter_id FROM documents WHERE id = ?1";
// Binds the hash as ?1 and the matter as ?2. Of several matching versions the oldest wins, with
// its oldest extract job; the job column is null when there is none. Tombstoned versions do not
// count as held.
constexpr std::string_view kHeldVersion =
    "SELECT v.document_id, v.id, coalesce(v.custody_path, v.path), "
    "(SELECT j.id FROM document_jobs j WHERE j.document_version_id = v.id AND j.kind = 'extract' "
    "ORDER BY j.created_at, j.id LIMIT 1) "
    "FROM document_versions v JOIN documents d ON d.id = v.document_id "
    "WHERE d.matter_id = ?2 AND v.source_hash = ?1 AND v.lifecycle_state <> 'tombstoned' "
    "ORDER BY v.created_at, v.id LIMIT 1";
// count(*) yields a row even without matches, so optional_text answers "0" here, not an empty
// optional.
constexpr std::string_view kRemovedFromDocument =
    "SELECT count(*) FROM document_versions WHERE document_id = ?1 AND source_hash = ?2 "
    "AND lifecycle_state = 'tombstoned'";
constexpr std::string_view kInsertJournal =
    "INSERT INTO document_import_journal (id, operation, matter_id, document_id, document_version_id, source_path, "
    "staging_path, custody_path, source_hash, size_bytes, stage) "
    "VALUES (?1, 'import', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'staged')";
// Moves an entry on from 'staged', to 'custody' once the file is in place and to 'finalized'
// inside the recording transaction.
constexpr std::string_view kJournalStage =
    "UPDATE document_import_journal SET stage = ?2, updated_at = datetime('now') WHERE id = ?1";
// A tombstoned document keeps the custody path as its own path (unique across the table) while its bytes
// lie in the trash; a new holder of that content takes the path, and the tombstoned row names its trash file.
constexpr std::string_view kReleaseTombstonedPath =
    "UPDATE documents SET path = '.tessaron/trash/' || ?3 || '.deleted#' || id "
    "WHERE matter_id = ?1 AND path = ?2 AND lifecycle_state = 'tombstoned'";
// current_version_id starts as NULL because the version row does not exist yet; kUpdateDocument
// fills it in later in the same transaction.
constexpr std::string_view kInsertDocument =
    "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint, needs_ocr, kind, "
    "created_at, lifecycle_state, current_version_id, tombstoned_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 'source', datetime('now'), 'active', NULL, NULL)";
constexpr std::string_view kInsertSource =
    "INSERT INTO sources (id, matter_id, kind, document_id, title, canonical_locator, publisher, created_at) "
    "VALUES (?1, ?2, 'matter-document', ?3, ?4, ?5, '', datetime('now'))";
// Picks the oldest source, so later versions of a document hang their snapshots on the same one.
constexpr std::string_view kCanonicalSource =
    "SELECT id FROM sources WHERE document_id = ?1 AND kind = 'matter-document' ORDER BY created_at, id LIMIT 1";
// Both values are scalar subqueries, so there is one row even for a document without versions.
// Versions 1 and 2 give 3; no versions give 0 + 1 = 1.
constexpr std::string_view kNextVersion =
    "SELECT (SELECT coalesce(max(version_number), 0) + 1 FROM document_versions WHERE document_id = ?1), "
    "(SELECT current_version_id FROM documents WHERE id = ?1)";
// Two parameters serve twice: ?4 is both path and custody_path, ?8 both fingerprint and
// source_hash. Extraction starts out as pending.
constexpr std::string_view kInsertVersion =
    "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
    "fingerprint, mime_type, needs_ocr, created_at, source_hash, custody_path, predecessor_version_id, "
    "lifecycle_state, extraction_state, extraction_quality, quality_report_json, finalized_at, language, "
    "page_count, extraction_generation_id, extraction_version, extraction_completion_digest, extraction_revision) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, datetime('now'), ?8, ?4, ?10, 'active', 'pending', 'pending', "
    "'{}', datetime('now'), NULL, NULL, NULL, NULL, NULL, 0)";
// Also sets the lifecycle back to active, so a new version revives a tombstoned document.
constexpr std::string_view kUpdateDocument =
    "UPDATE documents SET current_version_id = ?2, path = ?3, name = ?4, extension = ?5, size_bytes = ?6, "
    "fingerprint = ?7, needs_ocr = 0, lifecycle_state = 'active', tombstoned_at = NULL WHERE id = ?1";
// A tombstoned predecessor stays tombstoned: its bytes are in the trash, and a 'superseded' version would
// be expected in custody again.
constexpr std::string_view kSupersede =
    "UPDATE document_versions SET lifecycle_state = 'superseded' WHERE id = ?1 AND lifecycle_state <> 'tombstoned'";
constexpr std::string_view kInsertSnapshot =
    "INSERT INTO source_snapshots (id, source_id, document_version_id, locator_json, content_hash, captured_at, "
    "canonical_url) VALUES (?1, ?2, ?3, ?4, ?5, datetime('now'), NULL)";
// The job is inserted as pending, in the same transaction as its version, so neither is committed
// without the other.
constexpr std::string_view kInsertJob =
    "INSERT INTO document_jobs (id, kind, document_version_id, status, progress, cancel_requested, attempts, error) "
    "VALUES (?1, 'extract', ?2, 'pending', 0, 0, 0, NULL)";
// Changes no row for a matter that has no revision yet; record_import then falls back to
// kFirstRevision.
constexpr std::string_view kAdvanceRevision =
    "UPDATE domain_revisions SET revision = revision + 1, updated_at = datetime('now') "
    "WHERE scope_type = 'matter' AND scope_id = ?1";
constexpr std::string_view kFirstRevision =
    "INSERT INTO domain_revisions (scope_type, scope_id, revision, updated_at) "
    "VALUES ('matter', ?1, 1, datetime('now'))";
constexpr std::string_view kInsertAudit =
    "INSERT INTO audit_events (event_id, matter_id, actor_type, actor_id, event_type, entity_type, entity_id, "
    "payload_json, event_version, revision, command_id, command_hash) "
    "VALUES (?1, ?2, 'local-user', NULL, 'document.imported', 'document-version', ?3, ?4, 1, ?5, NULL, NULL)";

// The first column of the first row as text, none when there is no row or it is null.
template <class... Values>
Result<std::optional<std::string>, std::string> optional_text(db::Connection& connection, std::string_view sql,
                                                              const Values&... values) {
  // The statement comes from the connection's cache, so the column is copied into a string of its
  // own before returning.
  auto statement = connection.cached(sql);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(values...); !bound) return fail(std::move(bound).error());
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  if (!row.value() || statement.value()->column_is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(statement.value()->column_text(0));
}

// A matter without a row counts as revision 0, so the first import into it has to expect 0.
Result<std::int64_t, std::string> matter_revision(db::Connection& connection, const std::string& matter_id) {
  auto statement = connection.cached(kReadRevision);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(matter_id); !bound) return fail(std::move(bound).error());
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  return row.value() ? statement.value()->column_int64(0) : 0;
}

// ---- Names ----

// The text after the last full stop of the file name; none for a name without one, or whose only one leads.
std::optional<std::string> extension_of(std::string_view name) {
  // "report.final.PDF" gives "PDF" and ".pdf" gives none. "notes." gives an empty text, which
  // import_document_blocking turns down.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

// The staging copy until the journal names it: removed on every way out before that.
class StagingCopy {
 public:
  // Borrows the folder descriptor, which must stay open until the destructor has run.
  StagingCopy(int folder_fd, std::string name) : folder_(folder_fd), name_(std::move(name)) {}
  StagingCopy(const StagingCopy&) = delete;
  StagingCopy& operator=(const StagingCopy&) = delete;
  ~StagingCopy() {
    // The result is dropped: the file may already be gone, and a destructor has no way to report a
    // failure.
    if (owned_) (void)::unlinkat(folder_, name_.c_str(), 0);
  }
  // Called once the journal row is stored; from then on the file is settled through that row.
  void hand_to_journal() { owned_ = false; }

 private:
  int folder_;
  std::string name_;
  bool owned_ = true;
};

Status<std::string> remove_staging(int folder_fd, const std::string& name) {
  // A missing file counts as removed, so this can run again after an earlier removal.
  if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
    return fail("Unable to clear duplicate staging file: " + os_error_text(errno));
  }
  return ok_unit();
}

// Tells the caller's optional hook that a step is complete; the hook runs synchronously, between
// this step and the next.
void reach(const ImportOptions& options, ImportStep step) {
  if (options.after_step) options.after_step(step);
}

// Reports the copy's progress at most every interval, and always at the end.
class ProgressThrottle {
 public:
  // Keeps a reference to the options, which must outlive the throttle.
  ProgressThrottle(const ImportOptions& options, std::uint64_t total) : options_(options), total_(total) {}
  void copied(std::uint64_t count) {
    if (!options_.progress) return;
    const auto now = std::chrono::steady_clock::now();
    // The clock starts at construction, so a copy shorter than the interval reports nothing before
    // finished(). Blocks at 40, 90, 130, 200 and 240 ms are reported at 130 and 240.
    if (now - last_ < kProgressInterval) return;
    last_ = now;
    options_.progress(count, total_);
  }
  void finished(std::uint64_t count) {
    if (options_.progress) options_.progress(count, total_);
  }

 private:
  const ImportOptions& options_;
  std::uint64_t total_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Step 18: the bytes into custody. A file already there must be a regular file with the hash; a name that
// appears between the look and the rename (which never replaces) gets the same look.
// `placed` tells whether this import's copy took the custody name (and so is its own to remove again).
Status<std::string> activate_custody(const StoredLocation& staging, const StoredLocation& custody,
                                     const std::string& hash, const ImportOptions& options, bool& placed) {
  // The second pass serves the case where the name was taken between look and rename. If the name
  // is free on that look and taken again at the rename, the import fails with EEXIST.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat existing {};
    // Without following links, a symbolic link under the custody name shows up as itself and fails
    // the regular-file check.
    if (::fstatat(custody.folder.get(), custody.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(existing.st_mode)) return fail(std::string("Existing custody object failed type or hash validation"));
      // The name could change after the look: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the
      // open from waiting on a pipe.
      UniqueFd held(::openat(custody.folder.get(), custody.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!held.valid()) return fail("Unable to verify file: " + os_error_text(errno));
      auto held_hash = file_sha256_hex(held.get());
      if (!held_hash) return fail(std::move(held_hash).error());
      // The custody name is built from the hash, so a file there with other content must not be
      // taken for this document.
      if (held_hash.value() != hash) return fail(std::string("Existing custody object failed type or hash validation"));
      // The same bytes are already in custody, so the staging copy is surplus. `placed` stays
      // false, which tells a later rollback that the custody file is not this import's.
      return remove_staging(staging.folder.get(), staging.name);
    }
    if (errno != ENOENT) return fail("Unable to inspect existing custody object: " + os_error_text(errno));
    const int renamed = rename_no_replace(staging.folder.get(), staging.name, custody.folder.get(), custody.name);
    if (renamed == EEXIST) continue;
    if (renamed != 0) return fail("Unable to activate custody file: " + os_error_text(renamed));
    // Set before the folder flush, so that if the flush fails the rollback still knows whose file
    // it is.
    placed = true;
    reach(options, ImportStep::activated);
    // The rename is durable only once the folder itself has been flushed.
    return sync_directory(custody.folder.get());
  }
  return fail("Unable to activate custody file: " + os_error_text(EEXIST));
}

// The statements of the recording transaction, in order; the caller rolls back on failure.
Result<ImportResult, ImportFailure> record_import(db::Connection& connection, const CustodyRecord& record,
                                                  const ImportOptions& options) {
  // Repeats the check made before the copy, now inside the transaction, where no other writer can
  // advance the revision before the commit.
  auto revision = matter_revision(connection, record.matter_id);
  if (!revision) return failed(std::move(revision).error());
  if (revision.value() != record.expected_revision) return conflict(revision.value());
  // The database stores signed 64-bit integers; the default limit of 2 GiB lies far below their
  // maximum.
  const auto size = static_cast<std::int64_t>(record.size_bytes);

  // Has to precede the document insert and update, since the path is unique and a tombstoned row
  // may still hold it. Changing no row is the ordinary case.
  if (auto released = db::changed_rows(connection, kReleaseTombstonedPath, record.matter_id, record.custody_path,
                                       record.source_hash);
      !released) {
    return failed(std::move(released).error());
  }
  std::string source_id;
  // A new document gets its canonical source here; an existing one must already have it, because
  // the snapshot below refers to a source.
  if (record.new_document) {
    source_id = random_hex_id("source");
    if (auto inserted = db::changed_rows(connection, kInsertDocument, record.document_id, record.matter_id,
                                         record.custody_path, record.name, record.extension, size, record.source_hash);
        !inserted) {
      return failed("Unable to create document: " + inserted.error());
    }
    if (auto inserted = db::changed_rows(connection, kInsertSource, source_id, record.matter_id, record.document_id,
                                         record.name, record.custody_path);
        !inserted) {
      return failed("Unable to create canonical source: " + inserted.error());
    }
  } else {
    auto found = optional_text(connection, kCanonicalSource, record.document_id);
    if (!found) return failed(std::move(found).error());
    if (!found.value()) return failed("Target document has no canonical source");
    source_id = *found.value();
  }

  // Read before kUpdateDocument runs, since that statement overwrites current_version_id and the
  // predecessor would be lost.
  auto next = connection.cached(kNextVersion);
  if (!next) return failed(std::move(next).error());
  if (auto bound = next.value()->bind_all(record.document_id); !bound) return failed(std::move(bound).error());
  auto row = next.value()->step();
  if (!row) return failed(std::move(row).error());
  // Read without testing for a row, as the query yields one in every case.
  const std::int64_t version_number = next.value()->column_int64(0);
  std::optional<std::string> predecessor;
  if (!next.value()->column_is_null(1)) predecessor = next.value()->column_text(1);

  // Inserted ahead of the document update, so that current_version_id points to a row that exists.
  if (auto inserted = db::changed_rows(connection, kInsertVersion, record.document_version_id, record.document_id,
                                       version_number, record.custody_path, record.name, record.extension, size,
                                       record.source_hash, record.media_type, predecessor);
      !inserted) {
    return failed("Unable to finalize document version: " + inserted.error());
  }
  if (auto updated = db::changed_rows(connection, kUpdateDocument, record.document_id, record.document_version_id,
                                      record.custody_path, record.name, record.extension, size, record.source_hash);
      !updated) {
    return failed(std::move(updated).error());
  }
  // Absent for a document's first version, which supersedes nothing.
  if (predecessor) {
    if (auto superseded = db::changed_rows(connection, kSupersede, *predecessor); !superseded) {
      return failed(std::move(superseded).error());
    }
  }
  // The snapshot's locator holds the custody path and states that pages count from one.
  auto locator = compact_json_text(Json{{"custodyPath", record.custody_path}, {"pageConvention", "oneBased"}});
  if (!locator) return failed(std::move(locator).error());
  if (auto inserted = db::changed_rows(connection, kInsertSnapshot, random_hex_id("source-snapshot"), source_id,
                                       record.document_version_id, locator.value(), record.source_hash);
      !inserted) {
    return failed("Unable to create source snapshot: " + inserted.error());
  }
  if (auto inserted = db::changed_rows(connection, kInsertJob, record.job_id, record.document_version_id); !inserted) {
    return failed(std::move(inserted).error());
  }
  auto advanced = db::changed_rows(connection, kAdvanceRevision, record.matter_id);
  if (!advanced) return failed(std::move(advanced).error());
  // No row was changed, so this is the matter's first revision and the row is created with 1.
  if (advanced.value() == 0) {
    if (auto inserted = db::changed_rows(connection, kFirstRevision, record.matter_id); !inserted) {
      return failed(std::move(inserted).error());
    }
  }
  // Agrees with the stored value because the old one was read under the same lock: 4 becomes 5,
  // and a missing row, read as 0, becomes 1.
  const std::int64_t new_revision = revision.value() + 1;
  Json payload = Json::object();
  payload["custodyPath"] = record.custody_path;
  // The key is present for a first version too, with null as its value.
  payload["predecessorVersionId"] = predecessor ? Json(*predecessor) : Json(nullptr);
  payload["sourceHash"] = record.source_hash;
  auto payload_text = compact_json_text(payload);
  if (!payload_text) return failed(std::move(payload_text).error());
  if (auto inserted = db::changed_rows(connection, kInsertAudit, random_hex_id("audit"), record.matter_id,
                                       record.document_version_id, payload_text.value(), new_revision);
      !inserted) {
    return failed(std::move(inserted).error());
  }
  // Part of the same transaction, so the journal says 'finalized' exactly when the document rows
  // are committed.
  if (auto staged = db::changed_rows(connection, kJournalStage, record.import_id, "finalized"); !staged) {
    return failed(std::move(staged).error());
  }
  // Still ahead of the commit: what the hook hears of here can yet be rolled back.
  reach(options, ImportStep::recorded);
  // The false is the duplicate flag: this result describes a newly recorded version.
  return ImportResult{record.document_id, record.document_version_id, record.source_hash, record.custody_path,
                      new_revision,       false,                      record.job_id};
}

}  // namespace

// The path follows from matter, content and extension alone, so importing the same bytes again
// leads to the same file. For a hash starting "ab12" and the extension "pdf" it is the documents
// folder, 16 hex digits of the matter id's hash, "ab", then the full hash with ".pdf".
std::string custody_path_of(const std::string& matter_id, const std::string& hash, const std::string& extension) {
  return std::string(kCustodyDocumentsFolder) + "/" + sha256_hex(matter_id).substr(0, 16) + "/" + hash.substr(0, 2) +
         "/" + hash + "." + extension;
}

// A name to list a document under: 1 to 255 bytes of UTF-8, neither "." nor "..", no "/", "\\" or control
// character.
bool is_display_name(std::string_view name) {
  // The limit counts bytes, not characters: "é" in UTF-8 uses two of the 255.
  if (name.empty() || name.size() > 255 || name == "." || name == ".." || !is_valid_utf8(name)) return false;
  for (const char c : name) {
    // Bytes of multi-byte characters are 0x80 and above; as a signed char they would be negative
    // and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

// Derived from the import id alone, so the name can be rebuilt from it: "document-import:12ab"
// becomes "document-import-12ab.part".
std::string staging_name_of(const std::string& import_id) {
  std::string name = import_id;
  for (char& c : name) {
    if (c == ':') c = '-';
  }
  return name + ".part";
}

// Accepts an object with named members or an array in the order of kMembers. Both forms fill the
// same table of pointers into `value`, so the checks below are shared.
Result<ImportInput, std::string> read_import_input(const Json& value) {
  static constexpr std::string_view kMembers[] = {"workspacePath", "matterId", "sourcePath", "expectedRevision",
                                                  "documentId"};
  constexpr std::size_t kCount = std::size(kMembers);
  std::array<const Json*, kCount> found{};
  if (value.is_array()) {
    // The array form needs all five places; an absent document is written as null.
    if (value.size() != kCount) return fail(invalid_length_message(value.size(), with_elements_text(kRecord, kCount)));
    for (std::size_t i = 0; i < kCount; ++i) found[i] = &value[i];
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < kCount; ++i) {
      const auto member = value.find(std::string(kMembers[i]));
      if (member != value.end()) found[i] = &*member;
    }
  } else {
    return fail(invalid_type_message(value, kRecord));
  }
  ImportInput input;
  // Indexes 0 to 2 match the first three names in kMembers; reordering one list means reordering
  // the other and the index tests below.
  std::string* texts[] = {&input.workspace_path, &input.matter_id, &input.source_path};
  // Members in ascending byte order of their names, as every decoder of outside input reads them; then the
  // missing ones in declared order.
  static constexpr std::size_t kNameOrder[] = {4, 3, 1, 2, 0};
  for (const std::size_t i : kNameOrder) {
    if (found[i] == nullptr) continue;
    if (i == 4) {
      // A null documentId means the same as a missing one: import as a new document.
      if (found[i]->is_null()) continue;
      auto text = json_string(*found[i]);
      if (!text) return fail(std::move(text).error());
      input.document_id = std::move(text).value();
    } else if (i == 3) {
      auto revision = json_i64(*found[i]);
      if (!revision) return fail(std::move(revision).error());
      input.expected_revision = revision.value();
    } else {
      auto text = json_string(*found[i]);
      if (!text) return fail(std::move(text).error());
      *texts[i] = std::move(text).value();
    }
  }
  // Stops before the last member, documentId, the only optional one of the five.
  for (std::size_t i = 0; i + 1 < kCount; ++i) {
    if (found[i] == nullptr) return fail(missing_field_message(kMembers[i]));
  }
  // Only the object form can carry a display name. It is read last, so its errors appear once the
  // other members have been accepted.
  if (value.is_object()) {
    const auto display = value.find("displayName");
    if (display != value.end() && !display->is_null()) {
      auto text = json_string(*display);
      if (!text) return fail(std::move(text).error());
      if (!is_display_name(text.value())) return fail(std::string(kImportDisplayNameInvalid));
      input.display_name = std::move(text).value();
    }
  }
  return input;
}

Json import_result_json(const ImportResult& result) {
  Json json = Json::object();
  json["documentId"] = result.document_id;
  json["documentVersionId"] = result.document_version_id;
  json["sourceHash"] = result.source_hash;
  json["custodyPath"] = result.custody_path;
  json["revision"] = result.revision;
  json["duplicate"] = result.duplicate;
  // Empty when a duplicate's version has no extract job.
  json["jobId"] = result.job_id;
  return json;
}

NativeError import_failure_to_native_error(const ImportFailure& failure) {
  // A conflict hands over the current revision, so the caller can see what the matter has moved on
  // to.
  if (failure.current_revision) return revision_conflict_error(*failure.current_revision);
  return native_error_with_code("DOCUMENT_FOUNDATION_FAILED", failure.message);
}

// Opens the source once and answers the descriptor with its resolved path and size. Later steps
// read through this descriptor, so replacing the name afterwards does not change what is imported.
Result<ImportSource, std::string> open_import_source(const std::string& source_path) {
  auto screened = validate_path_input(source_path);
  if (!screened) return fail(std::move(screened).error());
  // O_NONBLOCK keeps a pipe from hanging the open, and O_NOCTTY keeps a terminal from becoming the
  // controlling one. O_NOFOLLOW applies to the last path component only.
  UniqueFd fd(::open(source_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    // ELOOP is how O_NOFOLLOW reports a symbolic link, hence the same answer as for other
    // non-regular files.
    if (errno == ELOOP) return fail(std::string(kImportSourceNotRegular));
    return fail("Unable to inspect import source: " + os_error_text(errno));
  }
  struct stat info {};
  // Asks the open descriptor, so type and size belong to the file that will be read.
  if (::fstat(fd.get(), &info) != 0) return fail("Unable to inspect import source: " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kImportSourceNotRegular));
  const int status = ::fcntl(fd.get(), F_GETFL);
  // Non-blocking mode was needed only until the file proved regular; reads should behave normally
  // from here.
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return fail("Unable to inspect import source: " + os_error_text(errno));
  }
  char resolved[PATH_MAX];
  // The link in /proc names the file actually opened, with symbolic links among its folders
  // resolved.
  const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
  const ssize_t length = ::readlink(link.c_str(), resolved, sizeof resolved);
  if (length < 0) return fail("Unable to resolve import source: " + os_error_text(errno));
  // readlink cuts off silently and adds no terminator, so a completely filled buffer is treated as
  // a path that was too long.
  if (static_cast<std::size_t>(length) >= sizeof resolved) {
    return fail("Unable to resolve import source: " + os_error_text(ENAMETOOLONG));
  }
  return ImportSource{std::move(fd), std::string(resolved, static_cast<std::size_t>(length)),
                      static_cast<std::uint64_t>(info.st_size)};
}

// Looks only within the given matter; the same content held by another matter is not found.
Result<std::optional<HeldVersion>, std::string> find_version_by_source_hash(db::Connection& connection,
                                                                            const std::string& source_hash,
                                                                            const std::string& matter_id) {
  auto statement = connection.cached(kHeldVersion);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(source_hash, matter_id); !bound) return fail(std::move(bound).error());
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<HeldVersion>();
  db::Statement& s = *statement.value();
  HeldVersion held{s.column_text(0), s.column_text(1), s.column_text(2), std::nullopt};
  if (!s.column_is_null(3)) held.job_id = s.column_text(3);
  return std::optional<HeldVersion>(std::move(held));
}

// Runs record_import as one unit, so a failure at any statement leaves none of its rows behind.
// Files are not touched here; undoing their move is the caller's part.
Result<ImportResult, ImportFailure> custody_import_transaction(db::Connection& connection, const CustodyRecord& record,
                                                               const ImportOptions& options) {
  // IMMEDIATE: the revision is read under the write lock, so a writer on another connection in between is a
  // revision conflict, not a refused lock upgrade.
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return failed(std::move(transaction).error());
  auto recorded = record_import(connection, record, options);
  if (!recorded) {
    (void)transaction.value().rollback();
    return recorded;
  }
  // A failed commit can leave an SQLite transaction open, hence the rollback here as well.
  if (auto committed = transaction.value().commit(); !committed) {
    (void)transaction.value().rollback();
    return failed(std::move(committed).error());
  }
  reach(options, ImportStep::committed);
  return recorded;
}

Result<ImportResult, ImportFailure> import_document_blocking(const std::string& workspace_folder,
                                                             const ImportInput& input, const ImportSource& source,
                                                             WorkspaceConnection& connection,
                                                             const ImportOptions& options) {
  // Held through the whole import, the file copy included, so other users of this connection wait
  // until it returns.
  auto lock = connection.lock();
  if (!lock) return failed("Database lock error: " + lock.error());
  db::Connection& db = lock.value().connection();

  const std::string& canonical = source.canonical_path;
  // The name comes from the resolved path, not from the text the caller passed. Without a slash,
  // npos + 1 wraps to 0 and the whole text is the name.
  const std::string name = canonical.substr(canonical.rfind('/') + 1);
  auto raw_extension = extension_of(name);
  if (!raw_extension || raw_extension->empty() || !is_valid_utf8(*raw_extension)) {
    return failed("Import source has no supported extension");
  }
  // Lower case makes "PDF" and "pdf" lead to the same custody path.
  const std::string extension = ascii_lower(*raw_extension);
  auto media_type = detect_document_type(source.fd.get(), extension);
  if (!media_type) return failed(std::move(media_type).error());
  if (!is_valid_utf8(name)) return failed("Import filename is invalid UTF-8");

  auto revision = matter_revision(db, input.matter_id);
  if (!revision) return failed(std::move(revision).error());
  // An early answer that spares a stale request the copy; the binding check is the one in
  // record_import.
  if (revision.value() != input.expected_revision) return conflict(revision.value());
  if (input.document_id) {
    auto matter = optional_text(db, kDocumentMatter, *input.document_id);
    if (!matter) return failed(std::move(matter).error());
    // An unknown document and one of another matter get the same answer.
    if (!matter.value() || *matter.value() != input.matter_id) {
      return failed("Target document does not belong to the matter");
    }
  }

  auto workspace = open_folder(workspace_folder);
  if (!workspace) return failed(std::move(workspace).error());
  const std::string import_id = random_hex_id("document-import");
  // Held to the end: a recovery run meanwhile by another connection leaves this import's files alone.
  auto operation = take_operation_lock(workspace.value().get(), import_id);
  if (!operation) return failed(std::move(operation).error());
  const std::string staging_path = std::string(kCustodyStagingFolder) + "/" + staging_name_of(import_id);
  auto staging = resolve_stored_path(workspace.value().get(), staging_path, CustodyStore::documents,
                                     MissingFolders::create);
  if (!staging) return failed("Unable to create custody staging: " + staging.error());
  const int staging_folder = staging.value().folder.get();
  const std::string& staging_name = staging.value().name;

  ProgressThrottle progress(options, source.size_bytes);
  // Declared ahead of the copy, so a partly written file is removed if the copy fails. It is also
  // declared after `staging`, so it is destroyed first, while the folder descriptor is still open.
  StagingCopy staged_copy(staging_folder, staging_name);
  auto copy = create_private_staging_file(source.fd.get(), staging_folder, staging_name, options.size_limit,
                                          [&](std::uint64_t count) { progress.copied(count); });
  if (!copy) return failed(std::move(copy).error());
  // Reports the final count even if the throttle held back the last block.
  progress.finished(copy.value().size_bytes);
  reach(options, ImportStep::staged);
  const std::string& hash = copy.value().source_hash;

  auto held = find_version_by_source_hash(db, hash, input.matter_id);
  if (!held) return failed(std::move(held).error());
  if (held.value()) {
    const HeldVersion& version = *held.value();
    // The matter already holds these bytes. With no target, or with the holder as target, the
    // import succeeds as a duplicate: it answers the existing ids and the unchanged revision and
    // writes nothing to the database. Any other target is refused.
    if (!input.document_id || *input.document_id == version.document_id) {
      // Removed explicitly so that a failure can be reported; the destructor's second attempt then
      // finds nothing.
      if (auto removed = remove_staging(staging_folder, staging_name); !removed) return failed(std::move(removed).error());
      return ImportResult{version.document_id, version.document_version_id, hash, version.custody_path,
                          revision.value(),    true,                        version.job_id.value_or("")};
    }
    return failed("Content already belongs to another document; choose that document instead");
  }
  if (input.document_id) {
    // The unique index of one version per content and document would refuse the version later; the content
    // of a removed version comes back as a new document.
    auto removed = optional_text(db, kRemovedFromDocument, *input.document_id, hash);
    if (!removed) return failed(std::move(removed).error());
    if (removed.value() && *removed.value() != "0") {
      return failed("Content was removed from this document; import it as a new document");
    }
  }

  CustodyRecord record;
  record.import_id = import_id;
  // Decides in record_import whether document and source rows are inserted or the existing ones
  // reused.
  record.new_document = !input.document_id;
  record.document_id = input.document_id ? *input.document_id : random_hex_id("document");
  record.document_version_id = random_hex_id("document-version");
  record.job_id = random_hex_id("document-job");
  record.custody_path = custody_path_of(input.matter_id, hash, extension);
  record.source_hash = hash;
  // A display name replaces only the listed name; extension and media type still come from the
  // source file.
  record.name = input.display_name.value_or(name);
  record.extension = extension;
  record.media_type = media_type.value();
  record.size_bytes = copy.value().size_bytes;
  record.matter_id = input.matter_id;
  record.expected_revision = input.expected_revision;

  // Resolved before journaling, so if the folders cannot be made there is no entry to roll back
  // and StagingCopy still removes the file.
  auto custody = resolve_stored_path(workspace.value().get(), record.custody_path, CustodyStore::documents,
                                     MissingFolders::create);
  if (!custody) return failed("Unable to create custody directory: " + custody.error());

  // Written before the rename: if the process stops in between, the entry names both places where
  // the bytes may lie.
  if (auto journaled = db::changed_rows(db, kInsertJournal, import_id, input.matter_id, record.document_id,
                                        record.document_version_id, canonical, staging_path, record.custody_path, hash,
                                        static_cast<std::int64_t>(record.size_bytes));
      !journaled) {
    return failed("Unable to journal import intent: " + journaled.error());
  }
  // Comes after the insert, because until the row exists StagingCopy is the only one to remove the
  // file.
  staged_copy.hand_to_journal();
  reach(options, ImportStep::journaled);

  // From here a failure is settled before the answer: the staging copy and a custody file that this import
  // placed and nothing else names are removed, and the entry is rolled back with the failure's text. A
  // database that refuses even that leaves the entry to the next recovery.
  bool placed = false;
  // Both clean-up results are ignored so that the caller receives the original failure, including
  // the current revision of a conflict.
  const auto settle = [&](Failure<ImportFailure> failure) -> Failure<ImportFailure> {
    (void)remove_staging(staging_folder, staging_name);
    (void)roll_back_import_entry(db, workspace.value().get(), import_id, record.custody_path, placed,
                                 failure.error.message);
    return failure;
  };
  // `placed` is filled in even when this fails, and settle reads it through its capture by
  // reference.
  if (auto activated = activate_custody(staging.value(), custody.value(), hash, options, placed); !activated) {
    return settle(failed(std::move(activated).error()));
  }
  reach(options, ImportStep::in_custody);
  // Stored ahead of the recording transaction, so the journal shows that the bytes are in custody
  // even if the recording never commits.
  if (auto staged = db::changed_rows(db, kJournalStage, import_id, "custody"); !staged) {
    return settle(failed(std::move(staged).error()));
  }
  reach(options, ImportStep::custody_stage);
  auto recorded = custody_import_transaction(db, record, options);
  if (!recorded) return settle(fail(std::move(recorded).error()));
  return recorded;
}

}  // namespace tessaron
