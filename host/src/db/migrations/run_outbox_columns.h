// Brings an older run_outbox table up to the columns that later builds added at its end.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::db::migrations {

// The columns added to run_outbox after its first form, each TEXT, in this order.
inline constexpr std::array<std::string_view, 7> kNewerRunOutboxColumns = {
    "egress_decision_reference", "egress_decision_hash",      "authorised_payload_hash",
    "result_run_id",             "acknowledgement_reference", "acknowledgement_hash",
    "negotiation_receipt_json"};

// Adds each newer column that the run_outbox table lacks.
Status<std::string> ensure_run_outbox_columns(Connection& connection);

}  // namespace tessaron::db::migrations
