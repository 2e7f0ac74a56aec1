/*
 * Moves a workspace's key out to a passphrase-sealed recovery file and back in again. Both
 * directions authorize the folder and the picked path first, and both prove the key on the actual
 * database before they write anything. Export then seals the key and creates a new file without
 * replacing one. Import stores the key under the workspace's identity, creating that identity when
 * the folder has no manifest, and reads it back. In import the key has to be stored and confirmed
 * before a new manifest is written.
 */
#include "commands/db/recovery_key_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "commands/db/database_maintenance.h"
#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/workspace_files.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/recovery.h"
#include "secure_storage/secret_wipe.h"
#include "secure_storage/workspace_manifest.h"
#include "workspace_access/beneath.h"
#include "workspace_access/picker_grants.h"
#include "workspace_security.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWrongExtension = "Recovery-key files must use the .tessaron-recovery extension";
constexpr const char* kNotOverwriting = "Unable to create recovery-key file without overwriting existing data: ";
constexpr const char* kNotVerified = "Recovery key failed read-after-write verification";

// The text after the last full stop of the final component, which must not begin with that full stop.
bool has_recovery_extension(const fs::path& path) {
  // Case matters and the ending must be exact: "team.tessaron-recovery" passes, while
  // "team.tessaron-recovery.txt" fails on its last part and a bare ".tessaron-recovery" fails
  // because its full stop is at position 0.
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "tessaron-recovery";
}

// Creates the file under its name in the folder with the whole text, or leaves nothing under that name: a
// hidden draft is written and flushed, then renamed only while the name is free.
Status<std::string> create_recovery_file(const fs::path& destination, const std::string& text) {
  auto folder = open_folder(destination.parent_path().native());
  if (!folder) return fail(kNotOverwriting + folder.error());
  // The steps below work relative to this descriptor, so the draft and the final name stay in the
  // same folder even if its path is renamed meanwhile. The descriptor belongs to folder, which
  // must outlive them.
  const int folder_fd = folder.value().get();
  const std::string name = destination.filename().native();
  struct stat existing {};
  // An early refusal that saves writing the draft; the rename below still decides, since the name
  // may be taken in between. Links are not followed, so a dangling symbolic link counts as
  // existing data.
  if (::fstatat(folder_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return fail(kNotOverwriting + os_error_text(EEXIST));
  }
  remove_stale_drafts(folder_fd, kRecoveryFileDraft);
  const std::string draft = draft_name(kRecoveryFileDraft);
  UniqueFd file(::openat(folder_fd, draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return fail(kNotOverwriting + os_error_text(errno));
  // The callers build the message, with errno in it, before this body runs, so closing and
  // unlinking cannot change the error that is reported.
  const auto abandon = [&](const std::string& message) {
    file.reset();
    (void)::unlinkat(folder_fd, draft.c_str(), 0);
    return fail(message);
  };
  if (const int error = write_all(file.get(), text); error != 0) {
    return abandon("Unable to write recovery-key file: " + os_error_text(error));
  }
  // The content is flushed before the rename, so that a crash cannot leave the final name on a
  // file whose text never reached the disk. Closing is checked too, because some file systems
  // report a write error only then.
  if (::fsync(file.get()) != 0) return abandon("Unable to flush recovery-key file: " + os_error_text(errno));
  if (file.close() != 0) return abandon("Unable to flush recovery-key file: " + os_error_text(errno));
  if (const int error = rename_no_replace(folder_fd, draft, folder_fd, name); error != 0) {
    return abandon(kNotOverwriting + os_error_text(error));
  }
  (void)::fsync(folder_fd);
  return ok_unit();
}

// The key that the manifest's entry holds, which must be there and equal the imported key.
Status<std::string> read_back(Result<OptionalSecret, std::string> stored, const std::string& imported) {
  if (!stored) return fail(std::move(stored).error());
  auto retained = require_retained_key(std::move(stored).value());
  if (!retained) return fail(std::move(retained).error());
  std::string& found = retained.value();
  // Compare first, wipe second: found refers to the stored secret itself, and wiping it destroys
  // the value to compare.
  const bool same = found == imported;
  wipe_secret(found);
  if (!same) return fail(std::string(kNotVerified));
  return ok_unit();
}

}  // namespace

// Writes the workspace's stored key, sealed with the passphrase, to the picked destination. The
// database must exist and open with that key.
Status<std::string> export_workspace_recovery_key(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const std::string& workspace_path,
                                                  const std::string& destination_path, const std::string& passphrase) {
  auto folder = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!folder) return fail(std::move(folder).error());
  auto destination = authorize_picker_path(state.picker_grants, window_label, destination_path);
  if (!destination) return fail(std::move(destination).error());

  auto loaded = load_workspace_key(store, folder.value());
  if (!loaded) return fail(std::move(loaded).error());
  if (!loaded.value()) return fail(std::string(kNoWorkspaceKeyText));
  std::string key = std::move(*loaded.value());
  SecretWiper wipe_key(key);
  const fs::path database = fs::path(folder.value()) / kWorkspaceDatabaseName;
  // Without this check, a stored key that does not fit would end up in a recovery file that cannot
  // open the workspace.
  if (auto verified = verify_encrypted_database(database, key); !verified) return verified;

  auto sealed = seal_recovery_envelope(key, passphrase);
  if (!sealed) return fail(std::move(sealed).error());
  // The extension is judged on the path that the grant returned, which is the one written to. No
  // file has been created at this point.
  if (!has_recovery_extension(destination.value())) return fail(std::string(kWrongExtension));
  return create_recovery_file(destination.value(), sealed.value().text);
}

// Makes the key of a recovery file the stored key of this workspace. The passphrase opens the
// envelope, the database proves the key, and then the credential store and, if needed, the
// manifest are changed.
Status<std::string> import_workspace_recovery_key(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const std::string& workspace_path,
                                                  const std::string& recovery_path, const std::string& passphrase) {
  auto folder = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!folder) return fail(std::move(folder).error());
  auto recovery = authorize_picker_path(state.picker_grants, window_label, recovery_path);
  if (!recovery) return fail(std::move(recovery).error());

  auto envelope = read_recovery_envelope(recovery.value());
  if (!envelope) return fail(std::move(envelope).error());
  auto decrypted = decrypt_recovery_envelope(envelope.value(), passphrase);
  if (!decrypted) return fail(std::move(decrypted).error());
  std::string key = std::move(decrypted).value();
  SecretWiper wipe_key(key);

  // The check never creates a database: a folder without one has nothing the key could be proved on.
  const fs::path database = fs::path(folder.value()) / kWorkspaceDatabaseName;
  // A key that does not open this database stops here, before it could replace the one in the
  // credential store.
  if (auto verified = verify_encrypted_database(database, key); !verified) return verified;

  auto manifest = read_workspace_manifest(folder.value());
  if (!manifest) return fail(std::move(manifest).error());
  std::string uuid;
  // A folder without a manifest gets a fresh uuid, which stays in memory until the key is stored.
  // An existing manifest keeps its uuid, so the key goes under the entry name that the workspace
  // already uses.
  const bool new_identity = !manifest.value().has_value();
  if (new_identity) {
    uuid = generate_workspace_uuid();
  } else {
    auto required = require_workspace_manifest(folder.value());
    if (!required) return fail(std::move(required).error());
    uuid = std::move(required).value().workspace_uuid;
  }

  const std::string entry = workspace_key_entry_name(uuid);
  if (auto stored = credential_store_verified(store, entry, key); !stored) return stored;
  // Reads the entry directly by name, since a new identity has no manifest yet through which the
  // folder could lead to it.
  if (auto first = read_back(credential_get_secret(store, entry), key); !first) return first;
  if (new_identity) {
    // Written after the key is confirmed: a failure before this point leaves no manifest that
    // names an entry without a usable key.
    if (auto written = write_workspace_manifest(folder.value(), uuid); !written) return written;
  }
  // The second read starts from the folder, the way export loads the key, and so confirms that
  // manifest and entry together lead to the imported key.
  return read_back(load_workspace_key(store, folder.value()), key);
}

}  // namespace tessaron
