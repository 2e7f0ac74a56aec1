// The host's commands by name: each folder with commands adds its own, in this order.
#include "command_table.h"

#include "commands/db/database_commands.h"
#include "commands/files/file_commands.h"
#include "commands/test_seams.h"
#include "context_assembler/assembler.h"
#include "document_foundation/document_foundation_commands.h"
#include "native_services/native_service_commands.h"
#include "repositories/controlled_drafting/controlled_drafting_commands.h"
#include "repositories/queries/query_commands.h"
#include "repositories/repository_commands.h"
#include "run_outbox/run_outbox.h"
#include "secure_storage/auth_commands.h"
#include "secure_storage/provider_key_commands.h"

namespace tessaron {

// The table is built on the first call and shared from then on; initialisation of a local static
// runs once even when several threads arrive together. Callers get a const reference, so the
// registrations here are the ones they see.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable commands;
    add_document_foundation_commands(commands);
    add_file_commands(commands);
    add_database_commands(commands);
    add_auth_commands(commands);
    add_provider_key_commands(commands);
    add_repository_commands(commands);
    add_repository_query_commands(commands);
    add_native_service_commands(commands);
    // Takes no table, so it adds nothing to commands directly; placed inside the initialiser, it
    // runs together with the registrations on that first call.
    add_native_service_open_settlements();
    add_controlled_drafting_commands(commands);
    add_run_outbox_commands(commands);
    // Also called without the table, directly after the commands of its own area.
    add_run_outbox_open_settlements();
    context_assembler::add_context_commands(commands);
    add_test_seam_commands(commands);
    return commands;
  }();
  return table;
}

}  // namespace tessaron
