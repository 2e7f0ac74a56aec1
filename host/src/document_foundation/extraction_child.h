// Extraction in a child process: the document's open descriptor becomes the standard input of a new
// tessaron-extractor (extractor/main.cpp), which limits itself and answers through a pipe. The parent reads
// the framed answer as it arrives (document_foundation/extraction_answer.h), never more than the output cap,
// and kills the child past the wall-clock deadline or the cap. A child that crashes, is killed, exits without
// a whole answer or answers malformed bytes ends in a failure text; the application goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "document_foundation/extraction.h"
#include "document_foundation/extraction_answer.h"
#include "document_foundation/extraction_limits.h"

namespace tessaron {

struct ExtractorLaunch {
  std::string executable;  // empty: tessaron-extractor beside the running executable
  std::chrono::milliseconds deadline = kExtractorWallDeadline;
  std::uint64_t output_cap = kExtractorOutputCapBytes;
};

struct ChildExtraction {
  ExtractionAnswer answer;
  std::int64_t peak_memory_kib = 0;  // the child's largest resident set
};

// The extractor beside the running executable.
std::string default_extractor_executable();

// The answer of a child started on the open document `fd` (not closed here). Failures: "Unable to start the
// extractor: ", "The extractor was stopped by signal <n>", "The extractor ended with status <n> without an
// answer", "The extraction took longer than <n> seconds", "The extractor's answer is larger than <n> MiB",
// the reader's "The extractor's answer is malformed: ...". With a span sink every span goes to it as its
// frame is read (none stays in the answer) and a failure of the sink ends the child with that failure; the
// time the sink takes is not counted against the deadline, which bounds the child's own work.
Result<ChildExtraction, std::string> extract_in_child(int fd, std::string_view extension,
                                                      const ExtractionProgress& progress,
                                                      const ExtractorLaunch& launch = {},
                                                      const ExtractionSpanSink& spans = {});

}  // namespace tessaron
