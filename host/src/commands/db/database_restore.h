// Staging a restore: a backup the user picked, decrypted with the key of a recovery-key file, is written
// into the staged copy beside the workspace database under the workspace's current key, checked, and
// marked; the next open of the workspace takes it over (secure_storage/restore_activation.h). The live
// database is never touched here, and neither lock of the connection cache is taken.
//
// Staging never locks a workspace out: the copy is built and checked under a hidden draft name, then moved
// onto the staged copy, and only then is the marker written, whole or not at all. A call that fails or is
// killed on the way leaves an earlier schedule as it was. The backup is only read: it is attached read-only
// and immutable to a connection on the draft, so nothing is created beside it and no journal of its is
// rolled back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/workspace_files.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

// A backup may hold at most 20 GiB.
inline constexpr std::uintmax_t kRestoreLimitBytes = 21474836480u;
inline constexpr const char* kInvalidBackup = "Selected backup is invalid or exceeds the restore limit";

// Writes the backup's whole content, encrypted under the workspace key, to the staged copy and checks it
// with that key. The failure texts are the commands' own.
Status<std::string> prepare_restore_copy(const std::filesystem::path& backup, std::string_view recovery_key,
                                         const std::filesystem::path& staged_copy, std::string_view workspace_key);

// The command: both files must hold the window's picker grant; the work uses the paths the grants resolved.
Status<std::string> schedule_database_restore(NativeState& state, CredentialStore& store,
                                              const std::string& window_label, const std::string& workspace_path,
                                              const std::string& backup_path, const std::string& recovery_path,
                                              const std::string& passphrase);

}  // namespace tessaron
