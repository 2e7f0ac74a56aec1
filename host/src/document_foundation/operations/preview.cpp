/*
 * Builds the readable preview of a document version from its row and its extracted spans.
 * get_document_preview reads the version first, then the spans in ordinal order, and preview_text
 * joins them in one pass while noting where each one lands. The text is held as UTF-8 bytes but
 * the anchors count UTF-16 units, so the join keeps a running count of both. The JSON function
 * then writes the finished preview without touching the database.
 */
#include "document_foundation/operations/preview.h"

#include "common/utf8.h"
#include "document_foundation/operations/row_columns.h"

namespace tessaron {

namespace {

using document_reads::integer_column;
using document_reads::optional_integer_column;
using document_reads::optional_text_column;
using document_reads::take;
using document_reads::text_column;

constexpr std::string_view kVersionQuery =
    "SELECT id, name, extension, size_bytes, source_hash, extraction_state FROM document_versions "
    "WHERE id = ?1 AND lifecycle_state <> 'tombstoned'";

// None while the version's job is still writing them (its staging mark).
constexpr std::string_view kSpanQuery =
    "SELECT page, paragraph, text FROM extraction_spans WHERE document_version_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM extraction_span_stagings WHERE document_version_id = ?1) ORDER BY ordinal";

void append_header(std::string& text, std::int64_t page) {
  text += "[Page ";
  text += std::to_string(page);
  text += "]\n";
}

Result<std::vector<PreviewSpan>, std::string> read_spans(db::Connection& connection, const std::string& version_id) {
  auto statement = connection.cached(kSpanQuery);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(version_id); !bound) return fail(std::move(bound).error());
  std::vector<PreviewSpan> spans;
  for (;;) {
    auto stepped = statement.value()->step();
    if (!stepped) return fail(std::move(stepped).error());
    // The end of the rows is the normal way out. A version without spans, or with a staging mark,
    // gives an empty list, and its preview still succeeds with empty text and no anchors.
    if (!stepped.value()) return spans;
    const db::Statement& row = *statement.value();
    PreviewSpan span;
    std::string error;
    if (!take(integer_column(row, 0), span.page, error) || !take(optional_integer_column(row, 1), span.paragraph, error) ||
        !take(text_column(row, 2), span.text, error)) {
      return fail(std::move(error));
    }
    spans.push_back(std::move(span));
  }
}

}  // namespace

std::string preview_text(const std::vector<PreviewSpan>& spans, std::vector<PreviewAnchor>* anchors) {
  std::string text;
  std::size_t counted = 0;  // bytes of `text` whose UTF-16 length is in `units`
  std::size_t units = 0;
  const PreviewSpan* previous = nullptr;
  for (const PreviewSpan& span : spans) {
    if (previous == nullptr) {
      append_header(text, span.page);
    } else if (span.page == previous->page) {
      // The paragraph of the span about to be added decides the separator, not that of the span
      // before it. Pages are compared only with the previous span's, so a page that comes up again
      // later gets its header again.
      text += span.paragraph ? "\n\n" : "\n";
    } else {
      text += "\n\n";
      append_header(text, span.page);
    }
    text += span.text;
    if (anchors != nullptr) {
      const std::size_t before = text.size() - span.text.size();
      // Only the separator and header added since the last span are measured here, and the span's
      // own text below, so that each byte is counted once however long the text grows. Example:
      // page 1 with "Aé", then paragraph 2 with "b". The header "[Page 1]\n" is 9 units, so the
      // first anchor is [9, 11), though the text is then 12 bytes long; "\n\n" adds 2 units, and
      // the second anchor is [13, 14).
      units += utf16_length(std::string_view(text).substr(counted, before - counted));
      const std::size_t start = units;
      units += utf16_length(span.text);
      counted = text.size();
      anchors->push_back({span.page, span.paragraph, start, units});
    }
    previous = &span;
  }
  return text;
}

Result<DocumentVersionPreview, std::string> get_document_preview(db::Connection& connection,
                                                                 const std::string& document_version_id) {
  DocumentVersionPreview preview;
  {
    auto statement = connection.cached(kVersionQuery);
    if (!statement) return fail(std::move(statement).error());
    if (auto bound = statement.value()->bind_all(document_version_id); !bound) return fail(std::move(bound).error());
    auto stepped = statement.value()->step();
    if (!stepped) return fail(std::move(stepped).error());
    // An unknown id and a tombstoned version give the same answer, since the query filters the
    // latter out.
    if (!stepped.value()) return fail(std::string(kActiveVersionNotFound));
    const db::Statement& row = *statement.value();
    std::string error;
    if (!take(text_column(row, 0), preview.document_version_id, error) || !take(text_column(row, 1), preview.name, error) ||
        !take(text_column(row, 2), preview.extension, error) || !take(integer_column(row, 3), preview.size_bytes, error) ||
        !take(optional_text_column(row, 4), preview.source_hash, error) ||
        !take(text_column(row, 5), preview.extraction_state, error)) {
      return fail(std::move(error));
    }
  }
  auto spans = read_spans(connection, document_version_id);
  if (!spans) return fail(std::move(spans).error());
  // The anchors are offsets into exactly this string, so any later change to preview.text would
  // make them point at the wrong place.
  preview.text = preview_text(spans.value(), &preview.anchors);
  return preview;
}

Json document_version_preview_json(const DocumentVersionPreview& preview) {
  Json json = Json::object();
  json["documentVersionId"] = preview.document_version_id;
  json["name"] = preview.name;
  json["extension"] = preview.extension;
  json["sizeBytes"] = preview.size_bytes;
  // Absent values are written as null instead of being left out, so that the key is present in
  // either case; an anchor's paragraph is treated alike.
  json["sourceHash"] = preview.source_hash ? Json(*preview.source_hash) : Json(nullptr);
  json["extractionState"] = preview.extraction_state;
  json["text"] = preview.text;
  Json anchors = Json::array();
  for (const PreviewAnchor& anchor : preview.anchors) {
    Json item = Json::object();
    item["page"] = anchor.page;
    item["paragraph"] = anchor.paragraph ? Json(*anchor.paragraph) : Json(nullptr);
    item["start"] = anchor.start;
    item["end"] = anchor.end;
    anchors.push_back(std::move(item));
  }
  json["anchors"] = std::move(anchors);
  return json;
}

}  // namespace tessaron
