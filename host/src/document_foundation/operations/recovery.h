// Recovery of document operations cut short by a crash, a kill or a power loss. Three passes under the
// workspace connection's lock:
//   1. adoption of versions recorded without custody (operations/adoption.h);
//   2. journal settlement: every open import or adoption entry is finished when its own version exists with
//      the entry's source hash, else rolled back with its staging file and unreferenced custody file
//      removed; every open delete entry is finished when its version is tombstoned, else rolled back with
//      the bytes moved back from the trash; then every file left in the staging folder is removed;
//   3. job reset: running extraction jobs go back to pending, or end 'cancelled' when cancellation was
//      asked, or 'failed' when they were started three times already.
// Every journal write is one statement that commits by itself, so an interrupted recovery is carried on
// by the next. A failure that belongs to one version or one entry skips it (it stays open and is reported
// in `skipped`); only database and lock failures end the command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "document_foundation/operations/adoption.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {

struct RecoveryReport {
  std::int64_t adopted = 0;
  std::int64_t imports = 0;
  std::int64_t jobs = 0;
  std::vector<std::string> skipped;  // "<document name, else id or path>: <message>"
};

// {"adopted", "imports", "jobs", "skipped"}, in this order.
Json recovery_report_json(const RecoveryReport& report);

inline constexpr const char* kRecoveredIncompleteImport = "recovered incomplete import";
inline constexpr const char* kRecoveredInterruptedDeletion = "recovered interrupted deletion";
inline constexpr const char* kRecoveredAfterInterruption = "recovered after interruption";
inline constexpr const char* kInterruptedRepeatedly = "extraction interrupted repeatedly";
// A running job found by the reset with this many starts behind it fails instead of going back.
inline constexpr std::int64_t kMaxInterruptedAttempts = 3;

// Pass 2 on the locked connection: the entries settled plus the staging files removed; the entries and files
// that could not be settled are added to `skipped`.
Result<std::int64_t, std::string> recover_document_journals(const std::string& workspace_folder,
                                                            db::Connection& connection,
                                                            std::vector<std::string>& skipped,
                                                            const RecoveryOptions& options = {});

// Pass 3 on the locked connection: the job rows changed. Failure "Unable to recover extraction jobs: " + cause.
Result<std::int64_t, std::string> reset_interrupted_jobs(db::Connection& connection,
                                                         const RecoveryOptions& options = {});

// The three passes under the connection's lock (the blocking body of the command). The workspace folder is
// the canonical approved folder.
Result<RecoveryReport, std::string> recover_document_operations_blocking(const std::string& workspace_folder,
                                                                         WorkspaceConnection& connection,
                                                                         const RecoveryOptions& options = {});

// The command: authorizes the workspace for the window, opens its connection and runs the body on a blocking
// worker. Every failure is NATIVE_COMMAND_FAILED with {"message"}.
Result<RecoveryReport, NativeError> recover_document_operations(NativeState& state, CredentialStore& store,
                                                                const std::string& window_label,
                                                                const std::string& workspace_path);

}  // namespace tessaron
