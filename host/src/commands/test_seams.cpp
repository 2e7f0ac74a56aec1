#include "commands/test_seams.h"

#include <stdexcept>

#include "config/build_flavor.h"
#include "native_state.h"
#include "process/command_call_text.h"

namespace tessaron {

namespace {

// {map: "registry" | "connections" | "picker" | "limiter"}: leaves that map's lock broken, as a task
// that failed while holding it would.
CommandReply break_state_lock_command(CommandContext& context) {
  auto map = context.args.text("map");
  if (!map) return CommandReply::rejection(Json(map.error()));
  auto& state = context.managed.get<NativeState>();
  if (map.value() == "registry") {
    state.authorizations->break_lock_for_test();
  } else if (map.value() == "connections") {
    state.connections.break_lock_for_test();
  } else if (map.value() == "picker") {
    state.picker_grants.break_lock_for_test();
  } else if (map.value() == "limiter") {
    state.limiter.break_lock_for_test();
  } else {
    return CommandReply::rejection(Json("unknown map " + map.value()));
  }
  return CommandReply::success(nullptr);
}

// {}: throws inside its task, as a command body with a fault would.
CommandReply fail_in_task_command(CommandContext&) { throw std::runtime_error("the test seam threw"); }

// {value}: answers the value as the host read it, so that a test can compare what arrived with what it sent.
CommandReply echo_command(CommandContext& context) {
  auto value = context.args.value("value");
  if (!value) return CommandReply::rejection(Json(value.error()));
  return CommandReply::success(std::move(value).value());
}

// {}: how many pieces of calls the bridge has converted so far.
CommandReply call_pieces_read_command(CommandContext&) {
  return CommandReply::success(Json(call_pieces_read().load()));
}

}  // namespace

void add_test_seam_commands(CommandTable& table) {
  if (!build::kTest) return;
  table.push_back({"test_break_state_lock", break_state_lock_command});
  table.push_back({"test_fail_in_task", fail_in_task_command});
  table.push_back({"test_echo", echo_command});
  table.push_back({"test_call_pieces_read", call_pieces_read_command});
}

}  // namespace tessaron
