// Document and case-record reads of the context. Every statement binds the matter, so nothing outside it
// is read; every failure is one fixed text. Exact spans are read only inside the selection's authorised
// page range, so an ordinal outside it fails as missing.
#include <algorithm>
#include <optional>

#include "common/digest_text.h"
#include "context_assembler/context_reads.h"

namespace tessaron::context_assembler {

namespace {

// read_version_row reads these columns by position, so their order must change together with it. A
// superseded version can still be read, but its document must be active. finalized_at is selected
// rather than filtered on, so that a version that is not finalized gets its own failure instead of
// the denial given when no row comes back.
constexpr std::string_view kVersionQuery =
    "SELECT dv.source_hash,dv.page_count,dv.finalized_at,dv.document_id,dv.extraction_generation_id,"
    "dv.extraction_completion_digest,dv.extraction_revision FROM document_versions dv "
    "JOIN documents d ON d.id=dv.document_id WHERE dv.id=?1 AND d.matter_id=?2 AND d.lifecycle_state='active' "
    "AND dv.lifecycle_state IN ('active','superseded') AND dv.extraction_state IN ('complete','limited') "
    "AND dv.needs_ocr=0";
// The order by page, then ordinal, is the order in which read_page_spans joins the texts. BETWEEN
// includes both ends, so pages 2 to 2 read one page.
constexpr std::string_view kPageSpanQuery =
    "SELECT text FROM extraction_spans WHERE document_version_id=?1 AND matter_id=?2 AND source_hash=?3 "
    "AND page BETWEEN ?4 AND ?5 ORDER BY page,ordinal";
// The document is bound as well, which moves the page bounds to ?5 and ?6. Rows come in ascending
// ordinal, whatever order the selection lists them in.
constexpr std::string_view kExactSpanQuery =
    "SELECT ordinal,text FROM extraction_spans WHERE document_version_id=?1 AND matter_id=?2 AND source_hash=?3 "
    "AND document_id=?4 AND page BETWEEN ?5 AND ?6 ORDER BY ordinal";
constexpr std::string_view kMatterRevisionQuery =
    "SELECT revision FROM domain_revisions WHERE scope_type='matter' AND scope_id=?1";

// The "denied" texts answer a query that ran but found no row, so a record of another matter and
// one that does not exist look the same. The "read failed" texts cover statement errors and
// columns of an unexpected type.
constexpr std::string_view kVersionDenied = "document version ownership denied";
constexpr std::string_view kVersionReadFailed = "document version read failed";
constexpr std::string_view kSpanReadFailed = "document span read failed";
constexpr std::string_view kEntityDenied = "context entity ownership denied";
constexpr std::string_view kEntityReadFailed = "context entity read failed";

// SQLite columns can hold any type, so the type is checked before the value is read; a number is
// then a failed read instead of being converted to text.
bool text_or_null(const db::Statement& s, int column) {
  const auto type = s.column_type(column);
  return type == db::ColumnType::Text || type == db::ColumnType::Null;
}

// Keeps NULL apart from an empty text, which the later "unavailable" checks depend on.
std::optional<std::string> optional_text(const db::Statement& s, int column) {
  if (s.column_is_null(column)) return std::nullopt;
  return s.column_text(column);
}

// The room a page range's text takes at first (a page of a few dozen spans fits), so that it is not grown
// from nothing by copies.
constexpr std::size_t kPageTextRoom = 4096;

// Byte order over one text member of two values; a member that is missing or not a string is "".
std::string_view text_member(const Json& value, const char* name) {
  if (!value.is_object()) return {};
  const auto found = value.find(name);
  if (found == value.end() || !found->is_string()) return {};
  // The view points into the string held by `value`, so it lasts only as long as that value is
  // left unchanged.
  return found->get_ref<const Json::string_t&>();
}

}  // namespace

// Fails on the first broken rule, in the order domain, reference, mode. `exact` is written only
// once the first two have passed, so it may be used only after a success.
Status<std::string> check_document_selection(const DocumentSelection& s, bool& exact) {
  if (s.policy.source_domain != "matter_document") {
    return fail(std::string("local document source domain must be matter_document"));
  }
  // Pages count from 1 and both ends belong to the range: 3 to 3 is valid, 3 to 2 is not. The
  // upper bound needs the stored page count and is left to check_read_version.
  if (!is_sha256_reference(s.source_hash) || s.start_page < 1 || s.end_page < s.start_page) {
    return fail(std::string("document page/hash reference is invalid"));
  }
  // Page mode needs all four optional members absent. A selection that names only a generation is
  // therefore in neither mode and is refused.
  const bool page_mode = !s.span_ordinals && !s.anchor_ids && !s.extraction_generation_id &&
                         !s.extraction_completion_digest;
  // Ordinals {4,7} with two anchors are exact; with one anchor they fail, and so do two empty
  // lists. The generation and completion are not required here: check_read_version demands them of
  // an exact selection.
  exact = s.span_ordinals && s.anchor_ids && s.span_ordinals->size() == s.anchor_ids->size() &&
          !s.span_ordinals->empty();
  if (!page_mode && !exact) return fail(std::string("exact span ordinals and anchor ids must be non-empty and aligned"));
  return ok_unit();
}

namespace {

// The version's row and its checks; the extraction generation and completion are kept aside, since a
// selection without content fails on that before it fails on them.
struct VersionRow {
  DocumentVersionRead read;
  std::optional<std::string> generation, completion;
};

// Checks that the version can be read at all, but compares neither its hash nor its page count
// with the selection; check_read_version does that.
Result<VersionRow, std::string> read_version_row(db::Connection& connection, std::string_view matter_id,
                                                 const DocumentSelection& selection) {
  VersionRow version;
  DocumentVersionRead& read = version.read;
  std::optional<std::int64_t> page_count;
  std::optional<std::string> finalized_at;
  auto statement = connection.cached(kVersionQuery);
  if (!statement || !statement.value()->bind_all(selection.document_version_id, matter_id)) {
    return fail(std::string(kVersionReadFailed));
  }
  db::Statement& s = *statement.value();
  auto row = s.step();
  if (!row) return fail(std::string(kVersionReadFailed));
  if (!row.value()) return fail(std::string(kVersionDenied));
  // The page count, finalized_at, generation and completion may be NULL here because each has its
  // own failure text later. A NULL in any other column is a failed read.
  const auto count_type = s.column_type(1);
  if (s.column_type(0) != db::ColumnType::Text || s.column_type(3) != db::ColumnType::Text ||
      (count_type != db::ColumnType::Integer && count_type != db::ColumnType::Null) || !text_or_null(s, 2) ||
      !text_or_null(s, 4) || !text_or_null(s, 5) || s.column_type(6) != db::ColumnType::Integer) {
    return fail(std::string(kVersionReadFailed));
  }
  read.source_hash = s.column_text(0);
  if (count_type == db::ColumnType::Integer) page_count = s.column_int64(1);
  finalized_at = optional_text(s, 2);
  read.document_id = s.column_text(3);
  version.generation = optional_text(s, 4);
  version.completion = optional_text(s, 5);
  read.extraction_revision = s.column_int64(6);
  // Only the presence of finalized_at counts; its text is not looked at.
  if (!finalized_at) return fail(std::string("document version is mutable"));
  if (!page_count) return fail(std::string("document page count unavailable"));
  read.page_count = *page_count;
  return version;
}

// The spans of the selection's pages, whose texts are joined into page_text when `keep_text`; fails when
// the pages have none.
Status<std::string> read_page_spans(db::Connection& connection, std::string_view matter_id,
                                    const DocumentSelection& selection, DocumentVersionRead& read, bool keep_text) {
  auto statement = connection.cached(kPageSpanQuery);
  // The hash bound is the one the version row stores, not the selection's, because the two may
  // differ by the "sha256:" prefix and the statement compares them exactly.
  if (!statement || !statement.value()->bind_all(selection.document_version_id, matter_id, read.source_hash,
                                                 selection.start_page, selection.end_page)) {
    return fail(std::string(kSpanReadFailed));
  }
  db::Statement& s = *statement.value();
  bool any = false;
  if (keep_text) read.page_text.reserve(kPageTextRoom);
  for (;;) {
    auto row = s.step();
    if (!row) return fail(std::string(kSpanReadFailed));
    if (!row.value()) break;
    if (s.column_type(0) != db::ColumnType::Text) return fail(std::string(kSpanReadFailed));
    if (keep_text) {
      // The separator depends on `any`, not on whether page_text is empty, so an empty first span
      // keeps its line: "" and "b" give "\nb".
      if (any) read.page_text += '\n';
      read.page_text += s.column_text_view(0);
    }
    any = true;
  }
  // A span with an empty text still counts as content; only a range without rows fails.
  if (!any) return fail(std::string("authorised page span has no extracted content"));
  return ok_unit();
}

// The generation and completion the version row named, which a read that passed needs.
Status<std::string> take_generation(VersionRow& version) {
  // Moves the texts out of the row, so it is called at most once for each.
  if (!version.generation) return fail(std::string("document extraction generation unavailable"));
  if (!version.completion) return fail(std::string("document extraction completion unavailable"));
  version.read.extraction_generation_id = std::move(*version.generation);
  version.read.extraction_completion_digest = std::move(*version.completion);
  return ok_unit();
}

}  // namespace

// The result has not yet been compared with the selection's hash or page bounds, which is the task
// of check_read_version.
Result<DocumentVersionRead, std::string> read_document_page_text(db::Connection& connection,
                                                                 std::string_view matter_id,
                                                                 const DocumentSelection& selection) {
  auto version = read_version_row(connection, matter_id, selection);
  if (!version) return fail(std::move(version).error());
  if (auto spans = read_page_spans(connection, matter_id, selection, version.value().read, true); !spans) {
    return fail(std::move(spans).error());
  }
  if (auto taken = take_generation(version.value()); !taken) return fail(std::move(taken).error());
  return std::move(version.value().read);
}

// The spans of the selection's page range read once, by ordinal: a row in the range shows that its pages
// have content, and only a range without any row of the version's document is read again by page, to
// tell a range without content from ordinals that are missing.
Result<std::pair<DocumentVersionRead, std::vector<ExactSpanRow>>, std::string> read_exact_span_text(
    db::Connection& connection, std::string_view matter_id, const DocumentSelection& selection) {
  auto version = read_version_row(connection, matter_id, selection);
  if (!version) return fail(std::move(version).error());
  DocumentVersionRead& read = version.value().read;
  // A selection without ordinals fails in every case. The reads before that only decide which
  // failure is given, so a missing page text or generation is reported first.
  if (!selection.span_ordinals) {
    if (auto spans = read_page_spans(connection, matter_id, selection, read, false); !spans) {
      return fail(std::move(spans).error());
    }
    if (auto taken = take_generation(version.value()); !taken) return fail(std::move(taken).error());
    return fail(std::string("exact span ordinals are required"));
  }
  const std::vector<std::int64_t>& wanted = *selection.span_ordinals;
  // Sorting a copy allows a binary search for each row and brings repeats together: {7,4,7}
  // becomes {4,7,7}. The selection's own list must keep its order, since its positions match those
  // of anchor_ids.
  std::vector<std::int64_t> sorted = wanted;
  std::sort(sorted.begin(), sorted.end());
  const bool repeated = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();

  std::vector<ExactSpanRow> rows;
  bool any = false;
  {
    auto statement = connection.cached(kExactSpanQuery);
    if (!statement || !statement.value()->bind_all(selection.document_version_id, matter_id, read.source_hash,
                                                   read.document_id, selection.start_page, selection.end_page)) {
      return fail(std::string(kSpanReadFailed));
    }
    db::Statement& s = *statement.value();
    for (;;) {
      auto row = s.step();
      if (!row) return fail(std::string(kSpanReadFailed));
      if (!row.value()) break;
      if (s.column_type(0) != db::ColumnType::Integer || s.column_type(1) != db::ColumnType::Text) {
        return fail(std::string(kSpanReadFailed));
      }
      // Set before the ordinal is looked up, so a range that has spans, but none of those wanted,
      // fails as missing ordinals and not as a range without content.
      any = true;
      const std::int64_t ordinal = s.column_int64(0);
      if (!std::binary_search(sorted.begin(), sorted.end(), ordinal)) continue;
      rows.push_back({ordinal, s.column_text(1)});
    }
  }
  // kPageSpanQuery does not bind the document, so it can find spans where the exact query found
  // none. The read then goes on, and the empty `rows` fail the count below for any list that names
  // an ordinal.
  if (!any) {
    if (auto spans = read_page_spans(connection, matter_id, selection, read, false); !spans) {
      return fail(std::move(spans).error());
    }
  }
  if (auto taken = take_generation(version.value()); !taken) return fail(std::move(taken).error());
  // With {4,7} wanted and only 4 found, the count is 1 against 2 and the read fails. `repeated`
  // refuses {4,4} however many rows came back.
  if (rows.size() != wanted.size() || repeated) {
    return fail(std::string("exact span selection contains missing, duplicate, or extra ordinals"));
  }
  // `read` refers into `version` and is complete only now that take_generation has filled in its
  // extraction texts. The rows are in ascending ordinal, not in the selection's order.
  return std::pair{std::move(read), std::move(rows)};
}

Status<std::string> check_read_version(const DocumentSelection& selection, const DocumentVersionRead& read,
                                       bool exact) {
  // The stored hash may be bare or prefixed, so it is compared with both forms of the selection's.
  if (read.source_hash != selection.source_hash && read.source_hash != strip_sha256_prefix(selection.source_hash)) {
    return fail(std::string("document version hash mismatch"));
  }
  // With 10 stored pages, an end page of 10 passes and 11 fails.
  if (read.page_count < selection.end_page) return fail(std::string("document page span is outside immutable version"));
  // An exact selection that leaves out the generation or the completion fails as a mismatch too.
  // Page mode has neither, by check_document_selection.
  if (exact && (!selection.extraction_generation_id || !selection.extraction_completion_digest ||
                *selection.extraction_generation_id != read.extraction_generation_id ||
                *selection.extraction_completion_digest != read.extraction_completion_digest)) {
    return fail(std::string("document extraction generation mismatch"));
  }
  return ok_unit();
}

// Names the three inputs behind a document selection in the form that resolve_entry in
// local_revisions.cpp accepts, so types, kinds and revisions must stay in step with it. The one
// list is shared by all items of the selection.
RevisionList document_input_revisions(const DocumentSelection& selection, const DocumentVersionRead& read,
                                      std::int64_t matter_revision) {
  auto entries = std::make_shared<std::vector<RevisionEntry>>();
  entries->reserve(3);
  // A document has no revision of its own here and carries the matter's. It has no reference,
  // because resolve_entry refuses one for this type.
  entries->push_back({"document", read.document_id, matter_revision, std::nullopt});
  // resolve_entry requires revision 0 and a reference id equal to the entity id for this type.
  entries->push_back({"document_version", selection.document_version_id, 0,
                      RevisionReference{selection.source_hash, "immutable_document_version", "text/plain",
                                        selection.document_version_id}});
  entries->push_back({"extraction_generation", read.extraction_generation_id, read.extraction_revision,
                      RevisionReference{read.extraction_completion_digest, "document_extraction_generation",
                                        "application/json", read.extraction_generation_id}});
  return entries;
}

// Needs a selection that check_document_selection found exact, since both lists are dereferenced
// and indexed together. The texts are moved out of `rows`.
Result<std::vector<CandidateContextItem>, std::string> collect_exact_span_items(
    std::vector<ExactSpanRow>& rows, const DocumentSelection& selection, const DocumentVersionRead& read,
    const PolicyText& labels, const RevisionList& revisions) {
  const std::vector<std::int64_t>& ordinals = *selection.span_ordinals;
  const std::vector<std::string>& anchors = *selection.anchor_ids;
  std::vector<CandidateContextItem> items;
  items.reserve(rows.size());
  for (ExactSpanRow& row : rows) {
    // The position in the selection's list leads to the anchor. For ordinals {7,4} and generation
    // "g", row 4 is found at index 1, where the anchor must be "g:4".
    const auto found = std::find(ordinals.begin(), ordinals.end(), row.ordinal);
    if (found == ordinals.end()) return fail(std::string("exact span ordinal mismatch"));
    std::string anchor = read.extraction_generation_id + ":" + std::to_string(row.ordinal);
    if (anchors[static_cast<std::size_t>(found - ordinals.begin())] != anchor) {
      return fail(std::string("exact span anchor mismatch"));
    }
    CandidateContextItem item;
    item.item_id = anchor;
    item.reference_id = std::move(anchor);
    // The estimate has to come before the next line, which moves the text away.
    item.token_estimate = estimate_tokens(row.text);
    item.content = std::move(row.text);
    item.policy = labels;
    item.input_revisions = revisions;
    item.exact_span = true;
    items.push_back(std::move(item));
  }
  return items;
}

// Every failure gives the one denial, a failed statement included, whereas
// read_matter_revision_checked tells the two apart. A matter without a row in domain_revisions is
// denied.
Result<std::int64_t, std::string> read_context_matter_revision(db::Connection& connection, std::string_view matter_id) {
  const std::string denied = "matter ownership denied";
  auto statement = connection.cached(kMatterRevisionQuery);
  if (!statement || !statement.value()->bind_all(matter_id)) return fail(denied);
  auto row = statement.value()->step();
  if (!row || !row.value() || statement.value()->column_type(0) != db::ColumnType::Integer) return fail(denied);
  return statement.value()->column_int64(0);
}

// Chooses the statement by type, reads the content, then settles the current revision and compares
// it with the selection's. A record that is missing thus fails before its revision is considered.
Result<ContextEntity, std::string> read_context_entity(db::Connection& connection, std::string_view matter_id,
                                                       std::int64_t matter_revision, const EntitySelection& selection) {
  std::string_view content_query;
  const bool proposition = selection.entity_type == "legal_proposition";
  if (selection.entity_type == "issue") {
    // Title "A" with an empty description gives "A", and with description "B" gives "A", a line
    // break and "B". In SQLite, joining with NULL gives NULL, so a NULL title or description ends
    // as a failed read at the type check below.
    content_query =
        "SELECT title || CASE WHEN description='' THEN '' ELSE '\n' || description END FROM issues "
        "WHERE id=?1 AND matter_id=?2";
  } else if (selection.entity_type == "chronology") {
    content_query = "SELECT event_date || '\n' || event_description FROM chronology WHERE id=?1 AND matter_id=?2";
  } else if (selection.entity_type == "matter_claim") {
    content_query = "SELECT text FROM matter_claims WHERE id=?1 AND matter_id=?2";
  } else if (proposition) {
    content_query = "SELECT text FROM legal_propositions WHERE id=?1 AND matter_id=?2";
  } else {
    // An unknown type is refused before any statement is run.
    return fail(std::string("unsupported entity reference"));
  }
  ContextEntity entity;
  {
    auto statement = connection.cached(content_query);
    if (!statement || !statement.value()->bind_all(selection.entity_id, matter_id)) {
      return fail(std::string(kEntityReadFailed));
    }
    auto row = statement.value()->step();
    if (!row) return fail(std::string(kEntityReadFailed));
    if (!row.value()) return fail(std::string(kEntityDenied));
    if (statement.value()->column_type(0) != db::ColumnType::Text) return fail(std::string(kEntityReadFailed));
    entity.content = statement.value()->column_text(0);
  }
  // Only a proposition has a revision of its own, read by a second statement; the other types take
  // the matter's, so any change to that revision outdates their selections.
  if (proposition) {
    const std::string unavailable = "context entity revision unavailable";
    auto statement = connection.cached("SELECT revision FROM legal_propositions WHERE id=?1 AND matter_id=?2");
    if (!statement || !statement.value()->bind_all(selection.entity_id, matter_id)) return fail(unavailable);
    auto row = statement.value()->step();
    if (!row || !row.value() || statement.value()->column_type(0) != db::ColumnType::Integer) return fail(unavailable);
    entity.revision = statement.value()->column_int64(0);
  } else {
    entity.revision = matter_revision;
  }
  // Only equality passes: a selection made at revision 3 fails once the current one is 4, and a
  // number ahead of the current one fails as well.
  if (entity.revision != selection.revision) return fail(std::string("context entity revision mismatch"));
  return entity;
}

// Orders by type, then id, then revision as a number, so 9 comes before 10. The reference takes no
// part: entries that differ only there count as equivalent, and a sort may leave them in either
// order.
bool input_revision_order(const RevisionEntry& a, const RevisionEntry& b) {
  if (a.entity_type != b.entity_type) return a.entity_type < b.entity_type;
  if (a.entity_id != b.entity_id) return a.entity_id < b.entity_id;
  return a.revision < b.revision;
}

// An item without a text "itemId" compares as "" and so comes first.
bool item_id_order(const Json& a, const Json& b) { return text_member(a, "itemId") < text_member(b, "itemId"); }

// Conflicts follow the same rule by "conflictId"; those without one are equivalent to each other.
bool conflict_id_order(const Json& a, const Json& b) {
  return text_member(a, "conflictId") < text_member(b, "conflictId");
}

}  // namespace tessaron::context_assembler
