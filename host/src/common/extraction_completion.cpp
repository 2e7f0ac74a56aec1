#include "common/extraction_completion.h"

#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "common/json.h"

namespace tessaron {

Result<std::string, std::string> extraction_completion_digest(std::string_view document_version_id,
                                                              std::string_view source_hash,
                                                              const std::vector<CompletionSpan>& spans) {
  Json listed = Json::array();
  for (const CompletionSpan& span : spans) {
    Json entry = Json::object();
    entry["ordinal"] = span.ordinal;
    entry["page"] = span.page;
    entry["paragraph"] = span.paragraph ? Json(*span.paragraph) : Json(nullptr);
    entry["startOffset"] = span.start_offset;
    entry["endOffset"] = span.end_offset;
    entry["textHash"] = sha256_reference(span.text);
    listed.push_back(std::move(entry));
  }
  Json completion = Json::object();
  completion["documentVersionId"] = std::string(document_version_id);
  completion["sourceHash"] = with_sha256_prefix(source_hash);
  completion["spans"] = std::move(listed);
  auto canonical = canonical_json_text(completion);
  if (!canonical) return fail(std::string(kExtractionCompletionEncodingFailed) + canonical.error());
  return sha256_reference(canonical.value());
}

}  // namespace tessaron
