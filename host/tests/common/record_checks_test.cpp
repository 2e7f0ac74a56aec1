#include <gtest/gtest.h>

#include <string>

#include "common/json_reader.h"
#include "common/record_checks.h"

namespace tessaron {
namespace {

TEST(RequireText, RefusesBlankAndOverlongValues) {
  const std::string refused[] = {
      "",
      "   ",
      "\t\r\n\v\f",
      "\xc2\xa0",      // U+00A0
      "\xe3\x80\x80",  // U+3000
      "\xc2\x85\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f",
      std::string(10'001, 'a'),
      std::string(9'999, 'a') + "  ",
      [] {
        std::string s;
        for (int i = 0; i < 3'334; ++i) s += "\xe2\x82\xac";  // 10,002 bytes
        return s;
      }(),
  };
  for (const std::string& value : refused) {
    const auto checked = require_text(value, "matterId");
    ASSERT_FALSE(checked.ok()) << value.substr(0, 20);
    EXPECT_EQ(checked.error(), "matterId is invalid");
  }
}

TEST(RequireText, AcceptsVisibleTextUpToTheLimit) {
  const std::string accepted[] = {
      "\xe2\x80\x8b",  // U+200B is not white space
      "\xef\xbb\xbf",  // nor is U+FEFF
      "  word  ",
      std::string(10'000, 'a'),
      std::string(9'998, 'a') + "  ",
  };
  for (const std::string& value : accepted) EXPECT_TRUE(require_text(value, "id").ok()) << value.substr(0, 20);
}

TEST(JsonFieldText, WritesCompactTextWithSortedMembers) {
  const Json value = read_json(R"({"b":1,"a":[true,null]})").value();
  EXPECT_EQ(json_field_text(value, "findings", 100).value(), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(json_field_text(Json(), "citations", 100).value(), "null");
  EXPECT_EQ(json_field_text(Json::array(), "citations", 100).value(), "[]");
  EXPECT_EQ(json_field_text(Json(2.0), "metadata", 100).value(), "2.0");
}

TEST(JsonFieldText, ChecksTheLimitAfterWriting) {
  const Json value = Json::array({std::string(10, 'x')});  // ["xxxxxxxxxx"]: 14 bytes
  EXPECT_EQ(json_field_text(value, "metadata", 14).value().size(), 14u);
  const auto large = json_field_text(value, "metadata", 13);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), "metadata is too large");
  const auto invalid = json_field_text(Json("\xff"), "draft.metadata", 100);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "draft.metadata is invalid");
}

TEST(RequireIdentifier, PassesPrintableIdsUpToTwoHundredBytes) {
  struct Case {
    std::string value;
    bool passes;
  };
  const Case cases[] = {
      {"m-1", true},
      {" m-1 ", true},  // stored untrimmed
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {std::string(66, 'a') + "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac" + std::string(126, 'a'), false},  // 201 bytes
      {"", false},
      {" \xe3\x80\x80 ", false},
      {"a\tb", false},
      {"a\x1f", false},
      {"a\x7f", false},
      {"a\xc2\x80", false},  // U+0080
      {"a\xc2\x9f", false},  // U+009F
      {"a\xc2\xa0" "b", true},  // U+00A0 inside is white space, not a control character
      {"\xc3\xa9", true},
  };
  for (const Case& c : cases) {
    const auto checked = require_identifier(c.value, "document.id");
    EXPECT_EQ(checked.ok(), c.passes) << c.value.substr(0, 20);
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), "document.id is invalid");
    }
  }
}

}  // namespace
}  // namespace tessaron
