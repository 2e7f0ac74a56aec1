// Matters, their attached documents and the case records (issues, claims, legal propositions, evidence).
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts this folder's executors into the table at their variants' indices.
void add_matter_executors(ExecutorTable& table);

}  // namespace tessaron::repositories
