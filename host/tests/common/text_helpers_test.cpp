#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>

#include "common/address_origin.h"
#include "common/digest_text.h"
#include "common/rfc3339.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "common/white_space.h"

namespace tessaron {
namespace {

using std::string_literals::operator""s;

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedPart) {
  const struct {
    std::string bytes, text;
  } rows[] = {
      {"plain \xc3\xa9", "plain \xc3\xa9"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},                       // truncated sequence: one replacement
      {"\xe2\x82(", "\xef\xbf\xbd("},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},           // overlong: two
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: three
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf0\x9f\x98", "\xef\xbf\xbd"},
      {"\0x"s, "\0x"s},
      {"ab\xc3\xa9\xff" "cd\xe2\x82", "ab\xc3\xa9\xef\xbf\xbd" "cd\xef\xbf\xbd"},  // runs kept between the parts
  };
  for (const auto& row : rows) {
    EXPECT_EQ(utf8_lossy(row.bytes), row.text);
    EXPECT_EQ(is_valid_utf8(row.bytes), row.bytes == row.text);
  }
}

TEST(Utf8, Utf16LengthCountsAsJavaScriptDoes) {
  // Texts shorter and longer than a word of eight bytes, with characters of every length across its edges.
  const struct {
    std::string text;
    std::size_t units;
  } rows[] = {
      {"", 0},
      {"plain", 5},
      {"plain ascii text", 16},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\x99s", 6},
      {"1234567\xe2\x82\xac" "89", 10},           // a three-byte character across the first word's edge
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 4},  // two pairs fill a word
      {"ab\xf0\x9f\x98\x80" "cdefgh\xf0\x9f\x98\x80", 12},
      {std::string(8, '\xe2') + std::string(16, '\x82'), 8},
  };
  for (const auto& row : rows) EXPECT_EQ(utf16_length(row.text), row.units) << row.text;
}

TEST(Utf8, Utf16ConvertsUpToTheFirstLoneSurrogate) {
  const struct {
    std::u16string units;
    std::string text;
    Utf16Conversion result;
  } rows[] = {
      {u"", "", Utf16Conversion::whole},
      {u"plain", "plain", Utf16Conversion::whole},
      {u"\u00e9t\u00e9 \u2019s \U0001F600\u07ff\u0800\uffff",
       "\xc3\xa9t\xc3\xa9 \xe2\x80\x99s \xf0\x9f\x98\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf", Utf16Conversion::whole},
      {u"0123456789abcdef\u00e9", "0123456789abcdef\xc3\xa9", Utf16Conversion::whole},
      {u"ab"s + char16_t{0} + u"c", "ab\0c"s, Utf16Conversion::whole},
      {u"ab"s + char16_t{0xD800}, "ab", Utf16Conversion::lone_surrogate},               // a first half at the end
      {u"0123456789"s + char16_t{0xDBFF} + u"0123456789", "0123456789", Utf16Conversion::lone_surrogate},
      {u"\u00e9"s + char16_t{0xDC00} + u"x", "\xc3\xa9", Utf16Conversion::lone_surrogate},  // a second half
      {std::u16string{0xDC00, 0xD800}, "", Utf16Conversion::lone_surrogate},            // a pair the wrong way round
      // A pair across the edge of the converter's step of 4,096 units.
      {std::u16string(4095, u'a') + u"\U0001F600b", std::string(4095, 'a') + "\xf0\x9f\x98\x80" "b",
       Utf16Conversion::whole},
  };
  for (const auto& row : rows) {
    std::string text = "x";
    EXPECT_EQ(append_utf8_of_utf16(row.units, text, 1u << 20), row.result) << row.text;
    EXPECT_EQ(text, "x" + row.text);
  }

  // Every run of ASCII and other characters at every offset of the eight-unit lanes, with a lone half
  // somewhere in some of them: the bytes are those of the characters before it.
  const struct {
    std::u16string units;
    std::string bytes;
  } characters[] = {{u"a", "a"},
                    {u"\"", "\""},
                    {u"\u007f", "\x7f"},
                    {u"\u0080", "\xc2\x80"},
                    {u"\u00e9", "\xc3\xa9"},
                    {u"\u2019", "\xe2\x80\x99"},
                    {u"\U00010000", "\xf0\x90\x80\x80"},
                    {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"}};
  std::uint32_t seed = 7;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int round = 0; round < 300; ++round) {
    std::u16string units;
    std::string bytes;
    const std::uint32_t length = next(80);
    const std::uint32_t lone_at = round % 2 == 0 ? next(length + 1) : length + 1;
    for (std::uint32_t k = 0; k <= length; ++k) {
      if (k == lone_at) units += static_cast<char16_t>(next(2) == 0 ? 0xD83D : 0xDE00);
      if (k == length) break;
      const auto& character = next(3) == 0 ? characters[next(std::size(characters))] : characters[0];
      units += character.units;
      if (k < lone_at) bytes += character.bytes;
    }
    std::string text;
    const Utf16Conversion result = append_utf8_of_utf16(units, text, 1u << 20);
    EXPECT_EQ(result, lone_at <= length ? Utf16Conversion::lone_surrogate : Utf16Conversion::whole);
    EXPECT_EQ(text, bytes) << "round " << round;
  }
}

TEST(Utf8, Utf16ConversionStopsWhenTheTextWouldPassItsLimit) {
  std::string text = "xy";
  EXPECT_EQ(append_utf8_of_utf16(u"\u00e9", text, 4), Utf16Conversion::whole);
  EXPECT_EQ(text, "xy\xc3\xa9");
  EXPECT_EQ(append_utf8_of_utf16(u"a", text, 4), Utf16Conversion::too_long);
  // A lone half ends the bytes that count: those before it must fit.
  text = "xy";
  EXPECT_EQ(append_utf8_of_utf16(u"ab"s + char16_t{0xD800}, text, 4), Utf16Conversion::lone_surrogate);
  EXPECT_EQ(text, "xyab");
  text = "xy";
  EXPECT_EQ(append_utf8_of_utf16(u"abc"s + char16_t{0xD800}, text, 4), Utf16Conversion::too_long);
  std::string long_text;
  EXPECT_EQ(append_utf8_of_utf16(std::u16string(10000, u'\u2019'), long_text, 29999), Utf16Conversion::too_long);
}

TEST(Utf8, ValidPrefixEndsAtTheFirstIllFormedOrCutOffSequence) {
  const struct {
    std::string bytes;
    std::size_t prefix;
  } rows[] = {
      {"", 0},
      {"plain \xc3\xa9", 8},
      {"ab\xff" "cd", 2},
      {"ab\xed\xa0\x80" "cd", 2},           // a surrogate
      {"\xf0\x9f\x98\x80\xf4\x90\x80\x80", 4},  // above U+10FFFF after a valid four-byte sequence
      {"x\xc0\xaf", 1},                     // overlong
      {"ok\xe2\x82", 2},                    // cut off at the end
      {"\0x"s, 2},
  };
  for (const auto& row : rows) EXPECT_EQ(valid_utf8_prefix_length(row.bytes), row.prefix) << row.bytes;
}

TEST(WhiteSpace, TrimsTheUnicodeWhiteSpaceSetOnly) {
  EXPECT_EQ(trim_unicode_white_space(" \t\xe3\x80\x80word two\xc2\xa0\n"), "word two");
  EXPECT_EQ(trim_unicode_white_space("\xe2\x80\x8bx\xe2\x80\x8b"), "\xe2\x80\x8bx\xe2\x80\x8b");
  EXPECT_EQ(trim_unicode_white_space("\xff "), "\xff");
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x81\x9f"));
  EXPECT_FALSE(is_blank("\xef\xbb\xbf"));
  int count = 0;
  for (char32_t c = 0; c < 0x110000; ++c) count += is_unicode_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

TEST(Rfc3339, WritesUtcInstants) {
  const std::int64_t t = 1741943703;  // 2025-03-14T09:15:03Z
  const auto exact = Rfc3339Form::offset_exact_fraction;
  EXPECT_EQ(rfc3339_utc(t, 0, exact), "2025-03-14T09:15:03+00:00");
  EXPECT_EQ(rfc3339_utc(t, 512'000'000, exact), "2025-03-14T09:15:03.512+00:00");
  EXPECT_EQ(rfc3339_utc(t, 512'345'000, exact), "2025-03-14T09:15:03.512345+00:00");
  EXPECT_EQ(rfc3339_utc(t, 512'345'600, exact), "2025-03-14T09:15:03.512345600+00:00");
  EXPECT_EQ(rfc3339_utc(t, 512'345'600, Rfc3339Form::z_milliseconds), "2025-03-14T09:15:03.512Z");
  EXPECT_EQ(rfc3339_utc(t, 0, Rfc3339Form::z_milliseconds), "2025-03-14T09:15:03.000Z");
  EXPECT_EQ(rfc3339_utc(0, 0, exact), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(951782400, 0, exact), "2000-02-29T00:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(-1, 0, exact), "1969-12-31T23:59:59+00:00");
  EXPECT_EQ(rfc3339_utc(253402300799, 0, exact), "9999-12-31T23:59:59+00:00");
  EXPECT_EQ(rfc3339_utc(253402300800, 0, exact), "+10000-01-01T00:00:00+00:00");
  const auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(t) + std::chrono::microseconds(7));
  EXPECT_EQ(rfc3339_utc(instant, exact), "2025-03-14T09:15:03.000007+00:00");
}

TEST(Rfc3339, ChecksTextFromOutsideStrictly) {
  const std::pair<const char*, const char*> rows[] = {
      {"2026-12-01T10:00:00Z", nullptr},
      {"2026-12-01t10:00:00.123456789z", nullptr},
      {"2026-12-01 10:00:00+05:30", nullptr},
      {"2024-02-29T00:00:00Z", nullptr},
      {"2000-02-29T00:00:00Z", nullptr},
      {"2016-12-31T23:59:60Z", nullptr},
      {"2016-12-31T18:59:60-05:00", nullptr},
      {"2026-12-01T10:00:00-23:59", nullptr},
      {"2026-02-31T10:00:00Z", "a component is out of range"},
      {"2025-02-29T10:00:00Z", "a component is out of range"},
      {"1900-02-29T10:00:00Z", "a component is out of range"},
      {"2026-04-31T10:00:00Z", "a component is out of range"},
      {"2026-13-01T10:00:00Z", "a component is out of range"},
      {"2026-12-01T24:00:00Z", "a component is out of range"},
      {"2026-12-01T10:00:60Z", "a component is out of range"},
      {"2026-12-01T10:00:00+99:99", "invalid time zone offset"},
      {"2026-12-01T10:00:00+24:00", "invalid time zone offset"},
      {"2026-12-01T10:00:00+05:60", "invalid time zone offset"},
      {"2026-12-01T10:00:00+0530", "invalid time zone offset"},
      {"2026-12-01T10:00:00", "not an RFC 3339 date and time"},
      {"2026-12-01T10:00:00.Z", "invalid fraction of a second"},
      {"2026-12-01X10:00:00Z", "not an RFC 3339 date and time"},
      {"yesterday", "not an RFC 3339 date and time"},
      {"", "not an RFC 3339 date and time"},
  };
  for (const auto& [text, problem] : rows) {
    const std::optional<std::string> found = rfc3339_problem(text);
    EXPECT_EQ(found.value_or("(none)"), problem ? problem : "(none)") << text;
  }
}

TEST(Rfc3339, ReadsInstantsInUtc) {
  const std::int64_t midnight_2030 = 1893456000;  // 2030-01-01T00:00:00Z
  const struct {
    const char* text;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    bool beyond;
  } rows[] = {
      {"2030-01-01T00:00:00Z", midnight_2030, 0, false},
      {"2030-01-01T05:30:00+05:30", midnight_2030, 0, false},
      {"2029-12-31 19:00:00-05:00", midnight_2030, 0, false},
      {"2030-01-01t00:00:00.5z", midnight_2030, 500'000'000, false},
      {"2030-01-01T00:00:00.000000001Z", midnight_2030, 1, false},
      {"2030-01-01T00:00:00.0000000010Z", midnight_2030, 1, false},
      {"2030-01-01T00:00:00.0000000001Z", midnight_2030, 0, true},
      {"1969-12-31T23:59:59.25Z", -1, 250'000'000, false},
      {"0000-03-01T00:00:00Z", -62162035200, 0, false},
      {"2016-12-31T23:59:60.5Z", 1483228799, 1'500'000'000, false},
  };
  for (const auto& row : rows) {
    const auto instant = rfc3339_instant(row.text);
    ASSERT_TRUE(instant.has_value()) << row.text;
    EXPECT_EQ(*instant, (UtcInstant{row.seconds, row.nanoseconds, row.beyond})) << row.text;
  }
  EXPECT_FALSE(rfc3339_instant("2026-13-01T00:00:00Z").has_value());
  EXPECT_FALSE(rfc3339_instant("2030-01-01T00:00:00").has_value());
  // The leap second lies between the last ordinary second of the day and the next day.
  EXPECT_LT(*rfc3339_instant("2016-12-31T23:59:59.999999999Z"), *rfc3339_instant("2016-12-31T23:59:60Z"));
  EXPECT_LT(*rfc3339_instant("2016-12-31T23:59:60.999Z"), *rfc3339_instant("2017-01-01T00:00:00Z"));
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(midnight_2030) +
                                                         std::chrono::nanoseconds(7));
  EXPECT_EQ(utc_instant(now), (UtcInstant{midnight_2030, 7, false}));
}

TEST(AddressSchemeAndHost, KeepsNothingButTheSchemeAndTheHost) {
  const std::pair<std::string, std::string> rows[] = {
      {"https://example.org/clients/Smith%20v%20Jones?token=secret#x", "https://example.org"},
      {"HTTPS://user:password@Example.org:8443/a", "https://Example.org"},
      {"http://[::1]:8080/x", "http://[::1]"},
      {"file:///home/lawyer/Clients/Smith/brief.pdf", "file://"},
      {"mailto:client@example.org", "mailto:"},
      {"javascript:alert(document.cookie)", "javascript:"},
      {"https://evil.example\\@good.example/", "https://evil.example"},
      {"https://a\x01" "b/", "https://a?b"},
      {"/relative/path", "(no scheme)"},
      {"", "(no scheme)"},
      {"1http://x", "(no scheme)"},
  };
  for (const auto& [address, expected] : rows) EXPECT_EQ(address_scheme_and_host(address), expected) << address;
}

TEST(DigestText, Sha256HelpersAndReferences) {
  const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(sha256_hex(""), empty_digest);
  EXPECT_EQ(sha256_hex_string(std::string("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256Stream running;
  running.update("a");
  running.update("bc");
  EXPECT_EQ(sha256_finalize_hex(running), sha256_hex("abc"));

  EXPECT_EQ(sha256_reference(""), "sha256:" + empty_digest);
  EXPECT_TRUE(is_sha256_reference("sha256:" + empty_digest));
  for (const std::string& text : {"sha256:" + empty_digest.substr(1), "sha256:" + empty_digest + "0",
                                  "SHA256:" + empty_digest, "sha256:E3B0" + empty_digest.substr(4),
                                  "sha256:" + empty_digest.substr(1) + "g", empty_digest}) {
    EXPECT_FALSE(is_sha256_reference(text)) << text;
  }
  EXPECT_EQ(with_sha256_prefix(empty_digest), "sha256:" + empty_digest);
  EXPECT_EQ(with_sha256_prefix("sha256:" + empty_digest), "sha256:" + empty_digest);
  EXPECT_EQ(strip_sha256_prefix("sha256:" + empty_digest), empty_digest);
}

}  // namespace
}  // namespace tessaron
