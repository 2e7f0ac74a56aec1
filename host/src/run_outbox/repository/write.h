// The write discipline of the run outbox: the JSON texts and digests it stores and hashes, the
// idempotency lookup, the state read, the chained event append, and the three writes built on them
// (create, transition, update), each one "BEGIN IMMEDIATE" transaction on the locked connection; and the
// private purge, which writes no event. Every database failure is OutboxError::Kind::Persistence.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "native_error.h"
#include "run_outbox/records.h"
#include "run_outbox/validation.h"

namespace tessaron::run_outbox {

inline constexpr std::size_t kStoredJsonBound = 10'000'000;
inline constexpr std::size_t kEventPayloadBound = 4'096;

// The steps of a write in their order. A test hook sees each one as it ends, so that a process killed
// there can be looked at.
enum class OutboxStep { hashed, begun, key_looked_up, row_read, row_written, event_appended, committed };
using OutboxStepHook = std::function<void(OutboxStep)>;

// The compact text of a generic value: "invalid JSON" when it cannot be written, "JSON exceeds bound"
// when it is longer than `bound` bytes.
Result<std::string, OutboxError> serialize_bounded_json(const Json& value, std::size_t bound);
// "sha256:" and the SHA-256 of exactly these bytes.
std::string sha256_digest_text(std::string_view bytes);
// The digest text of a generic value's compact text; "command is not serializable" when it cannot be written.
Result<std::string, OutboxError> outbox_command_digest(const Json& value);

// The values an event is hashed over, besides its payload and the previous event's hash.
struct OutboxEventHeader {
  std::string_view desktop_request_id;
  std::int64_t sequence = 0;
  std::int64_t outbox_revision = 0;
  std::string_view event_type;
  std::string_view correlation_id;
  std::string_view causation_id;
  std::string_view idempotency_key;
  std::string_view classification;
};
Result<std::string, OutboxError> outbox_event_hash(const OutboxEventHeader& header, const Json& payload,
                                                   const std::optional<std::string>& previous_hash);

// None when no event of the run carries the key; the replay answer when one carries it with this
// command hash; IdempotencyConflict when it carries another.
Result<std::optional<OutboxWriteResult>, OutboxError> find_outbox_event_by_idempotency_key(
    db::Connection& connection, std::string_view desktop_request_id, std::string_view idempotency_key,
    std::string_view command_hash);

// NotFound when the run is not in that matter.
Result<OutboxStateRow, OutboxError> read_outbox_state(db::Connection& connection, std::string_view desktop_request_id,
                                                      std::string_view matter_id);

struct OutboxEventAppend {
  std::string_view desktop_request_id;
  std::int64_t outbox_revision = 0;
  std::string_view event_type;
  std::string_view correlation_id;
  std::string_view causation_id;
  std::string_view idempotency_key;
  std::string_view command_hash;
  const Json& payload;
};
// Inside the caller's transaction: the next sequence of the run, chained to its last event.
Status<OutboxError> append_outbox_event(db::Connection& connection, const OutboxEventAppend& event);

Result<OutboxWriteResult, OutboxError> create_run_outbox(db::Connection& connection, const CreateRunOutbox& input,
                                                         const OutboxStepHook& after_step = {});
Result<OutboxWriteResult, OutboxError> transition_run_outbox(db::Connection& connection,
                                                             const TransitionRunOutbox& input,
                                                             const OutboxStepHook& after_step = {});
Result<OutboxWriteResult, OutboxError> update_run_outbox(db::Connection& connection, const UpdateRunOutbox& input,
                                                         const OutboxStepHook& after_step = {});

// Blanks a terminal run's task, context and payload ("{}") and its staging reference; no event, no revision.
Status<OutboxError> purge_run_outbox_private(db::Connection& connection, std::string_view desktop_request_id,
                                             std::string_view matter_id);

}  // namespace tessaron::run_outbox
