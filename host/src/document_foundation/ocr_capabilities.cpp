/*
 * Builds a fixed table that tells callers which document inputs can have their text extracted and
 * which go to review.
 */
#include "document_foundation/ocr_capabilities.h"

namespace tessaron {

Json get_ocr_capabilities() {
  // The provider is a Json, not a C string, so that nullptr becomes JSON null.
  auto entry = [](const char* input, const char* state, Json provider, const char* outcome) {
    Json e;
    e["input"] = input;
    e["state"] = state;
    e["provider"] = std::move(provider);
    e["outcome"] = outcome;
    return Json(e);
  };
  return Json::array({
      entry("text_pdf", "supported", kPdfExtractProvider, "extract_or_review"),
      entry("scanned_pdf", "unavailable", nullptr, "needs_ocr_review"),
      entry("image", "unavailable", nullptr, "needs_ocr_review"),
  });
}

}  // namespace tessaron
