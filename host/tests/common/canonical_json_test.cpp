/*
 * Checks the canonical JSON writer and the digest built on it, partly against a shared vector file
 * and partly against values made here. Equal values must give the same bytes, whatever their
 * member order, number spelling or escapes, since the digest is taken over those bytes. Other
 * tests cover refused values, the order of names, and streaming in pieces through a sink.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "common/canonical_json.h"
#include "common/json_reader.h"
#include "common/sha256.h"

namespace tessaron {
namespace {

// Uses EXPECT because ASSERT can't return from a function that gives back a value. If the text
// does not parse, the test is marked failed and an empty object is returned.
Json read_vectors() {
  std::ifstream file(std::string(TESSARON_TESTDATA) + "/canonical-json-vectors.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto vectors = read_json(text.str());
  EXPECT_TRUE(vectors.ok());
  return vectors.ok() ? vectors.value() : Json::object();
}

TEST(CanonicalJson, MatchesTheSharedCases) {
  const Json vectors = read_vectors();
  // The minimum count keeps a list that has shrunk or been emptied from passing with no cases run.
  ASSERT_GE(vectors["cases"].size(), 10u);
  for (const Json& c : vectors["cases"]) {
    const std::string name = c["name"].get<std::string>();
    auto value = read_json(c["input"].get<std::string>());
    ASSERT_TRUE(value.ok()) << name;
    const auto text = canonical_json_text(value.value());
    ASSERT_TRUE(text.ok()) << name;
    EXPECT_EQ(text.value(), c["canonical"].get<std::string>()) << name;
    EXPECT_EQ(canonical_digest(value.value()).value(), c["digest"].get<std::string>()) << name;
  }
}

TEST(CanonicalJson, MatchesTheSharedNumberTable) {
  const Json vectors = read_vectors();
  ASSERT_GE(vectors["numbers"].size(), 20u);
  for (const Json& row : vectors["numbers"]) {
    const std::string bits = row["bits"].get<std::string>();
    // Each row gives the hexadecimal bit pattern of a double. This fixes the value exactly and
    // allows NaN and the infinities, which JSON numbers can't express.
    const double value = std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(bits, nullptr, 16)));
    const auto text = canonical_json_text(Json(value));
    // A null in the table marks a number that must be refused. The text writer names the cause,
    // while the digest reports one general failure.
    if (row["canonical"].is_null()) {
      ASSERT_FALSE(text.ok()) << bits;
      EXPECT_EQ(text.error(), "a number is not finite");
      EXPECT_EQ(canonical_digest(Json::array({value})).error(), "controlled drafting canonical encoding failed");
    } else {
      ASSERT_TRUE(text.ok()) << bits;
      EXPECT_EQ(text.value(), row["canonical"].get<std::string>()) << bits;
    }
  }
}

TEST(CanonicalJson, SameDigestWhateverTheMemberOrderOrSpelling) {
  const auto a = canonical_digest(read_json(R"({"b":[1,"\u0041"],"a":{"y":1.0,"x":null}})").value());
  const auto b = canonical_digest(read_json(R"({ "a" : {"x":null, "y":1}, "b" : [1e0, "A"] })").value());
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), b.value());
  // Seven characters of "sha256:" and 64 hex digits.
  EXPECT_EQ(a.value().size(), 71u);
  EXPECT_EQ(a.value(), "sha256:" + sha256_hex(R"({"a":{"x":null,"y":1},"b":[1,"A"]})"));
}

TEST(CanonicalJson, RefusesStringsThatAreNotUtf8) {
  // C3 opens a two-byte character, but "(" can't continue one.
  EXPECT_EQ(canonical_json_text(Json("\xc3(")).error(), "a string is not valid UTF-8");
  EXPECT_EQ(canonical_digest(Json("\xc3(")).error(), "controlled drafting canonical encoding failed");
}

TEST(CanonicalJson, Utf16OrderOfNames) {
  EXPECT_TRUE(utf16_order_less("Z", "a"));
  EXPECT_TRUE(utf16_order_less("a", "\xc3\xa9"));
  // Compares UTF-16 units, not bytes: the emoji starts with the surrogate D83D, below FB33,
  // although its UTF-8 bytes sort after.
  EXPECT_TRUE(utf16_order_less("\xf0\x9f\x98\x80", "\xef\xac\xb3"));  // U+1F600 before U+FB33
  EXPECT_TRUE(utf16_order_less("\xed\x9f\xbf", "\xf0\x90\x80\x80"));  // U+D7FF before U+10000
  EXPECT_TRUE(utf16_order_less("a", "ab"));
  EXPECT_FALSE(utf16_order_less("ab", "ab"));
  // U+FFFF is one unit, FFFF, and sorts after U+10FFFF, whose first unit is DBFF.
  EXPECT_FALSE(utf16_order_less("\xef\xbf\xbf", "\xf4\x8f\xbf\xbf"));
}

// A command value whose payload carries many byte values: the digest streams into the hash in chunks
// and equals the digest of the whole text.
TEST(CanonicalJson, DigestStreamsAndEqualsTheDigestOfTheFullText) {
  Json bytes = Json::array();
  // A value takes about 3.6 characters with its comma, so the array alone passes a million bytes.
  for (int i = 0; i < 300'000; ++i) bytes.push_back(i % 256);
  Json command = {{"type", "controlledDraftingProposalPersist"}, {"resultBytes", bytes}, {"matterId", "m-1"},
                  {"note", std::string(200'000, 'x')}};

  const std::string full = canonical_json_text(command).value();
  ASSERT_GT(full.size(), 1'000'000u);
  EXPECT_EQ(canonical_digest(command).value(), "sha256:" + sha256_hex(full));

  std::size_t largest_piece = 0;
  std::string joined;
  JsonSink sink(
      [&](std::string_view piece) {
        largest_piece = std::max(largest_piece, piece.size());
        joined.append(piece);
      },
      4096);
  ASSERT_TRUE(write_canonical_json(command, sink).ok());
  // Must come before the comparison: it hands on what the sink still holds.
  sink.finish();
  EXPECT_EQ(joined, full);
  EXPECT_EQ(sink.bytes_written(), full.size());
  // Pieces stay near the chunk size; only a long string run is handed on as it is.
  EXPECT_LE(largest_piece, 200'000u);
}

}  // namespace
}  // namespace tessaron
