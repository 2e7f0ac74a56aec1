// The current revision of each input a run names, checked against the matter and, for immutable inputs,
// against the stored content. It answers the current state; the caller compares.
#include <array>
#include <optional>

#include "common/digest_text.h"
#include "common/json_sink.h"
#include "common/json_text.h"
#include "context_assembler/assembler.h"

namespace tessaron::context_assembler {

namespace {

constexpr std::string_view kReadFailed = "local revision read failed";

// The answer's form of an entry, written straight to its text: members in declaration order, an absent
// reference or media type left out. False when a text is not valid UTF-8.
bool write_answered_entry(JsonSink& out, const InputRevision& entry, std::int64_t revision) {
  out.append(R"({"entityType":)");
  if (!append_json_string(out, entry.entity_type)) return false;
  out.append(R"(,"entityId":)");
  if (!append_json_string(out, entry.entity_id)) return false;
  out.append(R"(,"revision":)");
  append_json_integer(out, revision);
  if (entry.version_reference) {
    const ArtifactReference& reference = *entry.version_reference;
    out.append(R"(,"versionReference":{"referenceId":)");
    if (!append_json_string(out, reference.reference_id)) return false;
    out.append(R"(,"kind":)");
    if (!append_json_string(out, reference.kind)) return false;
    out.append(R"(,"digest":)");
    if (!append_json_string(out, reference.digest)) return false;
    if (reference.media_type) {
      out.append(R"(,"mediaType":)");
      if (!append_json_string(out, *reference.media_type)) return false;
    }
    out.put('}');
  }
  out.put('}');
  return true;
}

// The statements of the resolution, each fixed text chosen whole: no name is ever put into SQL text.
enum Query : std::size_t { kDocumentExists, kIssueExists, kChronologyExists, kClaimExists, kProposition,
                           kVersionHash, kGeneration, kQueryCount };
constexpr std::array<std::string_view, kQueryCount> kQueries = {
    "SELECT EXISTS(SELECT 1 FROM documents WHERE id=?1 AND matter_id=?2)",
    "SELECT EXISTS(SELECT 1 FROM issues WHERE id=?1 AND matter_id=?2)",
    "SELECT EXISTS(SELECT 1 FROM chronology WHERE id=?1 AND matter_id=?2)",
    "SELECT EXISTS(SELECT 1 FROM matter_claims WHERE id=?1 AND matter_id=?2)",
    "SELECT revision FROM legal_propositions WHERE id=?1 AND matter_id=?2",
    "SELECT dv.source_hash FROM document_versions dv JOIN documents d ON d.id=dv.document_id "
    "WHERE dv.id=?1 AND d.matter_id=?2 AND dv.finalized_at IS NOT NULL AND dv.lifecycle_state!='tombstoned'",
    "SELECT dv.extraction_revision,dv.extraction_completion_digest FROM document_versions dv "
    "JOIN documents d ON d.id=dv.document_id WHERE d.matter_id=?1 AND dv.extraction_generation_id=?2 "
    "AND d.lifecycle_state='active' AND dv.lifecycle_state IN ('active','superseded')"};

// The statements of one list, each leased from the connection's cache once, when an entry first needs it,
// and kept prepared for the rest of the list. Each use binds its two texts where they stand (the entry and
// the matter outlive the list) and steps to its first row; the next use resets it first.
class ListStatements {
 public:
  explicit ListStatements(db::Connection& connection) : connection_(connection) {}

  // The statement with its texts bound and its first row stepped to (false: none), or the read failure.
  Result<bool, std::string> first_row(Query query, std::string_view first, std::string_view second) {
    std::optional<db::CachedStatement>& leased = leased_[query];
    if (!leased) {
      auto statement = connection_.cached(kQueries[query]);
      if (!statement) return fail(std::string(kReadFailed));
      leased.emplace(std::move(statement).value());
    } else if (!(*leased)->reset()) {
      return fail(std::string(kReadFailed));
    }
    db::Statement& s = **leased;
    if (!s.bind_in_place(1, first) || !s.bind_in_place(2, second)) return fail(std::string(kReadFailed));
    auto row = s.step();
    if (!row) return fail(std::string(kReadFailed));
    return row.value();
  }
  db::Statement& operator[](Query query) { return **leased_[query]; }

 private:
  db::Connection& connection_;
  std::array<std::optional<db::CachedStatement>, kQueryCount> leased_;
};

// SELECT EXISTS(...) with ?1 the entity and ?2 the matter: whether a row is there, or the read failure.
Result<bool, std::string> exists(ListStatements& statements, Query query, std::string_view entity_id,
                                 std::string_view matter_id) {
  auto row = statements.first_row(query, entity_id, matter_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value() || statements[query].column_type(0) != db::ColumnType::Integer) {
    return fail(std::string(kReadFailed));
  }
  return statements[query].column_int64(0) != 0;
}

Query record_exists_query(std::string_view entity_type) {
  if (entity_type == "issue") return kIssueExists;
  if (entity_type == "chronology") return kChronologyExists;
  return kClaimExists;
}

// The matter's revision, read once for a whole list (all of it under one snapshot) when an entry first needs it.
class MatterRevision {
 public:
  MatterRevision(db::Connection& connection, std::string_view matter_id) : connection_(connection), matter_id_(matter_id) {}
  Result<std::int64_t, std::string> get() {
    if (!read_) read_ = read_matter_revision_checked(connection_, matter_id_);
    return *read_;
  }

 private:
  db::Connection& connection_;
  std::string_view matter_id_;
  std::optional<Result<std::int64_t, std::string>> read_;
};

// The entry's current revision, or its failure text.
Result<std::int64_t, std::string> resolve_entry(ListStatements& statements, std::string_view matter_id,
                                                const InputRevision& entry, MatterRevision& matter_revision) {
  const std::string& type = entry.entity_type;
  const bool has_reference = entry.version_reference.has_value();
  if (type == "matter") {
    if (entry.entity_id != matter_id || has_reference) return fail(std::string("matter revision ownership mismatch"));
    return matter_revision.get();
  }
  if (type == "document") {
    constexpr const char* denied = "document revision ownership denied";
    if (has_reference) return fail(std::string(denied));
    auto found = exists(statements, kDocumentExists, entry.entity_id, matter_id);
    if (!found) return fail(std::move(found).error());
    if (!found.value()) return fail(std::string(denied));
    return matter_revision.get();
  }
  if (type == "issue" || type == "chronology" || type == "matter_claim") {
    constexpr const char* denied = "context entity ownership denied";
    if (has_reference) return fail(std::string(denied));
    auto found = exists(statements, record_exists_query(type), entry.entity_id, matter_id);
    if (!found) return fail(std::move(found).error());
    if (!found.value()) return fail(std::string(denied));
    return matter_revision.get();
  }
  if (type == "legal_proposition") {
    if (has_reference) return fail(std::string("entity version reference is unsupported"));
    auto row = statements.first_row(kProposition, entry.entity_id, matter_id);
    if (!row) return fail(std::move(row).error());
    if (!row.value()) return fail(std::string("context entity ownership denied"));
    const db::Statement& s = statements[kProposition];
    if (s.column_type(0) != db::ColumnType::Integer) return fail(std::string(kReadFailed));
    return s.column_int64(0);
  }
  if (type == "document_version") {
    if (!has_reference) return fail(std::string("immutable document version reference required"));
    const ArtifactReference& reference = *entry.version_reference;
    if (entry.revision != 0 || reference.reference_id != entry.entity_id ||
        reference.kind != "immutable_document_version" || !is_sha256_reference(reference.digest)) {
      return fail(std::string("immutable document version reference mismatch"));
    }
    auto row = statements.first_row(kVersionHash, entry.entity_id, matter_id);
    if (!row) return fail(std::move(row).error());
    if (!row.value()) return fail(std::string("document version ownership denied"));
    const db::Statement& s = statements[kVersionHash];
    if (s.column_type(0) != db::ColumnType::Text) return fail(std::string(kReadFailed));
    if (with_sha256_prefix(s.column_text_view(0)) != reference.digest) {
      return fail(std::string("immutable document version hash mismatch"));
    }
    return std::int64_t{0};
  }
  if (type == "extraction_generation") {
    if (!has_reference) return fail(std::string("extraction generation reference required"));
    const ArtifactReference& reference = *entry.version_reference;
    if (reference.reference_id != entry.entity_id || reference.kind != "document_extraction_generation" ||
        !is_sha256_reference(reference.digest)) {
      return fail(std::string("extraction generation reference mismatch"));
    }
    auto row = statements.first_row(kGeneration, matter_id, entry.entity_id);
    if (!row) return fail(std::move(row).error());
    if (!row.value()) return fail(std::string("extraction generation ownership denied"));
    const db::Statement& s = statements[kGeneration];
    if (s.column_type(0) != db::ColumnType::Integer || s.column_type(1) != db::ColumnType::Text) {
      return fail(std::string(kReadFailed));
    }
    if (s.column_text_view(1) != reference.digest) return fail(std::string("extraction generation digest mismatch"));
    return s.column_int64(0);
  }
  return fail(std::string("unsupported input revision type"));
}

}  // namespace

Result<std::int64_t, std::string> read_matter_revision_checked(db::Connection& connection, std::string_view matter_id) {
  auto statement = connection.cached("SELECT revision FROM domain_revisions WHERE scope_type='matter' AND scope_id=?1");
  if (!statement || !statement.value()->bind_all(matter_id)) return fail(std::string(kReadFailed));
  auto row = statement.value()->step();
  if (!row) return fail(std::string(kReadFailed));
  if (!row.value()) return fail(std::string("matter ownership denied"));
  if (statement.value()->column_type(0) != db::ColumnType::Integer) return fail(std::string(kReadFailed));
  return statement.value()->column_int64(0);
}

Result<std::string, std::string> resolve_input_revisions(db::Connection& connection, std::string_view matter_id,
                                                         const std::vector<InputRevision>& revisions) {
  // One snapshot for the whole list.
  auto snapshot = db::Transaction::begin(connection);
  if (!snapshot) return fail(std::string("local revision persistence error"));
  MatterRevision matter_revision(connection, matter_id);
  std::string text;
  text.reserve(revisions.size() * 160 + 2);
  {
    ListStatements statements(connection);
    JsonSink out(text);
    out.put('[');
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      auto revision = resolve_entry(statements, matter_id, revisions[i], matter_revision);
      if (!revision) return fail(std::move(revision).error());
      if (i != 0) out.put(',');
      if (!write_answered_entry(out, revisions[i], revision.value())) return fail(std::string(kReadFailed));
    }
    out.put(']');
  }
  return text;
}

}  // namespace tessaron::context_assembler
