/*
 * Checks the base64 and hex helpers against fixed texts, in both directions. Base64 is tried with
 * the standard and url-safe alphabets and with padding required, forbidden or optional. Decoders
 * answer an empty optional for a refused text, so a bad input can be told from one that decodes to
 * no bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/base64.h"
#include "common/hex.h"

namespace tessaron {
namespace {

using std::string_literals::operator""s;

// The last row's bytes split into the six-bit values 62, 63, 62, 63, the two places where the
// alphabets differ.
TEST(Base64, EncodesTheRfc4648VectorsInBothAlphabets) {
  struct Case {
    std::string bytes, standard, url_unpadded;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf"s, "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode(c.bytes), c.url_unpadded);
    // Only the length is compared, because the url-safe letters may differ while padding brings
    // both forms to the same size.
    EXPECT_EQ(base64_encode(c.bytes, Base64Alphabet::url_safe, true).size(), c.standard.size());
    EXPECT_EQ(base64_decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64url_decode(c.url_unpadded), c.bytes) << c.url_unpadded;
  }
}

TEST(Base64, StandardPaddedDecodingIsStrict) {
  // Leftover bits must be zero, so that each byte string has one spelling. In "Zh==" the `h` is 33
  // (100001), and its low four bits belong to no byte; "Zg==" has 32 (100000) there and is
  // accepted.
  const char* refused[] = {
      "Zg",         // missing padding
      "Zg=",        // short padding
      "Zg===",      // extra padding
      "Zm8==",      // padding past a multiple of four
      "Zh==",       // set bits left over in the last character
      "Zm9=",       // set bits left over
      "Z===",       // a single character of data
      "Zm9v\n",     // line break
      "Zm 9v",      // space
      "Zm=9v",      // "=" inside
      "-_-_",       // url-safe characters
      "Zm9vY",      // 4n+1 characters
      "====",       // padding only
  };
  for (const char* text : refused) EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  // 22 characters of data carry 132 bits: 16 bytes and four leftover zero bits.
  EXPECT_EQ(base64_decode("AAAAAAAAAAAAAAAAAAAAAA==")->size(), 16u);
}

TEST(Base64, UrlSafeUnpaddedDecodingIsStrict) {
  const char* refused[] = {"Zg==", "Zg=", "Zm8=", "+/+/", "Zh", "Zm9", "Zm9vY", "Zm9v ", "=",
                           "Zm9v\x80"};
  for (const char* text : refused) EXPECT_EQ(base64url_decode(text), std::nullopt) << text;
  // A 32-byte key: 43 characters.
  const std::string key(32, '\x5a');
  // Ten groups of three bytes give 40 characters, and the two bytes left over give three more.
  EXPECT_EQ(base64url_encode(key).size(), 43u);
  EXPECT_EQ(base64url_decode(base64url_encode(key)), key);
}

// Optional padding means all of it or none: "Zg" needs two signs, so one is refused. The check on
// leftover bits still applies ("Zh").
TEST(Base64, OptionalPaddingTakesEitherFormButNothingInBetween) {
  const auto decode = [](std::string_view text) {
    return base64_decode(text, Base64Alphabet::url_safe, Base64Padding::optional);
  };
  EXPECT_EQ(decode("Zm8"), "fo");
  EXPECT_EQ(decode("Zm8="), "fo");
  EXPECT_EQ(decode("Zg"), "f");
  EXPECT_EQ(decode("Zg=="), "f");
  EXPECT_EQ(decode("Zg="), std::nullopt);
  EXPECT_EQ(decode("Zm8=="), std::nullopt);
  EXPECT_EQ(decode("Zh"), std::nullopt);
  EXPECT_EQ(base64_decode("Zm8", Base64Alphabet::standard, Base64Padding::forbidden), "fo");
  EXPECT_EQ(base64_decode("Zm8=", Base64Alphabet::standard, Base64Padding::forbidden), std::nullopt);
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Since 37 leaves 1 when divided by 3, the lengths 0, 37, 74 and so on pass through all three
  // cases of the final group.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::string bytes = all.substr(0, n);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes);
  }
}

TEST(Hex, EncodesLowercaseAndDecodesEitherCaseStrictly) {
  // The `s` suffix keeps the leading zero byte, at which a plain C string would end.
  EXPECT_EQ(hex_lower("\x00\x0f\xab\xff"s), "000fabff");
  EXPECT_EQ(hex_decode("000fabff"), "\x00\x0f\xab\xff"s);
  EXPECT_EQ(hex_decode("000FABFF"), "\x00\x0f\xab\xff"s);
  EXPECT_EQ(hex_decode(""), "");
  // "0x00", "00\n" and "-1" are forms a general number parser might take; here nothing but pairs
  // of hex digits passes.
  for (const char* text : {"0", "abc", "0g", "0x00", "00 ", " 00", "00\n", "-1"}) {
    EXPECT_EQ(hex_decode(text), std::nullopt) << text;
  }
  EXPECT_TRUE(is_lower_hex("0123456789abcdef"));
  EXPECT_FALSE(is_lower_hex("ABCDEF"));
  EXPECT_FALSE(is_lower_hex("g"));
}

}  // namespace
}  // namespace tessaron
