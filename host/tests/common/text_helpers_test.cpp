#include <gtest/gtest.h>

#include <chrono>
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
