// Replays by content: a result that must be stored once, whatever command id carries it. A controlled
// drafting proposal (by its desktop request id) or approval receipt (by its receipt id) whose stored
// digest equals the command's is answered from its first event; a different digest is refused. A stored
// matter-intelligence bundle is answered with "created": false and the matter's current revision.
// Each answers none (the command goes on), the replayed reply, or an error; none writes.
#pragma once

#include <optional>

#include "db/sqlite.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

RepositoryResult<std::optional<CommandReply>> check_controlled_drafting_replay(db::Connection& connection,
                                                                               const CommandEnvelope& envelope);
RepositoryResult<std::optional<CommandReply>> replay_recorded_command(db::Connection& connection,
                                                                      const CommandEnvelope& envelope);

}  // namespace tessaron::repositories
