// The pieces of the extractor that its readers (document_readers.cpp) share with the wording of outcomes
// (extraction.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "document_foundation/extraction.h"

namespace tessaron::extraction_parts {

// The kinds of document that are read, each with the name its failure texts give the file.
enum class DocumentKind { pdf, docx, text };

const char* kind_file_name(DocumentKind kind);
// The reader of the extension lower-cased in ASCII; none for the kinds that are never opened.
std::optional<DocumentKind> read_kind(std::string_view extension);
std::string text_larger_than_limit();
ExtractionOutcome complete_outcome(std::int64_t page_count, std::vector<ExtractedSpan> spans, Json report);
Result<UniqueFd, int> open_document_file(const std::string& path);
Result<std::string, std::string> read_open_file(int fd, const std::string& what, std::string* sha256);
ExtractionOutcome extract_text_file(std::string_view text);
ExtractionOutcome extract_docx(std::string_view bytes);
ExtractionOutcome pdf_failed(std::string error);
ExtractionOutcome kind_failure(DocumentKind kind, std::string error);

}  // namespace tessaron::extraction_parts
