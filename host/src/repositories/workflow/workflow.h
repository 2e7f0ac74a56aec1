// A matter's research notes and task workflow.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_workflow_executors(ExecutorTable& table);

}  // namespace tessaron::repositories
