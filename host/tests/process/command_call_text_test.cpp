/*
 * Covers how the text of a command call becomes a name and arguments, and how its answer goes
 * back. The reading tests build JSON text, pass it to read_command_call with the expected token
 * and compare either the parsed call or the exact refusal. The last two tests need no call text:
 * they check how names are shortened for messages and that answer_once lets one reply through,
 * whatever its holders do.
 */
#include "process/command_call_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaron {
namespace {

constexpr std::string_view kToken = "5f0c";

// The member is pasted straight after args, so it must bring its own leading comma; an empty one
// gives a call without a token.
std::string call_text(std::string_view token_member) {
  return std::string(R"({"cmd":"get_ocr_capabilities","args":{"a":1})") + std::string(token_member) + "}";
}

TEST(CommandCallText, TextsUpToTheLimitAreReadAndLongerOnesRefusedUnread) {
  std::string text = call_text(R"(,"token":"5f0c")");
  // Spaces after the closing brace are legal JSON, so the padded text is still the same call at
  // exactly the limit. One more space leaves it valid too, so only its length can be the reason
  // for the refusal below.
  text.resize(kCommandCallTextLimit, ' ');
  Result<TextCall, std::string> at_limit = read_command_call(text, kToken);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit.value().name, "get_ocr_capabilities");

  text.push_back(' ');
  Result<TextCall, std::string> over = read_command_call(text, kToken);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "A command call may hold at most 67108864 bytes of JSON text");
}

TEST(CommandCallText, OnlyCallsWithTheLaunchTokenAreAdmitted) {
  struct Case {
    std::string token_member;
    std::string_view expected_token;
    bool admitted;
  };
  // Near misses of the token: absent, null, a number (24332 is 0x5f0c), one character changed, cut
  // short, lengthened by a space, in capitals. The last two rows expect an empty token, which must
  // not match an empty or absent one.
  const std::vector<Case> cases = {
      {R"(,"token":"5f0c")", kToken, true},
      {"", kToken, false},
      {R"(,"token":null)", kToken, false},
      {R"(,"token":24332)", kToken, false},
      {R"(,"token":"5f0d")", kToken, false},
      {R"(,"token":"5f0")", kToken, false},
      {R"(,"token":"5f0c ")", kToken, false},
      {R"(,"token":"5F0C")", kToken, false},
      {R"(,"token":"")", "", false},  // a window without a token takes no call
      {"", "", false},
  };
  for (const Case& c : cases) {
    Result<TextCall, std::string> call = read_command_call(call_text(c.token_member), c.expected_token);
    EXPECT_EQ(call.ok(), c.admitted) << c.token_member;
    if (!call) {
      // One text for every refusal here, so the answer does not tell a missing token from a wrong
      // one.
      EXPECT_EQ(call.error(), "Command get_ocr_capabilities not allowed") << c.token_member;
    }
  }
}

TEST(CommandCallText, NamesKeepEveryByteAndAbsentArgumentsAreEmpty) {
  Result<TextCall, std::string> call =
      read_command_call(R"({"token":"5f0c","cmd":"get_ocr_capabilities\u0000x","args":null})", kToken);
  ASSERT_TRUE(call) << call.error();
  // The length is given because a plain C string would end at the zero byte: 20 letters, the zero
  // and the x make 22.
  EXPECT_EQ(call.value().name, std::string("get_ocr_capabilities\0x", 22));
  EXPECT_EQ(call.value().args, Json::object());
}

TEST(CommandCallText, TextsThatAreNoCallAreRefusedWithTheirReason) {
  const std::string deep = R"({"token":"5f0c","cmd":"x","args":)" + std::string(200, '[') + std::string(200, ']') + "}";
  for (const std::string& text : {std::string(""), std::string("{\"cmd\":"), std::string("[]"),
                                  std::string(R"({"cmd":5,"token":"5f0c"})"), std::string(R"({"token":"5f0c"})"), deep}) {
    Result<TextCall, std::string> call = read_command_call(text, kToken);
    ASSERT_FALSE(call) << text;
    // rfind with position 0 matches only at the start, so the detail after this prefix is left
    // open.
    EXPECT_EQ(call.error().rfind("A command call must be JSON text {cmd, args}", 0), 0u) << call.error();
  }
}

TEST(CommandCallText, NamesInTextsShowAtMostTheirFirst256Characters) {
  EXPECT_EQ(short_command_name(std::string(256, 'n')), std::string(256, 'n'));
  EXPECT_EQ(short_command_name(std::string(257, 'n')), std::string(256, 'n') + "…");
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  // The limit counts characters, not bytes: 256 accented letters of two bytes each are 512 bytes,
  // and no letter is cut in half.
  EXPECT_EQ(short_command_name(accents), accents.substr(0, 512) + "…");
  EXPECT_EQ(command_not_allowed_text(std::string(1 << 20, 'n')), "Command " + std::string(256, 'n') + "… not allowed");
}

TEST(CommandCallText, EveryCallIsAnsweredExactlyOnce) {
  std::vector<CommandReply> delivered;
  auto deliver = [&delivered](CommandReply reply) { delivered.push_back(std::move(reply)); };
  {
    std::function<void(CommandReply)> respond = answer_once(deliver, "get_ocr_capabilities");
    std::function<void(CommandReply)> copy = respond;
    respond(CommandReply::success(Json(1)));
    copy(CommandReply::success(Json(2)));
  }
  // The copies share one state, so the first answer wins and the second is dropped. Destroying
  // both afterwards adds no reply either.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].value, Json(1));

  delivered.clear();
  { std::function<void(CommandReply)> dropped = answer_once(deliver, "get_ocr_capabilities"); }
  { std::function<void(CommandReply)> dropped = answer_once(deliver, ""); }
  // Letting go of the last holder without an answer delivers a failure in its place, worded
  // without a name when the name is empty.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_FALSE(delivered[0].ok);
  EXPECT_EQ(delivered[0].value, Json("Command get_ocr_capabilities ended without an answer"));
  EXPECT_EQ(delivered[1].value, Json("A command call ended without an answer"));
}

}  // namespace
}  // namespace tessaron
