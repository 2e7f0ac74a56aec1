/*
 * Writes run rows and a hash-chained event log for them in SQLite, so that a row change and its
 * event are stored together or not at all. A create, transition or update is first hashed, then
 * takes the write lock, looks its idempotency key up, reads the row, writes it, appends an event
 * and commits; leaving earlier by an error drops the open transaction and its writes. Transition
 * and update share their opening in open_change, and the three share their ending in close_write.
 * The purge stands apart: it blanks texts outside that sequence and works on the write-ahead log
 * as well.
 */
#include "run_outbox/repository/write.h"

#include <utility>

#include "common/compact_json.h"
#include "common/digest_text.h"
#include "common/record_checks.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "run_outbox/repository/rows.h"

namespace tessaron::run_outbox {

namespace {

using Kind = OutboxError::Kind;

// This value goes into the event hash, while kInsertEventSql stores the same word as a literal.
// The two must stay equal, or a stored event no longer hashes to its own event_hash.
constexpr std::string_view kClassification = "confidential-reference";

// State and revision come from the run's row, not from the event, so a replay answers with the run
// as it stands now. If the key's event made revision 2 and the run has since reached 5, the replay
// answers 5.
constexpr std::string_view kFindKeySql =
    "SELECT e.command_hash,o.state,o.revision FROM run_outbox_events e JOIN run_outbox o USING(desktop_request_id) "
    "WHERE e.desktop_request_id=?1 AND e.idempotency_key=?2";
// read_outbox_state takes these columns by position, so a column added or moved here means
// renumbering there. The matter is part of the condition: a run asked for under another matter
// gives no row.
constexpr std::string_view kStateSql =
    "SELECT state,revision,stale,result_reference,result_hash,result_run_id,cloud_run_id,cloud_revision,"
    "egress_decision_reference,egress_decision_hash,authorised_payload_hash FROM run_outbox "
    "WHERE desktop_request_id=?1 AND matter_id=?2";
// The aggregate gives one row even for a run with no events: sequence 1 and a NULL hash. With
// events 1 to 3 stored it gives 4 and the hash of event 3.
constexpr std::string_view kNextSequenceSql =
    "SELECT COALESCE(MAX(sequence),0)+1,(SELECT event_hash FROM run_outbox_events WHERE desktop_request_id=?1 "
    "ORDER BY sequence DESC LIMIT 1) FROM run_outbox_events WHERE desktop_request_id=?1";
// The bound previous hash is NULL for a run's first event.
constexpr std::string_view kInsertEventSql =
    "INSERT INTO run_outbox_events(desktop_request_id,sequence,event_id,outbox_revision,event_type,correlation_id,"
    "causation_id,idempotency_key,command_hash,classification,payload_json,previous_hash,event_hash)"
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,'confidential-reference',?10,?11,?12)";
// The lookup is by run id alone and returns the matter as a column, so that an id already taken in
// another matter is found and refused instead of reaching the insert.
constexpr std::string_view kExistingRunSql =
    "SELECT task_hash,context_hash,payload_hash,input_revisions_json,state,revision,matter_id FROM run_outbox "
    "WHERE desktop_request_id=?1";
// The revision is left to the column's default. create_run_outbox logs and answers revision 0, so
// that default has to be 0 for the next write's revision compare to match.
constexpr std::string_view kInsertRunSql =
    "INSERT INTO run_outbox(desktop_request_id,matter_id,task_hash,context_hash,payload_hash,input_revisions_json,"
    "task_json,context_json,payload_json,state)VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,'local_created')";
// A NULL parameter under COALESCE keeps the stored value, so a transition can set or replace these
// fields but not clear them. next_attempt_at is the exception: it is assigned directly, and
// leaving it out clears an earlier schedule. The revision in the condition makes this a
// compare-and-swap, which changes no row when the revision has moved on.
constexpr std::string_view kTransitionSql =
    "UPDATE run_outbox SET state=?1,revision=?2,cloud_run_id=COALESCE(?3,cloud_run_id),"
    "cloud_state=COALESCE(?4,cloud_state),cloud_revision=COALESCE(?5,cloud_revision),"
    "progress_cursor=COALESCE(?6,progress_cursor),staging_reference=COALESCE(?7,staging_reference),"
    "staging_hash=COALESCE(?8,staging_hash),result_reference=COALESCE(?9,result_reference),"
    "result_hash=COALESCE(?10,result_hash),result_run_id=COALESCE(?11,result_run_id),"
    "egress_decision_reference=COALESCE(?12,egress_decision_reference),"
    "egress_decision_hash=COALESCE(?13,egress_decision_hash),"
    "authorised_payload_hash=COALESCE(?14,authorised_payload_hash),"
    "acknowledgement_reference=COALESCE(?15,acknowledgement_reference),"
    "acknowledgement_hash=COALESCE(?16,acknowledgement_hash),"
    "negotiation_receipt_json=COALESCE(?17,negotiation_receipt_json),next_attempt_at=?18,"
    "cancellation_requested=COALESCE(?19,cancellation_requested),stale=COALESCE(?20,stale),"
    "error_reference=COALESCE(?21,error_reference),updated_at=datetime('now') "
    "WHERE desktop_request_id=?22 AND revision=?23 AND matter_id=?24";
// The state is left out on purpose of the statement's set list: moving it is the transition's
// work. ?5 is 0 or 1 and is added to the count, and next_attempt_at is replaced even by NULL, as
// in kTransitionSql.
constexpr std::string_view kUpdateSql =
    "UPDATE run_outbox SET revision=?1,cloud_state=COALESCE(?2,cloud_state),"
    "cloud_revision=COALESCE(?3,cloud_revision),progress_cursor=COALESCE(?4,progress_cursor),"
    "retry_count=retry_count+?5,next_attempt_at=?6,error_reference=COALESCE(?7,error_reference),"
    "result_reference=COALESCE(?8,result_reference),result_hash=COALESCE(?9,result_hash),"
    "result_run_id=COALESCE(?10,result_run_id),negotiation_receipt_json=COALESCE(?11,negotiation_receipt_json),"
    "updated_at=datetime('now') WHERE desktop_request_id=?12 AND matter_id=?13 AND revision=?14";
constexpr std::string_view kPurgeStateSql = "SELECT state FROM run_outbox WHERE desktop_request_id=?1 AND matter_id=?2";
constexpr std::string_view kCheckpointSql = "PRAGMA wal_checkpoint(TRUNCATE)";
constexpr std::string_view kPurgeWaitsText =
    "private purge waits for the workspace's other readers to end: try again once they have";
// The digests, the input revisions and the state stay, so a create sent again after a purge can
// still be compared with the row and answered from it.
constexpr std::string_view kPurgeSql =
    "UPDATE run_outbox SET task_json='{}',context_json='{}',payload_json='{}',staging_reference=NULL,"
    "updated_at=datetime('now') WHERE desktop_request_id=?1 AND matter_id=?2";

// Turns the store's error text into the plain persistence error. The text is dropped here, so a
// caller that has to tell one database failure from another must look at it first, as the insert
// in create_run_outbox does.
template <class T>
Result<T, OutboxError> stored(Result<T, std::string> result) {
  if (!result) return fail(outbox_persistence());
  return std::move(result).value();
}

// The default hook is empty, and calling an empty std::function throws, hence the test.
void step(const OutboxStepHook& hook, OutboxStep done) {
  if (hook) hook(done);
}

// The last member marks a replay: false here, true in the answers built from an earlier write.
OutboxWriteResult written(std::string desktop_request_id, std::string state, std::int64_t revision) {
  return OutboxWriteResult{std::move(desktop_request_id), std::move(state), revision, false};
}

// Immediate mode takes the write lock at the start, so the key lookup, the state read and the row
// write see one state with no other writer between them. A deferred transaction would start as a
// reader and could be refused when it turns to writing.
Result<db::Transaction, OutboxError> begin_write(db::Connection& connection) {
  return stored(db::Transaction::begin(connection, db::Transaction::Mode::Immediate));
}

// The replay answer closes the transaction with a commit, though nothing was written.
Result<OutboxWriteResult, OutboxError> replay(db::Transaction& transaction, OutboxWriteResult answer) {
  if (auto committed = transaction.commit(); !committed) return fail(outbox_persistence());
  return answer;
}

// The compact text of the receipt when one is given (no bound).
Result<std::optional<std::string>, OutboxError> receipt_text(const std::optional<Json>& receipt) {
  // No receipt is bound as NULL, which COALESCE in both updates takes as "keep the stored one".
  if (!receipt) return std::optional<std::string>();
  auto text = compact_json_text(*receipt);
  if (!text) return fail(outbox_validation("invalid JSON"));
  return std::optional<std::string>(std::move(text).value());
}

// The opening that transition and update share: the command hash of the typed input, the transaction,
// the idempotency lookup (a replay is committed and answered), the state read and the revision compare.
struct OpenedChange {
  // Held here so that it lives as long as the caller's change: when the caller returns early, the
  // uncommitted transaction goes with this object and rolls back. It is optional because the hash
  // is computed before the transaction begins.
  std::optional<db::Transaction> transaction;
  std::string command_hash;
  OutboxStateRow stored;
  // When this is set the transaction is already committed and `stored` is still at its defaults,
  // so a caller must test it before using either.
  std::optional<OutboxWriteResult> replay;
};

template <class Input>
Result<OpenedChange, OutboxError> open_change(db::Connection& connection, const Input& input,
                                              const OutboxStepHook& after_step) {
  auto text = command_text(input);
  if (!text) return fail(outbox_validation("command is not serializable"));
  OpenedChange change;
  // Hashing before the lock is taken keeps that work out of the time other writers have to wait.
  change.command_hash = sha256_digest_text(text.value());
  step(after_step, OutboxStep::hashed);

  auto transaction = begin_write(connection);
  if (!transaction) return fail(std::move(transaction).error());
  change.transaction.emplace(std::move(transaction).value());
  step(after_step, OutboxStep::begun);

  // The key must be looked up before the revision is compared. A command that expected revision 3
  // and succeeded leaves the row at 4; sent again it still expects 3, and a revision check made
  // first would report a conflict instead of replaying the answer.
  auto earlier = find_outbox_event_by_idempotency_key(connection, input.desktop_request_id, input.idempotency_key,
                                                      change.command_hash);
  if (!earlier) return fail(std::move(earlier).error());
  if (earlier.value()) {
    auto answer = replay(*change.transaction, std::move(*earlier.value()));
    if (!answer) return fail(std::move(answer).error());
    change.replay = std::move(answer).value();
    return change;
  }
  step(after_step, OutboxStep::key_looked_up);

  auto state = read_outbox_state(connection, input.desktop_request_id, input.matter_id);
  if (!state) return fail(std::move(state).error());
  // The conflict carries the row's real revision, so the caller learns which one it missed.
  if (state.value().revision != input.expected_revision) {
    return fail(OutboxError{Kind::RevisionConflict, {}, state.value().revision});
  }
  change.stored = std::move(state).value();
  step(after_step, OutboxStep::row_read);
  return change;
}

// The closing every write shares: the event appended, the transaction committed, the answer given.
Result<OutboxWriteResult, OutboxError> close_write(db::Connection& connection, db::Transaction& transaction,
                                                   const OutboxEventAppend& event, const OutboxStepHook& after_step,
                                                   OutboxWriteResult answer) {
  // A failed append returns with the transaction uncommitted, so the row change made before it is
  // undone too. The row thus does not move to a revision that the log has no event for.
  if (auto appended = append_outbox_event(connection, event); !appended) return fail(std::move(appended).error());
  step(after_step, OutboxStep::event_appended);
  if (auto committed = transaction.commit(); !committed) return fail(outbox_persistence());
  step(after_step, OutboxStep::committed);
  return answer;
}

// The row write of a change must hit exactly the row just read.
Status<OutboxError> changed_one(const Result<std::int64_t, std::string>& changed, const OutboxStateRow& stored) {
  // Zero rows means that the run, matter and revision in the condition no longer matched, which is
  // reported as a revision conflict and not as a database failure.
  if (!changed) return fail(outbox_persistence());
  if (changed.value() != 1) return fail(OutboxError{Kind::RevisionConflict, {}, stored.revision});
  return ok_unit();
}

// An absent value stays in the payload as an explicit null, so an event of a given type has the
// same members whatever the command left out.
Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Result<std::string, OutboxError> serialize_bounded_json(const Json& value, std::size_t bound) {
  auto text = compact_json_text(value);
  if (!text) return fail(outbox_validation("invalid JSON"));
  // The bound counts bytes of the finished text and includes the limit itself: under
  // kEventPayloadBound a text of 4096 bytes passes and one of 4097 is refused.
  if (text.value().size() > bound) return fail(outbox_validation("JSON exceeds bound"));
  return std::move(text).value();
}

std::string sha256_digest_text(std::string_view bytes) { return sha256_reference(bytes); }

Result<std::string, OutboxError> outbox_command_digest(const Json& value) {
  auto text = compact_json_text(value);
  if (!text) return fail(outbox_validation("command is not serializable"));
  return sha256_digest_text(text.value());
}

// The compact text of the object {"causationId", "classification", "correlationId", "desktopRequestId",
// "eventType", "idempotencyKey", "outboxRevision", "payload", "previousHash", "sequence"} (its members in
// that ascending byte order), written straight into the hash: no object is built and the payload is not
// copied.
Result<std::string, OutboxError> outbox_event_hash(const OutboxEventHeader& header, const Json& payload,
                                                   const std::optional<std::string>& previous_hash) {
  Sha256Stream hash;
  // Once this turns false the later string and payload writes are skipped, while the fixed pieces
  // still go into the hash. That partial hash is not used, as the flag is tested before the digest
  // is made.
  bool written = true;
  {
    JsonSink sink([&hash](std::string_view piece) { hash.update(piece); });
    const auto text_member = [&](std::string_view name, std::string_view value) {
      sink.append(name);
      written = written && append_json_string(sink, value);
    };
    // Order, names and punctuation are part of the hash, so a change to one of these pieces gives
    // other digests for events already stored and breaks their chain. A first event reads
    // {"causationId":"c1","classification":"confidential-reference", and so on to
    // "previousHash":null,"sequence":1}.
    text_member("{\"causationId\":", header.causation_id);
    text_member(",\"classification\":", header.classification);
    text_member(",\"correlationId\":", header.correlation_id);
    text_member(",\"desktopRequestId\":", header.desktop_request_id);
    text_member(",\"eventType\":", header.event_type);
    text_member(",\"idempotencyKey\":", header.idempotency_key);
    sink.append(",\"outboxRevision\":");
    append_json_integer(sink, header.outbox_revision);
    sink.append(",\"payload\":");
    written = written && write_compact_json(payload, sink).ok();
    // The first event of a run hashes the literal null; the member is not left out. Including the
    // previous digest is what chains the events: altering an earlier one changes the hash expected
    // of those after it.
    if (previous_hash) {
      text_member(",\"previousHash\":", *previous_hash);
    } else {
      sink.append(",\"previousHash\":null");
    }
    sink.append(",\"sequence\":");
    // With the sequence hashed in, an event cannot be moved to another place in the log under the
    // same digest.
    append_json_integer(sink, header.sequence);
    sink.put('}');
    sink.finish();
  }
  if (!written) return fail(outbox_validation("command is not serializable"));
  return std::string(kSha256Prefix) + sha256_finalize_hex(hash);
}

Result<std::optional<OutboxWriteResult>, OutboxError> find_outbox_event_by_idempotency_key(
    db::Connection& connection, std::string_view desktop_request_id, std::string_view idempotency_key,
    std::string_view command_hash) {
  auto first = first_row(connection, kFindKeySql, desktop_request_id, idempotency_key);
  if (!first) return fail(std::move(first).error());
  // The row is a reference reached through `first`, so `first` must stay alive while the columns
  // are read.
  db::Statement& row = first.value().row();
  const bool found = first.value().found;
  if (!found) return std::optional<OutboxWriteResult>();
  // SQLite columns can hold values of other types than declared and convert them on reading.
  // Checking first turns such a row into a persistence error instead of an answer made of
  // converted values.
  if (!has_type(row, 0, db::ColumnType::Text, false) || !has_type(row, 1, db::ColumnType::Text, false) ||
      !has_type(row, 2, db::ColumnType::Integer, false)) {
    return fail(outbox_persistence());
  }
  // The same key with another command is a conflict, not a replay: key k1 used for a transition to
  // one state cannot be sent again with a different target.
  if (row.column_text_view(0) != command_hash) return fail(OutboxError{Kind::IdempotencyConflict});
  return std::optional<OutboxWriteResult>(
      OutboxWriteResult{std::string(desktop_request_id), row.column_text(1), row.column_int64(2), true});
}

Result<OutboxStateRow, OutboxError> read_outbox_state(db::Connection& connection, std::string_view desktop_request_id,
                                                      std::string_view matter_id) {
  auto first = first_row(connection, kStateSql, desktop_request_id, matter_id);
  if (!first) return fail(std::move(first).error());
  db::Statement& row = first.value().row();
  const bool found = first.value().found;
  // A run that does not exist and a run of another matter give the same answer, so the caller is
  // not told that the id exists elsewhere.
  if (!found) return fail(OutboxError{Kind::NotFound});
  using T = db::ColumnType;
  // The last argument says whether NULL is accepted: state, revision and stale must be present,
  // while the cloud, result, egress and authorisation columns may still be unset.
  const bool mapped = has_type(row, 0, T::Text, false) && has_type(row, 1, T::Integer, false) &&
                      has_type(row, 2, T::Integer, false) && has_type(row, 7, T::Integer, true) &&
                      has_type(row, 3, T::Text, true) && has_type(row, 4, T::Text, true) &&
                      has_type(row, 5, T::Text, true) && has_type(row, 6, T::Text, true) &&
                      has_type(row, 8, T::Text, true) && has_type(row, 9, T::Text, true) &&
                      has_type(row, 10, T::Text, true);
  if (!mapped) return fail(outbox_persistence());
  OutboxStateRow state;
  state.state = row.column_text(0);
  state.revision = row.column_int64(1);
  state.stale = row.column_int64(2) != 0;
  state.result_reference = optional_text(row, 3);
  state.result_hash = optional_text(row, 4);
  state.result_run_id = optional_text(row, 5);
  state.cloud_run_id = optional_text(row, 6);
  // A NULL stays an empty optional and does not become 0, which update_run_outbox would otherwise
  // compare as a real cloud revision.
  if (!row.column_is_null(7)) state.cloud_revision = row.column_int64(7);
  state.egress_decision_reference = optional_text(row, 8);
  state.egress_decision_hash = optional_text(row, 9);
  state.authorised_payload_hash = optional_text(row, 10);
  return state;
}

Status<OutboxError> append_outbox_event(db::Connection& connection, const OutboxEventAppend& event) {
  std::int64_t sequence = 0;
  std::optional<std::string> previous_hash;
  {
    // The sequence and hash are copied out because `first` and its row are gone when the block
    // ends. Reading them is sound only under the caller's write lock: without it two writers could
    // both take the same next sequence.
    auto first = first_row(connection, kNextSequenceSql, event.desktop_request_id);
    if (!first) return fail(std::move(first).error());
    db::Statement& row = first.value().row();
    const bool found = first.value().found;
    if (!found || row.column_type(0) != db::ColumnType::Integer) return fail(outbox_persistence());
    sequence = row.column_int64(0);
    previous_hash = optional_text(row, 1);
  }
  // The bound is checked before hashing and inserting, so an oversized payload fails the whole
  // write. The text stored and the bytes hashed are both the compact form of the same value, which
  // lets the hash be recomputed from the row.
  auto payload_text = serialize_bounded_json(event.payload, kEventPayloadBound);
  if (!payload_text) return fail(std::move(payload_text).error());
  // The header holds views into `event`, so it must not outlive this call.
  const OutboxEventHeader header{event.desktop_request_id, sequence,           event.outbox_revision,
                                 event.event_type,         event.correlation_id, event.causation_id,
                                 event.idempotency_key,    kClassification};
  auto event_hash = outbox_event_hash(header, event.payload, previous_hash);
  if (!event_hash) return fail(std::move(event_hash).error());
  // Run "r7" at sequence 3 gives the event id "r7:3", unique as long as the sequence is unique
  // within its run.
  const std::string event_id = std::string(event.desktop_request_id) + ":" + std::to_string(sequence);
  auto inserted = db::changed_rows(connection, kInsertEventSql, event.desktop_request_id, sequence, event_id,
                                   event.outbox_revision, event.event_type, event.correlation_id,
                                   event.causation_id, event.idempotency_key, event.command_hash,
                                   payload_text.value(), previous_hash, event_hash.value());
  if (!inserted) return fail(outbox_persistence());
  return ok_unit();
}

Result<OutboxWriteResult, OutboxError> create_run_outbox(db::Connection& connection, const CreateRunOutbox& input,
                                                         const OutboxStepHook& after_step) {
  // The run's name keys its row, its events and every idempotency key: the form of the other record ids.
  if (auto id = require_identifier(input.desktop_request_id, "desktopRequestId"); !id) {
    return fail(outbox_validation(std::move(id).error()));
  }
  for (const std::string* digest : {&input.task_hash, &input.context_hash, &input.payload_hash}) {
    if (auto form = require_sha256_digest(*digest); !form) return fail(std::move(form).error());
  }
  // The texts are made before the transaction begins, so one that is too long or cannot be written
  // is refused without taking the lock. The bound applies to each of the four texts separately.
  auto task = serialize_bounded_json(input.task, kStoredJsonBound);
  if (!task) return fail(std::move(task).error());
  auto context = serialize_bounded_json(input.context, kStoredJsonBound);
  if (!context) return fail(std::move(context).error());
  auto payload = serialize_bounded_json(input.payload, kStoredJsonBound);
  if (!payload) return fail(std::move(payload).error());
  // This one text is hashed, compared with an existing row and stored. Producing it in another way
  // in one of those places would make an identical resend look different.
  auto revisions = serialize_bounded_json(input.input_revisions, kStoredJsonBound);
  if (!revisions) return fail(std::move(revisions).error());

  // The six hashed members in ascending byte order of their names, the revisions as the text just written.
  std::string command;
  // A failure is remembered and tested once after the object is closed; no hash is made of a
  // command with an unwritable string.
  bool valid = true;
  {
    JsonSink out(command);
    out.append("{\"contextHash\":");
    valid = append_json_string(out, input.context_hash);
    out.append(",\"desktopRequestId\":");
    valid = append_json_string(out, input.desktop_request_id) && valid;
    out.append(",\"inputRevisions\":");
    out.append(revisions.value());
    out.append(",\"matterId\":");
    valid = append_json_string(out, input.matter_id) && valid;
    out.append(",\"payloadHash\":");
    valid = append_json_string(out, input.payload_hash) && valid;
    out.append(",\"taskHash\":");
    valid = append_json_string(out, input.task_hash) && valid;
    out.put('}');
  }
  if (!valid) return fail(outbox_validation("command is not serializable"));
  // The task, context and payload enter the hash by their digests alone, and the correlation and
  // causation ids are not in it. A resend with the same key but a new correlation id therefore
  // still counts as the same command.
  const std::string command_hash = sha256_digest_text(command);
  step(after_step, OutboxStep::hashed);

  auto transaction = begin_write(connection);
  if (!transaction) return fail(std::move(transaction).error());
  step(after_step, OutboxStep::begun);

  // With the write lock already held, two creates under the same key cannot both find nothing: the
  // second waits and then sees the first one's event.
  auto earlier =
      find_outbox_event_by_idempotency_key(connection, input.desktop_request_id, input.idempotency_key, command_hash);
  if (!earlier) return fail(std::move(earlier).error());
  if (earlier.value()) return replay(transaction.value(), std::move(*earlier.value()));
  step(after_step, OutboxStep::key_looked_up);

  // check_existing_outbox_run: the same run sent again under another key is answered from its row.
  {
    auto first = first_row(connection, kExistingRunSql, input.desktop_request_id);
    if (!first) return fail(std::move(first).error());
    db::Statement& row = first.value().row();
    const bool found = first.value().found;
    if (found) {
      // The row has no event under this key, so the revision's type is checked here before it is
      // used in an answer.
      if (row.column_type(5) != db::ColumnType::Integer) return fail(outbox_persistence());
      // If the digests, revisions and matter all match, the answer is the row's present state and
      // revision. The new key is not logged, so a later send under it comes through this
      // comparison again. One difference, such as another matter, refuses the create.
      const bool same = row.column_text_view(0) == input.task_hash && row.column_text_view(1) == input.context_hash &&
                        row.column_text_view(2) == input.payload_hash &&
                        row.column_text_view(3) == revisions.value() && row.column_text_view(6) == input.matter_id;
      if (!same) return fail(outbox_validation("desktopRequestId digest mismatch"));
      OutboxWriteResult answer{input.desktop_request_id, row.column_text(4), row.column_int64(5), true};
      return answer;  // the transaction rolls back: nothing was written
    }
  }
  step(after_step, OutboxStep::row_read);

  {
    // The statement is run directly, not through db::changed_rows, because the error text is
    // needed below to tell a missing matter from other failures.
    auto statement = stored(connection.cached(kInsertRunSql));
    if (!statement) return fail(std::move(statement).error());
    db::Statement& row = *statement.value();
    if (!row.bind_all(input.desktop_request_id, input.matter_id, input.task_hash, input.context_hash,
                      input.payload_hash, revisions.value(), task.value(), context.value(), payload.value())) {
      return fail(outbox_persistence());
    }
    // map_outbox_insert_error: a missing matter is the caller's error, every other failure the store's.
    if (auto ran = row.run(); !ran) {
      // The test relies on SQLite's wording, "FOREIGN KEY constraint failed", coming through in
      // the error of run(). If that text were wrapped or replaced, a missing matter would be
      // reported as a persistence failure.
      if (ran.error().find("FOREIGN KEY") != std::string::npos) {
        return fail(outbox_validation("matter ownership denied"));
      }
      return fail(outbox_persistence());
    }
  }
  step(after_step, OutboxStep::row_written);

  // The event carries digests and not the texts themselves. That keeps it well below the event
  // bound and means the purge has no task, context or payload text to remove from the log.
  Json event_payload = Json::object();
  event_payload["taskHash"] = input.task_hash;
  event_payload["contextHash"] = input.context_hash;
  event_payload["payloadHash"] = input.payload_hash;
  // The event is made of views and a reference to event_payload, which are valid because the
  // inputs and locals outlive this call. Revision 0 in the event and in the answer is the new
  // row's.
  return close_write(connection, transaction.value(),
                     {input.desktop_request_id, 0, "outbox.created", input.correlation_id, input.causation_id,
                      input.idempotency_key, command_hash, event_payload},
                     after_step, written(input.desktop_request_id, "local_created", 0));
}

Result<OutboxWriteResult, OutboxError> transition_run_outbox(db::Connection& connection,
                                                             const TransitionRunOutbox& input,
                                                             const OutboxStepHook& after_step) {
  auto opened = open_change(connection, input, after_step);
  if (!opened) return fail(std::move(opened).error());
  OpenedChange& change = opened.value();
  if (change.replay) return std::move(*change.replay);
  const OutboxStateRow& stored_row = change.stored;

  // The test uses the state read under the write lock, so it cannot change before the update. The
  // error names both ends of the refused move.
  if (!is_allowed_outbox_transition(stored_row.state, input.target)) {
    return fail(OutboxError{Kind::InvalidTransition, {}, 0, stored_row.state, input.target});
  }
  // These checks must come before the row write, since kTransitionSql lets a given value replace
  // the stored one without comparing them.
  if (auto bound = check_transition_bindings(stored_row, input); !bound) return fail(std::move(bound).error());
  auto receipt = receipt_text(input.negotiation_receipt);
  if (!receipt) return fail(std::move(receipt).error());

  // Keeps three cases apart: an empty optional binds NULL and leaves the column as it is, false
  // writes 0 and true writes 1. Binding a plain bool would reset the flag whenever the command did
  // not mention it.
  const auto flag = [](const std::optional<bool>& value) {
    return value ? std::optional<std::int64_t>(*value ? 1 : 0) : std::optional<std::int64_t>();
  };
  // open_change has already found the expected revision equal to the stored one, so this is the
  // stored revision plus one: a command expecting 4 writes 5.
  const std::int64_t next_revision = input.expected_revision + 1;
  // The arguments follow ?1 to ?24 by position. The last three are run, expected revision, matter;
  // kUpdateSql ends with run, matter, expected revision, so the two lists cannot be copied from
  // each other.
  const auto changed = db::changed_rows(
      connection, kTransitionSql, input.target, next_revision, input.cloud_run_id, input.cloud_state,
      input.cloud_revision, input.progress_cursor, input.staging_reference, input.staging_hash,
      input.result_reference, input.result_hash, input.result_run_id, input.egress_decision_reference,
      input.egress_decision_hash, input.authorised_payload_hash, input.acknowledgement_reference,
      input.acknowledgement_hash, receipt.value(), input.next_attempt_at, flag(input.cancellation_requested),
      flag(input.stale), input.error_reference, input.desktop_request_id, input.expected_revision, input.matter_id);
  if (auto one = changed_one(changed, stored_row); !one) return fail(std::move(one).error());
  step(after_step, OutboxStep::row_written);

  // The payload records what this command gave, not what the row now holds. A null cloudRunId
  // means the command did not set one; the row may still have an earlier value.
  Json event_payload = Json::object();
  event_payload["from"] = stored_row.state;
  event_payload["to"] = input.target;
  event_payload["cloudRunId"] = optional_json(input.cloud_run_id);
  event_payload["resultHash"] = optional_json(input.result_hash);
  event_payload["errorReference"] = optional_json(input.error_reference);
  // The chain check compares the row's acknowledgement with the one its log set.
  event_payload["acknowledgementHash"] = optional_json(input.acknowledgement_hash);
  return close_write(connection, *change.transaction,
                     {input.desktop_request_id, next_revision, "outbox.transitioned", input.correlation_id,
                      input.causation_id, input.idempotency_key, change.command_hash, event_payload},
                     after_step, written(input.desktop_request_id, input.target, next_revision));
}

Result<OutboxWriteResult, OutboxError> update_run_outbox(db::Connection& connection, const UpdateRunOutbox& input,
                                                         const OutboxStepHook& after_step) {
  auto opened = open_change(connection, input, after_step);
  if (!opened) return fail(std::move(opened).error());
  OpenedChange& change = opened.value();
  if (change.replay) return std::move(*change.replay);
  const OutboxStateRow& stored_row = change.stored;

  // Compared only when both sides are known, and an equal value passes: with 7 stored, 6 is
  // refused, while 7 or 8 is accepted.
  if (stored_row.cloud_revision && input.cloud_revision && *input.cloud_revision < *stored_row.cloud_revision) {
    return fail(outbox_validation("cloud revision cannot regress"));
  }
  // kUpdateSql would let a given result replace the stored one, so the result is checked against
  // the row before the write.
  if (auto bound = check_result_binding(stored_row, input.result_reference, input.result_hash, input.result_run_id);
      !bound) {
    return fail(std::move(bound).error());
  }
  auto receipt = receipt_text(input.negotiation_receipt);
  if (!receipt) return fail(std::move(receipt).error());

  const std::int64_t next_revision = stored_row.revision + 1;
  const auto changed = db::changed_rows(
      connection, kUpdateSql, next_revision, input.cloud_state, input.cloud_revision, input.progress_cursor,
      static_cast<std::int64_t>(input.increment_retry ? 1 : 0), input.next_attempt_at, input.error_reference,
      input.result_reference, input.result_hash, input.result_run_id, receipt.value(), input.desktop_request_id,
      input.matter_id, input.expected_revision);
  if (auto one = changed_one(changed, stored_row); !one) return fail(std::move(one).error());
  step(after_step, OutboxStep::row_written);

  // As in a transition, a null stands for a value the command left out. The cloud state, the
  // result reference and the next attempt time are written to the row but not logged here.
  Json event_payload = Json::object();
  event_payload["cloudRevision"] = input.cloud_revision ? Json(*input.cloud_revision) : Json(nullptr);
  event_payload["progressCursor"] = optional_json(input.progress_cursor);
  event_payload["retryIncremented"] = input.increment_retry;
  event_payload["errorReference"] = optional_json(input.error_reference);
  event_payload["resultHash"] = optional_json(input.result_hash);
  // The answer repeats the state that was read, since an update moves the revision but not the
  // state.
  return close_write(connection, *change.transaction,
                     {input.desktop_request_id, next_revision, "outbox.updated", input.correlation_id,
                      input.causation_id, input.idempotency_key, change.command_hash, event_payload},
                     after_step, written(input.desktop_request_id, stored_row.state, next_revision));
}

namespace {

// Copies the whole log into the file and empties it, waiting (the connection's busy wait) for readers of older
// snapshots: those keep the pages that an overwritten text had in the file, and its frames in the log.
Status<OutboxError> checkpoint_whole_log(db::Connection& connection) {
  auto first = first_row(connection, kCheckpointSql);
  if (!first) return fail(std::move(first).error());
  db::Statement& row = first.value().row();
  if (!first.value().found || row.column_type(0) != db::ColumnType::Integer) return fail(outbox_persistence());
  if (row.column_int64(0) != 0) return fail(outbox_validation(std::string(kPurgeWaitsText)));
  return ok_unit();
}

}  // namespace

// Opens no transaction, because the checkpoints before and after the update need the connection to
// be outside one; the update commits by itself. The order matters: the first checkpoint can refuse
// while the texts are still whole, secure deletion must be on before they are overwritten, and the
// second checkpoint empties the log that the update wrote to.
Status<OutboxError> purge_run_outbox_private(db::Connection& connection, std::string_view desktop_request_id,
                                             std::string_view matter_id) {
  {
    auto first = first_row(connection, kPurgeStateSql, desktop_request_id, matter_id);
    if (!first) return fail(std::move(first).error());
    db::Statement& row = first.value().row();
    const bool found = first.value().found;
    if (!found) return fail(OutboxError{Kind::NotFound});
    if (row.column_type(0) != db::ColumnType::Text) return fail(outbox_persistence());
    // A run still under way is refused before anything is touched.
    if (!is_terminal_run_state(row.column_text_view(0))) {
      return fail(outbox_validation("private purge requires terminal run"));
    }
  }
  // Readers of an older snapshot would keep the texts in the file: the purge waits for them, or writes nothing.
  if (auto clear = checkpoint_whole_log(connection); !clear) return clear;
  // The old texts are overwritten where they were freed, and the log that still holds them is emptied.
  auto secure_delete = stored(db::query_int64(connection, "PRAGMA secure_delete"));
  if (!secure_delete) return fail(std::move(secure_delete).error());
  // With ON, SQLite overwrites deleted content with zeros; FAST does so only where it costs no
  // extra writing, which is not enough for this purge. If it cannot be switched on, the update is
  // not run.
  if (auto on = connection.execute_batch("PRAGMA secure_delete=ON"); !on) return fail(outbox_persistence());
  // This is committed before the last checkpoint, so a refusal there leaves the row already
  // blanked. Calling the purge again writes the same values and tries the checkpoint once more.
  auto purged = db::changed_rows(connection, kPurgeSql, desktop_request_id, matter_id);
  // The old setting is put back before the update's result is looked at, so a failed update
  // restores it too. A value of 2 goes back to FAST, for example, and does not stay ON.
  const char* restore = secure_delete.value() == 1   ? "PRAGMA secure_delete=ON"
                        : secure_delete.value() == 2 ? "PRAGMA secure_delete=FAST"
                                                     : "PRAGMA secure_delete=OFF";
  (void)connection.execute_batch(restore);
  if (!purged) return fail(outbox_persistence());
  // A reader that began meanwhile is waited for as well; a purge refused here is done again by the next one.
  return checkpoint_whole_log(connection);
}

}  // namespace tessaron::run_outbox
