// The current revision of each input a run names, checked against the matter and, for immutable inputs,
// against the stored content. It answers the current state; the caller compares.
#include <optional>

#include "common/digest_text.h"
#include "context_assembler/assembler.h"

namespace tessaron::context_assembler {

namespace {

constexpr std::string_view kReadFailed = "local revision read failed";

// The answer's form of an entry: members in declaration order, an absent reference or media type left out.
// Each object's room is taken once, for all of its members.
Json answered_entry(const InputRevision& entry, std::int64_t revision) {
  Json value = Json::object();
  auto& members = value.get_ref<Json::object_t&>();
  members.reserve(entry.version_reference ? 4 : 3);
  members.emplace_back("entityType", entry.entity_type);
  members.emplace_back("entityId", entry.entity_id);
  members.emplace_back("revision", revision);
  if (entry.version_reference) {
    const ArtifactReference& reference = *entry.version_reference;
    Json ref = Json::object();
    auto& parts = ref.get_ref<Json::object_t&>();
    parts.reserve(reference.media_type ? 4 : 3);
    parts.emplace_back("referenceId", reference.reference_id);
    parts.emplace_back("kind", reference.kind);
    parts.emplace_back("digest", reference.digest);
    if (reference.media_type) parts.emplace_back("mediaType", *reference.media_type);
    members.emplace_back("versionReference", std::move(ref));
  }
  return value;
}

// SELECT EXISTS(...) with ?1 the entity and ?2 the matter: whether a row is there, or the read failure.
Result<bool, std::string> exists(db::Connection& connection, std::string_view sql, std::string_view entity_id,
                                 std::string_view matter_id) {
  auto statement = connection.cached(sql);
  if (!statement || !statement.value()->bind_all(entity_id, matter_id)) return fail(std::string(kReadFailed));
  auto row = statement.value()->step();
  if (!row || !row.value() || statement.value()->column_type(0) != db::ColumnType::Integer) {
    return fail(std::string(kReadFailed));
  }
  return statement.value()->column_int64(0) != 0;
}

// The statement of one case-record table, chosen whole: no name is ever put into SQL text.
std::string_view record_exists_query(std::string_view entity_type) {
  if (entity_type == "issue") return "SELECT EXISTS(SELECT 1 FROM issues WHERE id=?1 AND matter_id=?2)";
  if (entity_type == "chronology") return "SELECT EXISTS(SELECT 1 FROM chronology WHERE id=?1 AND matter_id=?2)";
  return "SELECT EXISTS(SELECT 1 FROM matter_claims WHERE id=?1 AND matter_id=?2)";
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

Result<Json, std::string> resolve_entry(db::Connection& connection, std::string_view matter_id,
                                        const InputRevision& entry, MatterRevision& matter_revision) {
  const std::string& type = entry.entity_type;
  const bool has_reference = entry.version_reference.has_value();
  if (type == "matter") {
    if (entry.entity_id != matter_id || has_reference) return fail(std::string("matter revision ownership mismatch"));
    auto revision = matter_revision.get();
    if (!revision) return fail(std::move(revision).error());
    return answered_entry(entry, revision.value());
  }
  if (type == "document") {
    constexpr const char* denied = "document revision ownership denied";
    if (has_reference) return fail(std::string(denied));
    auto found = exists(connection, "SELECT EXISTS(SELECT 1 FROM documents WHERE id=?1 AND matter_id=?2)",
                        entry.entity_id, matter_id);
    if (!found) return fail(std::move(found).error());
    if (!found.value()) return fail(std::string(denied));
    auto revision = matter_revision.get();
    if (!revision) return fail(std::move(revision).error());
    return answered_entry(entry, revision.value());
  }
  if (type == "issue" || type == "chronology" || type == "matter_claim") {
    constexpr const char* denied = "context entity ownership denied";
    if (has_reference) return fail(std::string(denied));
    auto found = exists(connection, record_exists_query(type), entry.entity_id, matter_id);
    if (!found) return fail(std::move(found).error());
    if (!found.value()) return fail(std::string(denied));
    auto revision = matter_revision.get();
    if (!revision) return fail(std::move(revision).error());
    return answered_entry(entry, revision.value());
  }
  if (type == "legal_proposition") {
    if (has_reference) return fail(std::string("entity version reference is unsupported"));
    auto statement = connection.cached("SELECT revision FROM legal_propositions WHERE id=?1 AND matter_id=?2");
    if (!statement || !statement.value()->bind_all(entry.entity_id, matter_id)) return fail(std::string(kReadFailed));
    auto row = statement.value()->step();
    if (!row) return fail(std::string(kReadFailed));
    if (!row.value()) return fail(std::string("context entity ownership denied"));
    if (statement.value()->column_type(0) != db::ColumnType::Integer) return fail(std::string(kReadFailed));
    return answered_entry(entry, statement.value()->column_int64(0));
  }
  if (type == "document_version") {
    if (!has_reference) return fail(std::string("immutable document version reference required"));
    const ArtifactReference& reference = *entry.version_reference;
    if (entry.revision != 0 || reference.reference_id != entry.entity_id ||
        reference.kind != "immutable_document_version" || !is_sha256_reference(reference.digest)) {
      return fail(std::string("immutable document version reference mismatch"));
    }
    auto statement = connection.cached(
        "SELECT dv.source_hash FROM document_versions dv JOIN documents d ON d.id=dv.document_id "
        "WHERE dv.id=?1 AND d.matter_id=?2 AND dv.finalized_at IS NOT NULL AND dv.lifecycle_state!='tombstoned'");
    if (!statement || !statement.value()->bind_all(entry.entity_id, matter_id)) return fail(std::string(kReadFailed));
    auto row = statement.value()->step();
    if (!row) return fail(std::string(kReadFailed));
    if (!row.value()) return fail(std::string("document version ownership denied"));
    if (statement.value()->column_type(0) != db::ColumnType::Text) return fail(std::string(kReadFailed));
    if (with_sha256_prefix(statement.value()->column_text_view(0)) != reference.digest) {
      return fail(std::string("immutable document version hash mismatch"));
    }
    return answered_entry(entry, 0);
  }
  if (type == "extraction_generation") {
    if (!has_reference) return fail(std::string("extraction generation reference required"));
    const ArtifactReference& reference = *entry.version_reference;
    if (reference.reference_id != entry.entity_id || reference.kind != "document_extraction_generation" ||
        !is_sha256_reference(reference.digest)) {
      return fail(std::string("extraction generation reference mismatch"));
    }
    auto statement = connection.cached(
        "SELECT dv.extraction_revision,dv.extraction_completion_digest FROM document_versions dv "
        "JOIN documents d ON d.id=dv.document_id WHERE d.matter_id=?1 AND dv.extraction_generation_id=?2 "
        "AND d.lifecycle_state='active' AND dv.lifecycle_state IN ('active','superseded')");
    if (!statement || !statement.value()->bind_all(matter_id, entry.entity_id)) return fail(std::string(kReadFailed));
    db::Statement& s = *statement.value();
    auto row = s.step();
    if (!row) return fail(std::string(kReadFailed));
    if (!row.value()) return fail(std::string("extraction generation ownership denied"));
    if (s.column_type(0) != db::ColumnType::Integer || s.column_type(1) != db::ColumnType::Text) {
      return fail(std::string(kReadFailed));
    }
    if (s.column_text_view(1) != reference.digest) return fail(std::string("extraction generation digest mismatch"));
    return answered_entry(entry, s.column_int64(0));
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

Result<Json, std::string> resolve_input_revisions(db::Connection& connection, std::string_view matter_id,
                                                  const std::vector<InputRevision>& revisions) {
  // One snapshot for the whole list.
  auto snapshot = db::Transaction::begin(connection);
  if (!snapshot) return fail(std::string("local revision persistence error"));
  MatterRevision matter_revision(connection, matter_id);
  Json answer = Json::array();
  answer.get_ref<Json::array_t&>().reserve(revisions.size());
  for (const InputRevision& entry : revisions) {
    auto resolved = resolve_entry(connection, matter_id, entry, matter_revision);
    if (!resolved) return fail(std::move(resolved).error());
    answer.push_back(std::move(resolved).value());
  }
  return answer;
}

}  // namespace tessaron::context_assembler
