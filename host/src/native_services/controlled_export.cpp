// Consumption runs on a blocking worker under the workspace's export lock, and within it under the workspace
// connection's lock: the journal table, recovery, the checks of the destination, the consuming transaction,
// then the file. The export lock is a lock file of the workspace folder, so the consumes of every window and
// process take turns, and recovery, which runs only under it, never settles a live consume's row. The
// destination's folder is opened once and the temporary file made and renamed through that descriptor; the
// rename never replaces a file that appeared at the destination after the check.
#include "native_services/controlled_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "common/atomic_file.h"
#include "common/digest_text.h"
#include "common/file_sha256.h"
#include "common/full_disk.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "db/migrations/runner.h"
#include "process/logging.h"
#include "process/runtime.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_access/beneath.h"
#include "workspace_access/operation_lock.h"
#include "workspace_access/picker_grants.h"

namespace tessaron {

namespace {

constexpr const char* kLogTarget = "app_lib::native_services::controlled_export";

// How long a consume waits for another consume of the workspace to finish.
constexpr std::chrono::seconds kExportLockPatience{30};

constexpr const char* kLookupSql =
    "SELECT e.output_bytes,e.output_digest,e.source_bytes,e.source_hash FROM controlled_export_capabilities e JOIN "
    "controlled_drafting_proposals c ON c.artefact_version_id=e.artefact_version_id JOIN artefacts a ON "
    "a.id=c.artefact_id AND a.current_version_id=e.artefact_version_id WHERE e.token=?1 AND e.consumed_at IS NULL "
    "AND datetime(e.expires_at)>datetime('now')";
constexpr const char* kConsumeSql =
    "UPDATE controlled_export_capabilities SET consumed_at=datetime('now') WHERE token=?1 AND consumed_at IS NULL";
constexpr const char* kReserveSql =
    "INSERT INTO controlled_export_journal(token,destination_path,temporary_path,output_digest) VALUES(?1,?2,?3,?4)";
constexpr const char* kCompleteSql =
    "UPDATE controlled_export_journal SET finalized_at=datetime('now'),status='completed' WHERE token=?1 AND "
    "status='pending'";
constexpr const char* kPendingSql =
    "SELECT token,destination_path,temporary_path,output_digest FROM controlled_export_journal WHERE "
    "status='pending' ORDER BY reserved_at";
constexpr const char* kGiveBackSql = "UPDATE controlled_export_capabilities SET consumed_at=NULL WHERE token=?1";
constexpr const char* kForgetSql = "DELETE FROM controlled_export_journal WHERE token=?1";

struct Capability {
  std::string output_bytes;
  std::string output_digest;
  std::string source_bytes;
  std::string source_hash;
};

std::string blob_text(const db::Statement& statement, int column) {
  const std::vector<std::uint8_t> bytes = statement.column_blob(column);
  return std::string(bytes.begin(), bytes.end());
}

// Every failure, a missing table included, is the one refusal.
Result<Capability, std::string> lookup_export_capability(db::Connection& connection, const std::string& token) {
  const auto refused = [] { return fail(std::string(kControlledExportInvalid)); };
  auto statement = connection.prepare(kLookupSql);
  if (!statement || !statement.value().bind_all(token)) return refused();
  auto row = statement.value().step();
  if (!row || !row.value()) return refused();
  const db::Statement& s = statement.value();
  return Capability{blob_text(s, 0), s.column_text(1), blob_text(s, 2), s.column_text(3)};
}

Status<std::string> verify_export_digest(std::string_view bytes, const std::string& expected, const char* label) {
  if (sha256_reference(bytes) == expected) return ok_unit();
  return fail("Controlled export " + std::string(label) + " failed digest verification");
}

// Creates the temporary file new in the folder, writes all the bytes, flushes and closes it: 0, or the
// error number of the call that failed. `made` is the file's identity.
int write_controlled_export_file(int folder, const std::string& name, std::string_view bytes, struct stat& made) {
  UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return errno;
  if (::fstat(file.get(), &made) != 0) return errno;
  if (const int error = write_all(file.get(), bytes); error != 0) return error;
  if (::fsync(file.get()) != 0) return errno;
  if (file.close() != 0) return errno;
  return 0;
}

// Removes the name from the folder when it still leads to the file that `made` describes.
void remove_own_file(int folder, const std::string& name, const struct stat& made) {
  struct stat found {};
  if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (found.st_dev == made.st_dev && found.st_ino == made.st_ino) (void)::unlinkat(folder, name.c_str(), 0);
}

// After a failed write or rename: recovery settles the row, and the command reports its own failure.
std::string settle_after_export_failure(db::Connection& connection, std::string message) {
  if (auto recovered = recover_controlled_exports(connection); !recovered) {
    message += "; recovery deferred: " + recovered.error();
  }
  return message;
}

// Whether the destination holds the exported bytes. Only a regular file is read, so that a planted FIFO
// or folder can neither block recovery nor stop it for good.
Result<bool, std::string> export_in_place(const std::string& destination, const std::string& digest) {
  struct stat metadata {};
  if (::stat(destination.c_str(), &metadata) != 0) return false;
  UniqueFd file(::open(destination.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return fail("Unable to inspect controlled export: " + os_error_text(errno));
  if (::fstat(file.get(), &metadata) != 0) return fail("Unable to inspect controlled export: " + os_error_text(errno));
  if (!S_ISREG(metadata.st_mode)) return false;
  auto hash = file_sha256_hex(file.get(), "Unable to inspect controlled export: ");
  if (!hash) return fail(std::move(hash).error());
  return "sha256:" + hash.value() == digest;
}

// The folder's entries flushed, so that a completed row never names a rename that a power loss undoes.
Status<std::string> flush_folder(int folder) {
  if (::fsync(folder) == 0 || errno == EACCES || errno == EPERM || errno == EINVAL) return ok_unit();
  return fail("Unable to flush the controlled export folder: " + os_error_text(errno));
}

void flush_parent_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;
  if (auto flushed = flush_folder(folder.get()); !flushed) log_warn(kLogTarget, flushed.error());
}

// The workspace's export lock, waited for while another consume holds it.
Result<OperationLock, std::string> take_export_lock(const std::string& workspace_folder,
                                                    const std::function<void()>& waiting) {
  auto workspace = open_folder(workspace_folder);
  if (!workspace) return fail("Unable to lock controlled export: " + workspace.error());
  auto taken = OperationLock::take_waiting(workspace.value().get(), kControlledExportLockKey,
                                           std::chrono::milliseconds(kExportLockPatience), waiting);
  if (!taken) return fail("Unable to lock controlled export: " + taken.error());
  if (!taken.value()) return fail(std::string(kControlledExportBusy));
  return std::move(*taken.value());
}

}  // namespace

Result<ControlledExportAnswer, std::string> consume_controlled_export_blocking(WorkspaceConnection& workspace,
                                                                               const std::string& token,
                                                                               const ControlledExportTarget& destination,
                                                                               const ControlledExportOptions& options) {
  const auto reached = [&](ControlledExportStep step) {
    if (options.after_step) options.after_step(step);
  };
  auto export_lock = take_export_lock(workspace.folder(), [&] { reached(ControlledExportStep::waiting); });
  if (!export_lock) return fail(std::move(export_lock).error());
  auto lock = workspace.lock();
  if (!lock) return fail(std::string("Database lock error"));
  db::Connection& connection = lock.value().connection();

  if (auto made = connection.execute_batch(kControlledExportJournalTable); !made) {
    return fail("Unable to initialize controlled export recovery: " + made.error());
  }
  if (auto recovered = recover_controlled_exports(connection); !recovered) return fail(std::move(recovered).error());

  auto folder = open_folder(destination.folder);
  if (!folder) return fail("Unable to write controlled export: " + folder.error());
  struct stat metadata {};
  if (::fstatat(folder.value().get(), destination.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0) {
    return fail(std::string(kControlledExportRefusesOverwrite));
  }
  if (::fstatat(folder.value().get(), destination.temporary_name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0) {
    return fail(std::string(kControlledExportTemporaryOccupied));
  }

  std::string output_bytes;
  std::string output_digest;
  {
    // IMMEDIATE: the write lock is taken, waiting on the busy handler, before the capability is read. The
    // commit is synced: the file that follows it must never outlive a consume that a power loss undoes.
    auto transaction =
        db::Transaction::begin(connection, db::Transaction::Mode::Immediate, db::Transaction::Durability::synced);
    if (!transaction) return fail(std::move(transaction).error());
    auto capability = lookup_export_capability(connection, token);
    if (!capability) return fail(std::move(capability).error());
    if (auto verified = verify_export_digest(capability.value().source_bytes, capability.value().source_hash, "source");
        !verified) {
      return fail(std::move(verified).error());
    }
    if (auto verified = verify_export_digest(capability.value().output_bytes, capability.value().output_digest, "bytes");
        !verified) {
      return fail(std::move(verified).error());
    }
    auto consumed = db::changed_rows(connection, kConsumeSql, token);
    if (!consumed) return fail(std::move(consumed).error());
    if (consumed.value() != 1) return fail(std::string(kControlledExportInvalid));
    if (!is_valid_utf8(destination.path) || !is_valid_utf8(destination.temporary_path)) {
      return fail(std::string(kControlledExportPathNotUnicode));
    }
    output_digest = capability.value().output_digest;
    auto reserved = db::changed_rows(connection, kReserveSql, token, destination.path, destination.temporary_path,
                                     output_digest);
    if (!reserved) return fail(std::move(reserved).error());
    if (auto committed = transaction.value().commit(); !committed) return fail(std::move(committed).error());
    output_bytes = std::move(capability.value().output_bytes);
  }
  reached(ControlledExportStep::committed);

  const int folder_fd = folder.value().get();
  struct stat made {};
  if (const int error = write_controlled_export_file(folder_fd, destination.temporary_name, output_bytes, made);
      error != 0) {
    const std::string cause = is_out_of_space_error(error) ? full_disk_text(destination.folder) : os_error_text(error);
    return fail(settle_after_export_failure(connection, "Unable to write controlled export: " + cause));
  }
  std::string().swap(output_bytes);
  reached(ControlledExportStep::written);

  if (const int error = rename_no_replace(folder_fd, destination.temporary_name, folder_fd, destination.name);
      error != 0) {
    return fail(settle_after_export_failure(connection, error == EEXIST ? std::string(kControlledExportRefusesOverwrite)
                                                                        : "Unable to finalize controlled export: " +
                                                                              os_error_text(error)));
  }
  reached(ControlledExportStep::renamed);

  // The file is verified and in place: a failure from here on is logged, and the next recovery completes
  // the row.
  ControlledExportAnswer answer{destination.path, output_digest};
  if (auto flushed = flush_folder(folder_fd); !flushed) {
    log_warn(kLogTarget, flushed.error());
    return answer;
  }
  auto completed = db::changed_rows(connection, kCompleteSql, token);
  if (!completed) {
    log_warn(kLogTarget, "Unable to complete the controlled export journal row: " + completed.error());
    return answer;
  }
  if (completed.value() != 1) {
    // The row is no longer this consume's pending one: its capability may be open again, so the file goes.
    remove_own_file(folder_fd, destination.name, made);
    (void)flush_folder(folder_fd);
    return fail(std::string(kControlledExportSettledElsewhere));
  }
  reached(ControlledExportStep::completed);
  return answer;
}

Status<std::string> recover_controlled_exports(db::Connection& connection) {
  struct Pending {
    std::string token, destination, temporary, digest;
  };
  std::vector<Pending> rows;
  {
    auto statement = connection.prepare(kPendingSql);
    if (!statement) return fail(std::move(statement).error());
    auto read = db::for_each_row(statement.value(), [&](db::Statement& s) -> Status<std::string> {
      rows.push_back({s.column_text(0), s.column_text(1), s.column_text(2), s.column_text(3)});
      return ok_unit();
    });
    if (!read) return fail(std::move(read).error());
  }
  for (const Pending& row : rows) {
    auto finished = export_in_place(row.destination, row.digest);
    if (!finished) return fail(std::move(finished).error());
    if (::unlink(row.temporary.c_str()) != 0 && errno != ENOENT) {
      return fail("Unable to remove controlled export temporary file: " + os_error_text(errno));
    }
    if (finished.value()) flush_parent_folder(row.destination);
    auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
    if (!transaction) return fail(std::move(transaction).error());
    if (finished.value()) {
      if (auto completed = db::changed_rows(connection, kCompleteSql, row.token); !completed) {
        return fail(std::move(completed).error());
      }
    } else {
      if (auto given_back = db::changed_rows(connection, kGiveBackSql, row.token); !given_back) {
        return fail(std::move(given_back).error());
      }
      if (auto forgotten = db::changed_rows(connection, kForgetSql, row.token); !forgotten) {
        return fail(std::move(forgotten).error());
      }
    }
    if (auto committed = transaction.value().commit(); !committed) return fail(std::move(committed).error());
  }
  return ok_unit();
}

void settle_controlled_exports_at_open(const std::string& workspace_folder, db::Connection& connection) {
  auto journal = db::migrations::table_exists(connection, "controlled_export_journal");
  if (!journal || !journal.value()) return;
  auto workspace = open_folder(workspace_folder);
  if (!workspace) return;
  auto export_lock = OperationLock::try_take(workspace.value().get(), kControlledExportLockKey);
  if (!export_lock || !export_lock.value()) return;  // a live consume settles for itself
  if (auto recovered = recover_controlled_exports(connection); !recovered) {
    log_warn(kLogTarget, "Controlled export recovery deferred: " + recovered.error());
  }
}

Result<ControlledExportTarget, std::string> controlled_export_target(PickerGrants& grants,
                                                                     const std::string& window_label,
                                                                     const std::string& destination_path,
                                                                     const std::string& token) {
  auto picked = authorize_picker_path(grants, window_label, destination_path);
  if (!picked) return fail(std::move(picked).error());
  ControlledExportTarget target;
  target.path = std::move(picked).value();
  const std::size_t slash = target.path.rfind('/');
  if (slash == std::string::npos || slash + 1 == target.path.size()) return fail(std::string(kControlledExportNoParent));
  target.folder = slash == 0 ? std::string("/") : target.path.substr(0, slash);
  target.name = target.path.substr(slash + 1);
  target.temporary_name = ".tessaron-controlled-export-" + sha256_hex(token).substr(0, 16) + ".tmp";
  target.temporary_path = target.path.substr(0, slash + 1) + target.temporary_name;
  return target;
}

Result<ControlledExportAnswer, std::string> consume_controlled_export(NativeState& state, CredentialStore& store,
                                                                      const std::string& window_label,
                                                                      const ControlledExportRequest& request) {
  auto target = controlled_export_target(state.picker_grants, window_label, request.destination_path,
                                         request.authorization);
  if (!target) return fail(std::move(target).error());
  auto workspace = open_workspace_connection(state, store, window_label, request.workspace_path);
  if (!workspace) return fail(workspace.error().message);
  try {
    return runtime::run_blocking([&] {
      return consume_controlled_export_blocking(*workspace.value(), request.authorization, target.value());
    });
  } catch (const std::exception& error) {
    return fail(std::string("Controlled export task failed: ") + error.what());
  }
}

}  // namespace tessaron
