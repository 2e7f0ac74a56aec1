/*
 * Compares what the database records about document versions with the files beneath the workspace
 * folder, and collects each disagreement as a line of text. The version pass has to come first,
 * because it builds the set of known paths by which the tree walk tells orphans. A disagreement
 * joins the shared findings list and the audit goes on, whereas a failed query, or a custody file
 * that cannot be opened or read, ends it and drops the findings so far. The command at the end
 * authorizes the path, opens the connection, holds its lock during the audit and answers in JSON.
 */
#include "document_foundation/operations/consistency.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <unordered_set>

#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "common/workspace_files.h"
#include "document_foundation/custody_files.h"
#include "document_foundation/operations/row_columns.h"
#include "process/runtime.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_access/beneath.h"
#include "workspace_access/stored_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

using Findings = std::vector<std::string>;

// check_versions reads these columns by position, from 0 for the id to 5 for finalized_at, so a
// new order here must be followed there.
constexpr std::string_view kVersions =
    "SELECT id, custody_path, size_bytes, source_hash, lifecycle_state, finalized_at FROM document_versions";
// Spans of live versions without their index row, plus index rows without a span of the same version and
// content. The index is read once into a table of its own, so that the joins can use an index on the span id.
constexpr std::string_view kLinkage =
    "WITH f AS MATERIALIZED (SELECT CAST(span_id AS INTEGER) AS span_id, document_version_id, source_hash "
    "FROM extraction_spans_fts) "
    "SELECT (SELECT count(*) FROM extraction_spans s JOIN document_versions v ON v.id = s.document_version_id "
    "LEFT JOIN f ON f.span_id = s.id WHERE f.span_id IS NULL AND v.lifecycle_state <> 'tombstoned') + "
    "(SELECT count(*) FROM f LEFT JOIN extraction_spans s ON s.id = f.span_id "
    "WHERE s.id IS NULL OR s.document_version_id <> f.document_version_id OR s.source_hash <> f.source_hash)";
// Any stage but these two counts as open, so a new closing stage has to be listed here.
constexpr std::string_view kOpenJournals =
    "SELECT count(*) FROM document_import_journal WHERE stage NOT IN ('finalized', 'rolled_back')";

// check_custody_file cuts this prefix from the hashing error, so that a failed read is told like a
// failed open, by the system's text alone.
constexpr std::string_view kUnableToVerify = "Unable to verify file: ";

// Absolute, or a ".." between "/" or "\", or anything else the resolver of stored paths refuses.
bool invalid_custody_path(const std::string& path) {
  if (!is_stored_path(path, CustodyStore::documents)) return true;
  // Compares one component at a time. In "a/../b" the first pass sees "a"; the second starts at 2,
  // ends at 4 and finds "..". Only a whole component counts, so "a..b" gets through this loop.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("/\\", start);
    if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Step 2 for one version in custody: its file beneath the workspace, its kind, size and hash.
Status<std::string> check_custody_file(int workspace_fd, const std::string& id, const std::string& custody_path,
                                       std::int64_t size_bytes, const std::string& source_hash,
                                       const ConsistencyOptions& options, Findings& findings) {
  auto location = resolve_stored_path(workspace_fd, custody_path, CustodyStore::documents, MissingFolders::refuse);
  struct stat info {};
  // Whatever makes the resolver refuse or fstatat fail, the result is this one finding, and the
  // audit goes on with the next version.
  if (!location || ::fstatat(location.value().folder.get(), location.value().name.c_str(), &info,
                             AT_SYMLINK_NOFOLLOW) != 0) {
    findings.push_back(id + ": custody file missing");
    return ok_unit();
  }
  // The link itself was examined, not its target, so a link under the custody name fails S_ISREG.
  // Comparing sizes first also means that a file of 90 bytes recorded as 100 is reported without
  // being read.
  if (!S_ISREG(info.st_mode) || info.st_size != size_bytes) {
    findings.push_back(id + ": custody type or size mismatch");
    return ok_unit();
  }
  // An empty std::function throws when called, hence the test before the call. A nonzero number
  // takes the same way out as a real failure of openat.
  if (const int refused = options.open_error ? options.open_error(custody_path) : 0; refused != 0) {
    return fail(os_error_text(refused));
  }
  // The name may have changed hands since fstatat. O_NOFOLLOW makes the open fail if it is now a
  // link, and O_NONBLOCK keeps it from waiting for a writer if it is now a FIFO. A failure from
  // here on ends the audit instead of adding a finding.
  UniqueFd file(::openat(location.value().folder.get(), location.value().name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return fail(os_error_text(errno));
  auto hash = file_sha256_hex(file.get());
  if (!hash) {
    std::string text = std::move(hash).error();
    if (text.rfind(kUnableToVerify, 0) == 0) text.erase(0, kUnableToVerify.size());
    return fail(std::move(text));
  }
  if (hash.value() != source_hash) findings.push_back(id + ": custody hash mismatch");
  return ok_unit();
}

// Step 2: every version, in the table's order; answers the custody paths that versions other than
// tombstoned ones name.
Result<std::unordered_set<std::string>, std::string> check_versions(int workspace_fd, db::Connection& connection,
                                                                   const ConsistencyOptions& options,
                                                                   Findings& findings) {
  // Paths are kept as the database spells them, and the walk looks up its own paths byte for byte,
  // so another spelling of the same file does not match.
  std::unordered_set<std::string> known;
  auto statement = connection.cached(kVersions);
  if (!statement) return fail(std::move(statement).error());
  db::Statement& row = *statement.value();
  for (;;) {
    auto stepped = row.step();
    if (!stepped) return fail(std::move(stepped).error());
    if (!stepped.value()) return known;
    auto id = document_reads::text_column(row, 0);
    if (!id) return fail(std::move(id).error());
    auto state = document_reads::text_column(row, 4);
    if (!state) return fail(std::move(state).error());
    const bool tombstoned = state.value() == "tombstoned";
    // Settled before size and hash are read, so their contents do not matter for such a version.
    // Its path counts as known even when it is tombstoned, unlike that of a finalized version.
    if (row.column_is_null(5)) {
      // Bytes the custody store never took: the user's own file, until the version is adopted.
      if (row.column_type(1) == db::ColumnType::Text) known.insert(row.column_text(1));
      if (!tombstoned) findings.push_back(id.value() + ": not in custody");
      continue;
    }
    auto custody = document_reads::text_column(row, 1);
    if (!custody) return fail(std::move(custody).error());
    auto size = document_reads::integer_column(row, 2);
    if (!size) return fail(std::move(size).error());
    auto hash = document_reads::text_column(row, 3);
    if (!hash) return fail(std::move(hash).error());
    // A tombstoned version's bytes lie in the trash: a file at its custody path that no live version names
    // is an orphan.
    if (!tombstoned) known.insert(custody.value());
    // Stands ahead of the tombstone test, so a tombstoned version can still get this finding
    // although its file is not looked at.
    if (invalid_custody_path(custody.value())) {
      findings.push_back(id.value() + ": invalid custody path");
      continue;
    }
    if (tombstoned) continue;
    if (auto checked = check_custody_file(workspace_fd, id.value(), custody.value(), size.value(), hash.value(),
                                          options, findings);
        !checked) {
      return fail(std::move(checked).error());
    }
  }
}

// A folder's listing, opened from its descriptor; entries "." and ".." left out.
class Listing {
 public:
  // fdopendir takes over the descriptor only on success; release() then keeps the UniqueFd from
  // closing it a second time. On failure the UniqueFd still owns it and closes it, after errno has
  // been saved.
  explicit Listing(UniqueFd folder) : dir_(::fdopendir(folder.get())) {
    if (dir_ != nullptr) {
      (void)folder.release();
    } else {
      error_ = errno;
    }
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  int error() const { return error_; }
  // Like next(), this needs an open listing, so error() must be checked right after construction.
  // The descriptor stays the property of the DIR.
  int fd() const { return ::dirfd(dir_); }
  // The next name; none at the end, or on a failure (error() then tells it).
  const char* next() {
    for (;;) {
      // readdir returns null both at the end and on a failure, and sets errno only for the
      // failure. Without this reset an older errno would turn a normal end into an error.
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        error_ = errno;
        return nullptr;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return entry->d_name;
    }
  }

 private:
  DIR* dir_;
  int error_ = 0;
};

constexpr std::string_view kTreeFailure = "Unable to inspect custody tree: ";

// Step 3: the files below one folder of the custody tree, depth first, links and the staging folder skipped.
Status<std::string> walk_custody_tree(UniqueFd folder, const std::string& relative,
                                      const std::unordered_set<std::string>& known, Findings& findings) {
  // The listing stays open while the folders below it are walked, so each level of depth holds one
  // more descriptor.
  Listing listing(std::move(folder));
  if (listing.error() != 0) return fail(std::string(kTreeFailure) + os_error_text(listing.error()));
  while (const char* name = listing.next()) {
    const std::string path = relative + "/" + name;
    // The whole relative path is compared, so a folder elsewhere with the same last name is still
    // walked. check_staging counts the staging entries instead.
    if (path == kCustodyStagingFolder) continue;
    struct stat info {};
    if (::fstatat(listing.fd(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(std::string(kTreeFailure) + os_error_text(errno));
    }
    if (S_ISLNK(info.st_mode)) continue;
    if (S_ISDIR(info.st_mode)) {
      // If the entry was replaced by a link or a plain file since fstatat, these flags make the
      // open fail, and the walk does not follow it.
      UniqueFd below(::openat(listing.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!below.valid()) return fail(std::string(kTreeFailure) + os_error_text(errno));
      if (auto walked = walk_custody_tree(std::move(below), path, known, findings); !walked) return walked;
      continue;
    }
    // Whatever is neither link nor folder gets here, a socket as much as a regular file, while an
    // empty folder gives no finding. The lookup uses the raw bytes; only the message is made valid
    // UTF-8, which a file name need not be.
    if (known.count(path) == 0) findings.push_back("orphan custody file: " + utf8_lossy(path));
  }
  // The loop also ends when reading the folder fails, and without this check a listing cut short
  // would pass as complete.
  if (listing.error() != 0) return fail(std::string(kTreeFailure) + os_error_text(listing.error()));
  return ok_unit();
}

// Whether the item's own metadata can be read beneath the workspace.
bool exists_beneath(int workspace_fd, std::string_view relative) {
  struct stat info {};
  // A string_view need not end in a null byte, so the path is copied into a string that lives
  // until the call is over.
  return ::fstatat(workspace_fd, std::string(relative).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Status<std::string> check_custody_tree(int workspace_fd, const std::unordered_set<std::string>& known,
                                       Findings& findings) {
  // A workspace without this folder has nothing to walk, which is neither a failure nor a finding.
  if (!exists_beneath(workspace_fd, kCustodyDocumentsFolder)) return ok_unit();
  auto tree = open_folder_beneath(workspace_fd, kCustodyDocumentsFolder);
  if (!tree) return fail(std::string(kTreeFailure) + tree.error());
  return walk_custody_tree(std::move(tree).value(), std::string(kCustodyDocumentsFolder), known, findings);
}

Status<std::string> check_staging(int workspace_fd, Findings& findings) {
  constexpr std::string_view kStagingFailure = "Unable to inspect document staging: ";
  if (!exists_beneath(workspace_fd, kCustodyStagingFolder)) return ok_unit();
  auto staging = open_folder_beneath(workspace_fd, kCustodyStagingFolder);
  if (!staging) return fail(std::string(kStagingFailure) + staging.error());
  Listing listing(std::move(staging).value());
  if (listing.error() != 0) return fail(std::string(kStagingFailure) + os_error_text(listing.error()));
  // Counts the direct entries of whatever kind, a folder as one. Three entries give "3 orphan
  // staged document(s)".
  std::size_t count = 0;
  while (listing.next() != nullptr) ++count;
  if (listing.error() != 0) return fail(std::string(kStagingFailure) + os_error_text(listing.error()));
  if (count > 0) findings.push_back(std::to_string(count) + " orphan staged document(s)");
  return ok_unit();
}

}  // namespace

Result<std::vector<std::string>, std::string> validate_custody_consistency(const std::string& workspace_folder,
                                                                           db::Connection& connection,
                                                                           const ConsistencyOptions& options) {
  auto workspace = open_folder(workspace_folder);
  if (!workspace) return fail(std::move(workspace).error());
  const int workspace_fd = workspace.value().get();
  Findings findings;
  auto known = check_versions(workspace_fd, connection, options, findings);
  if (!known) return fail(std::move(known).error());
  if (auto walked = check_custody_tree(workspace_fd, known.value(), findings); !walked) {
    return fail(std::move(walked).error());
  }
  // The sum of two counts, so zero means that both are zero. An index row with a wrong span id can
  // count twice, once for the span left without its row and once for the row without its span; the
  // sum is therefore no tally of damaged rows, and the finding gives no number.
  auto unlinked = db::query_int64(connection, kLinkage);
  if (!unlinked) return fail(std::move(unlinked).error());
  if (unlinked.value() != 0) findings.push_back("extraction index linkage count mismatch");
  auto open = db::query_int64(connection, kOpenJournals);
  if (!open) return fail(std::move(open).error());
  if (open.value() > 0) findings.push_back(std::to_string(open.value()) + " recoverable document journal(s)");
  if (auto staged = check_staging(workspace_fd, findings); !staged) return fail(std::move(staged).error());
  return findings;
}

Result<Json, NativeError> validate_document_consistency(NativeState& state, CredentialStore& store,
                                                        const std::string& window_label,
                                                        const std::string& workspace_path,
                                                        const ConsistencyOptions& options) {
  auto workspace = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!workspace) return fail(native_command_failed(workspace.error()));
  auto handle = open_workspace_connection(state, store, window_label, workspace_path);
  if (!handle) return fail(native_command_failed(handle.error().message));
  Result<std::vector<std::string>, std::string> audited = std::vector<std::string>();
  try {
    // The task uses locals by reference, which works because its result is awaited within this
    // function. The lock is taken inside the task and held until the audit returns, as
    // validate_custody_consistency requires of its caller.
    audited = runtime::run_blocking([&]() -> Result<std::vector<std::string>, std::string> {
      auto lock = handle.value()->lock();
      if (!lock) return fail("Database lock error: " + lock.error());
      return validate_custody_consistency(workspace.value(), lock.value().connection(), options);
    });
  } catch (const std::exception& error) {
    return fail(native_command_failed(std::string("Document consistency task failed: ") + error.what()));
  }
  if (!audited) return fail(native_command_failed(audited.error()));
  Json answer = Json::object();
  answer["healthy"] = audited.value().empty();
  answer["problems"] = audited.value();
  return answer;
}

}  // namespace tessaron
