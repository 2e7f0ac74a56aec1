// The checks of the run outbox that need no database: the digest form, the state machine, the binding
// rules of a transition and the result binding that a transition and an update share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "native_error.h"
#include "run_outbox/records.h"

namespace tessaron::run_outbox {

// The stored states, in the order of the table's check; the last four are terminal.
inline constexpr std::array<std::string_view, 15> kRunStates = {
    "local_created", "admission_pending",       "admitted", "staging",   "submitted",
    "cloud_running", "awaiting_approval",       "paused",   "result_ready", "downloaded",
    "acknowledged",  "reconciliation_required", "failed",   "cancelled", "expired"};

bool is_terminal_run_state(std::string_view state);

// Whether the table lets a run move from the stored state to the target; both compared as exact bytes.
bool is_allowed_outbox_transition(std::string_view from, std::string_view to);

// "sha256:" and 64 characters 0-9 or a-f, else the validation error "invalid SHA-256 digest".
Status<OutboxError> require_sha256_digest(std::string_view text);

// What update and transition load of a run before they change it.
struct OutboxStateRow {
  std::string state;
  std::int64_t revision = 0;
  bool stale = false;
  std::optional<std::string> result_reference;
  std::optional<std::string> result_hash;
  std::optional<std::string> result_run_id;
  std::optional<std::string> cloud_run_id;
  std::optional<std::int64_t> cloud_revision;
  std::optional<std::string> egress_decision_reference;
  std::optional<std::string> egress_decision_hash;
  std::optional<std::string> authorised_payload_hash;
};

// The five rules of a transition in their order, then the result binding; the first that fails decides.
Status<OutboxError> check_transition_bindings(const OutboxStateRow& stored, const TransitionRunOutbox& input);

// A downloaded or acknowledged run keeps the result it holds: a given result reference, hash or run id
// other than a stored one fails with "result binding cannot be replaced". Equal values and filling a
// NULL pass.
Status<OutboxError> check_result_binding(const OutboxStateRow& stored, const std::optional<std::string>& reference,
                                         const std::optional<std::string>& hash,
                                         const std::optional<std::string>& run_id);

OutboxError outbox_validation(std::string message);
OutboxError outbox_persistence();

}  // namespace tessaron::run_outbox
