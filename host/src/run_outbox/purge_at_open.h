// The open of a workspace purges again the private material of every run that has ended and still holds it:
// a purge after an acknowledgement or a cancel that did not answer (a reader held the log, the window closed
// first), or a run that failed or expired. An acknowledged controlled drafting run keeps its task and context:
// its proposal is recovered to be saved, and its task is read again when the decision on the candidate is applied.
#pragma once

#include <string>

#include "db/sqlite.h"

namespace tessaron::run_outbox {

// Purges each such run as purge_run_outbox_private does; the first refusal ends the round (logged), and the
// next open goes on from there. Never fails the open.
void purge_ended_runs_at_open(const std::string& workspace_folder, db::Connection& connection);

}  // namespace tessaron::run_outbox
