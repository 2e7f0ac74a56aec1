/*
 * Reads runs and their event logs from SQLite by fixed statements and answers with a typed record,
 * a JSON text or a yes or no. Cells are checked for their storage class before they are read by
 * position, so a damaged row ends as a persistence error and not as a converted value.
 * read_run_outbox_record is the base of the other paths: the chain check compares its record with
 * what the replayed events say, and both recoveries first pick a candidate id and then build their
 * answer around the record. The column lists, the shape tables and the column numbers in the
 * readers describe the same positions and must change together.
 */
#include "run_outbox/repository/read.h"

#include <optional>
#include <utility>

#include "common/compact_json.h"
#include "common/json_reader.h"
#include "run_outbox/repository/rows.h"
#include "run_outbox/repository/write.h"
#include "run_outbox/validation.h"

namespace tessaron::run_outbox {

namespace {

using Kind = OutboxError::Kind;
using T = db::ColumnType;

// The position of each column is fixed by kRecordShape and by the numbers in map_run_outbox_row; a
// column added in the middle shifts all that follow. A run of another matter gives no row, just
// like an unknown id.
constexpr std::string_view kRecordSql =
    "SELECT desktop_request_id,matter_id,task_hash,context_hash,payload_hash,input_revisions_json,state,revision,"
    "cloud_run_id,cloud_state,cloud_revision,progress_cursor,staging_reference,staging_hash,result_reference,"
    "result_hash,result_run_id,egress_decision_reference,egress_decision_hash,authorised_payload_hash,retry_count,"
    "next_attempt_at,cancellation_requested,stale,error_reference,acknowledgement_reference,acknowledgement_hash,"
    "negotiation_receipt_json,created_at,updated_at FROM run_outbox WHERE desktop_request_id=?1 AND matter_id=?2";
// The matter is tested on the joined run_outbox row, so events are listed only if their run
// belongs to that matter.
constexpr std::string_view kEventListSql =
    "SELECT e.sequence,e.event_id,e.outbox_revision,e.event_type,e.correlation_id,e.causation_id,e.idempotency_key,"
    "e.classification,e.payload_json,e.previous_hash,e.event_hash,e.created_at FROM run_outbox_events e "
    "JOIN run_outbox o ON o.desktop_request_id=e.desktop_request_id "
    "WHERE e.desktop_request_id=?1 AND o.matter_id=?2 ORDER BY e.sequence ASC";
// There is no matter condition here: verify_run_outbox_chain reads the record for that matter
// first and stops if there is none. event_id and created_at are not selected, since the hash is
// recomputed without them.
constexpr std::string_view kEventChainSql =
    "SELECT sequence,outbox_revision,event_type,correlation_id,causation_id,idempotency_key,classification,"
    "payload_json,previous_hash,event_hash FROM run_outbox_events WHERE desktop_request_id=?1 ORDER BY sequence ASC";
// An acknowledged run counts as finished here, along with the failed, cancelled and expired ones.
// rowid settles equal updated_at values, so the later inserted row wins.
constexpr std::string_view kRuntimeCandidateSql =
    "SELECT desktop_request_id FROM run_outbox WHERE matter_id=?1 AND json_extract(task_json,'$.taskType')=?2 "
    "AND state NOT IN ('failed','cancelled','expired','acknowledged') ORDER BY updated_at DESC,rowid DESC LIMIT 1";
// The proposals table may not exist in a database, and SQLite refuses to prepare a statement that
// names an unknown table. This is asked first so that the query with the proposals is used only
// where it can run.
constexpr std::string_view kProposalTableSql =
    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='controlled_drafting_proposals')";
// Unlike the runtime query, this one still offers an acknowledged run.
constexpr std::string_view kDraftingCandidateSql =
    "SELECT desktop_request_id FROM run_outbox WHERE matter_id=?1 "
    "AND json_extract(task_json,'$.taskType') LIKE 'controlled_drafting.%' "
    "AND state NOT IN ('failed','cancelled','expired') ORDER BY updated_at DESC,rowid DESC LIMIT 1";
// The same choice, but a run that already has a row in the proposals table is passed over, so an
// older run without one can be the candidate.
constexpr std::string_view kDraftingCandidateWithProposalsSql =
    "SELECT desktop_request_id FROM run_outbox o WHERE matter_id=?1 "
    "AND json_extract(task_json,'$.taskType') LIKE 'controlled_drafting.%' "
    "AND state NOT IN ('failed','cancelled','expired') "
    "AND NOT EXISTS(SELECT 1 FROM controlled_drafting_proposals p WHERE p.desktop_request_id=o.desktop_request_id) "
    "ORDER BY updated_at DESC,rowid DESC LIMIT 1";
constexpr std::string_view kRunExistsSql = "SELECT 1 FROM run_outbox WHERE desktop_request_id=?1 AND matter_id=?2";
// The order is task, context, payload; recovered_run takes them as texts 0, 1 and 2.
constexpr std::string_view kPrivateTextsSql =
    "SELECT task_json,context_json,payload_json FROM run_outbox WHERE desktop_request_id=?1 AND matter_id=?2";

OutboxError persistence() { return outbox_persistence(); }

// Drops the reader's reason for a failure, because the callers report any unparsable stored text
// in the same way.
std::optional<Json> parsed(std::string_view text) {
  auto value = read_json(text);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

// The storage classes of the 30 columns of the record statement, NULL allowed where the column is optional.
struct ColumnShape {
  T type;
  bool nullable;
};
// Five entries to a line, so the first entry of the third line is index 10, cloud_revision, an
// integer that may be NULL. The two flags at 22 and 23 are integers that may not be NULL.
constexpr ColumnShape kRecordShape[30] = {
    {T::Text, false},    {T::Text, false}, {T::Text, false}, {T::Text, false},    {T::Text, false},
    {T::Text, false},    {T::Text, false}, {T::Integer, false}, {T::Text, true},  {T::Text, true},
    {T::Integer, true},  {T::Text, true},  {T::Text, true},  {T::Text, true},     {T::Text, true},
    {T::Text, true},     {T::Text, true},  {T::Text, true},  {T::Text, true},     {T::Text, true},
    {T::Integer, false}, {T::Text, true},  {T::Integer, false}, {T::Integer, false}, {T::Text, true},
    {T::Text, true},     {T::Text, true},  {T::Text, true},  {T::Text, false},    {T::Text, false}};

// The storage classes of the list statement's twelve columns, and of the chain statement's ten.
constexpr ColumnShape kEventListShape[12] = {
    {T::Integer, false}, {T::Text, false}, {T::Integer, false}, {T::Text, false}, {T::Text, false}, {T::Text, false},
    {T::Text, false},    {T::Text, false}, {T::Text, false},    {T::Text, true},  {T::Text, false}, {T::Text, false}};
// Only previous_hash, index 8, may be NULL; whether it must be is decided by the chain check,
// which expects NULL in the first event alone.
constexpr ColumnShape kEventChainShape[10] = {
    {T::Integer, false}, {T::Integer, false}, {T::Text, false}, {T::Text, false}, {T::Text, false},
    {T::Text, false},    {T::Text, false},    {T::Text, false}, {T::Text, true},  {T::Text, false}};

// N comes from the table, so the table must have exactly as many entries as the statement has
// columns.
template <std::size_t N>
bool has_shape(db::Statement& row, const ColumnShape (&shape)[N]) {
  for (std::size_t column = 0; column < N; ++column) {
    if (!has_type(row, static_cast<int>(column), shape[column].type, shape[column].nullable)) return false;
  }
  return true;
}

// What the log says the row holds: the state its last move went to, and the last result and acknowledgement
// hashes an event set (a write leaves a column it does not name as it was). A log written before transitions
// named their acknowledgement hash cannot tell it.
struct LoggedRow {
  // The state of a run that has only its creation event: with no transition in the log, the row
  // must still say local_created.
  std::string state = "local_created";
  // Task, context and payload hash, in that order, as the creation event named them.
  std::optional<std::string> created_digests[3];
  std::optional<std::string> result_hash;
  std::optional<std::string> acknowledgement_hash;
  // Set once a transition's payload has the key acknowledgementHash, even with a null value; it
  // tells a log that names the hash from one that cannot.
  bool acknowledgement_logged = false;
  bool moved = false;

  // False when an event's payload is not of the form its kind writes.
  bool follow(std::string_view event_type, const Json& payload) {
    if (!payload.is_object()) return false;
    // An absent or null member is accepted and leaves the earlier value, so after events with
    // result hashes A, none and B the last is B, and after A and none it is still A. Only a value
    // of another type is refused.
    const auto text = [&](const char* name, std::optional<std::string>& into) {
      const auto found = payload.find(name);
      if (found == payload.end() || found->is_null()) return true;
      if (!found->is_string()) return false;
      into = found->get<std::string>();
      return true;
    };
    if (event_type == "outbox.created") {
      const char* names[3] = {"taskHash", "contextHash", "payloadHash"};
      for (int i = 0; i < 3; ++i) {
        // The helper accepts an absent member, so the second test is what makes all three hashes
        // compulsory in a creation event.
        if (!text(names[i], created_digests[i]) || !created_digests[i]) return false;
      }
      return true;
    }
    // Reached by every event other than the creation, whatever its type, since a result hash may
    // come without a change of state.
    if (!text("resultHash", result_hash)) return false;
    if (event_type == "outbox.transitioned") {
      const auto to = payload.find("to");
      if (to == payload.end() || !to->is_string()) return false;
      state = to->get<std::string>();
      moved = true;
      if (payload.contains("acknowledgementHash")) {
        acknowledgement_logged = true;
        if (!text("acknowledgementHash", acknowledgement_hash)) return false;
      }
    }
    return true;
  }

  // Compares the row with the replayed log. Two optional hashes without a value count as equal,
  // while a creation hash that was never read differs from any text in the record.
  bool matches(const RunOutboxRecord& record) const {
    if (record.state != state || record.result_hash != result_hash) return false;
    if (created_digests[0] != record.task_hash || created_digests[1] != record.context_hash ||
        created_digests[2] != record.payload_hash) {
      return false;
    }
    // If the log names the hash, the row must agree. If the run never moved, the logged hash is
    // empty and the row's must be too. Only a log with transitions that never carried the key
    // leaves the row's hash unchecked.
    if (acknowledgement_logged || !moved) return record.acknowledgement_hash == acknowledgement_hash;
    return true;
  }
};

// map_run_outbox_row: the columns by position; a column of another storage class, or a JSON text that
// does not parse, is a mapping failure.
std::optional<RunOutboxRecord> map_run_outbox_row(db::Statement& row) {
  // The classes are checked before any cell is read, because SQLite converts a cell to the type
  // asked for: an integer in a text column would otherwise come back as digits.
  for (int column = 0; column < 30; ++column) {
    if (!has_type(row, column, kRecordShape[column].type, kRecordShape[column].nullable)) return std::nullopt;
  }
  RunOutboxRecord record;
  record.desktop_request_id = row.column_text(0);
  record.matter_id = row.column_text(1);
  record.task_hash = row.column_text(2);
  record.context_hash = row.column_text(3);
  record.payload_hash = row.column_text(4);
  auto revisions = parsed(row.column_text_view(5));
  if (!revisions) return std::nullopt;
  record.input_revisions = std::move(*revisions);
  record.state = row.column_text(6);
  record.revision = row.column_int64(7);
  record.cloud_run_id = optional_text(row, 8);
  record.cloud_state = optional_text(row, 9);
  if (!row.column_is_null(10)) record.cloud_revision = row.column_int64(10);
  record.progress_cursor = optional_text(row, 11);
  record.staging_reference = optional_text(row, 12);
  record.staging_hash = optional_text(row, 13);
  record.result_reference = optional_text(row, 14);
  record.result_hash = optional_text(row, 15);
  record.result_run_id = optional_text(row, 16);
  record.egress_decision_reference = optional_text(row, 17);
  record.egress_decision_hash = optional_text(row, 18);
  record.authorised_payload_hash = optional_text(row, 19);
  record.retry_count = row.column_int64(20);
  record.next_attempt_at = optional_text(row, 21);
  // Any integer other than 0 reads as true, here and for stale.
  record.cancellation_requested = row.column_int64(22) != 0;
  record.stale = row.column_int64(23) != 0;
  record.error_reference = optional_text(row, 24);
  record.acknowledgement_reference = optional_text(row, 25);
  record.acknowledgement_hash = optional_text(row, 26);
  if (!row.column_is_null(27)) {
    auto receipt = parsed(row.column_text_view(27));
    if (!receipt) return std::nullopt;
    record.negotiation_receipt = std::move(*receipt);
  }
  // The zone mark is added on reading, so the stored times must come without it or it would appear
  // twice.
  record.created_at = row.column_text(28) + "Z";
  record.updated_at = row.column_text(29) + "Z";
  return record;
}

// The one candidate id of a recovery query, or none.
Result<std::optional<std::string>, OutboxError> candidate(db::Connection& connection, std::string_view sql,
                                                          std::string_view matter_id,
                                                          std::optional<std::string_view> task_type) {
  // Without a task type only ?1 is bound, as the two drafting queries have no second parameter.
  auto first = task_type ? first_row(connection, sql, matter_id, *task_type) : first_row(connection, sql, matter_id);
  if (!first) return fail(std::move(first).error());
  // No row is a success without a value, not NotFound: having nothing to recover is a normal
  // answer.
  if (!first.value().found) return std::optional<std::string>();
  db::Statement& row = first.value().row();
  if (row.column_type(0) != T::Text) return fail(persistence());
  return std::optional<std::string>(row.column_text(0));
}

// {"context": {"conflicts": [], "manifest", "omissions": [], "payload"}, "record", "task"} as one text.
Result<std::string, OutboxError> recovered_run(db::Connection& connection, const std::optional<std::string>& id,
                                               std::string_view matter_id) {
  // With no candidate the answer is the JSON text null, which callers can pass on like any other
  // answer.
  if (!id) return std::string("null");
  auto record = read_run_outbox_record(connection, *id, matter_id);
  if (!record) return fail(std::move(record).error());
  // The record was just found under the same id and matter, so a row absent now is reported as a
  // persistence error and not as NotFound.
  auto first = first_row(connection, kPrivateTextsSql, *id, matter_id);
  if (!first || !first.value().found) return fail(persistence());
  db::Statement& row = first.value().row();
  std::optional<Json> texts[3];
  for (int column = 0; column < 3; ++column) {
    if (row.column_type(column) != T::Text) return fail(persistence());
    texts[column] = parsed(row.column_text_view(column));
    if (!texts[column]) return fail(persistence());
  }
  Json context = Json::object();
  context["manifest"] = std::move(*texts[1]);
  context["payload"] = std::move(*texts[2]);
  // Omissions and conflicts are empty arrays in every recovered run; only the manifest and the
  // payload come from the row.
  context["omissions"] = Json::array();
  context["conflicts"] = Json::array();
  Json answer = Json::object();
  answer["record"] = run_outbox_record_to_json(record.value());
  answer["task"] = std::move(*texts[0]);
  answer["context"] = std::move(context);
  auto text = compact_json_text(answer);
  if (!text) return fail(persistence());
  return std::move(text).value();
}

}  // namespace

Result<RunOutboxRecord, OutboxError> read_run_outbox_record(db::Connection& connection,
                                                            std::string_view desktop_request_id,
                                                            std::string_view matter_id) {
  auto first = first_row(connection, kRecordSql, desktop_request_id, matter_id);
  if (!first) return fail(std::move(first).error());
  // The row lives in the cached statement held by first, so first must stay alive until the
  // mapping has copied the cells.
  db::Statement& row = first.value().row();
  const bool found = first.value().found;
  if (!found) return fail(OutboxError{Kind::NotFound});
  auto record = map_run_outbox_row(row);
  if (!record) return fail(persistence());
  return std::move(*record);
}

Result<std::string, OutboxError> list_run_outbox_events(db::Connection& connection,
                                                        std::string_view desktop_request_id,
                                                        std::string_view matter_id) {
  {
    // Tells a run without events, which gives an empty array, from a run that is unknown or of
    // another matter, which gives NotFound. The list query alone would return no rows in both
    // cases. The block ends the lifetime of this first statement before the list is read.
    auto run = first_row(connection, kRunExistsSql, desktop_request_id, matter_id);
    if (!run) return fail(std::move(run).error());
    if (!run.value().found) return fail(OutboxError{Kind::NotFound});
  }
  auto statement = connection.cached(kEventListSql);
  if (!statement) return fail(persistence());
  db::Statement& row = *statement.value();
  if (!row.bind_all(desktop_request_id, matter_id)) return fail(persistence());
  Json events = Json::array();
  for (;;) {
    auto found = row.step();
    // A failure at any row drops the events gathered so far; a partial list is never answered.
    if (!found) return fail(persistence());
    if (!found.value()) break;
    if (!has_shape(row, kEventListShape)) return fail(persistence());
    auto payload = parsed(row.column_text_view(8));
    if (!payload) return fail(persistence());
    Json event = Json::object();
    event["sequence"] = row.column_int64(0);
    event["eventId"] = row.column_text(1);
    event["outboxRevision"] = row.column_int64(2);
    event["eventType"] = row.column_text(3);
    event["correlationId"] = row.column_text(4);
    event["causationId"] = row.column_text(5);
    event["idempotencyKey"] = row.column_text(6);
    event["classification"] = row.column_text(7);
    event["payload"] = std::move(*payload);
    event["previousHash"] = row.column_is_null(9) ? Json(nullptr) : Json(row.column_text(9));
    event["eventHash"] = row.column_text(10);
    event["createdAt"] = row.column_text(11) + "Z";
    events.push_back(std::move(event));
  }
  auto text = compact_json_text(events);
  if (!text) return fail(persistence());
  return std::move(text).value();
}

// False means that the log was read but does not hold together or does not fit the row. A database
// failure, a wrong storage class or an unparsable payload is an error instead, and an unknown run
// is NotFound.
Result<bool, OutboxError> verify_run_outbox_chain(db::Connection& connection, std::string_view desktop_request_id,
                                                  std::string_view matter_id) {
  // One snapshot: a write of another connection between the row and the log must not look like a cut.
  auto snapshot = db::Transaction::begin(connection, db::Transaction::Mode::Deferred);
  // A deferred SQLite transaction takes its snapshot at the first read, so the record must be read
  // after this point, as the log is.
  if (!snapshot) return fail(persistence());
  auto record = read_run_outbox_record(connection, desktop_request_id, matter_id);
  if (!record) return fail(std::move(record).error());

  auto statement = connection.cached(kEventChainSql);
  if (!statement) return fail(persistence());
  db::Statement& row = *statement.value();
  if (!row.bind(1, desktop_request_id)) return fail(persistence());
  std::optional<std::string> expected_previous;
  std::int64_t events = 0;
  std::int64_t last_sequence = 0;
  std::int64_t last_revision = 0;
  LoggedRow logged;
  for (;;) {
    auto found = row.step();
    if (!found) return fail(persistence());
    if (!found.value()) break;
    // A cell of another storage class than its column's is not read as if it were one.
    if (!has_shape(row, kEventChainShape)) return fail(persistence());
    // The shape is checked, so every text cell is read in place: its bytes stay until the next step.
    const bool previous_null = row.column_is_null(8);
    // The first event must have no previous hash, and each later one must repeat the hash of the
    // event before it. A NULL in the second event fails on the first test, a differing hash on the
    // second.
    if (previous_null != !expected_previous ||
        (!previous_null && row.column_text_view(8) != *expected_previous)) {
      return false;
    }
    auto payload = parsed(row.column_text_view(7));
    if (!payload) return fail(persistence());
    const std::string_view event_type = row.column_text_view(2);
    // The header holds views into the current row, so it can be used only until the next step; the
    // numbers kept beyond that are copied below.
    const OutboxEventHeader header{desktop_request_id,      row.column_int64(0),     row.column_int64(1),
                                   event_type,              row.column_text_view(3), row.column_text_view(4),
                                   row.column_text_view(5), row.column_text_view(6)};
    auto hash = outbox_event_hash(header, *payload, expected_previous);
    if (!hash) return fail(persistence());
    // The stored hash must equal the one recomputed from the header, the payload and the previous
    // hash, so a change to any of these shows here.
    if (row.column_text_view(9) != hash.value()) return false;
    // The creation event must come first and only there: a log that starts with another type
    // fails, and so does a second creation further on.
    if ((events == 0) != (event_type == "outbox.created") || !logged.follow(event_type, *payload)) return false;
    // Copied, not viewed, because the comparison with the next event happens after the step that
    // invalidates this row's text.
    expected_previous = row.column_text(9);
    ++events;
    last_sequence = header.sequence;
    last_revision = header.outbox_revision;
  }
  (void)snapshot.value().commit();
  // The row is what its last event left: a row changed without an event does not verify.
  const std::int64_t revision = record.value().revision;
  // The links alone would not show that the newest events were removed. A row at revision 2 needs
  // a last event with outbox_revision 2 and sequence 3; if that event is cut, the last sequence is
  // 2 and the answer is false. With no events the first test fails.
  return events > 0 && last_revision == revision && last_sequence == revision + 1 && logged.matches(record.value());
}

Result<std::string, OutboxError> recover_runtime_task(db::Connection& connection, std::string_view matter_id,
                                                      std::string_view task_type) {
  auto id = candidate(connection, kRuntimeCandidateSql, matter_id, task_type);
  if (!id) return fail(std::move(id).error());
  return recovered_run(connection, id.value(), matter_id);
}

Result<std::string, OutboxError> recover_controlled_drafting_run(db::Connection& connection,
                                                                 std::string_view matter_id) {
  auto exists = db::query_int64(connection, kProposalTableSql);
  if (!exists) return fail(persistence());
  // nullopt as the task type, since the drafting queries match the type by a pattern of their own.
  auto id = candidate(connection, exists.value() != 0 ? kDraftingCandidateWithProposalsSql : kDraftingCandidateSql,
                      matter_id, std::nullopt);
  if (!id) return fail(std::move(id).error());
  return recovered_run(connection, id.value(), matter_id);
}

}  // namespace tessaron::run_outbox
