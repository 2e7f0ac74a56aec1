// The artefact variants in the executor table: the table is their router, each variant going straight
// to the executor of its file.
#include "repositories/artefact_repository/artefact_repository_internal.h"

namespace tessaron::repositories {

void add_artefact_executors(ExecutorTable& table) {
  set_executor<ArtefactEnsureDefaultLegalDraft, ArtefactEnsureMatterIntelligence, MatterIntelligenceBundlePersist,
               ArtefactVersionSave>(table, &artefacts::execute_artefact_version_command);
  set_executor<ReviewSubmit, ReviewDecide>(table, &artefacts::execute_review_command);
}

}  // namespace tessaron::repositories
