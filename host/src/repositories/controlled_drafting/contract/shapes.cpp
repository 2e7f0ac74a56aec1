// The member names of the task and result documents and the order in which their shapes are checked.
#include "repositories/controlled_drafting/contract/check_steps.h"
#include "repositories/controlled_drafting/contract/contract.h"

namespace tessaron::repositories {

namespace {

using Names = std::vector<std::string_view>;

// These lists carry names, not value types or limits. A member added to one of the documents must
// also be entered here, as required or as optional, and the choice decides whether documents
// without it still pass.
const Names kTask = {"protocolVersion",  "taskType",       "taskVersion",        "tenantId",
                     "principalId",      "organizationId", "matterReference",    "matterRevision",
                     "inputRevisions",   "requestedSourceScope", "inputReferences", "resourceBudget",
                     "documentType",     "proposalOnly",   "noCanonicalMutation", "baseVersion",
                     "sourceSpans",      "priorResults",   "template",           "draftingInstructions",
                     "policy",           "authorizationReceipt"};
const Names kTaskOptional = {"corpusManifestId", "contextManifest", "policyLabels"};
// Applied to baseVersion in both the task and the result, so the two copies must carry the same
// eight members. A change here affects both documents.
const Names kVersionBinding = {"documentId", "documentVersionId",    "revision",             "contentHash",
                               "lifecycle",  "editableTextDigest", "editableTextEncoding", "offsetUnit"};
// Also shared by the task and the result, for their template members.
const Names kTemplateBinding = {"templateId", "templateVersionId", "templateDigest",
                                "schemaVersion", "revision", "lifecycle"};
// Kept apart from kSignedReceiptMembers because the sets differ: this receipt has expiresAt and
// the selection and policy digests, but no receiptKind, subject, parents or terminal flag.
const Names kAuthorizationReceipt = {"receiptVersion",  "receiptId",          "tenantId",
                                     "principalId",     "organizationId",     "matterReference",
                                     "matterRevision",  "taskType",           "taskVersion",
                                     "selectionDigest", "policyDigest",       "issuedAt",
                                     "expiresAt",       "issuer",             "signingKeyId",
                                     "issuerCapabilityDigest", "signatureAlgorithm", "signedPayloadDigest",
                                     "signature",       "receiptDigest"};
const Names kResult = {"protocolVersion",   "resultVersion",   "resultId",
                       "taskType",          "documentType",    "proposalOnly",
                       "noCanonicalMutation", "matterReference", "matterRevision",
                       "baseVersion",       "template",        "taskDigest",
                       "executionManifestDigest", "modelOperation", "sections",
                       "assertions",        "authorities",     "verificationStatus",
                       "provenance",        "confidence",      "outstandingIssues",
                       "redlineProposals",  "componentReceipts", "subjectReceipt",
                       "terminalReceipt",   "completedAt",     "resultDigest"};
// The operationDigest listed here is the value that verify_component_receipts requires as
// modelOperationDigest in each runtime receipt.
const Names kModelOperation = {"operationId",   "attempt",     "requestDigest", "egressDecisionDigest",
                               "outputDigest",  "proposalDigest", "usageDigest", "inputTokens",
                               "outputTokens",  "costMicros",  "latencyMs",     "operationDigest"};
// Applied to the result's own provenance. Clauses, assertions and authorities also carry a
// provenance member, for which the checks below ask just the name; the same holds for a clause's
// confidence and kConfidence.
const Names kProvenance = {"sourceSpanIds",      "priorResultIds",    "evidenceSlices",  "priorEvidencePaths",
                           "templateVersionId", "baseDocumentVersionId", "matterRevision"};
const Names kConfidence = {"score", "band", "uncertainty", "rationale"};
// A heading is required on a section but optional on a clause.
const Names kSection = {"sectionId", "heading", "clauses"};
const Names kClause = {"clauseId", "text", "assertionIds", "authorityIds", "provenance", "confidence"};
// "supportStatus" is written by the drafting workspace, which requires it; the host admits it unread.
const Names kClauseOptional = {"heading", "supportStatus"};
const Names kAssertion = {"assertionId", "statement", "supportType", "sourceSpanIds", "authorityIds", "provenance"};
const Names kAuthority = {"authorityId", "citation", "verificationStatus", "proposition", "provenance"};
const Names kAuthorityOptional = {"verificationReportId", "verificationFindingId", "propositionId"};
// Offsets count in the editable text, not in the HTML. For "<p>a &amp; b</p>" that text is "a &
// b", so the letter b is at offset 4, although it stands at 11 in the HTML. The base version id
// and text digest state which text the offsets belong to.
const Names kRedline = {"editId",      "operation",   "baseDocumentVersionId", "baseEditableTextDigest",
                        "offsetUnit",  "startOffset", "endOffset",             "proposedText",
                        "rationale",   "sourceClauseIds"};

// One list serves component, subject and terminal receipts, so members that matter to one kind are
// required on the others too. A component receipt has no parents, yet must carry
// parentReceiptDigests as an empty array, and the terminal flag must be present on each kind.
const Names kSignedReceiptMembers = {"receiptVersion",  "receiptId",       "receiptKind",
                                     "subjectId",       "subjectDigest",   "taskDigest",
                                     "executionManifestDigest", "parentReceiptDigests", "modelOperationDigest",
                                     "tenantId",        "principalId",     "organizationId",
                                     "matterReference", "runId",           "terminal",
                                     "issuedAt",        "issuer",          "signingKeyId",
                                     "issuerCapabilityDigest", "signatureAlgorithm", "signedPayloadDigest",
                                     "signature",       "receiptDigest"};

// A missing member, or one that is not an object, fails with the error of require_object_field
// before any names are compared.
Status<RepositoryError> member_shape(const Json& object, std::string_view name, const Names& required,
                                     const Names& optional = {}) {
  auto member = require_object_field(object, name);
  if (!member) return fail(std::move(member).error());
  return check_strict_shape(*member.value(), required, optional);
}

// Every element of the array member has the shape.
Status<RepositoryError> elements_shape(const Json& object, std::string_view name, const Names& required,
                                       const Names& optional = {}) {
  // An empty array passes, since there is no element to refuse. The first bad element ends the
  // check, so later ones are not looked at.
  auto items = require_array_field(object, name);
  if (!items) return fail(std::move(items).error());
  for (const Json& item : *items.value()) {
    if (auto shaped = check_strict_shape(item, required, optional); !shaped) return shaped;
  }
  return ok_unit();
}

}  // namespace

// Returns the first failure, so the order of the steps decides which error is reported: the task
// before the result, a document before its members, and the receipts last. It compares no values
// between the two documents; a pass means that the members are in place, not that they agree.
Status<RepositoryError> check_contract_shapes(const Json& task, const Json& result) {
  TESSARON_CHECK(check_strict_shape(task, kTask, kTaskOptional));
  TESSARON_CHECK(member_shape(task, "baseVersion", kVersionBinding));
  TESSARON_CHECK(member_shape(task, "template", kTemplateBinding));
  TESSARON_CHECK(member_shape(task, "authorizationReceipt", kAuthorizationReceipt));
  TESSARON_CHECK(check_strict_shape(result, kResult));
  TESSARON_CHECK(member_shape(result, "modelOperation", kModelOperation));
  TESSARON_CHECK(member_shape(result, "baseVersion", kVersionBinding));
  TESSARON_CHECK(member_shape(result, "template", kTemplateBinding));
  TESSARON_CHECK(member_shape(result, "provenance", kProvenance));
  TESSARON_CHECK(member_shape(result, "confidence", kConfidence));

  // Written out because sections nest: each section is checked together with its clauses before
  // the next one. A bad clause in the first section is therefore reported ahead of a missing
  // heading in the second. An empty array passes here and is refused later by
  // verify_component_receipts.
  auto sections = require_array_field(result, "sections");
  if (!sections) return fail(std::move(sections).error());
  for (const Json& section : *sections.value()) {
    TESSARON_CHECK(check_strict_shape(section, kSection));
    TESSARON_CHECK(elements_shape(section, "clauses", kClause, kClauseOptional));
  }
  // These three arrays may be empty; a result without redline proposals still has to carry the
  // member.
  TESSARON_CHECK(elements_shape(result, "assertions", kAssertion));
  TESSARON_CHECK(elements_shape(result, "authorities", kAuthority, kAuthorityOptional));
  TESSARON_CHECK(elements_shape(result, "redlineProposals", kRedline));

  // All three receipt members are fetched before any of them is checked in depth, so a missing
  // terminalReceipt is reported ahead of a malformed component receipt.
  auto components = require_array_field(result, "componentReceipts");
  if (!components) return fail(std::move(components).error());
  auto subject = require_object_field(result, "subjectReceipt");
  if (!subject) return fail(std::move(subject).error());
  auto terminal = require_object_field(result, "terminalReceipt");
  if (!terminal) return fail(std::move(terminal).error());
  for (const Json& receipt : *components.value()) TESSARON_CHECK(check_strict_shape(receipt, kSignedReceiptMembers));
  TESSARON_CHECK(check_strict_shape(*subject.value(), kSignedReceiptMembers));
  TESSARON_CHECK(check_strict_shape(*terminal.value(), kSignedReceiptMembers));
  return ok_unit();
}


}  // namespace tessaron::repositories
