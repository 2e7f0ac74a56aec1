#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_describe.h"
#include "common/json_reader.h"

namespace tessaron {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, RefusesNestingBeyond128LevelsWithAMessage) {
  EXPECT_TRUE(read_json(nested_arrays(128)).ok());
  for (const std::size_t depth : {129u, 200'000u}) {
    const auto refused = read_json(nested_arrays(depth));
    ASSERT_FALSE(refused.ok()) << depth;
    EXPECT_EQ(refused.error(), "JSON nesting exceeds the limit of 128 levels");
  }
  // Unclosed, and objects count as well.
  EXPECT_FALSE(read_json(std::string(200'000, '[')).ok());
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  objects += "1" + std::string(129, '}');
  EXPECT_EQ(read_json(objects).error(), "JSON nesting exceeds the limit of 128 levels");
}

TEST(JsonReader, ReadsValuesWithTheirNumberKindsAndMemberOrder) {
  const auto value = read_json(R"({"z":1,"a":-1,"f":1.0,"u":18446744073709551615,"big":18446744073709551616})");
  ASSERT_TRUE(value.ok());
  const Json& v = value.value();
  EXPECT_EQ(v.begin().key(), "z");
  EXPECT_TRUE(v["z"].is_number_unsigned());
  EXPECT_TRUE(v["a"].is_number_integer());
  EXPECT_TRUE(v["f"].is_number_float());
  EXPECT_TRUE(v["u"].is_number_unsigned());
  EXPECT_TRUE(v["big"].is_number_float());
}

// An object of `count` members named n0, n1, ...; every seventh name is written again later with a new value.
std::string object_with_repeats(std::size_t count) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    text += (i ? ",\"n" : "\"n") + std::to_string(i) + "\":" + std::to_string(i);
    if (i % 7 == 3) text += ",\"n" + std::to_string(i / 2) + "\":\"again " + std::to_string(i) + "\"";
  }
  return text + "}";
}

// Small, past the names searched one by one, and large enough for room guessed from the text: a repeated
// name keeps its first place and takes its last value, as nlohmann's own parse of the same text, whether
// the object is the whole text or followed by much more.
TEST(JsonReader, KeepsTheFirstPlaceAndTheLastValueOfARepeatedName) {
  for (const std::size_t count : {3u, 20u, 5000u, 20000u}) {
    const std::string object = object_with_repeats(count);
    const auto alone = read_json(object);
    ASSERT_TRUE(alone.ok()) << count;
    EXPECT_EQ(alone.value().size(), count);
    EXPECT_EQ(alone.value(), Json::parse(object)) << count;
    for (const std::string& text : {"[" + object + ",\"" + std::string(200000, 'x') + "\"]",
                                    "{\"a\":" + object + ",\"b\":" + object + "}"}) {
      const auto value = read_json(text);
      ASSERT_TRUE(value.ok()) << count;
      EXPECT_EQ(value.value(), Json::parse(text)) << count;
    }
  }
}

TEST(JsonReader, RefusesNumbersBeyondTheRangeOfADouble) {
  EXPECT_NE(read_json("[1e400]").error().find("number overflow parsing '1e400'"), std::string::npos);
  EXPECT_NE(read_json("-1e309").error().find("number overflow"), std::string::npos);
  EXPECT_TRUE(read_json("[1.7976931348623157e308, 1e-400]").ok());
}

TEST(JsonReader, RefusesMalformedInput) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "\"\xff\"", "\"\\ud800\"", "NaN", "01"}) {
    const auto refused = read_json(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_FALSE(refused.error().empty());
  }
}

// Long strings with escapes and multi-byte characters at every offset of a sixteen-byte group, read as
// nlohmann's own parser reads them; each malformed variant, at every such offset too, is refused with that
// parser's message.
TEST(JsonReader, ReadsStringsAsNlohmannDoes) {
  const std::string pieces[] = {"\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00", "\xc3\xa9", "\xe2\x80\x99", "\xf0\x9f\x98\x80",
                                "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbf"};
  for (std::size_t offset = 0; offset < 17; ++offset) {
    for (const std::string& piece : pieces) {
      const std::string text = "[\"" + std::string(offset, 'a') + piece + std::string(20, 'b') + piece + "\", 1]";
      const auto read = read_json(text);
      ASSERT_TRUE(read.ok()) << text;
      EXPECT_EQ(read.value()[0].get<std::string>(), Json::parse(text)[0].get<std::string>()) << text;
    }
  }
  std::vector<std::string> malformed = {"\xef\xbb\xbf\"a\""};
  for (std::size_t offset = 0; offset < 17; ++offset) {
    for (const char* bad : {"\xed\xa0\x80", "\x01", "\\x", "\\", "\xc3", "\xe2\x80", "\xc0\x80", "\xc1\xbf", "\xc3\x28",
                            "\xe0\x80\x80", "\xe2\x28\xa1", "\xe2\x82\x28", "\xef\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
                            "\x80", "\xbf"}) {
      malformed.push_back("\"" + std::string(offset, 'a') + bad + "\"");
      malformed.push_back("\"" + std::string(offset, 'a') + "\\n" + bad + std::string(20, 'b') + "\"");
    }
  }
  for (const std::string& text : malformed) {
    const auto read = read_json(text);
    std::string expected;
    try {
      expected = Json::parse(text).is_string() ? "accepted" : "not a string";
    } catch (const Json::parse_error& e) {
      expected = e.what();
    }
    EXPECT_EQ(read.ok() ? std::string("accepted") : read.error(), expected) << text;
  }
}

// A lone surrogate escape is refused in words that name the member holding it, never with the parser's text.
TEST(JsonReader, NamesTheMemberThatHoldsALoneSurrogate) {
  const std::string long_name(100, 'k');
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"test_echo","args":{"value":{"note":"a\ud800b"}},"token":"t"})", "args.value.note"},
      {R"({"args":{"list":[1,"ok",{"n":"\udc00"}]}})", "args.list[2].n"},
      {R"(["a",["b","\ud83d"]])", "[1][1]"},
      {R"(["a",[["b"],"\ud83d\u0041"]])", "[1][1]"},
      {"\"abcdefghijkl\\ud83d\"", ""},
      {"\"abcdefghijkl\\ude00x\"", ""},
      {"{\"" + long_name + "\":\"\\ud800\"}", std::string(64, 'k') + "…"},
  };
  for (const auto& [text, member] : cases) {
    const auto refused = read_json(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.error(), json_not_unicode_text(member)) << text;
  }
  EXPECT_EQ(json_not_unicode_text("args.value.note"),
            "the text of args.value.note is not valid Unicode (it holds a lone surrogate, one half of a UTF-16 pair)");
  EXPECT_EQ(json_not_unicode_text(""), "the text is not valid Unicode (it holds a lone surrogate, one half of a UTF-16 pair)");
}

TEST(JsonReader, NamesTheMemberWhereACutTextEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cmd":"test_echo","args":{"value":{"note":"abc)", "args.value.note"},
      {R"({"a":[1,2,"x)", "a[2]"},
      {R"({"a":[1,{"b":[)", "a[1].b[0]"},
      {R"({"a":1,"b":)", "b"},
      {R"({"a":{"b":1}})", ""},
      {"", ""},
  };
  for (const auto& [text, member] : cases) EXPECT_EQ(json_member_where_text_ends(text), member) << text;
}

TEST(JsonDescribe, DescribesFoundValues) {
  const struct {
    const char* json;
    const char* description;
  } rows[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"7", "integer `7`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"2.0", "floating point `2.0`"},
      {"1e16", "floating point `1e+16`"},
      {R"("x y")", "string \"x y\""},
      {R"("a\"b")", "string \"a\"b\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& row : rows) EXPECT_EQ(describe_json_value(read_json(row.json).value()), row.description);
  EXPECT_EQ(invalid_type_message(Json(7), "variant identifier"),
            "invalid type: integer `7`, expected variant identifier");
}

}  // namespace
}  // namespace tessaron
