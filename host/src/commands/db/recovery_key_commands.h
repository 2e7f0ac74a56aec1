// Copying the workspace key out of the credential store into a recovery-key file the user picked, and
// bringing it back from one. Both paths come from a native dialog: each must hold the window's picker grant,
// and the work uses the path that the grant resolved. Neither operation takes the connection-cache lock or a
// connection's lock; the key checks run on connections of their own. Failures are the texts that the
// commands answer in a NativeError; passphrases and keys appear in none of them.
#pragma once

#include <string>

#include "common/draft_files.h"
#include "common/result.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

// The hidden draft of a recovery-key file, beside the destination until it is renamed into place.
inline constexpr DraftKind kRecoveryFileDraft{".tessaron-recovery-", ".tmp"};

// Proves that the stored key opens the workspace database, seals it under the passphrase and creates the
// destination with the sealed text, never replacing an existing item: a hidden draft beside it is written,
// flushed and then renamed to the destination only while that name is free.
Status<std::string> export_workspace_recovery_key(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const std::string& workspace_path,
                                                  const std::string& destination_path, const std::string& passphrase);

// Opens the recovery-key file with the passphrase, proves that its key opens the workspace database and
// stores it as the workspace's key (a folder without a manifest gets one), read back twice.
Status<std::string> import_workspace_recovery_key(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const std::string& workspace_path,
                                                  const std::string& recovery_path, const std::string& passphrase);

}  // namespace tessaron
