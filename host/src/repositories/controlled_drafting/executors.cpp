// The three controlled drafting variants in the executor table, each reading its clock once per command.
#include "repositories/controlled_drafting/controlled_drafting.h"
#include "repositories/controlled_drafting/executor_internal.h"

namespace tessaron::repositories {

void add_controlled_drafting_executors(ExecutorTable& table) {
  add_controlled_drafting_executors(table, [] { return std::chrono::system_clock::now(); }, built_in_trust_anchors());
}

void add_controlled_drafting_executors(ExecutorTable& table, std::function<std::chrono::system_clock::time_point()> clock,
                                       TrustAnchors trust) {
  // The clock and anchors are captured by value because the executors stay in the table after this
  // function returns. Each call builds a new Context, so all checks within one command see the
  // same time.
  const auto context = [clock, trust] { return controlled::Context{clock(), trust}; };
  // The slot number comes from a default-built command of this alternative, so it follows the
  // variant's order without a number written here. The std::get inside relies on dispatch by that
  // same index and throws for any other alternative.
  table[RepositoryCommand(std::in_place_type<ControlledDraftingProposalPersist>).index()] =
      [context](db::Connection& connection, const RepositoryCommand& command) {
        // This executor alone also receives the whole command, besides the alternative taken out
        // of it.
        return controlled::persist_proposal(connection, std::get<ControlledDraftingProposalPersist>(command), command,
                                            context());
      };
  table[RepositoryCommand(std::in_place_type<ControlledDraftingApprove>).index()] =
      [context](db::Connection& connection, const RepositoryCommand& command) {
        return controlled::approve(connection, std::get<ControlledDraftingApprove>(command), context());
      };
  table[RepositoryCommand(std::in_place_type<ControlledDraftingExportAuthorize>).index()] =
      [context](db::Connection& connection, const RepositoryCommand& command) {
        return controlled::authorize_export(connection, std::get<ControlledDraftingExportAuthorize>(command), context());
      };
}

}  // namespace tessaron::repositories
