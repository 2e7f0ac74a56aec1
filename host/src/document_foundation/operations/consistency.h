// The read-only audit of a workspace's document custody against its database. Findings, in this order:
//   "<id>: not in custody"                 a live version that never entered custody (no finalized_at)
//   "<id>: invalid custody path"           a stored path the resolver refuses (absolute, "..", outside the store)
//   "<id>: custody file missing"           the file's own metadata cannot be read beneath the workspace
//   "<id>: custody type or size mismatch"  not a regular file, or another length than size_bytes
//   "<id>: custody hash mismatch"          the SHA-256 of the bytes is not the stored source_hash, exactly
//   "orphan custody file: <path>"          a file of the custody tree (staging aside) that no version names
//   "extraction index linkage count mismatch"   spans of live versions without their index row, or index rows
//                                               without their span
//   "<n> recoverable document journal(s)"  journal rows neither finalized nor rolled back
//   "<n> orphan staged document(s)"        entries of the staging folder
// Tombstoned versions are checked for their path only; their bytes may be in the trash, and their spans stay
// while their index rows go. Nothing is changed or repaired.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

struct ConsistencyOptions {
  // Tests only: an error number that opening the custody file at this stored path fails with (0: none).
  std::function<int(const std::string& custody_path)> open_error;
};

// The findings, or the first failure's text (the database layer's, the file system's alone for a custody file
// that cannot be opened or read, "Unable to inspect custody tree: " or "Unable to inspect document staging: ").
// The caller holds the connection's lock.
Result<std::vector<std::string>, std::string> validate_custody_consistency(const std::string& workspace_folder,
                                                                           db::Connection& connection,
                                                                           const ConsistencyOptions& options = {});

// The command: {"healthy", "problems"}, or NATIVE_COMMAND_FAILED. The audit runs on the blocking pool.
Result<Json, NativeError> validate_document_consistency(NativeState& state, CredentialStore& store,
                                                        const std::string& window_label,
                                                        const std::string& workspace_path,
                                                        const ConsistencyOptions& options = {});

}  // namespace tessaron
