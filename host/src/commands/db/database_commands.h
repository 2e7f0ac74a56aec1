// The commands that look after the workspace database of the folder approved for the window. The first
// two and the backup answer a failure with its text as a JSON string; the encryption status, the recovery
// key, the restore and the schedule commands answer a NativeError.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

// initialize_database, check_database_integrity, get_workspace_encryption_status,
// export_workspace_recovery_key, import_workspace_recovery_key, schedule_database_restore,
// create_database_backup, run_due_backup, get_backup_schedule, set_backup_schedule
void add_database_commands(CommandTable& table);

}  // namespace tessaron
