/*
 * Turns one decoded query into JSON text: std::visit picks the `run` overload for the query's
 * struct, and that overload fills one AnswerText from the rows of its statements. Most lists pass
 * through matter_list or workspace_list to items_answer, rows and write_items, while single
 * records go through first_row and write_item. Statements and the item tables meet by column
 * position alone, so a changed select list needs the same change in its table. Members reach the
 * text in the order of the calls, so the call order is also the name order of the answer. A failed
 * step returns at once, and the partly written text is dropped with its AnswerText.
 */
#include "repositories/queries/query_executor.h"

#include <algorithm>
#include <atomic>
#include <variant>

#include "common/json_sink.h"
#include "common/json_text.h"
#include "common/text_room.h"
#include "repositories/artefact_repository/mapping.h"
#include "repositories/audit.h"
#include "repositories/queries/matter_list_items.h"
#include "repositories/queries/record_items.h"

namespace tessaron::repositories {

namespace {

// ---- The statements: fixed texts, inputs bound as ?1 and ?2 ----

constexpr const char* kMatterGetSql =
    "SELECT m.id, COALESCE(r.revision, 0), m.name, m.client_id, COALESCE(m.client_name, ''), "
    "COALESCE(m.court, ''), COALESCE(m.case_number, ''), COALESCE(m.category, ''), m.status, "
    "COALESCE(m.outcome, 'None'), COALESCE(m.opposing_counsel, ''), COALESCE(m.judge_notes, ''), "
    "m.created_at, m.updated_at "
    "FROM matters m LEFT JOIN domain_revisions r ON r.scope_type = 'matter' AND r.scope_id = m.id "
    "WHERE m.id = ?1";
// The LEFT JOIN keeps a document that has no current version. Its fingerprint and both states then
// come back as NULL, which is why those members are optional_text in items::kDocument.
constexpr const char* kDocumentListSql =
    "SELECT d.id, d.matter_id, d.current_version_id, d.name, d.kind, d.created_at, v.fingerprint, v.lifecycle_state, "
    "v.extraction_state "
    "FROM documents d LEFT JOIN document_versions v ON v.id = d.current_version_id "
    "WHERE d.matter_id = ?1 ORDER BY d.created_at, d.id";
// The id after created_at settles ties, so records with the same time stamp keep one order from
// call to call.
constexpr const char* kMatterSourceListSql =
    "SELECT id, matter_id, kind, title, canonical_locator, publisher, document_id FROM sources "
    "WHERE matter_id = ?1 ORDER BY created_at, id";
// Sources outside a matter need a statement of their own: in SQL `matter_id = NULL` is not true
// for a single row, so binding NULL to ?1 of the matter statement would list nothing.
constexpr const char* kGlobalSourceListSql =
    "SELECT id, matter_id, kind, title, canonical_locator, publisher, document_id FROM sources "
    "WHERE matter_id IS NULL ORDER BY created_at, id";
constexpr const char* kSourceGetSql =
    "SELECT id, matter_id, kind, title, canonical_locator, publisher, document_id FROM sources WHERE id = ?1";
// Tells two cases apart: no row means the source does not exist, a row holding NULL means it
// exists without a matter.
constexpr const char* kSourceMatterSql = "SELECT matter_id FROM sources WHERE id = ?1";
constexpr const char* kSourceSnapshotListSql =
    "SELECT id, source_id, document_version_id, content_hash, captured_at, canonical_url "
    "FROM source_snapshots WHERE source_id = ?1 ORDER BY captured_at, id";
constexpr const char* kIssueListSql =
    "SELECT id, matter_id, title, description, status, parent_issue_id, created_at, updated_at "
    "FROM issues WHERE matter_id = ?1 ORDER BY created_at, id";
constexpr const char* kMatterClaimListSql =
    "SELECT id, matter_id, issue_id, text, asserting_party, classification, status, created_at, updated_at "
    "FROM matter_claims WHERE matter_id = ?1 ORDER BY created_at, id";
constexpr const char* kLegalPropositionListSql =
    "SELECT id, matter_id, issue_id, revision, text, jurisdiction, effective_date, status, created_at, "
    "updated_at FROM legal_propositions WHERE matter_id = ?1 ORDER BY created_at, id";
// The exhibit number falls back to '' because its member is R::text, while source_snapshot_id
// stays NULL for an optional_text member. The two sides of such a choice have to change together.
constexpr const char* kEvidenceListSql =
    "SELECT id, matter_id, source_snapshot_id, COALESCE(exhibit_number, ''), description, admissibility_status "
    "FROM evidence WHERE matter_id = ?1 ORDER BY id";
constexpr const char* kChronologyListSql =
    "SELECT id,matter_id,document_id,event_date,event_description,COALESCE(source_reference,''),created_at "
    "FROM chronology WHERE matter_id=?1 ORDER BY event_date,id";
constexpr const char* kCitationListSql =
    "SELECT id,matter_id,legal_proposition_id,document_id,source_snapshot_id,section,act,status,"
    "COALESCE(equivalent,''),COALESCE(change_note,''),COALESCE(source_reference,''),created_at "
    "FROM citations WHERE matter_id=?1 ORDER BY created_at,id";
constexpr const char* kDeadlineListSql =
    "SELECT id,matter_id,label,deadline_date,type,notified FROM deadlines WHERE matter_id=?1 "
    "ORDER BY deadline_date,id";
constexpr const char* kResearchNoteListSql =
    "SELECT id,matter_id,content,COALESCE(citations_json,'[]'),source,created_at FROM research_notes "
    "WHERE matter_id=?1 ORDER BY created_at,id";
// Ordering by rowid ties this statement to a table that has one; it would no longer prepare if
// tasks became a WITHOUT ROWID table.
constexpr const char* kTaskListSql =
    "SELECT id,matter_id,phase,title,COALESCE(description,''),status,is_active FROM tasks WHERE matter_id=?1 "
    "ORDER BY rowid";
constexpr const char* kClientListSql =
    "SELECT id,name,COALESCE(email,''),COALESCE(phone,''),COALESCE(company,''),COALESCE(address,''),created_at "
    "FROM clients ORDER BY name,id";
// DESC covers entry_date only. The newest date comes first, and entries of one date follow in
// ascending id.
constexpr const char* kBillingEntryListSql =
    "SELECT id,matter_id,description,entry_type,quantity,rate,total_amount,entry_date,status,created_at "
    "FROM billing_entries WHERE matter_id=?1 ORDER BY entry_date DESC,id";
constexpr const char* kInvoiceListSql =
    "SELECT id,matter_id,invoice_number,issue_date,due_date,tax_rate,discount,total_billed,status,created_at "
    "FROM invoices WHERE matter_id=?1 ORDER BY issue_date DESC,id";
// The key list is a filter: a setting stored under another key does not appear in the answer until
// its key is added here.
constexpr const char* kSettingListSql =
    "SELECT key,value FROM app_settings WHERE key IN ('theme','lawyerName','barEnrollment','defaultJurisdiction') "
    "ORDER BY key";
constexpr const char* kManualGraphNodesSql =
    "SELECT id,matter_id,node_type,label,summary,details,x,y,created_at FROM manual_graph_nodes "
    "WHERE matter_id=?1 ORDER BY created_at,id";
constexpr const char* kManualGraphEdgesSql =
    "SELECT id,matter_id,source_node_id,target_node_id,relationship_type,label,created_at FROM manual_graph_edges "
    "WHERE matter_id=?1 ORDER BY created_at,id";
constexpr const char* kArtefactListSql =
    "SELECT id,matter_id,kind,title,current_version_id,created_at,updated_at FROM artefacts WHERE matter_id=?1 "
    "ORDER BY created_at,id";
// ?1 is the artefact and ?2 the matter, the reverse of the member order in query_table.h. Both are
// strings, so swapped arguments would compile and simply find no row. An artefact of another
// matter also yields no row and reads as not found.
constexpr const char* kArtefactGetSql =
    "SELECT id,matter_id,kind,title,current_version_id,created_at,updated_at FROM artefacts "
    "WHERE id=?1 AND matter_id=?2";
constexpr const char* kArtefactVersionsSql =
    "SELECT id,artefact_id,version_number,title,content,content_format,word_count,content_hash,metadata_json,"
    "created_by,created_at FROM artefact_versions WHERE artefact_id=?1 ORDER BY version_number";
// How many versions the artefact has, read from the (artefact_id, version_number) index: the room the answer
// takes is set from it before the first version's text is written.
constexpr const char* kArtefactVersionCountSql = "SELECT COUNT(*) FROM artefact_versions WHERE artefact_id=?1";
// EXISTS yields one row holding 0 or 1 whatever the tables contain, so a missing row means a
// failure and 0 means that the version is not in this matter.
constexpr const char* kVersionInMatterSql =
    "SELECT EXISTS(SELECT 1 FROM artefact_versions v JOIN artefacts a ON a.id=v.artefact_id "
    "WHERE v.id=?1 AND a.matter_id=?2)";
// Read through items::kReview, as the rows of items::kArtefactReviewsSql are, so both statements
// must select their columns in the same order.
constexpr const char* kVersionReviewsSql =
    "SELECT id,artefact_version_id,reviewer_id,reviewer_email,status,findings_json,note,submitted_at,decided_at,"
    "decision_of_review_id FROM reviews WHERE artefact_version_id=?1 ORDER BY submitted_at,id";
// A saved brief whose research_summary is NULL answers with "", not with the sentence of
// default_brief, which serves only a matter without a row here.
constexpr const char* kMatterBriefSql =
    "SELECT matter_id,summary,current_status,active_risks_json,open_questions_json,COALESCE(research_summary,''),"
    "updated_at FROM matter_briefs WHERE matter_id=?1";

// ---- The common shape ----

// The cached statement with its values bound; a statement runs only with exactly its parameters.
template <class... Values>
RepositoryResult<db::CachedStatement> statement(db::Connection& connection, const char* sql,
                                                const Values&... values) {
  auto lease = connection.cached(sql);
  if (!lease) return fail(repository_persistence_error());
  // SQLite treats a parameter left unbound as NULL, so a statement given too few values would run
  // and return an empty list that looks like success. With kArtefactGetSql and one value, 2
  // differs from 1 and the call fails before binding.
  if (lease.value()->parameter_count() != static_cast<int>(sizeof...(Values)) ||
      !lease.value()->bind_all(values...)) {
    return fail(repository_persistence_error());
  }
  return std::move(lease).value();
}

// The text of an answer, an object whose members the query writes in ascending byte order of their names.
class AnswerText {
 public:
  AnswerText() : sink_(text_) { sink_.put('{'); }

  // Starts the member; its value is written to the sink that is returned.
  JsonSink& member(std::string_view name) {
    // The counter puts a comma before each member but the first. Nothing here checks the order, a
    // repeated name or an unfinished value, so the caller must complete one value before starting
    // the next: member("data"), its value, then revision(7) gives {"data":...,"revision":7}.
    if (members_++ != 0) sink_.put(',');
    sink_.put('"');
    sink_.append(name);  // the names of answers are plain ASCII words
    sink_.append("\":");
    return sink_;
  }
  void revision(std::int64_t revision) { append_json_integer(member("revision"), revision); }

  // Makes room for `more` bytes beyond those written so far, so that a large answer is written into memory
  // taken once instead of being copied each time it outgrows its room; when room runs out again it at
  // least doubles, which keeps the copies linear in the answer's size.
  void expect(std::size_t more) {
    const std::size_t wanted = static_cast<std::size_t>(sink_.bytes_written()) + more;
    if (text_.capacity() >= wanted) return;
    // Takes the larger of the need plus an eighth and twice the present room. For 8000 bytes
    // wanted, a capacity of 1000 leads to 9000, while a capacity of 6000 leads to 12000.
    reserve_text_room(text_, std::max(wanted + wanted / 8, 2 * text_.capacity()));
  }

  // Callable only on an rvalue, so callers write std::move(answer).finish(), which marks the
  // answer as spent. The sink writes into text_, so it has to be finished before the text is moved
  // out.
  std::string finish() && {
    sink_.put('}');
    sink_.finish();
    return std::move(text_);
  }

 private:
  // Must stay declared before sink_: members are built in declaration order, and the sink is
  // constructed on this string.
  std::string text_;
  JsonSink sink_;
  int members_ = 0;
};

// The size of the last answer of one query that lists the whole workspace, from which its next answer takes
// its room at once. Such an answer runs to tens of megabytes (about 365 bytes a matter); grown by doubling,
// it is copied about once over and fresh memory is touched for about twice its size, which took about a
// twentieth of the time of the statement itself at 100,000 matters. Shared by every workspace the process has open: a guess too small grows as before, one
// too large only reserves room that is never touched.
class AnswerSizeHint {
 public:
  // Relaxed order is enough because the number stands alone and guards no other data. When two
  // answers finish together, the later store simply wins.
  std::size_t last() const { return last_.load(std::memory_order_relaxed); }
  void keep(std::size_t size) { last_.store(size, std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> last_{0};
};

// Writes the array of the statement's items as the member's value.
template <class... Values>
Status<RepositoryError> rows(db::Connection& connection, JsonSink& out, const char* sql, ItemLayout layout,
                             std::string_view passed, const Values&... values) {
  // The lease lives until write_items has returned, so the statement stays held while its rows are
  // read and is given up before the caller's next statement.
  auto lease = statement(connection, sql, values...);
  if (!lease) return fail(std::move(lease).error());
  return write_items(*lease.value(), layout, passed, out);
}

// The statement on its first row, or none when it has no row.
template <class... Values>
RepositoryResult<std::optional<db::CachedStatement>> first_row(db::Connection& connection, const char* sql,
                                                               const Values&... values) {
  auto lease = statement(connection, sql, values...);
  if (!lease) return fail(std::move(lease).error());
  auto row = lease.value()->step();
  if (!row) return fail(repository_persistence_error());
  // No row is a success with an empty optional, so the caller decides what it means:
  // repository_not_found for a matter, a source or an artefact, the default text for a brief.
  if (!row.value()) return std::optional<db::CachedStatement>{};
  // The lease moves out with the statement still on its row. Callers read the columns directly;
  // another step() would leave the row behind.
  return std::optional<db::CachedStatement>(std::move(lease).value());
}

RepositoryResult<std::int64_t> workspace_revision(db::Connection& connection) {
  return read_query_scope_revision(connection, std::nullopt);
}

// {"items", "revision"}: the array the writer writes, in the scope of the revision; with a hint, the answer's
// room is taken at once for the size of the last one (and an eighth to spare, as expect() takes it).
template <class WriteItems>
RepositoryResult<std::string> written_items_answer(std::int64_t revision, AnswerSizeHint* hint,
                                                   WriteItems&& write_items) {
  AnswerText answer;
  // In a fresh process the hint is 0 and this asks for nothing beyond the bytes already written.
  // After an answer of 40,000,000 bytes it asks for about 45,000,000.
  if (hint != nullptr) answer.expect(hint->last());
  // The callback gets the sink just after "items": and must write exactly one complete array
  // there, because the next call adds the comma and the revision.
  Status<RepositoryError> items = write_items(answer.member("items"));
  if (!items) return fail(std::move(items).error());
  answer.revision(revision);
  std::string text = std::move(answer).finish();
  // Reached only by a complete answer, so a failed query leaves the previous size in place.
  if (hint != nullptr) hint->keep(text.size());
  return text;
}

// The same with the rows of the statement.
template <class... Values>
RepositoryResult<std::string> items_answer(db::Connection& connection, std::int64_t revision, const char* sql,
                                           ItemLayout layout, std::string_view passed, AnswerSizeHint* hint,
                                           const Values&... values) {
  // Capturing by reference is sound because the lambda is called before written_items_answer
  // returns, while the arguments still exist.
  return written_items_answer(revision, hint, [&](JsonSink& out) {
    return rows(connection, out, sql, layout, passed, values...);
  });
}

// A list of the matter's records: the matter revision, then every row.
RepositoryResult<std::string> matter_list(db::Connection& connection, const std::string& matter_id, const char* sql,
                                          ItemLayout layout) {
  // Read before the rows, so the revision can be no newer than the items it goes out with. The
  // matter itself is not looked up: an id with no revision row and no records answers
  // {"items":[],"revision":0} rather than not found.
  auto revision = read_domain_revision(connection, "matter", matter_id);
  if (!revision) return fail(std::move(revision).error());
  // No hint is given, since the size of one matter's list says nothing about that of another.
  return items_answer(connection, revision.value(), sql, layout, {}, nullptr, matter_id);
}

// A list of the workspace's records: the workspace revision, then every row.
RepositoryResult<std::string> workspace_list(db::Connection& connection, const char* sql, ItemLayout layout,
                                             AnswerSizeHint& hint) {
  auto revision = workspace_revision(connection);
  if (!revision) return fail(std::move(revision).error());
  // The passed text is empty because the tables listed this way have no passed member. The hint
  // belongs to the calling query, so a long client list does not set the room for the settings.
  return items_answer(connection, revision.value(), sql, layout, {}, &hint);
}

// ---- The queries ----

RepositoryResult<std::string> run(db::Connection& c, const WorkspaceIdentity&) {
  auto uuid = read_workspace_uuid(c);
  if (!uuid) return fail(std::move(uuid).error());
  auto revision = read_domain_revision(c, "workspace", uuid.value());
  if (!revision) return fail(std::move(revision).error());
  AnswerText answer;
  JsonSink& data = answer.member("data");
  data.append(R"({"id":)");
  // The uuid is both the scope of the revision and the answer's only datum. If it cannot be
  // written as a JSON string, the whole answer fails instead of going out half written.
  if (!append_json_string(data, uuid.value())) return fail(repository_persistence_error());
  data.put('}');
  answer.revision(revision.value());
  return std::move(answer).finish();
}

RepositoryResult<std::string> run(db::Connection& c, const MatterList&) {
  auto uuid = read_workspace_uuid(c);
  if (!uuid) return fail(std::move(uuid).error());
  // Done here rather than through workspace_revision because the uuid is needed a second time, for
  // the workspaceId of the items.
  auto revision = read_domain_revision(c, "workspace", uuid.value());
  if (!revision) return fail(std::move(revision).error());
  // A function-local static: one hint for this query, built once even under concurrent first
  // calls, and kept between calls.
  static AnswerSizeHint hint;
  return written_items_answer(revision.value(), &hint,
                              [&](JsonSink& out) { return write_matter_list_items(c, uuid.value(), hint.last(), out); });
}

RepositoryResult<std::string> run(db::Connection& c, const MatterGet& q) {
  auto uuid = read_workspace_uuid(c);
  if (!uuid) return fail(std::move(uuid).error());
  // Data and revision come from one row, so they describe the same state. A matter without a
  // domain_revisions row still matches through the LEFT JOIN and has revision 0.
  auto matter = first_row(c, kMatterGetSql, q.matter_id);
  if (!matter) return fail(std::move(matter).error());
  if (!matter.value()) return fail(repository_not_found("matter"));
  // The first star opens the optional and the second the lease. The reference is good only while
  // `matter` lives, which covers the revision read below.
  db::Statement& row = **matter.value();
  AnswerText answer;
  auto data = write_item(row, items::kMatter, uuid.value(), answer.member("data"));
  if (!data) return fail(std::move(data).error());
  // The item's revision, which write_item has read as an integer, is the scope's.
  answer.revision(row.column_int64(member_column(items::kMatter, "revision")));
  return std::move(answer).finish();
}

RepositoryResult<std::string> run(db::Connection& c, const DocumentList& q) {
  return matter_list(c, q.matter_id, kDocumentListSql, items::kDocument);
}

RepositoryResult<std::string> run(db::Connection& c, const SourceList& q) {
  // Only an absent id selects the sources that belong to no matter; a given id, even an empty one,
  // is looked up as a matter.
  if (q.matter_id) return matter_list(c, *q.matter_id, kMatterSourceListSql, items::kSource);
  static AnswerSizeHint hint;
  return workspace_list(c, kGlobalSourceListSql, items::kSource, hint);
}

RepositoryResult<std::string> run(db::Connection& c, const SourceGet& q) {
  AnswerText answer;
  std::optional<std::string> matter_id;
  {
    // The inner block ends the lease before the revision is read. The data has to come first
    // because only the row tells whose revision applies.
    auto source = first_row(c, kSourceGetSql, q.source_id);
    if (!source) return fail(std::move(source).error());
    if (!source.value()) return fail(repository_not_found("source"));
    db::Statement& row = **source.value();
    auto data = write_item(row, items::kSource, {}, answer.member("data"));
    if (!data) return fail(std::move(data).error());
    // The item's matterId, which write_item has read as text or NULL, names the scope.
    const int column = member_column(items::kSource, "matterId");
    // Kept in a string of its own, since it is needed after the statement has been released. A
    // NULL leaves it unset, which selects the workspace's revision.
    if (!row.column_is_null(column)) matter_id = row.column_text(column);
  }
  auto revision = read_query_scope_revision(c, matter_id);
  if (!revision) return fail(std::move(revision).error());
  answer.revision(revision.value());
  return std::move(answer).finish();
}

RepositoryResult<std::string> run(db::Connection& c, const SourceSnapshotList& q) {
  std::optional<std::string> matter_id;
  {
    auto lease = statement(c, kSourceMatterSql, q.source_id);
    if (!lease) return fail(std::move(lease).error());
    auto row = lease.value()->step();
    if (!row) return fail(repository_persistence_error());
    // An unknown source is reported as not found, so an empty list means a source that exists and
    // has no snapshots.
    if (!row.value()) return fail(repository_not_found("source"));
    const db::ColumnType type = lease.value()->column_type(0);
    // No write_item checks this column, so its type is checked here. SQLite converts on request,
    // and without the check an integer 12 would be read as the text "12" and name a matter scope.
    if (type == db::ColumnType::Text) {
      matter_id = lease.value()->column_text(0);
    } else if (type != db::ColumnType::Null) {
      return fail(repository_persistence_error());
    }
  }
  auto revision = read_query_scope_revision(c, matter_id);
  if (!revision) return fail(std::move(revision).error());
  return items_answer(c, revision.value(), kSourceSnapshotListSql, items::kSourceSnapshot, {}, nullptr, q.source_id);
}

RepositoryResult<std::string> run(db::Connection& c, const IssueList& q) {
  return matter_list(c, q.matter_id, kIssueListSql, items::kIssue);
}
RepositoryResult<std::string> run(db::Connection& c, const MatterClaimList& q) {
  return matter_list(c, q.matter_id, kMatterClaimListSql, items::kMatterClaim);
}
RepositoryResult<std::string> run(db::Connection& c, const LegalPropositionList& q) {
  return matter_list(c, q.matter_id, kLegalPropositionListSql, items::kLegalProposition);
}
RepositoryResult<std::string> run(db::Connection& c, const EvidenceList& q) {
  return matter_list(c, q.matter_id, kEvidenceListSql, items::kEvidence);
}
RepositoryResult<std::string> run(db::Connection& c, const ChronologyList& q) {
  return matter_list(c, q.matter_id, kChronologyListSql, items::kChronologyEntry);
}
RepositoryResult<std::string> run(db::Connection& c, const CitationList& q) {
  return matter_list(c, q.matter_id, kCitationListSql, items::kCitation);
}
RepositoryResult<std::string> run(db::Connection& c, const DeadlineList& q) {
  return matter_list(c, q.matter_id, kDeadlineListSql, items::kDeadline);
}
RepositoryResult<std::string> run(db::Connection& c, const ResearchNoteList& q) {
  return matter_list(c, q.matter_id, kResearchNoteListSql, items::kResearchNote);
}
RepositoryResult<std::string> run(db::Connection& c, const TaskList& q) {
  return matter_list(c, q.matter_id, kTaskListSql, items::kTask);
}
RepositoryResult<std::string> run(db::Connection& c, const ClientList&) {
  static AnswerSizeHint hint;
  return workspace_list(c, kClientListSql, items::kClient, hint);
}
RepositoryResult<std::string> run(db::Connection& c, const BillingEntryList& q) {
  return matter_list(c, q.matter_id, kBillingEntryListSql, items::kBillingEntry);
}
RepositoryResult<std::string> run(db::Connection& c, const InvoiceList& q) {
  return matter_list(c, q.matter_id, kInvoiceListSql, items::kInvoice);
}
RepositoryResult<std::string> run(db::Connection& c, const SettingList&) {
  static AnswerSizeHint hint;
  return workspace_list(c, kSettingListSql, items::kAppSetting, hint);
}

RepositoryResult<std::string> run(db::Connection& c, const ManualGraphList& q) {
  auto revision = read_domain_revision(c, "matter", q.matter_id);
  if (!revision) return fail(std::move(revision).error());
  AnswerText answer;
  // Edges are written before nodes because the answer's names ascend: "edges", "nodes",
  // "revision". The two arrays come from separate statements, each released before the next
  // begins.
  auto edges = rows(c, answer.member("edges"), kManualGraphEdgesSql, items::kManualGraphEdge, {}, q.matter_id);
  if (!edges) return fail(std::move(edges).error());
  auto nodes = rows(c, answer.member("nodes"), kManualGraphNodesSql, items::kManualGraphNode, {}, q.matter_id);
  if (!nodes) return fail(std::move(nodes).error());
  answer.revision(revision.value());
  return std::move(answer).finish();
}

RepositoryResult<std::string> run(db::Connection& c, const ArtefactList& q) {
  return matter_list(c, q.matter_id, kArtefactListSql, items::kArtefact);
}

RepositoryResult<std::string> run(db::Connection& c, const ArtefactGet& q) {
  auto revision = read_domain_revision(c, "matter", q.matter_id);
  if (!revision) return fail(std::move(revision).error());
  AnswerText answer;
  {
    // This is the only place where the artefact is tied to the matter. The statements after it
    // bind the artefact id alone and rely on this row having been found.
    auto artefact = first_row(c, kArtefactGetSql, q.artefact_id, q.matter_id);
    if (!artefact) return fail(std::move(artefact).error());
    if (!artefact.value()) return fail(repository_not_found("artefact"));
    auto data = write_item(**artefact.value(), items::kArtefact, {}, answer.member("data"));
    if (!data) return fail(std::move(data).error());
  }
  auto reviews = rows(c, answer.member("reviews"), items::kArtefactReviewsSql, items::kReview, {}, q.artefact_id);
  if (!reviews) return fail(std::move(reviews).error());
  // The revision goes between the two arrays: "reviews" and "revision" first differ at their fifth
  // letter, where e sorts before s, and "versions" comes last.
  answer.revision(revision.value());
  std::int64_t count = 0;
  {
    auto counted = first_row(c, kArtefactVersionCountSql, q.artefact_id);
    // COUNT(*) gives one integer row even for an artefact without versions, so a missing row or
    // another type is a failure, not a zero.
    if (!counted || !counted.value() || (*counted.value())->column_type(0) != db::ColumnType::Integer) {
      return fail(repository_persistence_error());
    }
    count = (*counted.value())->column_int64(0);
  }
  auto lease = statement(c, kArtefactVersionsSql, q.artefact_id);
  if (!lease) return fail(std::move(lease).error());
  db::Statement& row = *lease.value();
  // Found by member name, so the lookup follows the item table if the content column moves. It is
  // done once, outside the loop.
  const int content = member_column(items::kArtefactVersion, "content");
  JsonSink& versions = answer.member("versions");
  versions.put('[');
  // The loop ends when step() reports no further row. The count serves only to size the text and
  // does not limit how many versions are written.
  for (std::int64_t written = 0;; ++written) {
    auto stepped = row.step();
    if (!stepped) return fail(repository_persistence_error());
    if (!stepped.value()) break;
    if (written != 0) versions.put(',');
    // The versions of one draft are of about one size: room for this one and as many more like it as are
    // left, with some to spare for escapes and the other members.
    if (row.column_type(content) == db::ColumnType::Text) {
      const std::size_t bytes = row.column_text_view(content).size();
      // Kept at 1 or more: should rows outnumber the count, a negative difference cast to size_t
      // would become an enormous request.
      const std::size_t left = static_cast<std::size_t>(std::max<std::int64_t>(count - written, 1));
      // With 16000 bytes of content and 3 versions left, this asks for (16000 + 1000 + 1024) * 3 =
      // 54072 bytes. Later versions of like size find the room already there, and a much longer
      // one makes it grow again.
      answer.expect((bytes + bytes / 16 + 1024) * left);
    }
    auto item = write_item(row, items::kArtefactVersion, {}, versions);
    if (!item) return fail(std::move(item).error());
  }
  versions.put(']');
  return std::move(answer).finish();
}

RepositoryResult<std::string> run(db::Connection& c, const VersionReview& q) {
  auto revision = read_domain_revision(c, "matter", q.matter_id);
  if (!revision) return fail(std::move(revision).error());
  {
    auto lease = statement(c, kVersionInMatterSql, q.artefact_version_id, q.matter_id);
    if (!lease) return fail(std::move(lease).error());
    auto row = lease.value()->step();
    if (!row || !row.value() || lease.value()->column_type(0) != db::ColumnType::Integer) {
      return fail(repository_persistence_error());
    }
    // The list below binds the version id alone, so this test keeps a version of another matter
    // from being answered under this one.
    if (lease.value()->column_int64(0) == 0) return fail(repository_not_found("artefactVersion"));
  }
  return items_answer(c, revision.value(), kVersionReviewsSql, items::kReview, {}, nullptr, q.artefact_version_id);
}

// The brief of a matter that has none saved.
Json default_brief(const std::string& matter_id) {
  // Holds the same seven members as items::kMatterBrief, so a reader of the answer sees one shape
  // whether or not a brief is saved. A member added to that table belongs here too.
  Json brief = Json::object();
  brief["activeRisks"] = Json::array();
  brief["currentStatus"] = "Case is active. No status update generated yet.";
  brief["matterId"] = matter_id;
  brief["openQuestions"] = Json::array();
  brief["researchSummary"] = "No statutory precedent research pinned.";
  brief["summary"] = "No matter summary has been recorded yet.";
  brief["updatedAt"] = nullptr;
  return brief;
}

RepositoryResult<std::string> run(db::Connection& c, const MatterBriefGet& q) {
  auto revision = read_domain_revision(c, "matter", q.matter_id);
  if (!revision) return fail(std::move(revision).error());
  AnswerText answer;
  {
    auto brief = first_row(c, kMatterBriefSql, q.matter_id);
    if (!brief) return fail(std::move(brief).error());
    // Unlike the other single records, a missing row is not an error: the default takes its place
    // under "data". The matter's existence is not checked.
    if (brief.value()) {
      auto data = write_item(**brief.value(), items::kMatterBrief, {}, answer.member("data"));
      if (!data) return fail(std::move(data).error());
    } else {
      write_built_value(default_brief(q.matter_id), answer.member("data"));
    }
  }
  answer.revision(revision.value());
  return std::move(answer).finish();
}

}  // namespace

RepositoryResult<std::int64_t> read_query_scope_revision(db::Connection& connection,
                                                         const std::optional<std::string>& matter_id) {
  // Presence decides, not content: an empty string still selects the matter scope, and only
  // nullopt goes on to the workspace.
  if (matter_id) return read_domain_revision(connection, "matter", *matter_id);
  // The workspace's revision is stored under its uuid, so this scope takes two reads, and a
  // failure of the first is returned as it stands.
  auto uuid = read_workspace_uuid(connection);
  if (!uuid) return fail(std::move(uuid).error());
  return read_domain_revision(connection, "workspace", uuid.value());
}

RepositoryResult<std::string> run_repository_query(db::Connection& connection, const RepositoryQuery& query) {
  // The overload is chosen at compile time for each alternative of the variant, so a query type
  // for which no `run` accepts the argument stops the build instead of failing when it is asked.
  return std::visit([&connection](const auto& q) { return run(connection, q); }, query);
}

}  // namespace tessaron::repositories
