// The records of the run outbox: the inputs of its three writes (read from the command's "input", as an
// object or as the array of all members in declared order), the run record it answers, and the answer of
// every write. Typed texts list their members in declared order with an absent member as null; a JSON
// value inside them is written with its object members in ascending byte order of their names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "repositories/repository_command.h"

namespace tessaron::run_outbox {

// Each list gives one member per line as M(field, JSON name, type, default), and the macro passed
// as M decides what a line becomes, so the member names and types are kept in one place. The order
// is also that of the array form: desktopRequestId is element 0 and idempotencyKey element 11, so
// moving a line changes what an array means.
#define TESSARON_CREATE_RUN_OUTBOX(M)                           \
  M(desktop_request_id, "desktopRequestId", Text, NoDefault)    \
  M(matter_id, "matterId", Text, NoDefault)                     \
  M(task_hash, "taskHash", Text, NoDefault)                     \
  M(context_hash, "contextHash", Text, NoDefault)               \
  M(payload_hash, "payloadHash", Text, NoDefault)               \
  M(input_revisions, "inputRevisions", AnyJson, NoDefault)      \
  M(task, "task", AnyJson, NoDefault)                           \
  M(context, "context", AnyJson, NoDefault)                     \
  M(payload, "payload", AnyJson, NoDefault)                     \
  M(correlation_id, "correlationId", Text, NoDefault)           \
  M(causation_id, "causationId", Text, NoDefault)               \
  M(idempotency_key, "idempotencyKey", Text, NoDefault)

// The first seven members have required types and the other nineteen optional ones, 26 in all.
// cancellation_requested and stale are OptBool here but Bool in the run record, so a transition
// can tell a flag it does not name from one it sets to false. Unlike an update, this input names a
// target and can carry the staging, egress and acknowledgement members.
#define TESSARON_TRANSITION_RUN_OUTBOX(M)                                    \
  M(desktop_request_id, "desktopRequestId", Text, NoDefault)                 \
  M(matter_id, "matterId", Text, NoDefault)                                  \
  M(expected_revision, "expectedRevision", Int, NoDefault)                   \
  M(target, "target", Text, NoDefault)                                       \
  M(correlation_id, "correlationId", Text, NoDefault)                        \
  M(causation_id, "causationId", Text, NoDefault)                            \
  M(idempotency_key, "idempotencyKey", Text, NoDefault)                      \
  M(cloud_run_id, "cloudRunId", OptText, NoDefault)                          \
  M(cloud_state, "cloudState", OptText, NoDefault)                           \
  M(cloud_revision, "cloudRevision", OptInt, NoDefault)                      \
  M(progress_cursor, "progressCursor", OptText, NoDefault)                   \
  M(staging_reference, "stagingReference", OptText, NoDefault)               \
  M(staging_hash, "stagingHash", OptText, NoDefault)                         \
  M(result_reference, "resultReference", OptText, NoDefault)                 \
  M(result_hash, "resultHash", OptText, NoDefault)                           \
  M(result_run_id, "resultRunId", OptText, NoDefault)                        \
  M(egress_decision_reference, "egressDecisionReference", OptText, NoDefault) \
  M(egress_decision_hash, "egressDecisionHash", OptText, NoDefault)          \
  M(authorised_payload_hash, "authorisedPayloadHash", OptText, NoDefault)    \
  M(acknowledgement_reference, "acknowledgementReference", OptText, NoDefault) \
  M(acknowledgement_hash, "acknowledgementHash", OptText, NoDefault)         \
  M(negotiation_receipt, "negotiationReceipt", OptAnyJson, NoDefault)        \
  M(next_attempt_at, "nextAttemptAt", OptText, NoDefault)                    \
  M(cancellation_requested, "cancellationRequested", OptBool, NoDefault)     \
  M(stale, "stale", OptBool, NoDefault)                                      \
  M(error_reference, "errorReference", OptText, NoDefault)

// There is no target here, so an update cannot ask for another state. increment_retry is a plain
// Bool among optional members: the caller says yes or no to counting a retry and does not send a
// count, while the record holds the count itself as retry_count.
#define TESSARON_UPDATE_RUN_OUTBOX(M)                                 \
  M(desktop_request_id, "desktopRequestId", Text, NoDefault)          \
  M(matter_id, "matterId", Text, NoDefault)                           \
  M(expected_revision, "expectedRevision", Int, NoDefault)            \
  M(correlation_id, "correlationId", Text, NoDefault)                 \
  M(causation_id, "causationId", Text, NoDefault)                     \
  M(idempotency_key, "idempotencyKey", Text, NoDefault)               \
  M(cloud_state, "cloudState", OptText, NoDefault)                    \
  M(cloud_revision, "cloudRevision", OptInt, NoDefault)               \
  M(progress_cursor, "progressCursor", OptText, NoDefault)            \
  M(increment_retry, "incrementRetry", Bool, NoDefault)               \
  M(next_attempt_at, "nextAttemptAt", OptText, NoDefault)             \
  M(error_reference, "errorReference", OptText, NoDefault)            \
  M(result_reference, "resultReference", OptText, NoDefault)          \
  M(result_hash, "resultHash", OptText, NoDefault)                    \
  M(result_run_id, "resultRunId", OptText, NoDefault)                 \
  M(negotiation_receipt, "negotiationReceipt", OptAnyJson, NoDefault)

// The 30 members of a run as the commands read it, in the order of its JSON form.
#define TESSARON_RUN_OUTBOX_RECORD(M)                                              \
  M(desktop_request_id, "desktopRequestId", Text, NoDefault)                       \
  M(matter_id, "matterId", Text, NoDefault)                                        \
  M(task_hash, "taskHash", Text, NoDefault)                                        \
  M(context_hash, "contextHash", Text, NoDefault)                                  \
  M(payload_hash, "payloadHash", Text, NoDefault)                                  \
  M(input_revisions, "inputRevisions", AnyJson, NoDefault)                         \
  M(state, "state", Text, NoDefault)                                               \
  M(revision, "revision", Int, NoDefault)                                          \
  M(cloud_run_id, "cloudRunId", OptText, NoDefault)                                \
  M(cloud_state, "cloudState", OptText, NoDefault)                                 \
  M(cloud_revision, "cloudRevision", OptInt, NoDefault)                            \
  M(progress_cursor, "progressCursor", OptText, NoDefault)                         \
  M(staging_reference, "stagingReference", OptText, NoDefault)                     \
  M(staging_hash, "stagingHash", OptText, NoDefault)                               \
  M(result_reference, "resultReference", OptText, NoDefault)                       \
  M(result_hash, "resultHash", OptText, NoDefault)                                 \
  M(result_run_id, "resultRunId", OptText, NoDefault)                              \
  M(egress_decision_reference, "egressDecisionReference", OptText, NoDefault)      \
  M(egress_decision_hash, "egressDecisionHash", OptText, NoDefault)                \
  M(authorised_payload_hash, "authorisedPayloadHash", OptText, NoDefault)          \
  M(retry_count, "retryCount", Int, NoDefault)                                     \
  M(next_attempt_at, "nextAttemptAt", OptText, NoDefault)                          \
  M(cancellation_requested, "cancellationRequested", Bool, NoDefault)              \
  M(stale, "stale", Bool, NoDefault)                                               \
  M(error_reference, "errorReference", OptText, NoDefault)                         \
  M(acknowledgement_reference, "acknowledgementReference", OptText, NoDefault)     \
  M(acknowledgement_hash, "acknowledgementHash", OptText, NoDefault)               \
  M(negotiation_receipt, "negotiationReceipt", OptAnyJson, NoDefault)              \
  M(created_at, "createdAt", Text, NoDefault)                                      \
  M(updated_at, "updatedAt", Text, NoDefault)

// The order is that of the answer's text: desktopRequestId, state, revision, replayed. Sorted by
// name it would be desktopRequestId, replayed, revision, state, so reordering these lines changes
// the text that callers receive.
#define TESSARON_OUTBOX_WRITE_RESULT(M)                       \
  M(desktop_request_id, "desktopRequestId", Text, NoDefault)  \
  M(state, "state", Text, NoDefault)                          \
  M(revision, "revision", Int, NoDefault)                     \
  M(replayed, "replayed", Bool, NoDefault)

// Turns one line of a list into one struct member from its field name and type; the JSON name and
// the default are dropped. The type must name a member of repositories::member_type that has a
// value_type. The braces value-initialise the member, and the row mapping relies on that: for a
// NULL cloud_revision or negotiation_receipt it assigns nothing and leaves the initial value
// standing.
#define TESSARON_OUTBOX_FIELD(field, name, Type, Default) \
  typename ::tessaron::repositories::member_type::Type::value_type field{};

// Of the three inputs, only this one carries the task, the context and the payload themselves. The
// run record has just their hashes, and a recovery reads the JSON from separate columns. The
// struct holds the three hashes as given; it neither computes them nor compares them with the JSON
// beside them.
struct CreateRunOutbox {
  TESSARON_CREATE_RUN_OUTBOX(TESSARON_OUTBOX_FIELD)
};
// The result and acknowledgement hashes count beyond the row: verify_run_outbox_chain compares the
// row's two hashes with those named in the payloads of the run's events.
struct TransitionRunOutbox {
  TESSARON_TRANSITION_RUN_OUTBOX(TESSARON_OUTBOX_FIELD)
};
// An update can name a result_hash without moving the run, which is why the chain check takes
// resultHash from later events of other types too and not from transitions alone.
struct UpdateRunOutbox {
  TESSARON_UPDATE_RUN_OUTBOX(TESSARON_OUTBOX_FIELD)
};
// The declared order is also the column order of the record statement in repository/read.cpp,
// whose columns are read by position. A new member therefore needs a column there, an entry at the
// same index of the shape table and an assignment in the mapping, all in step.
struct RunOutboxRecord {
  TESSARON_RUN_OUTBOX_RECORD(TESSARON_OUTBOX_FIELD)
};
struct OutboxWriteResult {
  TESSARON_OUTBOX_WRITE_RESULT(TESSARON_OUTBOX_FIELD)
};

#undef TESSARON_OUTBOX_FIELD

// The strict readers: unknown and missing members refused (the first missing one in declared order), an
// array of another length refused as "invalid length n, expected struct <Name> with k elements".
Result<CreateRunOutbox, std::string> create_run_outbox_from_value(const Json& value);
// An array must have all 26 elements: one of 25 is refused even when the element left out is the
// optional errorReference at the end.
Result<TransitionRunOutbox, std::string> transition_run_outbox_from_value(const Json& value);
// An array must have 16 elements, with the required incrementRetry at index 9, between optional
// ones.
Result<UpdateRunOutbox, std::string> update_run_outbox_from_value(const Json& value);

// The typed texts. A command text fails (with the writer's reason) only for a value JSON cannot carry.
Result<std::string, std::string> command_text(const TransitionRunOutbox& input);
// This text lists 16 members where that of a transition lists 26. Members without a value are
// written too, so two updates that differ in one value still have the same members in the same
// places.
Result<std::string, std::string> command_text(const UpdateRunOutbox& input);
// The text starts with desktopRequestId, as declared, while run_outbox_record_to_json sorts by
// name and starts with acknowledgementHash. The two forms of one record differ in their bytes, so
// one cannot replace the other where bytes are compared.
std::string run_outbox_record_text(const RunOutboxRecord& record);
// Returns a plain string, as the record's text does, so a caller has no failure to handle here,
// unlike with the command texts.
std::string outbox_write_result_text(const OutboxWriteResult& result);

// The record as a generic value (its members in ascending byte order of their names), for answers that
// embed it.
Json run_outbox_record_to_json(const RunOutboxRecord& record);

}  // namespace tessaron::run_outbox
