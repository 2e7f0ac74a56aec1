// The one way a controlled draft leaves the workstation as a file: consume_controlled_export spends a
// one-time export capability (issued by the controlled drafting executor) into a new file that the user
// picked in the native save dialog. The capability is consumed in the synced transaction that writes its
// row of controlled_export_journal; the file is written to a temporary name beside the destination and
// renamed onto it without ever replacing a file; recover_controlled_exports, run at the start of every
// consume, after a failed write and when a workspace is opened, completes an export whose file is in place
// with the right digest and otherwise removes the temporary file and gives the capability back. A consume
// holds the workspace's export lock (".tessaron/locks/controlled-export.lock") from before it touches the
// journal to its answer, and recovery runs only under that lock. Every failure is a message text.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"
#include "db/sqlite.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {

inline constexpr const char* kControlledExportJournalTable =
    "CREATE TABLE IF NOT EXISTS controlled_export_journal(token TEXT PRIMARY KEY,destination_path TEXT NOT NULL,"
    "temporary_path TEXT NOT NULL,output_digest TEXT NOT NULL,status TEXT NOT NULL DEFAULT 'pending' CHECK(status "
    "IN ('pending','completed')),reserved_at TEXT NOT NULL DEFAULT (datetime('now')),finalized_at TEXT)";

inline constexpr const char* kControlledExportInvalid =
    "Controlled export authorization is invalid, stale, expired, or consumed";
inline constexpr const char* kControlledExportNoParent = "Controlled export destination has no parent";
inline constexpr const char* kControlledExportRefusesOverwrite =
    "Controlled export refuses to overwrite an existing file";
inline constexpr const char* kControlledExportTemporaryOccupied =
    "Controlled export temporary path is already occupied";
inline constexpr const char* kControlledExportPathNotUnicode = "Controlled export path must be valid Unicode";
inline constexpr const char* kControlledExportBusy =
    "Another controlled export of this workspace is still being written; try again once it has finished";
inline constexpr const char* kControlledExportSettledElsewhere =
    "Controlled export was settled by another window before it finished; no file was kept";

struct ControlledExportRequest {
  std::string workspace_path;
  std::string authorization;
  std::string destination_path;
};

struct ControlledExportAnswer {
  std::string destination_path;  // as the picker check normalised it
  std::string output_digest;
};

// The points after which a consume may be stopped dead or held by a test (the crash matrix), in order.
enum class ControlledExportStep {
  waiting,    // another consume of the workspace holds the export lock; this one waits for it
  committed,  // the capability is consumed and the journal row pending
  written,    // the temporary file is written, flushed and closed
  renamed,    // the file is in place; its folder not yet flushed
  completed,  // the journal row is completed
};

struct ControlledExportOptions {
  std::function<void(ControlledExportStep)> after_step;  // tests only
};

// Where the file goes: the picked destination as the picker check normalised it, split into its folder and
// name, and the temporary file beside it, whose name depends on the token alone.
struct ControlledExportTarget {
  std::string path;
  std::string folder;
  std::string name;
  std::string temporary_name;
  std::string temporary_path;
};

// The picker check of the destination for the window, then its parent; failures are the picker's text or
// kControlledExportNoParent.
Result<ControlledExportTarget, std::string> controlled_export_target(PickerGrants& grants,
                                                                     const std::string& window_label,
                                                                     const std::string& destination_path,
                                                                     const std::string& token);

// The body that runs on a blocking worker: holds the connection's lock from the journal table's creation
// to the answer.
Result<ControlledExportAnswer, std::string> consume_controlled_export_blocking(WorkspaceConnection& workspace,
                                                                               const std::string& token,
                                                                               const ControlledExportTarget& target,
                                                                               const ControlledExportOptions& options = {});

// The whole command for the calling window: the target, the window's workspace connection, the body.
Result<ControlledExportAnswer, std::string> consume_controlled_export(NativeState& state, CredentialStore& store,
                                                                      const std::string& window_label,
                                                                      const ControlledExportRequest& request);

// Settles every pending journal row, oldest first, on the locked connection (the journal table exists),
// while the caller holds the workspace's export lock. Rows settled before a failure stay settled.
Status<std::string> recover_controlled_exports(db::Connection& connection);

// At the open of a workspace: settles what killed consumes left, when the journal table exists and no
// consume of another window or process holds the export lock. Failures are logged; the next consume
// settles the rest.
void settle_controlled_exports_at_open(const std::string& workspace_folder, db::Connection& connection);

}  // namespace tessaron
