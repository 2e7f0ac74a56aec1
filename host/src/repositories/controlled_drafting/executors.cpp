// The three controlled drafting variants in the executor table, each with the system's clock and the
// trust bundle built into the program.
#include "repositories/controlled_drafting/controlled_drafting.h"
#include "repositories/controlled_drafting/executor_internal.h"

namespace tessaron::repositories {

void add_controlled_drafting_executors(ExecutorTable& table) {
  table[RepositoryCommand(std::in_place_type<ControlledDraftingProposalPersist>).index()] =
      [](db::Connection& connection, const RepositoryCommand& command) {
        const controlled::Context context{std::chrono::system_clock::now(), built_in_trust_anchors()};
        return controlled::persist_proposal(connection, std::get<ControlledDraftingProposalPersist>(command), command,
                                            context);
      };
  table[RepositoryCommand(std::in_place_type<ControlledDraftingApprove>).index()] =
      [](db::Connection& connection, const RepositoryCommand& command) {
        const controlled::Context context{std::chrono::system_clock::now(), built_in_trust_anchors()};
        return controlled::approve(connection, std::get<ControlledDraftingApprove>(command), context);
      };
  table[RepositoryCommand(std::in_place_type<ControlledDraftingExportAuthorize>).index()] =
      [](db::Connection& connection, const RepositoryCommand& command) {
        const controlled::Context context{std::chrono::system_clock::now(), built_in_trust_anchors()};
        return controlled::authorize_export(connection, std::get<ControlledDraftingExportAuthorize>(command), context);
      };
}

}  // namespace tessaron::repositories
