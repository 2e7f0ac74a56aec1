/*
 * Finds a call's command by a linear search of the command table and runs its body in a spawned
 * task. The caller learns at once whether the name matched, while the result goes later through
 * the call's respond.
 */
#include "dispatcher.h"

#include <exception>
#include <memory>

#include "command_table.h"
#include "process/command_call_text.h"
#include "process/runtime.h"

namespace tessaron {

std::string command_not_found_text(std::string_view name) { return "Command " + short_command_name(name) + " not found"; }

bool invoke_handler(CommandCall&& call) {
  const CommandEntry* entry = nullptr;
  for (const CommandEntry& candidate : command_table()) {
    if (candidate.name == call.name) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return false;

  // The task can run after this function has returned, so it shares ownership of the call. The
  // entry is a bare pointer and relies on the table staying in place.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  runtime::spawn([owned, entry] {
    CommandArgs args(owned->name, std::move(owned->args));  // the call's arguments are the command's to take
    CommandContext context{args, *owned->managed, owned->window_label};
    CommandReply reply;
    try {
      reply = entry->body(context);
    } catch (const std::exception& e) {
      // A body that throws still answers its call exactly once.
      reply = CommandReply::rejection("Command " + short_command_name(owned->name) + " failed: " + e.what());
    } catch (...) {
      reply = CommandReply::rejection("Command " + short_command_name(owned->name) + " failed");
    }
    owned->respond(std::move(reply));
  });
  return true;
}

}  // namespace tessaron
