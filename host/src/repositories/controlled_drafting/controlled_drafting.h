// The repository variants of controlled drafting: a verified proposal stored as a candidate version with a
// pending review, its signed approval or rejection, and the one-time export capability of an approved
// current version.
#pragma once

#include <chrono>
#include <functional>

#include "repositories/controlled_drafting/contract/contract.h"
#include "repositories/dispatch.h"

namespace tessaron::repositories {

// The three executors, with the system's clock and the trust bundle built into the program.
void add_controlled_drafting_executors(ExecutorTable& table);

// The same with the clock and trust anchors of a test or benchmark (the bundle text must outlive the table).
void add_controlled_drafting_executors(ExecutorTable& table, std::function<std::chrono::system_clock::time_point()> clock,
                                       TrustAnchors trust);

}  // namespace tessaron::repositories
