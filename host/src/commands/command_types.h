// The types of a host command, below everything that has commands: the call the web view makes, what
// the command's body sees of it, its reply, and the entry that names it in the command table. A folder
// with commands includes this header and the argument reader (common/command_args.h), never the
// dispatcher. Like common/result.h, it needs nothing of the host above it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_args.h"
#include "common/json.h"
#include "common/result.h"
#include "process/managed_state.h"

namespace tessaron {

// The answer of one command call: its result, or its rejection value. A command whose result can be large
// (the read door's lists) writes the result's JSON text itself: text holds it, value stays null, and the
// bridge sends the text as it is.
struct CommandReply {
  bool ok = true;
  Json value;
  std::optional<std::string> text;

  static CommandReply success(Json v) { return {true, std::move(v), std::nullopt}; }
  static CommandReply success_text(std::string t) { return {true, Json(), std::move(t)}; }
  static CommandReply rejection(Json v) { return {false, std::move(v), std::nullopt}; }
};

// One call from the web view, answered exactly once through respond.
struct CommandCall {
  std::string name;
  Json args = Json::object();
  std::string window_label;
  std::function<void(CommandReply)> respond;
  const ManagedState* managed = nullptr;
};

// What a command's task sees of its call.
struct CommandContext {
  const CommandArgs& args;
  const ManagedState& managed;
  const std::string& window_label;
};

using CommandBody = std::function<CommandReply(CommandContext&)>;

struct CommandEntry {
  std::string_view name;
  CommandBody body;
};

// The host's commands in the order in which they are registered.
using CommandTable = std::vector<CommandEntry>;

// The reply of a body that fails with a message: the value, or the message as a JSON string.
inline CommandReply message_reply(Result<std::string, std::string> result) {
  if (!result) return CommandReply::rejection(Json(std::move(result).error()));
  return CommandReply::success(Json(std::move(result).value()));
}
inline CommandReply json_reply(Result<Json, std::string> result) {
  if (!result) return CommandReply::rejection(Json(std::move(result).error()));
  return CommandReply::success(std::move(result).value());
}

}  // namespace tessaron
