// The user settings and the hand-drawn case graph.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_settings_graph_executors(ExecutorTable& table);

// The executor of settingSet, manualGraphAddNode and manualGraphAddEdge; any other variant is the
// persistence error.
RepositoryResult<ExecutorOutcome> execute_settings_graph_command(db::Connection& connection,
                                                                 const RepositoryCommand& command);

}  // namespace tessaron::repositories
