// The matter brief.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_brief_executors(ExecutorTable& table);

}  // namespace tessaron::repositories
