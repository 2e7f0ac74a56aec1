// controlledDraftingApprove: a signed approval receipt, checked, decides the candidate's pending review;
// an approval also makes the candidate the draft's current version. The same receipt again writes nothing.
#include "common/canonical_json.h"
#include "repositories/controlled_drafting/contract/approval.h"
#include "repositories/controlled_drafting/executor_internal.h"
#include "repositories/controlled_drafting/tables.h"

namespace tessaron::repositories::controlled {

namespace {

// An absent member becomes JSON null, not an error. The replay branch uses this because it reads
// the receipt without running the verifier again. The caller must already know that the receipt is
// an object.
Json text_or_null(const Json& receipt, const char* name) {
  const auto found = receipt.find(name);
  return found == receipt.end() ? Json() : *found;
}

// The first acceptance and a replay both build their answer here, so a repeated receipt gets the
// same four members. The outcome name is fixed even for a rejection, so a reader must look at
// decision to tell the two apart.
ExecutorOutcome approved_outcome(std::string_view receipt_id, const Json& artefact_id,
                                 std::string_view candidate_version_id, const Json& decision) {
  Json data = Json::object();
  data["artefactId"] = artefact_id;
  data["artefactVersionId"] = candidate_version_id;
  data["decision"] = decision;
  data["receiptId"] = receipt_id;
  return ExecutorOutcome{"controlledDrafting.approved", std::move(data)};
}

}  // namespace

RepositoryResult<ExecutorOutcome> approve(db::Connection& connection, const ControlledDraftingApprove& p,
                                          const Context& context) {
  const Json& receipt = p.approval_receipt;
  if (auto created = run(connection, controlled_tables::kApprovalReceipts); !created) {
    return fail(std::move(created).error());
  }
  // The digest is taken over the receipt as passed in, signature included, so a replay is
  // recognised by its content and not by its id alone.
  auto payload_digest = canonical_digest(receipt);
  if (!payload_digest) return fail(repository_validation_error(std::move(payload_digest).error()));
  // The object and string checks come before get_ref below, which throws when the value has
  // another type.
  const auto receipt_id = receipt.is_object() ? receipt.find("receiptId") : receipt.end();
  if (!receipt.is_object() || receipt_id == receipt.end() || !receipt_id->is_string()) {
    return fail(repository_validation_error("controlled approval receipt id invalid"));
  }
  const auto candidate = receipt.find("candidateVersionId");
  if (candidate == receipt.end() || !candidate->is_string()) {
    return fail(repository_validation_error("controlled approval candidate invalid"));
  }
  const std::string& id = receipt_id->get_ref<const std::string&>();
  const std::string& candidate_version_id = candidate->get_ref<const std::string&>();

  // The lookup comes before verification on purpose of order: a receipt accepted at 10:00 that
  // expires at 11:00 still gets its answer when resent at 12:00, although the verifier would now
  // refuse it.
  auto stored = statements::first_row(
      connection, "SELECT payload_digest,candidate_version_id FROM controlled_approval_receipts WHERE receipt_id=?1", id);
  if (!stored) return fail(std::move(stored).error());
  if (stored.value()) {
    if (stored.value()->column_text(0) == payload_digest.value() &&
        stored.value()->column_text(1) == candidate_version_id) {
      return approved_outcome(id, text_or_null(receipt, "candidateArtefactId"), candidate_version_id,
                              text_or_null(receipt, "decision"));
    }
    // A known receipt id with a different payload is refused, and the stored row stays as it was.
    return fail(repository_validation_error("controlled approval replay conflicts with the original receipt"));
  }

  auto verified = verify_controlled_approval_receipt(connection, p.matter_id, receipt, utc_instant(context.now),
                                                     context.trust);
  if (!verified) return fail(std::move(verified).error());
  const VerifiedControlledApproval& approval = verified.value();

  const std::string decision_id = "controlled-decision:" + approval.receipt_id;
  // The decision is a new row that copies the version and findings of the pending review and
  // points back to it through decision_of_review_id. If that review is not pending, or is itself a
  // decision, the SELECT yields nothing and the statement succeeds with zero rows, hence the count
  // check below.
  auto decided = statements::execute(
      connection,
      "INSERT INTO reviews(id,artefact_version_id,reviewer_id,status,findings_json,note,decided_at,"
      "decision_of_review_id) SELECT ?1,artefact_version_id,?2,?3,findings_json,'Signed independent controlled "
      "approval',datetime('now'),id FROM reviews WHERE id=?4 AND status='pending' AND decision_of_review_id IS NULL",
      decision_id, approval.principal_id, approval.decision, approval.review_id);
  if (!decided) return fail(std::move(decided).error());
  if (decided.value() != 1) return fail(repository_validation_error("controlled approval review is not pending"));

  // The verifier lets through only "approved" and "rejected". A rejection skips both writes here,
  // so the current version stays, but its receipt is still recorded below.
  if (approval.decision == "approved") {
    if (auto inserted = run(connection,
                            "INSERT INTO approvals(id,review_id,artefact_version_id,approved_by,decision) "
                            "VALUES(?1,?2,?3,?4,'approved')",
                            "controlled-approval:" + approval.receipt_id, decision_id, approval.candidate_version_id,
                            approval.principal_id);
        !inserted) {
      return fail(std::move(inserted).error());
    }
    if (auto updated = run(connection, "UPDATE artefacts SET current_version_id=?2,updated_at=datetime('now') WHERE id=?1",
                           approval.candidate_artefact_id, approval.candidate_version_id);
        !updated) {
      return fail(std::move(updated).error());
    }
  }
  // The receipt row goes in last because its presence makes a later call answer as a replay. A
  // failure in an earlier step returns before this point, so an unfinished decision is not
  // recorded as done.
  if (auto inserted = run(connection,
                          "INSERT INTO controlled_approval_receipts(receipt_id,payload_digest,candidate_version_id) "
                          "VALUES(?1,?2,?3)",
                          approval.receipt_id, payload_digest.value(), approval.candidate_version_id);
      !inserted) {
    return fail(std::move(inserted).error());
  }
  return approved_outcome(approval.receipt_id, Json(approval.candidate_artefact_id), approval.candidate_version_id,
                          Json(approval.decision));
}

}  // namespace tessaron::repositories::controlled
