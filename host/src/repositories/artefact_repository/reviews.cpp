// Reviews of versions: a request ("pending") is submitted with its findings and later decided once by a
// second row that names it; an approving decision also writes an approvals row. Rows are never changed;
// whether a request is decided follows only from its decision row, which a unique index keeps single.
#include <utility>
#include <variant>

#include "common/record_checks.h"
#include "repositories/artefact_repository/artefact_repository_internal.h"
#include "repositories/audit.h"
#include "repositories/record_checks.h"
#include "repositories/statements.h"

namespace tessaron::repositories::artefacts {

namespace {

// The first cap counts findings; the others are bytes. The total can be the tighter one: ten
// findings with messages of 10,000 bytes each pass the member cap, but their JSON text exceeds
// 100,000.
constexpr std::size_t kFindingsMaxItems = 500;
constexpr std::size_t kFindingMemberMaxBytes = 10'000;
constexpr std::size_t kFindingsMaxBytes = 100'000;
constexpr std::size_t kNoteMaxBytes = 100'000;
constexpr std::size_t kReviewerEmailMaxBytes = 1'000;

constexpr const char* kControlledProposalsTable = "controlled_drafting_proposals";
// Leaves out decided_at and decision_of_review_id; read_pending_review_findings relies on the
// latter being NULL to tell a request from a decision.
constexpr const char* kInsertRequestSql =
    "INSERT INTO reviews(id,artefact_version_id,reviewer_id,reviewer_email,status,findings_json,note) "
    "VALUES(?1,?2,?3,?4,'pending',?5,?6)";
// Here reviewer_id holds the person deciding, and ?7 names the request being decided. That link is
// what marks the request as decided, since its own row keeps the status 'pending'.
constexpr const char* kInsertDecisionSql =
    "INSERT INTO reviews(id,artefact_version_id,reviewer_id,status,findings_json,note,decided_at,"
    "decision_of_review_id) VALUES(?1,?2,?3,?4,?5,?6,datetime('now'),?7)";
// review_id receives the id of the decision row, not that of the request.
constexpr const char* kInsertApprovalSql =
    "INSERT INTO approvals(id,review_id,artefact_version_id,approved_by,decision) VALUES(?1,?2,?3,?4,'approved')";

Checked invalid(std::string message) { return fail(repository_validation_error(std::move(message))); }

// Runs a SELECT EXISTS statement, binding one value or two depending on `b`. Such a statement
// yields a row even when nothing matches, so a missing row is reported as a persistence error
// rather than as false.
RepositoryResult<bool> exists(db::Connection& connection, const char* sql, std::string_view a,
                              std::optional<std::string_view> b = std::nullopt) {
  auto row = b ? statements::first_row(connection, sql, a, *b) : statements::first_row(connection, sql, a);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(repository_persistence_error());
  return row.value()->column_int64(0) != 0;
}

// The version exists and its artefact belongs to the matter; else not found "artefactVersion".
Checked require_version_in_matter(db::Connection& connection, std::string_view version_id,
                                  std::string_view matter_id) {
  // The join makes a version from another matter indistinguishable from one that does not exist,
  // so the caller learns nothing about other matters.
  auto found = exists(connection,
                      "SELECT EXISTS(SELECT 1 FROM artefact_versions v JOIN artefacts a ON a.id=v.artefact_id "
                      "WHERE v.id=?1 AND a.matter_id=?2)",
                      version_id, matter_id);
  if (!found) return fail(std::move(found).error());
  if (!found.value()) return fail(repository_not_found("artefactVersion"));
  return ok_unit();
}

// Whether a controlled drafting proposal names the version; none can while its table does not exist.
RepositoryResult<bool> has_controlled_proposal(db::Connection& connection, std::string_view version_id) {
  // SQLite refuses to prepare a statement that names a missing table, so the query below can run
  // only after this check. Without it, a database lacking the table would fail each decision.
  auto table = statements::table_exists(connection, kControlledProposalsTable);
  if (!table) return fail(std::move(table).error());
  if (!table.value()) return false;
  return exists(connection,
                "SELECT EXISTS(SELECT 1 FROM controlled_drafting_proposals WHERE artefact_version_id=?1)", version_id);
}

// The findings text of the open request of that id on that version; else not found "pendingReview".
RepositoryResult<std::string> read_pending_review_findings(db::Connection& connection, std::string_view review_id,
                                                           std::string_view version_id) {
  // All the conditions matter: the request must be on the version the caller named, and a
  // decision's id cannot stand in for a request's. A request that has already been decided still
  // matches, so decide must also call review_has_decision.
  auto row = statements::first_row(connection,
                                   "SELECT findings_json FROM reviews WHERE id=?1 AND artefact_version_id=?2 "
                                   "AND status='pending' AND decision_of_review_id IS NULL",
                                   review_id, version_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(repository_not_found("pendingReview"));
  return row.value()->column_text(0);
}

// Looks for a row pointing back at the request, because the request's own status does not change
// when it is decided.
RepositoryResult<bool> review_has_decision(db::Connection& connection, std::string_view review_id) {
  return exists(connection, "SELECT EXISTS(SELECT 1 FROM reviews WHERE decision_of_review_id=?1)", review_id);
}

// One finding: an object whose code, severity and message are texts under their cap, in that order, and
// whose severity is one of the three.
Checked check_finding(const Json& finding) {
  if (!finding.is_object()) return invalid("finding is invalid");
  // Only these members are checked; extra ones in the finding are accepted and stay in it. Sizes
  // are in bytes, so text outside ASCII reaches the cap with fewer characters.
  for (const char* member : {"code", "severity", "message"}) {
    const auto value = finding.find(member);
    if (value == finding.end() || !value->is_string()) return invalid("finding is invalid");
    if (value->get_ref<const std::string&>().size() > kFindingMemberMaxBytes) {
      return invalid(std::string(member) + " is too large");
    }
  }
  // Indexing a const Json with a missing key is undefined in this library, so this lookup depends
  // on the loop above having found "severity" as a string.
  if (auto severity = require_allowed_value(finding["severity"].get_ref<const std::string&>(),
                                            {"blocking", "warning", "info"}, "finding severity");
      !severity) {
    return severity;
  }
  return ok_unit();
}

// Validates everything before its single insert, so a refused request writes no row. The first
// failing check decides the error: an unknown version is reported before malformed findings.
RepositoryResult<ExecutorOutcome> submit(db::Connection& connection, const ReviewSubmit& p) {
  if (auto checked = require_texts({{p.id, "id"}}); !checked) return fail(std::move(checked).error());
  if (auto version = require_version_in_matter(connection, p.artefact_version_id, p.matter_id); !version) {
    return fail(std::move(version).error());
  }
  if (!p.findings.is_array()) return fail(repository_validation_error("findings must be an array"));
  // Bounds the loop below before any finding is inspected.
  if (p.findings.size() > kFindingsMaxItems) return fail(repository_validation_error("findings has too many items"));
  for (const Json& finding : p.findings) {
    if (auto checked = check_finding(finding); !checked) return fail(std::move(checked).error());
  }
  // Converts the array to the text that is stored, under the total byte cap; the checks before it
  // looked only at single members and the item count.
  auto findings = json_field_text(p.findings, "findings", kFindingsMaxBytes);
  if (!findings) return fail(repository_validation_error(std::move(findings).error()));
  if (auto note = require_at_most_bytes({{p.note, "note"}}, kNoteMaxBytes); !note) return fail(std::move(note).error());
  // The address is optional, and its cap applies only when one is given.
  if (p.reviewer_email) {
    if (auto email = require_at_most_bytes({{*p.reviewer_email, "reviewerEmail"}}, kReviewerEmailMaxBytes); !email) {
      return fail(std::move(email).error());
    }
  }
  if (auto inserted = run(connection, kInsertRequestSql, p.id, p.artefact_version_id, p.reviewer_id, p.reviewer_email,
                          findings.value(), p.note);
      !inserted) {
    return fail(std::move(inserted).error());
  }
  Json data = Json::object();
  data["artefactVersionId"] = p.artefact_version_id;
  data["id"] = p.id;
  return ExecutorOutcome{"review.submitted", std::move(data)};
}

// Writes a new row for the decision and leaves the request as it was. The text and status checks
// come first because they need no database access; then the version, the proposal check, the open
// request and any earlier decision are looked up in turn.
RepositoryResult<ExecutorOutcome> decide(db::Connection& connection, const ReviewDecide& p) {
  if (auto checked = require_texts({{p.id, "id"}, {p.decided_by, "decidedBy"}}); !checked) {
    return fail(std::move(checked).error());
  }
  if (auto note = require_at_most_bytes({{p.note, "note"}}, kNoteMaxBytes); !note) return fail(std::move(note).error());
  if (auto status = require_allowed_value(p.status, {"changes-requested", "approved", "rejected"}, "review decision");
      !status) {
    return fail(std::move(status).error());
  }
  if (auto version = require_version_in_matter(connection, p.artefact_version_id, p.matter_id); !version) {
    return fail(std::move(version).error());
  }
  auto controlled = has_controlled_proposal(connection, p.artefact_version_id);
  if (!controlled) return fail(std::move(controlled).error());
  // Applies to the version as a whole and whatever the status, before the request itself is looked
  // up.
  if (controlled.value()) {
    return fail(repository_validation_error(
        "controlled drafting approval requires an authenticated external authorization policy"));
  }
  // Serves two purposes: it proves that the request exists on this version, and it fetches the
  // findings that are copied into the decision row.
  auto findings = read_pending_review_findings(connection, p.review_id, p.artefact_version_id);
  if (!findings) return fail(std::move(findings).error());
  auto decided = review_has_decision(connection, p.review_id);
  if (!decided) return fail(std::move(decided).error());
  // Gives a repeated decision a validation error of its own; left to the unique index, it would
  // surface as a failed insert and so as a persistence error.
  if (decided.value()) return fail(repository_validation_error("review has already been decided"));

  if (auto inserted = run(connection, kInsertDecisionSql, p.id, p.artefact_version_id, p.decided_by, p.status,
                          findings.value(), p.note, p.review_id);
      !inserted) {
    return fail(std::move(inserted).error());
  }
  // Stays null for "changes-requested" and "rejected", so the result carries approvalId whatever
  // the outcome.
  Json approval_id = nullptr;
  if (p.status == "approved") {
    // The decision row is already written at this point. If generating the id or the insert below
    // fails, only the surrounding transaction can keep a decision from standing without its
    // approval.
    auto id = generate_prefixed_id("approval");
    if (!id) return fail(std::move(id).error());
    if (auto approved = run(connection, kInsertApprovalSql, id.value(), p.id, p.artefact_version_id, p.decided_by);
        !approved) {
      return fail(std::move(approved).error());
    }
    approval_id = id.value();
  }
  Json data = Json::object();
  data["approvalId"] = std::move(approval_id);
  data["artefactVersionId"] = p.artefact_version_id;
  data["id"] = p.id;
  data["reviewId"] = p.review_id;
  data["status"] = p.status;
  return ExecutorOutcome{"review.decided", std::move(data)};
}

}  // namespace

// Handles just the two review commands that the executor table routes here; another variant ends
// in a persistence error and touches no data.
RepositoryResult<ExecutorOutcome> execute_review_command(db::Connection& connection, const RepositoryCommand& command) {
  if (const auto* p = std::get_if<ReviewSubmit>(&command)) return submit(connection, *p);
  if (const auto* p = std::get_if<ReviewDecide>(&command)) return decide(connection, *p);
  return fail(repository_persistence_error());
}

}  // namespace tessaron::repositories::artefacts
