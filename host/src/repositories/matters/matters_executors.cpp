/*
 * Routes the eighteen command variants for matters, documents and case records to three shared
 * executors, so that each executor receives several variants and has to tell them apart itself. A
 * variant left out of these lists gets no executor here.
 */
#include "repositories/matters/matters.h"

#include "repositories/matters/matters_internal.h"

namespace tessaron::repositories {

void add_matter_executors(ExecutorTable& table) {
  set_executor<MatterCreate, LegacyMatterImport, MatterUpdate, MatterDelete>(table, matters::execute_matter_command);
  set_executor<DocumentAttach, DocumentRemove>(table, matters::execute_document_command);
  set_executor<IssueCreate, IssueUpdate, IssueDelete, MatterClaimCreate, MatterClaimUpdate, MatterClaimDelete,
               LegalPropositionCreate, LegalPropositionUpdate, LegalPropositionDelete, EvidenceCreate, EvidenceUpdate,
               EvidenceDelete>(table, matters::execute_canonical_command);
}

}  // namespace tessaron::repositories
