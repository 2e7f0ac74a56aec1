// The user settings and the hand-drawn case graph.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_settings_graph_executors(ExecutorTable& table);

}  // namespace tessaron::repositories
