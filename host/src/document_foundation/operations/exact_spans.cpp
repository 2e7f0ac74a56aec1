/*
 * Selects the exact text spans of one matter's documents and describes them as JSON, with hashes
 * and offsets but without the text. The request is decoded first, from an object or a positional
 * array, and then drives two passes over the database. The first reads the matter's span rows and
 * notes which versions gave spans; the second looks up each version the request lists and gives a
 * reason for those without spans. A listed version that is not in the matter or cannot be selected
 * fails the whole call, so no partial selection gets out.
 */
#include "document_foundation/operations/exact_spans.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "common/decoding_messages.h"
#include "common/digest_text.h"
#include "common/json_describe.h"
#include "common/json_values.h"
#include "document_foundation/operations/row_columns.h"

namespace tessaron {

namespace {

using document_reads::integer_column;
using document_reads::optional_integer_column;
using document_reads::optional_text_column;
using document_reads::take;
using document_reads::text_column;

constexpr std::string_view kRecord = "struct MatterSpanQueryInput";
// The order matters: read_member switches on the index, the array form of the request takes it as
// the element's position, and the first kRequiredMembers names are the mandatory ones.
constexpr std::array<std::string_view, 4> kMembers = {"workspacePath", "matterId", "documentVersionIds", "pages"};
constexpr std::size_t kRequiredMembers = 2;

std::string expected_members() {
  return expected_names_text(kMembers.size(), [](std::size_t i) { return kMembers[i]; });
}

// Stops at the first element that fails, so no half-read list reaches the input. An empty array
// gives an empty list, which the selection treats like a member left out: no restriction.
template <class T>
Result<std::vector<T>, std::string> read_list(const Json& value, JsonValueReader<T> read) {
  if (!value.is_array()) return fail(invalid_type_message(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const Json& element : value) {
    auto item = read(element);
    if (!item) return fail(std::move(item).error());
    items.push_back(std::move(item).value());
  }
  return items;
}

// The index is a position in kMembers, and both callers keep it below the size, so only 3 reaches
// the default branch. A further member needs a case of its own, or it would be read as pages.
Status<std::string> read_member(std::size_t index, const Json& value, MatterSpanQueryInput& input) {
  switch (index) {
    case 0:
    case 1: {
      auto text = json_string(value);
      if (!text) return fail(std::move(text).error());
      (index == 0 ? input.workspace_path : input.matter_id) = std::move(text).value();
      return ok_unit();
    }
    case 2: {
      auto ids = read_list<std::string>(value, &json_string);
      if (!ids) return fail(std::move(ids).error());
      input.document_version_ids = std::move(ids).value();
      return ok_unit();
    }
    default: {
      auto pages = read_list<std::int64_t>(value, &json_i64);
      if (!pages) return fail(std::move(pages).error());
      input.pages = std::move(pages).value();
      return ok_unit();
    }
  }
}

// One span row, columns in the order of kSpanQuery.
constexpr std::string_view kSpanQuery =
    "SELECT s.document_id, s.document_version_id, d.lifecycle_state, dv.lifecycle_state, dv.source_hash, "
    "dv.extraction_generation_id, dv.extraction_version, dv.extraction_completion_digest, dv.extraction_revision, "
    "s.ordinal, s.page, s.paragraph, s.text, dv.mime_type, "
    "(SELECT min(src.id) FROM sources src WHERE src.document_id = d.id AND src.matter_id = d.matter_id), "
    "(SELECT min(ss.id) FROM source_snapshots ss JOIN sources src ON src.id = ss.source_id "
    " WHERE ss.document_version_id = dv.id AND src.document_id = d.id AND src.matter_id = d.matter_id), "
    "(SELECT snap.content_hash FROM source_snapshots snap WHERE snap.id = "
    " (SELECT min(ss.id) FROM source_snapshots ss JOIN sources src ON src.id = ss.source_id "
    "  WHERE ss.document_version_id = dv.id AND src.document_id = d.id AND src.matter_id = d.matter_id)) "
    "FROM extraction_spans s "
    "JOIN document_versions dv ON dv.id = s.document_version_id AND s.document_id = dv.document_id "
    "JOIN documents d ON d.id = dv.document_id AND s.matter_id = d.matter_id "
    "WHERE d.matter_id = ?1 AND d.lifecycle_state = 'active' AND dv.lifecycle_state IN ('active', 'superseded') "
    "AND dv.extraction_state IN ('complete', 'limited') AND dv.needs_ocr = 0 AND dv.finalized_at IS NOT NULL "
    "AND dv.extraction_generation_id IS NOT NULL AND dv.extraction_version IS NOT NULL "
    "AND dv.extraction_completion_digest IS NOT NULL AND dv.extraction_revision > 0 "
    "ORDER BY dv.id, s.ordinal";

// Filters by id and matter alone and hands the states back as columns, so that omission_of can
// tell why a version gave no spans. With the conditions of kSpanQuery the row would simply be
// absent.
constexpr std::string_view kOmissionQuery =
    "SELECT dv.document_id, dv.source_hash, dv.extraction_generation_id, d.lifecycle_state, dv.lifecycle_state, "
    "dv.extraction_state, dv.needs_ocr "
    "FROM document_versions dv JOIN documents d ON d.id = dv.document_id WHERE dv.id = ?1 AND d.matter_id = ?2";

// Turns the request's lists into sets, so a repeated id or page has no effect. It keeps a
// reference to the input, which must outlive it.
struct SpanFilter {
  const MatterSpanQueryInput& input;
  std::unordered_set<std::string> listed;
  std::unordered_set<std::int64_t> pages;

  explicit SpanFilter(const MatterSpanQueryInput& in)
      : input(in), listed(in.document_version_ids.begin(), in.document_version_ids.end()),
        pages(in.pages.begin(), in.pages.end()) {}

  bool keeps(const std::string& version_id, const std::string& version_lifecycle, std::int64_t page) const {
    // Without a list superseded versions drop out; with one, the list alone decides. If v1 is
    // superseded and v2 active, an empty list keeps v2, and a list of just v1 keeps v1.
    if (listed.empty() ? version_lifecycle == "superseded" : listed.count(version_id) == 0) return false;
    return pages.empty() || pages.count(page) != 0;
  }
};

// The span of the current row, none when the filter or its version's hash leaves it out.
Result<std::optional<ExactSpan>, std::string> span_of_row(const db::Statement& row, const SpanFilter& filter) {
  std::string error;
  ExactSpan span;
  std::optional<std::string> source_hash;
  std::int64_t revision = 0;
  std::optional<std::int64_t> paragraph;
  std::string text;
  std::string mime_type;
  std::optional<std::string> source_id;
  std::optional<std::string> snapshot_id;
  std::optional<std::string> snapshot_hash;
  // The numbers follow the SELECT list of kSpanQuery, so both must change together. The chain
  // stops at the first column that cannot be read, with the reason left in error.
  if (!take(text_column(row, 0), span.document_id, error) ||
      !take(text_column(row, 1), span.document_version_id, error) ||
      !take(text_column(row, 2), span.document_lifecycle, error) ||
      !take(text_column(row, 3), span.version_lifecycle, error) || !take(optional_text_column(row, 4), source_hash, error) ||
      !take(text_column(row, 5), span.extraction_generation_id, error) ||
      !take(text_column(row, 6), span.extraction_version, error) ||
      !take(text_column(row, 7), span.extraction_completion_digest, error) ||
      !take(integer_column(row, 8), revision, error) || !take(integer_column(row, 9), span.span_ordinal, error) ||
      !take(integer_column(row, 10), span.page, error) || !take(optional_integer_column(row, 11), paragraph, error) ||
      !take(text_column(row, 12), text, error) || !take(text_column(row, 13), mime_type, error) ||
      !take(optional_text_column(row, 14), source_id, error) ||
      !take(optional_text_column(row, 15), snapshot_id, error) ||
      !take(optional_text_column(row, 16), snapshot_hash, error)) {
    return fail(std::move(error));
  }
  // The filter runs after the whole row has been read, so an unreadable column fails the selection
  // even in a row that the filter would drop.
  if (!filter.keeps(span.document_version_id, span.version_lifecycle, span.page)) return std::optional<ExactSpan>();
  std::optional<std::string> content_hash = source_hash ? normalize_sha256_reference(*source_hash) : std::nullopt;
  if (!content_hash) return std::optional<ExactSpan>();

  span.matter_reference = filter.input.matter_id;
  // Has to be set before the source reference below, which copies it as its digest.
  span.document_content_hash = std::move(*content_hash);
  if (source_id) {
    span.source_reference =
        ArtifactReference{span.document_content_hash, "matter_document_source", mime_type, std::move(*source_id)};
  }
  // A snapshot has a digest of its own, unlike the source. If that cannot be normalized, only this
  // reference is left out and the span stays.
  if (snapshot_id && snapshot_hash) {
    if (auto digest = normalize_sha256_reference(*snapshot_hash)) {
      span.source_snapshot_reference =
          ArtifactReference{std::move(*digest), "matter_document_snapshot", mime_type, std::move(*snapshot_id)};
    }
  }
  // Covers the text of this one span, whereas the content hash above belongs to the whole version.
  span.extraction_hash = sha256_reference(text);
  span.page_semantics = mime_type == "application/pdf" ? "physical" : "logical";
  // A row without a paragraph number gets 0, which the JSON then shows as both start and end.
  span.paragraph = paragraph.value_or(0);
  // Counts bytes, not characters: "né" in UTF-8 gives 3.
  span.text_bytes = text.size();
  return std::optional<ExactSpan>(std::move(span));
}

// The omission of one requested version, none when it gives spans or has no digest form, or the failure.
Result<std::optional<DocumentOmission>, std::string> omission_of(db::Connection& connection,
                                                                 const MatterSpanQueryInput& input,
                                                                 const std::string& version_id,
                                                                 const std::unordered_set<std::string>& with_spans) {
  auto statement = connection.cached(kOmissionQuery);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(version_id, input.matter_id); !bound) {
    return fail(std::move(bound).error());
  }
  auto stepped = statement.value()->step();
  if (!stepped) return fail(std::move(stepped).error());
  // An unknown id and a version of another matter end alike here, with the same message.
  if (!stepped.value()) return fail(std::string(kRequestedVersionNotFound));

  const db::Statement& row = *statement.value();
  std::string error;
  DocumentOmission omission;
  std::optional<std::string> source_hash;
  std::string document_lifecycle;
  std::string extraction_state;
  std::int64_t needs_ocr = 0;
  if (!take(text_column(row, 0), omission.document_id, error) || !take(optional_text_column(row, 1), source_hash, error) ||
      !take(optional_text_column(row, 2), omission.extraction_generation_id, error) ||
      !take(text_column(row, 3), document_lifecycle, error) ||
      !take(text_column(row, 4), omission.version_lifecycle, error) ||
      !take(text_column(row, 5), extraction_state, error) || !take(integer_column(row, 6), needs_ocr, error)) {
    return fail(std::move(error));
  }
  // Tested before a reason is chosen, so a listed version in one of these states ends the call
  // with an error instead of an omission.
  if (document_lifecycle != "active" || omission.version_lifecycle == "tombstoned" ||
      omission.version_lifecycle == "archived") {
    return fail(std::string(kVersionNotSelectable));
  }
  if (with_spans.count(version_id) != 0) return std::optional<DocumentOmission>();
  // The flag wins over the state: with needs_ocr at 1 the state 'unsupported' still gives
  // "needs_ocr". With the flag at 0, the two states named below serve as the reason themselves,
  // and every other state gives "extraction_incomplete".
  if (needs_ocr != 0) {
    omission.reason = "needs_ocr";
  } else if (extraction_state == "unsupported" || extraction_state == "needs_ocr") {
    omission.reason = extraction_state;
  } else {
    omission.reason = "extraction_incomplete";
  }
  // A version not yet in custody has no hash to name it by: it is neither cited nor reported.
  std::optional<std::string> content_hash = source_hash ? normalize_sha256_reference(*source_hash) : std::nullopt;
  if (!content_hash) return std::optional<DocumentOmission>();
  omission.matter_reference = input.matter_id;
  omission.document_version_id = version_id;
  omission.document_content_hash = std::move(*content_hash);
  return std::optional<DocumentOmission>(std::move(omission));
}

Json artifact_reference_json(const ArtifactReference& reference) {
  Json json = Json::object();
  json["digest"] = reference.digest;
  json["kind"] = reference.kind;
  json["mediaType"] = reference.media_type;
  json["referenceId"] = reference.reference_id;
  return json;
}

}  // namespace

// Takes the request in two forms. An object is matched by name, an array by position: ["/work",
// "m1", ["v1"]] sets the first three members and leaves pages empty. The first problem met is the
// one returned.
Result<MatterSpanQueryInput, std::string> read_matter_span_query_input(const Json& value) {
  MatterSpanQueryInput input;
  std::array<bool, kMembers.size()> seen{};
  if (value.is_object()) {
    // Members in ascending byte order of their names, as every decoder of outside input visits them.
    std::vector<const Json::object_t::value_type*> members;
    for (const auto& member : value.get_ref<const Json::object_t&>()) members.push_back(&member);
    // Fixes which error comes first, however the object stores its members: if matterId and pages
    // both have a wrong type, matterId is reported. The pointers lead into value, which must stay
    // unchanged meanwhile.
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* member : members) {
      const auto found = std::find(kMembers.begin(), kMembers.end(), std::string_view(member->first));
      // An unknown name is refused rather than skipped, so a misspelt "page" cannot silently widen
      // the selection to all pages.
      if (found == kMembers.end()) return fail(unknown_field_message(member->first, expected_members()));
      const auto index = static_cast<std::size_t>(found - kMembers.begin());
      if (auto read = read_member(index, member->second, input); !read) return fail(std::move(read).error());
      seen[index] = true;
    }
    // Runs after the members have been read, so a wrong type or unknown name is reported ahead of
    // a missing member. An empty object is told about workspacePath, the first one not seen.
    for (std::size_t i = 0; i < kRequiredMembers; ++i) {
      if (!seen[i]) return fail(missing_field_message(kMembers[i]));
    }
    return input;
  }
  if (value.is_array()) {
    const std::size_t length = value.size();
    // The length is settled before any element is read: 2 to 4 elements pass, 1 or 5 are refused.
    if (length < kRequiredMembers) {
      return fail(invalid_length_message(length, with_elements_text(kRecord, kMembers.size())));
    }
    if (length > kMembers.size()) return fail(invalid_length_message(length, "fewer elements in array"));
    for (std::size_t i = 0; i < length; ++i) {
      if (auto read = read_member(i, value[i], input); !read) return fail(std::move(read).error());
    }
    return input;
  }
  return fail(invalid_type_message(value, kRecord));
}

// The prefix step comes before the check, so a caller gets a complete reference or none. A
// malformed value is no error here; the caller decides what its absence means.
std::optional<std::string> normalize_sha256_reference(std::string_view stored) {
  std::string reference = with_sha256_prefix(stored);
  if (!is_sha256_reference(reference)) return std::nullopt;
  return reference;
}

Result<MatterSpanSelection, std::string> select_matter_exact_spans(db::Connection& connection,
                                                                   const MatterSpanQueryInput& input) {
  // Pages count from 1, so zero or a negative number fails the call before the database is asked.
  // An empty list passes and stands for all pages.
  if (std::any_of(input.pages.begin(), input.pages.end(), [](std::int64_t page) { return page <= 0; })) {
    return fail(std::string(kMatterSpanPagesInvalid));
  }
  MatterSpanSelection selection;
  std::unordered_set<std::string> with_spans;
  {
    auto statement = connection.cached(kSpanQuery);
    if (!statement) return fail(std::move(statement).error());
    if (auto bound = statement.value()->bind_all(input.matter_id); !bound) return fail(std::move(bound).error());
    const SpanFilter filter(input);
    for (;;) {
      auto stepped = statement.value()->step();
      if (!stepped) return fail(std::move(stepped).error());
      if (!stepped.value()) break;
      auto span = span_of_row(*statement.value(), filter);
      if (!span) return fail(std::move(span).error());
      if (!span.value()) continue;
      // Must come before the next line, which moves the span away together with its version id.
      with_spans.insert(span.value()->document_version_id);
      selection.spans.push_back(std::move(*span.value()));
    }
  }
  // Follows the request's list in its order, so a request without a list gets no omissions. An id
  // listed twice can give two equal omissions, whereas its spans appear once.
  for (const std::string& version_id : input.document_version_ids) {
    auto omission = omission_of(connection, input, version_id, with_spans);
    if (!omission) return fail(std::move(omission).error());
    if (omission.value()) selection.omissions.push_back(std::move(*omission.value()));
  }
  return selection;
}

Json exact_span_json(const ExactSpan& span) {
  Json json = Json::object();
  // Generation "g7" and ordinal 3 give "g7:3".
  json["anchorId"] = span.extraction_generation_id + ":" + std::to_string(span.span_ordinal);
  json["matterReference"] = span.matter_reference;
  json["documentId"] = span.document_id;
  json["documentLifecycle"] = span.document_lifecycle;
  json["documentVersionId"] = span.document_version_id;
  json["versionLifecycle"] = span.version_lifecycle;
  json["documentContentHash"] = span.document_content_hash;
  // An absent reference leaves its key out instead of writing null, so a reader has to test for
  // the key.
  if (span.source_reference) json["sourceReference"] = artifact_reference_json(*span.source_reference);
  if (span.source_snapshot_reference) {
    json["sourceSnapshotReference"] = artifact_reference_json(*span.source_snapshot_reference);
  }
  json["extractionGenerationId"] = span.extraction_generation_id;
  json["extractionVersion"] = span.extraction_version;
  json["extractionHash"] = span.extraction_hash;
  json["extractionCompletionDigest"] = span.extraction_completion_digest;
  json["spanOrdinal"] = span.span_ordinal;
  json["offsetUnit"] = "utf8_byte";
  json["offsetEncoding"] = "utf-8";
  json["pageSemantics"] = span.page_semantics;
  // A span row carries a single page and at most one paragraph, so start and end are equal in both
  // pairs.
  json["pageStart"] = span.page;
  json["pageEnd"] = span.page;
  json["paragraphStart"] = span.paragraph;
  json["paragraphEnd"] = span.paragraph;
  // Offsets count from the start of the span's own text, not of the page or document, and take in
  // all of it: a text of 12 bytes gives 0 and 12.
  json["startOffset"] = 0;
  json["endOffset"] = span.text_bytes;
  return json;
}

Json document_omission_json(const DocumentOmission& omission) {
  Json json = Json::object();
  json["matterReference"] = omission.matter_reference;
  json["documentId"] = omission.document_id;
  json["documentVersionId"] = omission.document_version_id;
  json["documentContentHash"] = omission.document_content_hash;
  json["versionLifecycle"] = omission.version_lifecycle;
  // kOmissionQuery lets a version without a generation through, where kSpanQuery demands one, so
  // this key can be missing here but not in a span.
  if (omission.extraction_generation_id) json["extractionGenerationId"] = *omission.extraction_generation_id;
  json["reason"] = omission.reason;
  return json;
}

// Both keys are present even when nothing was found, as empty arrays. Spans keep the query's
// order, by version id and then ordinal, and omissions keep that of the request.
Json matter_span_selection_json(const MatterSpanSelection& selection) {
  Json spans = Json::array();
  for (const ExactSpan& span : selection.spans) spans.push_back(exact_span_json(span));
  Json omissions = Json::array();
  for (const DocumentOmission& omission : selection.omissions) omissions.push_back(document_omission_json(omission));
  Json json = Json::object();
  json["spans"] = std::move(spans);
  json["omissions"] = std::move(omissions);
  return json;
}

}  // namespace tessaron
