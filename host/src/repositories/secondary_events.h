// The audit events of a command's side effects on other scopes, written in the command's transaction
// before its own event: a matter deletion moves the workspace revision ("workspace.matterRemoved"), a
// client update or deletion moves each linked matter ("matter.clientSnapshotUpdated",
// "matter.clientUnlinked"). They carry no command id and no command hash.
#pragma once

#include "common/json.h"
#include "db/sqlite.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

inline constexpr std::uint64_t kSecondaryPayloadLimit = 1024;

// Reads the figures from the executor's data ("workspaceRevision", or "affectedMatters" with {id,
// revision} per matter); data that breaks that contract is the persistence error.
Status<RepositoryError> record_secondary_events(db::Connection& connection, const CommandEnvelope& envelope,
                                                const Json& outcome_data);

}  // namespace tessaron::repositories
