// The reads through which the assembler turns selections into content, the checks on what they return,
// and the orderings of its lists. Private to context_assembler/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "context_assembler/assembler.h"
#include "db/sqlite.h"

namespace tessaron::context_assembler {

// An entry of the manifest's input revisions: {"entityId", "entityType", "revision"} and, when given, its
// "versionReference" {"digest", "kind", "mediaType", "referenceId"}.
struct RevisionReference {
  std::string digest;
  std::string kind;
  std::string media_type;
  std::string reference_id;
  bool operator==(const RevisionReference&) const = default;
};
struct RevisionEntry {
  std::string entity_type;
  std::string entity_id;
  std::int64_t revision = 0;
  std::optional<RevisionReference> reference;
  bool operator==(const RevisionEntry&) const = default;
};
// The entries a selection names, shared by the items it gives (the exact spans of one selection name the same).
using RevisionList = std::shared_ptr<const std::vector<RevisionEntry>>;

// The canonical text of validated labels, shared by the items of every selection that carries them.
using PolicyText = std::shared_ptr<const std::string>;

// One possible item of the context, before the budget is applied.
struct CandidateContextItem {
  std::string item_id;
  std::string reference_id;
  std::string content;
  RevisionList input_revisions;  // none: the item names no input
  PolicyText policy;
  std::uint64_t token_estimate = 1;
  bool exact_span = false;
};

// A document version that passed every check of its read.
struct DocumentVersionRead {
  std::string document_id;
  std::string source_hash;  // as stored: bare hex or "sha256:" and the hex
  std::string page_text;
  std::string extraction_generation_id;
  std::string extraction_completion_digest;
  std::int64_t page_count = 0;
  std::int64_t extraction_revision = 0;
};

struct ExactSpanRow {
  std::int64_t ordinal = 0;
  std::string text;
};

// The checks made before any read: source domain, hash and page form, page or exact mode. `exact` is set
// for a well-formed exact selection.
Status<std::string> check_document_selection(const DocumentSelection& selection, bool& exact);

Result<DocumentVersionRead, std::string> read_document_page_text(db::Connection& connection,
                                                                 std::string_view matter_id,
                                                                 const DocumentSelection& selection);
Result<std::pair<DocumentVersionRead, std::vector<ExactSpanRow>>, std::string> read_exact_span_text(
    db::Connection& connection, std::string_view matter_id, const DocumentSelection& selection);

// The checks on a read version: hash, page bounds, and in exact mode the extraction generation.
Status<std::string> check_read_version(const DocumentSelection& selection, const DocumentVersionRead& read,
                                       bool exact);

RevisionList document_input_revisions(const DocumentSelection& selection, const DocumentVersionRead& read,
                                      std::int64_t matter_revision);

Result<std::vector<CandidateContextItem>, std::string> collect_exact_span_items(
    std::vector<ExactSpanRow>& rows, const DocumentSelection& selection, const DocumentVersionRead& read,
    const PolicyText& labels, const RevisionList& revisions);

// The record's content text and its current revision: a proposition's own, any other record's the matter's
// revision, which the caller read under the same snapshot.
struct ContextEntity {
  std::string content;
  std::int64_t revision = 0;
};
Result<ContextEntity, std::string> read_context_entity(db::Connection& connection, std::string_view matter_id,
                                                       std::int64_t matter_revision, const EntitySelection& selection);

// An item of the manifest {"digest", "itemId", "policy", "referenceId", "tokenEstimate"}.
struct ManifestItem {
  std::string digest;
  std::string item_id;
  PolicyText policy;
  std::string reference_id;
  std::uint64_t token_estimate = 1;
};

// An item of the payload {"content", "itemId"}.
struct PayloadItem {
  std::string content;
  std::string item_id;
};

// What the item loop keeps of the candidates: the manifest's items and the payload's items in candidate
// order, the omissions and conflicts in the order met, and the included candidates' input revisions.
struct ItemLoopResult {
  std::vector<ManifestItem> items;
  std::vector<PayloadItem> payload_items;
  Json omissions = Json::array();
  Json conflicts = Json::array();
  std::vector<RevisionList> input_revisions;
};

// The budget over candidates sorted by item id: duplicates and conflicts by reference, then the item and
// byte bounds (failures), then the token bound (an omission, or a failure for an exact span), then the
// minimum. The candidates' contents and revisions are moved out. An item is named by the digest of the
// canonical text of its content, an exact span by the digest of its bytes; a content that is not valid
// UTF-8 has no canonical text and fails as "context is not JCS serializable".
Result<ItemLoopResult, std::string> run_item_loop(std::vector<CandidateContextItem>& candidates,
                                                  const Limits& limits);

bool input_revision_order(const RevisionEntry& a, const RevisionEntry& b);
bool item_id_order(const Json& a, const Json& b);
bool conflict_id_order(const Json& a, const Json& b);

}  // namespace tessaron::context_assembler
