// The start-up wiring of the repository variants: each domain folder puts in its own executors. The core
// (dispatch, envelope, replay, audit) includes none of them.
#include "repositories/artefact_repository/artefact_repository.h"
#include "repositories/briefs/briefs.h"
#include "repositories/clients_billing/clients_billing.h"
#include "repositories/controlled_drafting/controlled_drafting.h"
#include "repositories/dispatch.h"
#include "repositories/matters/matters.h"
#include "repositories/settings_graph/settings_graph.h"
#include "repositories/timeline/timeline.h"
#include "repositories/workflow/workflow.h"

namespace tessaron::repositories {

ExecutorTable& repository_executors() {
  static ExecutorTable table = [] {
    ExecutorTable filled;
    add_matter_executors(filled);
    add_timeline_executors(filled);
    add_workflow_executors(filled);
    add_clients_billing_executors(filled);
    add_settings_graph_executors(filled);
    add_brief_executors(filled);
    add_artefact_executors(filled);
    add_controlled_drafting_executors(filled);
    return filled;
  }();
  return table;
}

}  // namespace tessaron::repositories
