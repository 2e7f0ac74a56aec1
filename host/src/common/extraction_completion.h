// The extraction completion digest: the canonical digest of the JSON object that names a version, its source
// hash and, per stored span in ordinal order, its anchors, offsets and the SHA-256 of its text. The runner
// takes it over the spans it writes and the schema upgrade over the spans it finds; both call this one
// routine, so a stored generation's digest can be taken again from its spans. A runner that writes its
// spans in batches takes the same digest span by span, never holding them all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/sha256.h"

namespace tessaron {

struct CompletionSpan {
  std::int64_t ordinal = 0;
  std::int64_t page = 0;
  std::optional<std::int64_t> paragraph;
  std::int64_t start_offset = 0;
  std::int64_t end_offset = 0;
  std::string_view text;  // read for its hash only; the caller keeps it alive
};

inline constexpr std::string_view kExtractionCompletionEncodingFailed = "Unable to encode extraction completion: ";

// "sha256:" and 64 lowercase hexadecimal digits over the canonical text of
// {documentVersionId, sourceHash (with "sha256:" put in front unless it has it), spans: [{ordinal, page,
// paragraph (or null), startOffset, endOffset, textHash}]}; fails with the encoding text and the cause (a
// text that is not valid UTF-8).
Result<std::string, std::string> extraction_completion_digest(std::string_view document_version_id,
                                                              std::string_view source_hash,
                                                              const std::vector<CompletionSpan>& spans);

class JsonSink;

// The same digest over spans handed over one at a time, in ordinal order; none of them is kept.
class ExtractionCompletionDigest {
 public:
  ExtractionCompletionDigest(std::string_view document_version_id, std::string_view source_hash);
  ~ExtractionCompletionDigest();
  ExtractionCompletionDigest(const ExtractionCompletionDigest&) = delete;
  ExtractionCompletionDigest& operator=(const ExtractionCompletionDigest&) = delete;

  void add(const CompletionSpan& span);
  // The digest of the spans added; fails as extraction_completion_digest does, and once only.
  Result<std::string, std::string> finish();

 private:
  Sha256Stream hash_;
  std::unique_ptr<JsonSink> sink_;
  bool first_ = true;
  std::string failure_;
};

}  // namespace tessaron
