// The exact text spans of a matter's documents that a matter-intelligence or drafting run may cite: each
// tied by identities and digests to one immutable version and one extraction generation, with the digest
// of its text in place of the text; and, for each version asked for that gives no span, the reason. Only
// reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron {

inline constexpr const char* kMatterSpanPagesInvalid = "Matter span pages must be positive";
inline constexpr const char* kRequestedVersionNotFound = "Requested document version was not found in the matter";
inline constexpr const char* kVersionNotSelectable = "Archived or tombstoned document version is not selectable";

struct MatterSpanQueryInput {
  std::string workspace_path;
  std::string matter_id;
  std::vector<std::string> document_version_ids;
  std::vector<std::int64_t> pages;
};

// An object with the members workspacePath, matterId and the optional lists documentVersionIds and pages
// (an unknown member is refused: "unknown field `x`, expected one of ..."), or an array of the values in
// that order, the lists may be left off its end. Null for a list is refused like any other wrong type.
Result<MatterSpanQueryInput, std::string> read_matter_span_query_input(const Json& value);

// "sha256:" and the 64 digits, for a stored hash of 64 lowercase hexadecimal digits with or without that
// prefix; none for anything else.
std::optional<std::string> normalize_sha256_reference(std::string_view stored);

// A document source or snapshot a span belongs to: {"digest","kind","mediaType","referenceId"}.
struct ArtifactReference {
  std::string digest;
  std::string kind;
  std::string media_type;
  std::string reference_id;
};

struct ExactSpan {
  std::string matter_reference;
  std::string document_id;
  std::string document_lifecycle;
  std::string document_version_id;
  std::string version_lifecycle;
  std::string document_content_hash;
  std::optional<ArtifactReference> source_reference;
  std::optional<ArtifactReference> source_snapshot_reference;
  std::string extraction_generation_id;
  std::string extraction_version;
  std::string extraction_hash;
  std::string extraction_completion_digest;
  std::int64_t span_ordinal = 0;
  std::string page_semantics;
  std::int64_t page = 0;
  std::int64_t paragraph = 0;  // 0 for a span without one
  std::uint64_t text_bytes = 0;
};

struct DocumentOmission {
  std::string matter_reference;
  std::string document_id;
  std::string document_version_id;
  std::string document_content_hash;
  std::string version_lifecycle;
  std::optional<std::string> extraction_generation_id;
  std::string reason;  // "needs_ocr", "unsupported" or "extraction_incomplete"
};

struct MatterSpanSelection {
  std::vector<ExactSpan> spans;
  std::vector<DocumentOmission> omissions;
};

// The spans and omissions of the input on the locked connection (its workspace path is not read), or the
// failure text: the three texts above, or the storage layer's. A version that has no source hash (not yet
// in custody) gives neither a span nor an omission.
Result<MatterSpanSelection, std::string> select_matter_exact_spans(db::Connection& connection,
                                                                   const MatterSpanQueryInput& input);

// The members in their fixed order; the two references only when present.
Json exact_span_json(const ExactSpan& span);
// The members in their fixed order; extractionGenerationId only when present.
Json document_omission_json(const DocumentOmission& omission);
// {"spans": [...], "omissions": [...]}.
Json matter_span_selection_json(const MatterSpanSelection& selection);

}  // namespace tessaron
