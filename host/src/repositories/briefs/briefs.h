// The matter brief.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_brief_executors(ExecutorTable& table);

// The executor of matterBriefSave; any other variant is the persistence error.
RepositoryResult<ExecutorOutcome> execute_brief_command(db::Connection& connection, const RepositoryCommand& command);

}  // namespace tessaron::repositories
