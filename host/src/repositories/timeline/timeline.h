// A matter's chronology, statute citations and deadlines.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_timeline_executors(ExecutorTable& table);

}  // namespace tessaron::repositories
