/*
 * Exposes the operations on a workspace's database as commands and appends them to a table that
 * the caller owns. Each wrapper reads its arguments first and stops at the first one that cannot
 * be read, then calls its body with the shared NativeState, the system credential store and the
 * calling window's label. A failure of a body takes one of two forms, its plain text or a
 * NativeError as JSON, and which one is fixed for each command, so the web view depends on it.
 * Arguments that cannot be read are answered with the reader's error in both groups.
 */
#include "commands/db/database_commands.h"

#include "commands/db/database_backup.h"
#include "commands/db/database_maintenance.h"
#include "commands/db/database_restore.h"
#include "commands/db/recovery_key_commands.h"
#include "native_application.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/secret_service_store.h"
#include "secure_storage/secret_wipe.h"

namespace tessaron {

namespace {

// The body's failure goes out as plain text, through message_reply.
CommandReply initialize_database_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  return message_reply(initialize_database(context.managed.get<NativeState>(), system_credential_store(),
                                           context.window_label, workspace.value()));
}

CommandReply check_database_integrity_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto report = check_database_integrity(context.managed.get<NativeState>(), system_credential_store(),
                                         context.window_label, workspace.value());
  // A rejection means that no report could be made; findings about the database are part of the
  // success value.
  if (!report) return CommandReply::rejection(Json(std::move(report).error()));
  return CommandReply::success(to_json(report.value()));
}

CommandReply get_workspace_encryption_status_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto& state = context.managed.get<NativeState>();
  const auto& application = context.managed.get<NativeApplication>();
  // The body runs through the application's execute and already fails with a NativeError, so the
  // error is only turned into JSON and not wrapped by native_command_failed as in the helpers
  // below.
  auto status = application.execute([&] {
    return get_workspace_encryption_status(state, system_credential_store(), context.window_label, workspace.value());
  });
  if (!status) return CommandReply::rejection(native_error_to_json(std::move(status).error()));
  return CommandReply::success(to_json(status.value()));
}

// JSON null, or the failure as a NativeError.
CommandReply null_or_native_error(Status<std::string> done) {
  // For bodies that have nothing to return: success still needs a value in the reply, and null
  // fills that place.
  if (!done) return CommandReply::rejection(native_error_to_json(native_command_failed(done.error())));
  return CommandReply::success(Json(nullptr));
}

// Serves any result type that has a to_json overload; the schedule commands use it for
// BackupSchedule.
template <class Value>
CommandReply value_or_native_error(Result<Value, std::string> result) {
  if (!result) return CommandReply::rejection(native_error_to_json(native_command_failed(result.error())));
  return CommandReply::success(to_json(result.value()));
}

CommandReply export_workspace_recovery_key_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto destination = context.args.text("destinationPath");
  if (!destination) return CommandReply::rejection(Json(destination.error()));
  // Read last, so a call with another bad argument returns before a copy of the passphrase is made
  // here.
  auto passphrase = context.args.text("passphrase");
  if (!passphrase) return CommandReply::rejection(Json(passphrase.error()));
  // Declared after the passphrase and therefore destroyed before it, while the string still
  // exists. The return expression is evaluated first, so the body sees the passphrase intact.
  SecretWiper wipe_passphrase(passphrase.value());
  return null_or_native_error(export_workspace_recovery_key(context.managed.get<NativeState>(),
                                                            system_credential_store(), context.window_label,
                                                            workspace.value(), destination.value(),
                                                            passphrase.value()));
}

CommandReply import_workspace_recovery_key_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto recovery = context.args.text("recoveryPath");
  if (!recovery) return CommandReply::rejection(Json(recovery.error()));
  auto passphrase = context.args.text("passphrase");
  if (!passphrase) return CommandReply::rejection(Json(passphrase.error()));
  // As in the export, this has to stay a named local: an unnamed temporary would be destroyed at
  // the end of this statement, before the import runs.
  SecretWiper wipe_passphrase(passphrase.value());
  return null_or_native_error(import_workspace_recovery_key(context.managed.get<NativeState>(),
                                                            system_credential_store(), context.window_label,
                                                            workspace.value(), recovery.value(), passphrase.value()));
}

// Of four arguments the passphrase is again read last and wiped on leaving. Success is only null,
// so the reply says that the call succeeded and carries no details of the restore.
CommandReply schedule_database_restore_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto backup = context.args.text("backupPath");
  if (!backup) return CommandReply::rejection(Json(backup.error()));
  auto recovery = context.args.text("recoveryPath");
  if (!recovery) return CommandReply::rejection(Json(recovery.error()));
  auto passphrase = context.args.text("passphrase");
  if (!passphrase) return CommandReply::rejection(Json(passphrase.error()));
  SecretWiper wipe_passphrase(passphrase.value());
  return null_or_native_error(schedule_database_restore(context.managed.get<NativeState>(), system_credential_store(),
                                                        context.window_label, workspace.value(), backup.value(),
                                                        recovery.value(), passphrase.value()));
}

// Called without a step hook, so the backup uses its empty one. A failure is answered as plain
// text here, while the same failure reached through run_due_backup comes as a NativeError.
CommandReply create_database_backup_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  auto backup = write_encrypted_backup(context.managed.get<NativeState>(), system_credential_store(),
                                       context.window_label, workspace.value());
  if (!backup) return CommandReply::rejection(Json(std::move(backup).error()));
  return CommandReply::success(to_json(backup.value()));
}

// A schedule that is not due is a success with "ran" false, so the web view has to read that
// member to know whether a backup was written. The body's value is already JSON and needs no
// to_json.
CommandReply run_due_backup_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  const auto& application = context.managed.get<NativeApplication>();
  auto run = application.execute([&] {
    return run_due_backup(context.managed.get<NativeState>(), system_credential_store(), context.window_label,
                          workspace.value());
  });
  if (!run) return CommandReply::rejection(native_error_to_json(native_command_failed(run.error())));
  return CommandReply::success(std::move(run).value());
}

CommandReply get_backup_schedule_command(CommandContext& context) {
  auto workspace = context.args.text("workspacePath");
  if (!workspace) return CommandReply::rejection(Json(workspace.error()));
  const auto& application = context.managed.get<NativeApplication>();
  return value_or_native_error(application.execute([&] {
    return get_backup_schedule(context.managed.get<NativeState>(), system_credential_store(), context.window_label,
                               workspace.value());
  }));
}

// Takes one "input" argument that holds the workspace path as well. Input of the wrong form is
// refused by the reader with its own error; an interval out of range passes the reader and is
// refused by set_backup_schedule, so it comes back as a NativeError.
CommandReply set_backup_schedule_command(CommandContext& context) {
  auto input = context.args.required("input", read_backup_schedule_input);
  if (!input) return CommandReply::rejection(Json(input.error()));
  const auto& application = context.managed.get<NativeApplication>();
  return value_or_native_error(application.execute([&] {
    return set_backup_schedule(context.managed.get<NativeState>(), system_credential_store(), context.window_label,
                               input.value());
  }));
}

}  // namespace

// Appends without looking for names already in the table, so keeping the names unique is up to the
// caller. Each name is stored as a view, which is why string literals are used.
void add_database_commands(CommandTable& table) {
  table.push_back({"initialize_database", initialize_database_command});
  table.push_back({"check_database_integrity", check_database_integrity_command});
  table.push_back({"get_workspace_encryption_status", get_workspace_encryption_status_command});
  table.push_back({"export_workspace_recovery_key", export_workspace_recovery_key_command});
  table.push_back({"import_workspace_recovery_key", import_workspace_recovery_key_command});
  table.push_back({"schedule_database_restore", schedule_database_restore_command});
  table.push_back({"create_database_backup", create_database_backup_command});
  table.push_back({"run_due_backup", run_due_backup_command});
  table.push_back({"get_backup_schedule", get_backup_schedule_command});
  table.push_back({"set_backup_schedule", set_backup_schedule_command});
}

}  // namespace tessaron
