/*
 * Checks the compact JSON writer: its number texts, its string escapes, its member order, and the
 * values it refuses. Several tests set it beside the canonical writer, which takes the same values
 * but writes numbers and orders names differently. Strings get the closest look, because the fast
 * path handles many bytes at once; a slow writer defined here serves as the reference. Output goes
 * through a sink, which either appends to a string or hands pieces to a callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/canonical_json.h"
#include "common/compact_json.h"
#include "common/json_reader.h"
#include "common/json_text.h"

namespace tessaron {
namespace {

using std::string_literals::operator""s;

// Marks the test failed on bad input but goes on with null, so the caller's comparison still runs.
Json parse(std::string_view text) {
  auto value = read_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? value.value() : Json();
}

// A refused value gives an empty text here, so it is meant for values that must be written;
// refusals are tested on `compact_json_text` directly.
std::string compact(const Json& value) {
  auto text = compact_json_text(value);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error());
  return text.ok() ? text.value() : "";
}

std::string canonical(const Json& value) {
  auto text = canonical_json_text(value);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error());
  return text.ok() ? text.value() : "";
}

// Positional form runs from 0.00001 up to just below 1e16, and whole values end in ".0" so that
// they read back as floats. Outside that range an exponent is used, with a plus sign when positive
// and no padding zeros. Digits are the fewest that restore the same double, and NaN and the
// infinities become null.
TEST(FloatText, EveryRowOfTheFloatTable) {
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {1, "1.0"},
      {100, "100.0"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e21, "1e+21"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.00000015, "1.5e-7"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      // The sign and zero rules, and the edges of the positional range.
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {2, "2.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e15, "1500000000000000.0"},
      {1.25e16, "1.25e+16"},
      {0.000012, "0.000012"},
      {-1e-7, "-1e-7"},
      {1e100, "1e+100"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& row : rows) EXPECT_EQ(float_text(row.value), row.text) << row.text;
}

TEST(CompactJson, WritesTheExactEscapes) {
  EXPECT_EQ(compact(Json("\x1f\t\xc3\xa9")), "\"\\u001f\\t\xc3\xa9\"");
  EXPECT_EQ(compact(Json("q\"b\\s\bf\fn\nr\r\x01\x7f/\xe2\x80\xa8")),
            "\"q\\\"b\\\\s\\bf\\fn\\nr\\r\\u0001\x7f/\xe2\x80\xa8\"");
  EXPECT_EQ(compact(Json("\0"s)), "\"\\u0000\"");
  // The same text however it was spelled in the input.
  EXPECT_EQ(compact(parse(R"("\u0041\/")")), "\"A/\"");
}

// A text as the plain rule of one byte at a time writes it.
std::string one_byte_at_a_time(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 80 up are negative and would pass for control characters
    // below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20) {
      static constexpr char kDigits[] = "0123456789abcdef";
      out += "\\u00";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Long texts are looked at sixteen bytes at a time: every kind of byte that needs a look, at every place in
// and around such a group, is written (or refused) as the plain rule of one byte at a time says.
TEST(CompactJson, WritesEachByteThatNeedsALookWhereverItStands) {
  const std::string pieces[] = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f",
                                "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  // In order: a continuation byte on its own, a byte UTF-8 never uses, a two-byte and a three-byte
  // character cut short, and an encoded surrogate.
  const std::string broken[] = {"\x80", "\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80"};
  // Just under, at and just over one group of sixteen, and then two groups with eight bytes over.
  for (std::size_t length : {15u, 16u, 17u, 40u}) {
    for (std::size_t at = 0; at <= length; ++at) {
      const std::string before(at, 'a'), after(length - at, 'b');
      for (const std::string& piece : pieces) {
        const std::string text = before + piece + after;
        std::string out;
        {
          // The inner block ends the sink's life before `out` is compared; there is no `finish`
          // call here.
          JsonSink sink(out);
          ASSERT_TRUE(append_json_string(sink, text)) << length << " " << at;
        }
        EXPECT_EQ(out, one_byte_at_a_time(text)) << length << " " << at;
      }
      for (const std::string& piece : broken) {
        std::string out;
        JsonSink sink(out);
        // Only the refusal is checked. What `out` holds after one is left open.
        EXPECT_FALSE(append_json_string(sink, before + piece + after)) << length << " " << at;
      }
    }
  }
}

TEST(CompactJson, KeepsTheThreeNumberKindsAndSortsMembersByBytes) {
  EXPECT_EQ(compact(parse(R"({"b":1,"a":[true,null]})")), R"({"a":[true,null],"b":1})");
  // The spelling decides the kind: 1 stays an integer, while 1.0 and 1e0 are floats. -0 becomes
  // the integer 0, but -0.0 keeps its sign. The last number is one past the largest u64, so it is
  // held as a double.
  EXPECT_EQ(compact(parse("[1,1.0,1e0,1e2,-0,-0.0,18446744073709551615,-9223372036854775808,18446744073709551616]")),
            "[1,1.0,1.0,100.0,0,-0.0,18446744073709551615,-9223372036854775808,1.8446744073709552e+19]");
  EXPECT_EQ(compact(parse("{}")), "{}");
  EXPECT_EQ(compact(parse("[]")), "[]");
  EXPECT_EQ(compact(parse(R"( { "z" : [ ] , "y" : { } } )")), R"({"y":{},"z":[]})");
  // By bytes "é" (C3 A9) comes after "z", and U+FB33 (EF AC B3) before an emoji (F0 9F 98 80), unlike
  // canonical JSON.
  EXPECT_EQ(compact(parse(R"({"\ud83d\ude00":1,"\ufb33":2,"z":3,"\u00e9":4,"Z":5})")),
            "{\"Z\":5,\"z\":3,\"\xc3\xa9\":4,\"\xef\xac\xb3\":2,\"\xf0\x9f\x98\x80\":1}");
}

TEST(CompactJson, DiffersFromCanonicalJsonWhereTheyShould) {
  // The canonical writer treats numbers as doubles, so 1.0 loses its fraction, -0.0 its sign, and
  // the largest u64 is rounded. It also puts the emoji before U+FB33, going by UTF-16 units.
  const Json value = parse(R"({"\ud83d\ude00":1.0,"\ufb33":100,"n":1e16,"m":-0.0,"big":18446744073709551615})");
  EXPECT_EQ(compact(value),
            "{\"big\":18446744073709551615,\"m\":-0.0,\"n\":1e+16,\"\xef\xac\xb3\":100,\"\xf0\x9f\x98\x80\":1.0}");
  EXPECT_EQ(canonical(value),
            "{\"big\":18446744073709552000,\"m\":0,\"n\":10000000000000000,"
            "\"\xf0\x9f\x98\x80\":1,\"\xef\xac\xb3\":100}");
}

// Binary values become arrays of numbers, not base64, so a digest is the same whether the bytes
// were held as binary or as a parsed array.
TEST(CompactJson, BothWritersWriteBytesAsTheArrayOfTheirValues) {
  Json value = Json::object();
  value["b"] = Json::binary({0, 127, 255});
  value["a"] = Json::binary({});
  EXPECT_EQ(compact(value), R"({"a":[],"b":[0,127,255]})");
  EXPECT_EQ(canonical(value), R"({"a":[],"b":[0,127,255]})");
  EXPECT_EQ(canonical_digest(value).value(), canonical_digest(parse(R"({"b":[0,127,255],"a":[]})")).value());
}

TEST(CompactJson, RefusesWhatJsonCannotCarry) {
  EXPECT_FALSE(compact_json_text(Json("\xff")).ok());
  EXPECT_FALSE(compact_json_text(Json("\xed\xa0\x80")).ok());  // an encoded surrogate
  Json bad_name = Json::object();
  // Member names must be valid UTF-8, just as string values must.
  bad_name["\xc3"] = 1;
  EXPECT_FALSE(compact_json_text(bad_name).ok());

  Json deep = Json::array();
  // Wraps the array 5,000 times, giving 5,001 levels. Both writers must answer with an error, not
  // run out of stack.
  for (int i = 0; i < 5000; ++i) deep = Json::array({std::move(deep)});
  const auto refused = compact_json_text(deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "a value is nested too deeply");
  EXPECT_FALSE(canonical_json_text(deep).ok());
}

TEST(JsonString, WritesEachTextAlikeWhereverItFallsInTheSinksBuffer) {
  const std::string plain(20000, 'p');
  // The bytes that need escaping stand at different distances from the start (eighth, ninth, tenth
  // and seventeenth), so they fall on both sides of an eight- and a sixteen-byte step. The two
  // longest texts are far larger than the 32-byte pieces.
  const std::string texts[] = {
      "",
      "Active",
      "matter-1",
      "matter-12",
      "High Court of the district",
      "12345678\"",
      "123456789\\tail",
      "1234567\n",
      "Caf\xc3\xa9 and \xe2\x80\xa8 after ten",
      "0123456789abcdef\x01",
      plain,
      plain + "\"",
  };
  for (const std::string& text : texts) {
    // Pieces of 32 bytes after every offset in the first piece, so that the text starts at each place
    // in the sink's buffer: with room for it, without, and across the buffer's end.
    for (std::size_t offset = 0; offset < 33; ++offset) {
      std::string out;
      JsonSink sink([&out](std::string_view piece) { out.append(piece); }, 32);
      sink.append(std::string(offset, '.'));
      ASSERT_TRUE(append_json_string(sink, text));
      // The comma shows that the sink's position is still right after the string, whichever way it
      // was written.
      sink.put(',');
      sink.finish();
      EXPECT_EQ(out, std::string(offset, '.') + one_byte_at_a_time(text) + ",")
          << text.substr(0, 40) << " at " << offset;
    }
    std::string out;
    JsonSink sink(out);
    ASSERT_TRUE(append_json_string(sink, text));
    sink.finish();
    EXPECT_EQ(out, one_byte_at_a_time(text));
  }
}

TEST(CompactJson, AppendsToAGrowingBuffer) {
  std::string out = "{\"type\":\"x\",\"v\":";
  JsonSink sink(out);
  ASSERT_TRUE(write_compact_json(parse("[0,127,255]"), sink).ok());
  sink.put('}');
  // Eleven characters of array and the closing brace. The text already in `out` is not counted,
  // and the count is right even before `finish`.
  EXPECT_EQ(sink.bytes_written(), 12u);
  sink.finish();
  EXPECT_EQ(out, R"({"type":"x","v":[0,127,255]})");
}

}  // namespace
}  // namespace tessaron
