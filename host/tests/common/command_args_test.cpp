/*
 * Checks how command arguments are read by key and the exact text of each failure. A failure names
 * the key and the command, then says whether the member is missing, of the wrong type, or out of
 * range. Required readers fail on an absent member, while optional ones succeed with no value.
 * Members can also be taken out of arguments the caller has given up, which avoids copying long
 * texts.
 */
#include "common/command_args.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaron {
namespace {

// The texts are compared in full, so any change of wording fails here. The value found is quoted
// by kind: integers and floats in backticks, strings in double quotes.
TEST(CommandArgs, FailureTexts) {
  const Json args = {{"path", 5}, {"cursor", "x"}, {"flag", 1.5}, {"name", "n"}};
  CommandArgs reader("allow_workspace_path", args);
  struct Case {
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {reader.text("missing").error(),
       "invalid args `missing` for command `allow_workspace_path`: command allow_workspace_path missing required key "
       "missing"},
      {reader.text("path").error(),
       "invalid args `path` for command `allow_workspace_path`: invalid type: integer `5`, expected a string"},
      {reader.optional_integer("cursor").error(),
       "invalid args `cursor` for command `allow_workspace_path`: invalid type: string \"x\", expected i64"},
      {reader.boolean("flag").error(),
       "invalid args `flag` for command `allow_workspace_path`: invalid type: floating point `1.5`, expected a boolean"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  // The reader is still usable after failures.
  EXPECT_EQ(reader.text("name").value(), "n");
  // Two layers: the read succeeds, and the optional inside it is empty.
  EXPECT_FALSE(reader.optional_integer("absent").value().has_value());
}


// A reader of a value given up: from arguments given up it takes the member itself (the call's copy is
// gone), from kept arguments a copy (theirs stays), and a missing or unreadable member fails as ever.
Result<std::string, std::string> text_given_up(Json&& value) {
  if (!value.is_string()) return fail(std::string("not a text"));
  // `get_ref` gives the string stored inside the value, so the move takes its buffer and leaves
  // the value without its text.
  return std::move(value.get_ref<std::string&>());
}

TEST(CommandArgs, TakesAMemberFromArgumentsGivenUpAndCopiesFromKeptOnes) {
  // Long enough not to fit in a string's inline storage, so taking it hands over a heap buffer.
  const std::string long_text(1000, 'x');
  Json given_up = {{"content", long_text}, {"number", 1}};
  // `std::move` marks the arguments as given up. `take` works on a const reader all the same, and
  // the other members can still be read after one is taken.
  const CommandArgs taking("execute_repository_command", std::move(given_up));
  EXPECT_EQ(taking.take<std::string>("content", &text_given_up).value(), long_text);
  EXPECT_NE(given_up["content"], long_text);  // moved out of the call's own object, not copied
  // The conversion's own words follow the usual prefix with key and command.
  EXPECT_EQ(taking.take<std::string>("number", &text_given_up).error(),
            "invalid args `number` for command `execute_repository_command`: not a text");
  EXPECT_EQ(taking.take<std::string>("absent", &text_given_up).error(),
            "invalid args `absent` for command `execute_repository_command`: command execute_repository_command "
            "missing required key absent");

  const Json kept = {{"content", long_text}};
  // Without the move, `take` must leave the caller's text whole, as the last check confirms.
  const CommandArgs reading("execute_repository_command", kept);
  EXPECT_EQ(reading.take<std::string>("content", &text_given_up).value(), long_text);
  EXPECT_EQ(kept["content"], long_text);
}

TEST(CommandArgs, EveryReaderNamesTheKeyAndTheCommand) {
  // `huge` is 2^63, one more than the largest i64. "AQ" would need two padding signs to be valid
  // base64.
  const Json args = {{"none", nullptr}, {"negative", -1}, {"huge", 9223372036854775808u}, {"contents", "AQ"}};
  const CommandArgs reader("write_selected_export", args);
  const std::string missing_absent =
      "invalid args `absent` for command `write_selected_export`: command write_selected_export missing required "
      "key absent";
  struct Case {
    std::string got;
    std::string expected;
  };
  // "Invalid type" is for a value of the wrong kind, such as null for a string; "invalid value" is
  // for the right kind out of range, such as -1 for u64 or u32. A null member counts as present,
  // so a required reader reports its type and not a missing key.
  const Case cases[] = {
      {reader.text("none").error(),
       "invalid args `none` for command `write_selected_export`: invalid type: null, expected a string"},
      {reader.optional_unsigned("negative").error(),
       "invalid args `negative` for command `write_selected_export`: invalid value: integer `-1`, expected u64"},
      {reader.optional_integer("huge").error(),
       "invalid args `huge` for command `write_selected_export`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {reader.base64_bytes("contents").error(),
       "invalid args `contents` for command `write_selected_export`: invalid value: text that is not base64, "
       "expected base64 text"},
      {reader.base64_bytes("none").error(),
       "invalid args `none` for command `write_selected_export`: invalid type: null, expected base64 text"},
      {reader.base64_bytes("absent").error(), missing_absent},
      {reader.value("absent").error(), missing_absent},
      {reader.required("negative", json_u32).error(),
       "invalid args `negative` for command `write_selected_export`: invalid value: integer `-1`, expected u32"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Optional readers treat null and absent alike: both succeed with no value. A caller that must
// tell them apart can use `value`, which returns the null itself but fails on an absent key.
TEST(CommandArgs, OptionalMembersMayBeAbsentOrNull) {
  const Json args = {{"none", nullptr}, {"page", 2}, {"bytes", "SGk="}, {"name", "n"}};
  const CommandArgs reader("scan_directory_paginated", args);
  for (const char* key : {"none", "absent"}) {
    EXPECT_FALSE(reader.optional_text(key).value().has_value()) << key;
    EXPECT_FALSE(reader.optional_integer(key).value().has_value()) << key;
    EXPECT_FALSE(reader.optional_unsigned(key).value().has_value()) << key;
    EXPECT_FALSE(reader.optional(key, json_bool).value().has_value()) << key;
  }
  EXPECT_EQ(reader.optional_unsigned("page").value(), std::optional<std::uint64_t>(2));
  EXPECT_EQ(reader.optional_text("name").value(), std::optional<std::string>("n"));
  EXPECT_EQ(reader.base64_bytes("bytes").value(), "Hi");
  EXPECT_TRUE(reader.value("none").value().is_null());

  // Arguments that are no object hold no members.
  const Json list = Json::array({1});
  // A list is not refused as such. Required keys are reported missing and optional ones come back
  // empty, just as with an empty object.
  const CommandArgs from_list("scan_directory", list);
  EXPECT_EQ(from_list.text("path").error(),
            "invalid args `path` for command `scan_directory`: command scan_directory missing required key path");
  EXPECT_FALSE(from_list.optional_unsigned("cursor").value().has_value());
}

}  // namespace
}  // namespace tessaron
