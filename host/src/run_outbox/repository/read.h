// The reads of the run outbox: the run record, the event log and its chain check, and the recovery of a
// matter's unfinished run. None of them writes; every database failure, and a stored JSON text that no
// longer parses, is OutboxError::Kind::Persistence.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"
#include "native_error.h"
#include "run_outbox/records.h"

namespace tessaron::run_outbox {

// The run of that matter; NotFound for a run of another matter as for no run.
Result<RunOutboxRecord, OutboxError> read_run_outbox_record(db::Connection& connection,
                                                            std::string_view desktop_request_id,
                                                            std::string_view matter_id);

// The run's events in sequence order as the JSON text of an array of OutboxEvent; [] for another matter.
Result<std::string, OutboxError> list_run_outbox_events(db::Connection& connection,
                                                        std::string_view desktop_request_id,
                                                        std::string_view matter_id);

// Whether the run's log, read in one snapshot with its row, is whole: each event linked to the one before
// and its hash recomputing, and the last event the one of the row's revision (sequence revision + 1).
// An empty or cut log is false.
Result<bool, OutboxError> verify_run_outbox_chain(db::Connection& connection, std::string_view desktop_request_id,
                                                  std::string_view matter_id);

// The JSON text of the RecoveredRun of the matter's newest unfinished run of that task type, or "null".
Result<std::string, OutboxError> recover_runtime_task(db::Connection& connection, std::string_view matter_id,
                                                      std::string_view task_type);
// The same for the newest controlled drafting run whose proposal is not yet persisted.
Result<std::string, OutboxError> recover_controlled_drafting_run(db::Connection& connection,
                                                                 std::string_view matter_id);

}  // namespace tessaron::run_outbox
