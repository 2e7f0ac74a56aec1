#include "common/extraction_completion.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "common/json.h"

namespace tessaron {
namespace {

// The digest is the SHA-256 of this canonical text, written out by hand: members in name order, no white
// space, the source hash given its prefix, a missing paragraph as null.
TEST(ExtractionCompletionTest, TheDigestIsTakenOverTheCanonicalTextOfTheCompletion) {
  const std::vector<CompletionSpan> spans = {{0, 1, 1, 0, 3, "one"}, {1, 2, std::nullopt, 3, 8, "two \"x\""}};
  const std::string canonical =
      "{\"documentVersionId\":\"version:1\",\"sourceHash\":\"sha256:ab\",\"spans\":["
      "{\"endOffset\":3,\"ordinal\":0,\"page\":1,\"paragraph\":1,\"startOffset\":0,\"textHash\":\"" +
      sha256_reference("one") + "\"},"
      "{\"endOffset\":8,\"ordinal\":1,\"page\":2,\"paragraph\":null,\"startOffset\":3,\"textHash\":\"" +
      sha256_reference("two \"x\"") + "\"}]}";
  EXPECT_EQ(extraction_completion_digest("version:1", "ab", spans).value(), sha256_reference(canonical));
  EXPECT_EQ(extraction_completion_digest("version:1", "sha256:ab", {}).value(),
            sha256_reference("{\"documentVersionId\":\"version:1\",\"sourceHash\":\"sha256:ab\",\"spans\":[]}"));

  ExtractionCompletionDigest stream("version:1", "ab");
  for (const CompletionSpan& span : spans) stream.add(span);
  EXPECT_EQ(stream.finish().value(), sha256_reference(canonical));
}

// Each span's entry is written as text, not through the canonical writer: the digest must still be that of
// the canonical text of the whole object, for integers past 2^53 (written as their nearest double) too.
TEST(ExtractionCompletionTest, TheDigestIsThatOfTheCanonicalWritersTextForEveryKindOfNumber) {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  const std::vector<CompletionSpan> cases = {
      {0, 1, 7, 0, 0, ""},
      {12, 3, std::nullopt, 10, 25, "Clause 12 \xc3\xa9"},
      {kExact, kExact, kExact, kExact, kExact, "at the limit"},
      {kExact + 1, 1, kExact + 3, 0, INT64_MAX, "past it"},
      {-1, -kExact - 1, INT64_MIN, 0, 1, "below"},
  };
  for (const CompletionSpan& span : cases) {
    Json entry = Json::object();
    entry["ordinal"] = span.ordinal;
    entry["page"] = span.page;
    entry["paragraph"] = span.paragraph ? Json(*span.paragraph) : Json(nullptr);
    entry["startOffset"] = span.start_offset;
    entry["endOffset"] = span.end_offset;
    entry["textHash"] = sha256_reference(span.text);
    Json completion = Json::object();
    completion["documentVersionId"] = "version:1";
    completion["sourceHash"] = "sha256:ab";
    completion["spans"] = Json::array({entry, entry});
    ExtractionCompletionDigest stream("version:1", "ab");
    stream.add(span);
    stream.add(span);
    EXPECT_EQ(stream.finish().value(), canonical_digest(completion).value()) << span.text;
  }
}

TEST(ExtractionCompletionTest, AnIdThatIsNotUtf8HasNoDigest) {
  auto digest = extraction_completion_digest("\xff", "ab", {});
  ASSERT_FALSE(digest.ok());
  EXPECT_EQ(digest.error().rfind(std::string(kExtractionCompletionEncodingFailed), 0), 0u);
}

}  // namespace
}  // namespace tessaron
