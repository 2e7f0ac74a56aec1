/*
 * Checks a command call's text on its way in and guards its answer on the way out.
 * read_command_call tests size, JSON, shape and token in that order and gives back a TextCall only
 * when all four pass. The text functions word the refusals, and answer_once wraps the responder.
 */
#include "process/command_call_text.h"

#include <openssl/crypto.h>

#include <atomic>
#include <memory>

#include "common/hex.h"
#include "common/json_reader.h"
#include "common/os_random.h"
#include "common/utf8.h"

namespace tessaron {

namespace {

constexpr std::size_t kShownNameCharacters = 256;

// An empty launch token matches nothing, not even an empty one given. CRYPTO_memcmp takes the same
// time wherever the bytes differ, and needs the equal sizes checked before it.
bool same_token(std::string_view given, std::string_view token) {
  return !token.empty() && given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace

std::string short_command_name(std::string_view name) {
  std::size_t at = 0;
  for (std::size_t shown = 0; at < name.size(); ++shown) {
    // Reached only while bytes remain, so a name of exactly 256 characters comes back whole and
    // one of 257 is cut.
    if (shown == kShownNameCharacters) return std::string(name.substr(0, at)) + "…";
    const std::size_t length = utf8_sequence_length(name.substr(at));
    // A length of 0 counts one byte as a character, so that the loop still moves on.
    at += length == 0 ? 1 : length;
  }
  return std::string(name);
}

std::string command_not_allowed_text(std::string_view name) {
  return "Command " + short_command_name(name) + " not allowed";
}

std::string call_too_large_text() {
  return "A command call may hold at most " + std::to_string(kCommandCallTextLimit) + " bytes of JSON text";
}

std::string call_in_too_many_pieces_text() {
  return "A command call may come in at most " + std::to_string(kCommandCallPieceLimit) + " pieces";
}

std::string call_not_unicode_text(std::string_view member) {
  return "A command call must be JSON text {cmd, args}: " + json_not_unicode_text(member);
}

std::atomic<std::uint64_t>& call_pieces_read() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

std::string new_bridge_token() { return hex_lower(os_random_bytes(32)); }

Result<TextCall, std::string> read_command_call(std::string_view text, std::string_view token) {
  if (text.size() > kCommandCallTextLimit) return fail(call_too_large_text());
  Result<Json, std::string> parsed = read_json(text);
  if (!parsed) return fail("A command call must be JSON text {cmd, args}: " + parsed.error());
  Json& call = parsed.value();
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    return fail(std::string("A command call must be JSON text {cmd, args} whose cmd is a text"));
  }
  TextCall out;
  out.name = call["cmd"].get<std::string>();
  const auto given = call.find("token");
  // A missing, non-text or wrong token gets the same refusal, which quotes the name copied above.
  if (given == call.end() || !given->is_string() || !same_token(given->get_ref<const std::string&>(), token)) {
    return fail(command_not_allowed_text(out.name));
  }
  if (const auto args = call.find("args"); args != call.end() && !args->is_null()) out.args = std::move(*args);
  return out;
}

// Copies of the returned function share one Once through the shared_ptr; its destructor runs when
// the last copy goes, which is when an unanswered call is noticed.
std::function<void(CommandReply)> answer_once(std::function<void(CommandReply)> deliver, std::string_view name) {
  struct Once {
    std::function<void(CommandReply)> deliver;
    std::string name;
    std::atomic<bool> answered{false};
    void answer(CommandReply reply) {
      // Of two answers racing on different threads, exchange lets just one see false and deliver.
      if (!answered.exchange(true)) deliver(std::move(reply));
    }
    ~Once() {
      if (answered.load()) return;
      deliver(CommandReply::rejection(name.empty() ? std::string("A command call ended without an answer")
                                                   : "Command " + name + " ended without an answer"));
    }
  };
  auto once = std::make_shared<Once>();
  once->deliver = std::move(deliver);
  once->name = short_command_name(name);
  return [once](CommandReply reply) { once->answer(std::move(reply)); };
}

}  // namespace tessaron
