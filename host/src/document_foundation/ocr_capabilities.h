#pragma once

#include "common/json.h"

namespace tessaron {

// The PDF page-text extractor, as the capability table and the extraction quality report name it.
inline constexpr const char* kPdfExtractProvider = "pdf_extract";

// The three kinds of document input and how the document foundation treats each; never fails.
Json get_ocr_capabilities();

}  // namespace tessaron
