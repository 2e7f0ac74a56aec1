/*
 * Judges a change to a run from the stored row and the request alone, touching no database and
 * keeping no state. The move table says which state changes exist, and the binding checks compare
 * the request with what the row already holds, returning the first failure as a validation error.
 * check_transition_bindings does not consult the table, so a caller has to ask
 * is_allowed_outbox_transition separately. It ends in check_result_binding, which also stands
 * alone for changes that move no state.
 */
#include "run_outbox/validation.h"

#include <algorithm>

#include "common/digest_text.h"

namespace tessaron::run_outbox {

namespace {

struct Moves {
  std::string_view from;
  // Eight is the length of the longest list, that of reconciliation_required; a state with more
  // targets needs a larger array.
  std::array<std::string_view, 8> to;  // besides the exit states; empty slots unused
};

// Every state that is not terminal may also move to each exit state.
constexpr std::array<std::string_view, 4> kExitStates = {"reconciliation_required", "failed", "cancelled",
                                                         "expired"};

// A state without a row here cannot move at all, which is how the four terminal states are closed.
// A new state that is not terminal therefore needs a row even if it only leads to the exit states.
constexpr Moves kMoves[] = {
    {"local_created", {"admission_pending"}},
    {"admission_pending", {"admitted"}},
    {"admitted", {"staging"}},
    {"staging", {"submitted"}},
    {"submitted", {"cloud_running", "awaiting_approval", "paused"}},
    {"cloud_running", {"awaiting_approval", "result_ready", "paused"}},
    {"awaiting_approval", {"submitted", "cloud_running", "result_ready"}},
    {"paused", {"submitted"}},
    {"result_ready", {"downloaded"}},
    {"downloaded", {"acknowledged"}},
    {"reconciliation_required",
     {"admission_pending", "admitted", "staging", "submitted", "cloud_running", "awaiting_approval", "result_ready",
      "downloaded"}},
};

bool contains(const auto& names, std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Present on both sides and different.
bool replaces(const std::optional<std::string>& stored, const std::optional<std::string>& given) {
  return stored && given && *stored != *given;
}

}  // namespace

OutboxError outbox_validation(std::string message) {
  return OutboxError{OutboxError::Kind::Validation, std::move(message)};
}
OutboxError outbox_persistence() { return OutboxError{OutboxError::Kind::Persistence}; }

bool is_terminal_run_state(std::string_view state) {
  // Must name exactly the states without a row in kMoves. reconciliation_required is an exit state
  // too, but not terminal, since a run can leave it again.
  return state == "acknowledged" || state == "failed" || state == "cancelled" || state == "expired";
}

bool is_allowed_outbox_transition(std::string_view from, std::string_view to) {
  for (const Moves& moves : kMoves) {
    if (moves.from != from) continue;
    // Without the test for an empty target, "" would match the unused slots: local_created fills
    // one of its eight.
    if (!to.empty() && contains(moves.to, to)) return true;
    // For example, paused to failed is not in the row's own list but passes here, while paused to
    // downloaded fails both.
    return contains(kExitStates, to);
  }
  return false;  // a terminal state, or a name that is no state
}

Status<OutboxError> require_sha256_digest(std::string_view text) {
  if (!is_sha256_reference(text)) return fail(outbox_validation("invalid SHA-256 digest"));
  return ok_unit();
}

Status<OutboxError> check_transition_bindings(const OutboxStateRow& stored, const TransitionRunOutbox& input) {
  const std::string& target = input.target;
  // The bindings must already be in the row; values given with this same request do not count.
  if (target == "staging" || target == "submitted") {
    if (!stored.egress_decision_reference || !stored.egress_decision_hash || !stored.authorised_payload_hash) {
      return fail(outbox_validation("staging requires persisted egress binding"));
    }
  } else if (target == "admitted") {
    // Here the request itself must carry all four values, even when the row already holds them, as
    // after a return from reconciliation_required.
    if (!input.cloud_run_id || !input.egress_decision_reference || !input.egress_decision_hash ||
        !input.authorised_payload_hash) {
      return fail(outbox_validation("admission requires immutable egress and payload bindings"));
    }
  }
  if (replaces(stored.egress_decision_reference, input.egress_decision_reference) ||
      replaces(stored.egress_decision_hash, input.egress_decision_hash) ||
      replaces(stored.authorised_payload_hash, input.authorised_payload_hash)) {
    return fail(outbox_validation("immutable egress binding cannot be replaced"));
  }
  if (target == "acknowledged") {
    // Absent equals only absent: a reference left out must meet a NULL result reference.
    if (stored.stale || input.acknowledgement_reference != stored.result_reference ||
        input.acknowledgement_hash != stored.result_hash || stored.result_run_id != stored.cloud_run_id) {
      return fail(outbox_validation("acknowledgement is not bound to exact verified result"));
    }
  } else if (target == "downloaded") {
    // A hash from either side is enough: one stored earlier or one that arrives with this move.
    if (!stored.result_hash && !input.result_hash) {
      return fail(outbox_validation("downloaded result requires verified hash"));
    }
  }
  // This looks at the state being left, not the target: a move from result_ready to downloaded may
  // still change the result, a move out of downloaded may not.
  return check_result_binding(stored, input.result_reference, input.result_hash, input.result_run_id);
}

Status<OutboxError> check_result_binding(const OutboxStateRow& stored, const std::optional<std::string>& reference,
                                         const std::optional<std::string>& hash,
                                         const std::optional<std::string>& run_id) {
  if (stored.state != "downloaded" && stored.state != "acknowledged") return ok_unit();
  if (replaces(stored.result_reference, reference) || replaces(stored.result_hash, hash) ||
      replaces(stored.result_run_id, run_id)) {
    return fail(outbox_validation("result binding cannot be replaced"));
  }
  return ok_unit();
}

}  // namespace tessaron::run_outbox
