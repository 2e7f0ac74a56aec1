// A command call as the page sends it: one JSON text {cmd, args, token}, whole or in pieces. The text is
// checked for its size, read with the host's JSON reader (never on the GTK main thread) and admitted only
// when it carries the launch's bridge token, which only the top frame of the main window is given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_types.h"
#include "common/json.h"
#include "common/result.h"

namespace tessaron {

// Well above the largest call the interface makes (a drafting result of 10 MiB is about 37 MB as text).
inline constexpr std::size_t kCommandCallTextLimit = 64u * 1024u * 1024u;

// A long call is posted as pieces of its text (the page cuts it every 16,384 UTF-16 code units), at most
// this many: enough for a call of the largest size.
inline constexpr std::size_t kCommandCallPieceLimit = 4096;

// How many pieces of calls the bridge has converted to UTF-8 since the start: the tests see by it that a
// refused call cost no more than it had to.
std::atomic<std::uint64_t>& call_pieces_read();

// A name in an error text: at most its first 256 characters, then "…".
std::string short_command_name(std::string_view name);

std::string command_not_allowed_text(std::string_view name);
std::string call_too_large_text();
std::string call_in_too_many_pieces_text();

// The refusal of a call that is not valid Unicode: the member is where the first lone surrogate lies
// ("args.value.note"; empty when it lies outside every member).
std::string call_not_unicode_text(std::string_view member);

// A new bridge token for this launch: 64 lowercase hex digits from 32 random bytes.
std::string new_bridge_token();

struct TextCall {
  std::string name;
  Json args = Json::object();
};

// The call's name and arguments, or the text with which the call is refused: a text over the size limit,
// one that is not JSON {cmd: text, args}, or a call without this launch's token ("Command <name> not
// allowed"). An absent or null args is the empty object.
Result<TextCall, std::string> read_command_call(std::string_view text, std::string_view token);

// Wraps a responder so that the call is answered exactly once: later answers are dropped, and a responder
// that is dropped unanswered answers the call with "Command <name> ended without an answer" (without a name:
// "A command call ended without an answer").
std::function<void(CommandReply)> answer_once(std::function<void(CommandReply)> deliver, std::string_view name);

}  // namespace tessaron
