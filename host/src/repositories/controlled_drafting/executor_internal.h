// What the three controlled drafting executors share. Private to this folder.
#pragma once

#include <chrono>

#include "common/rfc3339.h"
#include "repositories/controlled_drafting/contract/contract.h"
#include "repositories/repository_command.h"
#include "repositories/repository_types.h"
#include "repositories/statements.h"

namespace tessaron::repositories::controlled {

// The checks' clock and trust anchors: the system's in the program, fixed ones in tests.
struct Context {
  std::chrono::system_clock::time_point now;
  TrustAnchors trust;
};

RepositoryResult<ExecutorOutcome> persist_proposal(db::Connection& connection,
                                                   const ControlledDraftingProposalPersist& command,
                                                   const RepositoryCommand& whole, const Context& context);
RepositoryResult<ExecutorOutcome> approve(db::Connection& connection, const ControlledDraftingApprove& command,
                                          const Context& context);
RepositoryResult<ExecutorOutcome> authorize_export(db::Connection& connection,
                                                   const ControlledDraftingExportAuthorize& command,
                                                   const Context& context);

// Runs a fixed statement; a failure is the persistence error.
template <class... Values>
Status<RepositoryError> run(db::Connection& connection, const char* sql, const Values&... values) {
  auto ran = statements::execute(connection, sql, values...);
  if (!ran) return fail(std::move(ran).error());
  return ok_unit();
}

}  // namespace tessaron::repositories::controlled
