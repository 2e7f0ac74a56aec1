// The run outbox: the durable record of every remote run in the workspace, one run_outbox row per run and
// a hash-chained run_outbox_events log, written under idempotency keys and expected revisions. Its nine
// commands, and the one entry that runs any of them with a given credential store.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_types.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr std::string_view kRunOutboxCommands[] = {
    "create_run_outbox",       "transition_run_outbox",         "update_run_outbox",
    "get_run_outbox",          "purge_run_outbox_private",      "recover_runtime_task",
    "recover_controlled_drafting_run", "list_run_outbox_events", "verify_run_outbox_chain"};

// Runs the named outbox command in the frame every one shares: the arguments read, the window's workspace
// connection opened and locked for all its database work, outbox failures answered as NativeError.
CommandReply run_outbox_command(std::string_view name, NativeState& state, CredentialStore& store,
                                const std::string& window_label, const CommandArgs& args);

void add_run_outbox_commands(CommandTable& table);

// Adds the open settlement that purges the private material of runs that have ended (run_outbox/purge_at_open.h).
void add_run_outbox_open_settlements();

}  // namespace tessaron
