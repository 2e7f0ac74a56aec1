// The application's reader of the extractor's answer with a span sink: each span goes on as its frame is
// read, whatever the pieces the bytes arrive in, none stays in the answer, and a failure of the sink ends
// the answer with it.
#include "document_foundation/extraction_answer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

ExtractionOutcome two_spans() {
  ExtractionOutcome outcome;
  outcome.state = "complete";
  outcome.quality = "good";
  outcome.language = "und";
  outcome.page_count = 1;
  outcome.quality_report = Json::object();
  outcome.spans = {{1, 1, "first paragraph", 0, 15}, {1, 2, "second", 15, 21}};
  return outcome;
}

// The frames the child writes for the outcome.
std::string answer_bytes(const ExtractionOutcome& outcome) {
  testing_support::TempFolder temp;
  const std::string path = temp.make_file("answer", "");
  {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    EXPECT_TRUE(ExtractionAnswerWriter(fd.get()).outcome(outcome, std::string(64, 'a')));
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ExtractionAnswerTest, ASinkTakesEachSpanAsItsFrameIsReadAndTheAnswerKeepsNone) {
  const ExtractionOutcome outcome = two_spans();
  const std::string bytes = answer_bytes(outcome);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    std::vector<ExtractedSpan> taken;
    ExtractionAnswerReader reader({}, [&](ExtractedSpan&& span) -> Status<std::string> {
      taken.push_back(std::move(span));
      return ok_unit();
    });
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      ASSERT_TRUE(reader.feed(std::string_view(bytes).substr(at, piece)).ok());
    }
    ASSERT_TRUE(reader.finished());
    EXPECT_EQ(taken, outcome.spans);
    const ExtractionAnswer answer = reader.take();
    EXPECT_EQ(answer.outcome.state, "complete");
    EXPECT_TRUE(answer.outcome.spans.empty());
  }
}

TEST(ExtractionAnswerTest, AFailureOfTheSinkEndsTheAnswerWithIt) {
  const std::string bytes = answer_bytes(two_spans());
  int calls = 0;
  ExtractionAnswerReader reader({}, [&](ExtractedSpan&&) -> Status<std::string> {
    ++calls;
    return fail(std::string("the store refused"));
  });
  auto fed = reader.feed(bytes);
  ASSERT_FALSE(fed.ok());
  EXPECT_EQ(fed.error(), "the store refused");
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(reader.finished());
}

}  // namespace
}  // namespace tessaron
