// A readable text of one document version: its name, extension, size, source hash and extraction state,
// and the text of its extracted spans joined in span order under page headers ("[Page n]\n"). Superseded
// and archived versions are previewed like active ones; tombstoned ones are not found. Only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron {

inline constexpr const char* kActiveVersionNotFound = "Active document version was not found";

// Where one span's text stands in the joined text: [start, end) in UTF-16 code units, as the page counts.
struct PreviewAnchor {
  std::int64_t page = 0;
  std::optional<std::int64_t> paragraph;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct DocumentVersionPreview {
  std::string document_version_id;
  std::string name;
  std::string extension;
  std::int64_t size_bytes = 0;
  std::optional<std::string> source_hash;  // none until the version is adopted into custody
  std::string extraction_state;
  std::string text;
  std::vector<PreviewAnchor> anchors;
};

struct PreviewSpan {
  std::int64_t page = 0;
  std::optional<std::int64_t> paragraph;
  std::string text;
};

// The spans joined: the first under its page's header; the next on the same page after "\n" (no paragraph
// number) or "\n\n" (one); a span on another page after "\n\n" and that page's header. "" for no spans.
// With `anchors`, each span's place in that text is appended to it, in span order.
std::string preview_text(const std::vector<PreviewSpan>& spans, std::vector<PreviewAnchor>* anchors = nullptr);

// The preview of the version on the locked connection, or kActiveVersionNotFound, or the storage layer's text.
Result<DocumentVersionPreview, std::string> get_document_preview(db::Connection& connection,
                                                                 const std::string& document_version_id);

// {documentVersionId, name, extension, sizeBytes, sourceHash, extractionState, text, anchors}, in this order;
// each anchor {page, paragraph, start, end}, so that a search hit's page and paragraph can be found in the text.
Json document_version_preview_json(const DocumentVersionPreview& preview);

}  // namespace tessaron
