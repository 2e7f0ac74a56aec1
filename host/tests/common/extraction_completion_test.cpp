#include "common/extraction_completion.h"

#include <gtest/gtest.h>

#include "common/digest_text.h"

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

TEST(ExtractionCompletionTest, AnIdThatIsNotUtf8HasNoDigest) {
  auto digest = extraction_completion_digest("\xff", "ab", {});
  ASSERT_FALSE(digest.ok());
  EXPECT_EQ(digest.error().rfind(std::string(kExtractionCompletionEncodingFailed), 0), 0u);
}

}  // namespace
}  // namespace tessaron
