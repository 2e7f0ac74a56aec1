// The answer the extractor child writes to its pipe and the application reads: a sequence of frames, each
// one byte of kind, its payload's length (4 bytes, little-endian) and the payload. Progress frames ('P': pages
// done, page count) may come at any time; span frames ('S': page, paragraph or 0, start and end offset, each
// 8 bytes little-endian, then the text) come in reading order; one end frame ('E': the rest of the outcome and
// the SHA-256 of the bytes read, as JSON) closes the answer. The reader takes the bytes as they arrive and
// trusts none of them: a frame out of place, a span that breaks the offset rules or an outcome that is not
// one of the extractor's fails the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "document_foundation/extraction.h"

namespace tessaron {

// The child's side: frames written whole to the descriptor; false once a write failed (the reader went).
class ExtractionAnswerWriter {
 public:
  explicit ExtractionAnswerWriter(int fd) : fd_(fd) {}
  bool progress(std::int64_t pages_done, std::int64_t page_count);
  // The outcome's spans, then its end frame.
  bool outcome(const ExtractionOutcome& outcome, const std::string& source_sha256);

 private:
  bool frame(char kind, std::string_view payload);
  int fd_;
};

struct ExtractionAnswer {
  ExtractionOutcome outcome;
  std::string source_sha256;  // empty for a kind that is not read
};

// Where the application's side hands each span on as soon as its frame is read, instead of keeping it in
// the answer; a failure ends the answer with it.
using ExtractionSpanSink = std::function<Status<std::string>(ExtractedSpan&&)>;

// The application's side. With a sink it holds no more of the answer than the frame being read; without
// one the spans are kept in the answer's outcome.
class ExtractionAnswerReader {
 public:
  explicit ExtractionAnswerReader(ExtractionProgress progress = {}, ExtractionSpanSink spans = {})
      : progress_(std::move(progress)), spans_(std::move(spans)) {}

  // Takes the next bytes of the answer; fails on a malformed frame or bytes after the end frame.
  Status<std::string> feed(std::string_view bytes);
  // The answer once its end frame has come.
  bool finished() const { return answer_.has_value(); }
  ExtractionAnswer take() { return std::move(*answer_); }

 private:
  Status<std::string> frame(char kind, std::string_view payload);
  Status<std::string> end(std::string_view payload);

  ExtractionProgress progress_;
  ExtractionSpanSink spans_;
  std::string pending_;
  std::int64_t next_start_ = 0;  // where the next span's offsets must start
  std::int64_t span_count_ = 0;
  ExtractionOutcome outcome_;
  std::optional<ExtractionAnswer> answer_;
};

}  // namespace tessaron
