// The repository variants of controlled drafting: a verified proposal stored as a candidate version with a
// pending review, its signed approval or rejection, and the one-time export capability of an approved
// current version.
#pragma once

#include "repositories/dispatch.h"

namespace tessaron::repositories {

void add_controlled_drafting_executors(ExecutorTable& table);

}  // namespace tessaron::repositories
