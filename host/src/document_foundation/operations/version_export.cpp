/*
 * Finds where one document version's bytes are held and which hash they must have, copies them
 * into a draft beside the destination, and renames the draft into place once two separate hashes
 * match the stored one. The command entry at the end checks the workspace and the picked path,
 * opens the connection and hands the disk work to a blocking call. That body holds the
 * connection's lock from the row lookup to the last check. Until the rename, every failure returns
 * with the old destination untouched.
 */
#include "document_foundation/operations/version_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "common/draft_files.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "db/sqlite.h"
#include "document_foundation/custody_files.h"
#include "document_foundation/operations/row_columns.h"
#include "process/runtime.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_access/beneath.h"
#include "workspace_access/picker_grants.h"
#include "workspace_access/stored_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

// A tombstoned version yields no row, so it is answered exactly like an unknown id. A NULL
// lifecycle_state is left out too, because in SQL NULL <> 'tombstoned' is not true.
constexpr std::string_view kExportedVersion =
    "SELECT custody_path, source_hash, finalized_at FROM document_versions "
    "WHERE id = ?1 AND lifecycle_state <> 'tombstoned'";

struct HeldBytes {
  std::string custody_path;
  std::string source_hash;
};

// Failures to prepare, bind, step or read a column all collapse into the not-found message. Only a
// readable row with a NULL finalized_at gets a different one, and the two text columns are tested
// before it.
Result<HeldBytes, std::string> exported_version(db::Connection& connection, const std::string& version_id) {
  const auto not_found = [] { return fail(std::string(kActiveVersionNotFound)); };
  auto statement = connection.cached(kExportedVersion);
  if (!statement || !statement.value()->bind_all(version_id)) return not_found();
  auto row = statement.value()->step();
  if (!row || !row.value()) return not_found();
  auto custody = document_reads::text_column(*statement.value(), 0);
  auto hash = document_reads::text_column(*statement.value(), 1);
  if (!custody || !hash) return not_found();
  if (statement.value()->column_is_null(2)) return fail(std::string(kVersionNotInCustody));
  return HeldBytes{std::move(custody).value(), std::move(hash).value()};
}

// The copy is a draft beside the destination, named for its writer: an export killed half-way leaves one,
// and the next export into that folder removes it.
constexpr DraftKind kVersionExportDrafts{".tessaron-version-export-", ".tmp"};

// The temporary file removed, whatever it holds; a failure to remove it is not reported.
struct TemporaryName {
  // Borrowed descriptor: its owner must be declared before this object, so that it is still open
  // when the destructor runs.
  int folder;
  std::string name;
  bool armed = true;
  ~TemporaryName() {
    if (armed) (void)::unlinkat(folder, name.c_str(), 0);
  }
};

// The body, under the connection's lock: the row, the destination's folder, the copy, its checks and the
// rename. Answers the verified hash.
Result<std::string, std::string> export_blocking(const std::string& workspace_folder, const std::string& destination,
                                                 const std::string& version_id, WorkspaceConnection& connection) {
  auto lock = connection.lock();
  if (!lock) return fail("Database lock error: " + lock.error());
  auto held = exported_version(lock.value().connection(), version_id);
  if (!held) return fail(std::move(held).error());

  // Splits at the last slash: "/a/b.pdf" gives folder "/a" and name "b.pdf". For "/b.pdf" the
  // slash is at 0 and the folder part would be empty, hence the explicit "/". A path ending in a
  // slash leaves an empty name and is refused below.
  const std::size_t slash = destination.rfind('/');
  if (slash == std::string::npos || destination.size() == 1) return fail(std::string("Export destination has no parent"));
  const std::string name = destination.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fail(std::string("Export destination has no filename"));
  auto parent = open_folder(slash == 0 ? std::string("/") : destination.substr(0, slash));
  if (!parent) return fail("Unable to resolve export parent: " + parent.error());
  const int folder = parent.value().get();

  auto workspace = open_folder(workspace_folder);
  if (!workspace) return fail(std::move(workspace).error());
  // The stored path resolves to an open folder and a name inside it, and the source is opened
  // through that pair, not by walking the path again.
  auto custody = resolve_stored_path(workspace.value().get(), held.value().custody_path, CustodyStore::documents,
                                     MissingFolders::refuse);
  if (!custody) return fail("Unable to open import source: " + custody.error());
  auto source = open_file_beneath(custody.value().folder.get(), custody.value().name);
  if (!source) return fail("Unable to open import source: " + source.error());

  // Comes after the source is open, so an export whose source can't be read changes nothing in the
  // destination folder, and before this run's own draft exists.
  remove_stale_drafts(folder, kVersionExportDrafts);
  // Set up before the file is created, so that a copy that breaks off half-way is removed as well.
  TemporaryName cleanup{folder, draft_name(kVersionExportDrafts)};
  const std::string& expected = held.value().source_hash;
  auto copy = create_private_staging_file(source.value().get(), folder, cleanup.name);
  if (!copy) return fail(std::move(copy).error());
  // Catches custody bytes that no longer match the hash recorded in the database; the second hash
  // below catches a draft that does not read back as it was written.
  if (copy.value().source_hash != expected) return fail(std::string(kExportHashMismatch));

  // The flushed copy read back before it takes the destination's name.
  UniqueFd written(::openat(folder, cleanup.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!written.valid()) return fail("Unable to verify file: " + os_error_text(errno));
  // The descriptor stays open after hashing: the mode is set and the inode read through it, so
  // both concern the very file that was hashed.
  auto again = file_sha256_hex(written.get());
  if (!again) return fail(std::move(again).error());
  if (again.value() != expected) return fail(std::string(kExportHashMismatch));
  // A file that is replaced keeps its mode; a new one stays private to the user.
  struct stat replaced {};
  // The mask keeps only the permission bits: 04755 becomes 0755, dropping set-user-ID. When the
  // name is missing, a symbolic link or not a regular file, the test stops before fchmod and the
  // draft keeps its own mode.
  if (::fstatat(folder, name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode) &&
      ::fchmod(written.get(), replaced.st_mode & 0777) != 0) {
    return fail("Unable to set the export's mode: " + os_error_text(errno));
  }
  struct stat verified {};
  if (::fstat(written.get(), &verified) != 0) return fail("Unable to verify file: " + os_error_text(errno));

  // Both names lie in the same open folder, so the switch is a single atomic step. A symbolic link
  // at the destination is itself replaced, not followed.
  if (::renameat(folder, cleanup.name.c_str(), folder, name.c_str()) != 0) {
    return fail("Unable to atomically activate export: " + os_error_text(errno));
  }
  // The draft's name is gone after the rename. From here on a failure is reported, but the new
  // file stays at the destination.
  cleanup.armed = false;
  if (auto synced = sync_directory(folder); !synced) return fail(std::move(synced).error());
  // The name now holds the file that was verified, unless something replaced it meanwhile.
  struct stat placed {};
  // A rename keeps the inode, so the same device and inode numbers mean the name still leads to
  // the verified file.
  if (::fstatat(folder, name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 || placed.st_ino != verified.st_ino ||
      placed.st_dev != verified.st_dev) {
    return fail(std::string("Export destination failed post-write hash verification"));
  }
  return again.value();
}

}  // namespace

Result<Json, NativeError> export_document_version(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const VersionPathInput& input) {
  auto workspace = authorize_workspace_path(*state.authorizations, window_label, input.workspace_path);
  if (!workspace) return fail(native_command_failed(workspace.error()));
  if (!input.destination_path) return fail(native_command_failed(kExportNeedsDestination));
  auto destination = authorize_picker_path(state.picker_grants, window_label, *input.destination_path);
  if (!destination) return fail(native_command_failed(destination.error()));
  auto handle = open_workspace_connection(state, store, window_label, input.workspace_path);
  if (!handle) return fail(native_command_failed(handle.error().message));
  // Placeholder that is never answered: the call below either overwrites it or throws, and the
  // handler returns.
  Result<std::string, std::string> exported = std::string();
  try {
    // The lambda captures locals by reference, which holds because the call hands back the body's
    // result before this function goes on.
    exported = runtime::run_blocking([&] {
      return export_blocking(workspace.value(), destination.value(), input.document_version_id, *handle.value());
    });
  } catch (const std::exception& error) {
    return fail(native_command_failed(std::string("Document export task failed: ") + error.what()));
  }
  if (!exported) return fail(native_command_failed(exported.error()));
  Json answer = Json::object();
  // A file name may hold bytes that are not UTF-8, so the path in the answer can differ from the
  // one written to.
  answer["destinationPath"] = utf8_lossy(destination.value());
  answer["sourceHash"] = exported.value();
  return answer;
}

}  // namespace tessaron
