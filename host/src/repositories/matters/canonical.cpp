// The case records of a matter: issues, matter claims, legal propositions and evidence. Each command is
// its checks, then one statement whose WHERE clause also tests that a named issue or snapshot belongs to
// the same matter, then exactly one changed row; zero rows is NOT_FOUND with the variant's word.
#include <initializer_list>
#include <string_view>
#include <utility>

#include "common/record_checks.h"
#include "repositories/matters/matters_internal.h"

namespace tessaron::repositories::matters {

namespace {

using Outcome = RepositoryResult<ExecutorOutcome>;

// At namespace scope the array behind an initializer_list lives as long as the list itself, so
// these lists stay valid for every later check. Returning such a list from a function, or keeping
// it as a class member, would leave it pointing at a dead array. Create and update share each
// list, so a word added here is accepted by both.
const std::initializer_list<std::string_view> kIssueStatuses = {"candidate", "open", "resolved", "deferred",
                                                                     "superseded"};
// The hyphenated words are stored as they are written here; changing the spelling of one would
// make updates refuse the classification that existing rows already hold.
const std::initializer_list<std::string_view> kClaimClassifications = {
    "document-backed", "user-confirmed", "client-allegation", "opponent-allegation", "admitted",
    "disputed",        "inferred",       "contradicted",      "missing"};
// The create path falls back to "candidate" when no status is given, and that fallback goes
// through the same check, so the word has to stay in this list and in the issue and proposition
// lists.
const std::initializer_list<std::string_view> kClaimStatuses = {"candidate", "accepted", "withdrawn",
                                                                     "superseded"};
const std::initializer_list<std::string_view> kPropositionStatuses = {"candidate", "researched", "support-checked",
                                                                           "accepted", "superseded"};
// "unmarked" is the fallback evidence_create uses for an absent status, so removing it here would
// make every create without a status fail.
const std::initializer_list<std::string_view> kAdmissibilityStatuses = {"unmarked", "marked", "proved",
                                                                             "objected"};

// The result is a view into the payload's own string or into the fallback literal, with no copy,
// so it must not outlive the payload. Only an absent value takes the fallback: a status that is
// present but empty stays empty and then fails the allowed-value check, rather than becoming
// "candidate".
std::string_view or_default(const std::optional<std::string>& value, std::string_view fallback) {
  return value ? std::string_view(*value) : fallback;
}

// id, matterId, then the record's main text, each under its own name; the main text fails as "text".
Status<RepositoryError> require_id_matter_and_text(std::string_view id, std::string_view matter_id,
                                                   std::string_view text) {
  // The first failing check is the one reported, so a payload with both a bad id and a bad
  // matterId names only "id".
  if (auto checked = as_validation(require_text(id, "id")); !checked) return checked;
  if (auto checked = as_validation(require_text(matter_id, "matterId")); !checked) return checked;
  return as_validation(require_text(text, "text"));
}

// The one statement and its one changed row, answered as the event with {"id"}.
template <class... Values>
Outcome write_one(db::Connection& connection, std::string_view sql, std::string_view entity, std::string event_type,
                  std::string_view id, const Values&... values) {
  // The values bind to ?1, ?2 and so on in the order given. The separate id parameter is used only
  // for the answer, which is why callers pass p.id twice: once for the outcome and once as ?1.
  // Adding a column means keeping the SQL numbers and the argument order in step, as the compiler
  // can't see a mismatch.
  auto changed = statements::execute(connection, sql, values...);
  if (!changed) return fail(std::move(changed).error());
  // The entity word is the caller's only way to say what was missing, so each command picks the
  // one that fits its own WHERE clause.
  if (auto one = require_single_row_changed(changed.value(), entity); !one) return fail(std::move(one).error());
  return outcome_with_id(std::move(event_type), id);
}

// Whether the chain of parents that starts at `parent` reaches `issue`. UNION keeps each issue once, so a
// cycle already stored ends the walk instead of looping it.
RepositoryResult<bool> parent_chain_reaches(db::Connection& connection, std::string_view matter_id,
                                            std::string_view parent, std::string_view issue) {
  // The walk is seeded with the proposed parent itself and then adds each stored parent within the
  // matter. Say B's parent is A and C's parent is B: moving A under C starts at C, adds B, then A,
  // and finds the issue, so the move would close a loop. Moving C under A yields only A and
  // passes. The stored parent of the issue being edited does no harm, since reaching that issue
  // already decides the answer.
  auto row = statements::first_row(
      connection,
      "WITH RECURSIVE chain(id) AS (SELECT ?2 UNION SELECT i.parent_issue_id FROM issues i JOIN chain c "
      "ON i.id = c.id WHERE i.matter_id = ?1 AND i.parent_issue_id IS NOT NULL) "
      "SELECT EXISTS (SELECT 1 FROM chain WHERE id = ?3)",
      matter_id, parent, issue);
  if (!row) return fail(std::move(row).error());
  // SELECT EXISTS yields one row whether the answer is yes or no, so an absent row is treated as a
  // storage failure and not as "not reached".
  if (!row.value()) return fail(repository_persistence_error());
  return row.value()->column_int64(0) != 0;
}

// The parent test and the insert are one statement, so a parent from another matter can't slip in
// between them. A new issue that names its own id as parent finds no such row yet and is answered
// with "parentIssue". An absent description is stored as an empty string, while an absent parent
// is stored as NULL.
Outcome issue_create(db::Connection& c, const IssueCreate& p) {
  const std::string_view status = or_default(p.status, "candidate");
  // The payload checks run before any SQL, so a refused command has written nothing.
  if (auto checked = require_id_matter_and_text(p.id, p.matter_id, p.title); !checked) return fail(checked.error());
  if (auto checked = require_allowed_value(status, kIssueStatuses, "status"); !checked) return fail(checked.error());
  return write_one(c,
                   "INSERT INTO issues (id, matter_id, title, description, status, parent_issue_id) "
                   "SELECT ?1, ?2, ?3, ?4, ?5, ?6 "
                   "WHERE ?6 IS NULL OR EXISTS (SELECT 1 FROM issues WHERE id = ?6 AND matter_id = ?2)",
                   "parentIssue", "issue.created", p.id, p.id, p.matter_id, p.title, or_default(p.description, ""),
                   status, p.parent_issue_id);
}

// A parent of the issue itself, or one whose own chain of parents comes back to the issue, is refused.
Outcome issue_update(db::Connection& c, const IssueUpdate& p) {
  if (auto checked = require_id_matter_and_text(p.id, p.matter_id, p.title); !checked) return fail(checked.error());
  if (auto checked = require_allowed_value(p.status, kIssueStatuses, "status"); !checked) return fail(checked.error());
  if (p.parent_issue_id) {
    // The chain walk starts at the parent and would catch this case too; testing it first saves
    // the query and gives the caller a message of its own.
    if (*p.parent_issue_id == p.id) {
      return fail(repository_validation_error("parentIssueId cannot reference itself"));
    }
    // The walk reads the parents as they are stored now, so it has to run before the update writes
    // the new one.
    auto reaches = parent_chain_reaches(c, p.matter_id, *p.parent_issue_id, p.id);
    if (!reaches) return fail(std::move(reaches).error());
    if (reaches.value()) return fail(repository_validation_error("parentIssueId cannot reference a descendant"));
  }
  // Zero rows can mean that the issue is not in this matter or that the new parent isn't; both are
  // answered as "issue". An absent parent_issue_id binds NULL, which passes the parent test and
  // turns the issue into a top-level one.
  return write_one(c,
                   "UPDATE issues SET title = ?3, description = ?4, status = ?5, parent_issue_id = ?6, "
                   "updated_at = datetime('now') WHERE id = ?1 AND matter_id = ?2 AND (?6 IS NULL OR EXISTS "
                   "(SELECT 1 FROM issues parent WHERE parent.id = ?6 AND parent.matter_id = ?2))",
                   "issue", "issue.updated", p.id, p.id, p.matter_id, p.title, p.description, p.status,
                   p.parent_issue_id);
}

// A template because the create and update payloads are separate types with the same member names.
// The status comes in as an argument since it is optional in a create and plain in an update; the
// caller settles the fallback first, so the check sees the very value that will be stored.
template <class Claim>
Status<RepositoryError> check_claim(const Claim& p, std::string_view status) {
  if (auto checked = require_id_matter_and_text(p.id, p.matter_id, p.text); !checked) return checked;
  if (auto checked = as_validation(require_text(p.asserting_party, "assertingParty")); !checked) return checked;
  if (auto checked = require_allowed_value(p.classification, kClaimClassifications, "classification"); !checked) {
    return checked;
  }
  return require_allowed_value(status, kClaimStatuses, "status");
}

// The WHERE clause holds nothing but the issue test, so an insert of zero rows has a single cause
// and can be answered as "issue". A claim without an issue binds NULL for ?3 and skips that test.
Outcome matter_claim_create(db::Connection& c, const MatterClaimCreate& p) {
  const std::string_view status = or_default(p.status, "candidate");
  if (auto checked = check_claim(p, status); !checked) return fail(checked.error());
  return write_one(c,
                   "INSERT INTO matter_claims (id, matter_id, issue_id, text, asserting_party, classification, status) "
                   "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 "
                   "WHERE ?3 IS NULL OR EXISTS (SELECT 1 FROM issues WHERE id = ?3 AND matter_id = ?2)",
                   "issue", "matterClaim.created", p.id, p.id, p.matter_id, p.issue_id, p.text, p.asserting_party,
                   p.classification, status);
}

// Here the claim's own id and matter are in the WHERE clause as well, so the word is "matterClaim"
// even when the named issue is what failed to match. An absent issue_id detaches the claim from
// its issue, since the column is rewritten each time.
Outcome matter_claim_update(db::Connection& c, const MatterClaimUpdate& p) {
  if (auto checked = check_claim(p, p.status); !checked) return fail(checked.error());
  return write_one(c,
                   "UPDATE matter_claims SET issue_id = ?3, text = ?4, asserting_party = ?5, classification = ?6, "
                   "status = ?7, updated_at = datetime('now') WHERE id = ?1 AND matter_id = ?2 AND (?3 IS NULL OR "
                   "EXISTS (SELECT 1 FROM issues WHERE id = ?3 AND matter_id = ?2))",
                   "matterClaim", "matterClaim.updated", p.id, p.id, p.matter_id, p.issue_id, p.text,
                   p.asserting_party, p.classification, p.status);
}

// Shared by create and update, with the status passed in as in check_claim. Zero is a valid
// revision; only negative numbers are refused here, and the rule that an edit must raise the
// number belongs to the update, which knows the stored one.
template <class Proposition>
Status<RepositoryError> check_proposition(const Proposition& p, std::string_view status) {
  if (auto checked = require_id_matter_and_text(p.id, p.matter_id, p.text); !checked) return checked;
  if (auto checked = as_validation(require_text(p.jurisdiction, "jurisdiction")); !checked) return checked;
  if (p.revision < 0) return fail(repository_validation_error("revision must be non-negative"));
  return require_allowed_value(status, kPropositionStatuses, "status");
}

// The first revision is whatever the caller sends, from zero up; it is stored unchanged and
// becomes the floor for the first update.
Outcome legal_proposition_create(db::Connection& c, const LegalPropositionCreate& p) {
  const std::string_view status = or_default(p.status, "candidate");
  if (auto checked = check_proposition(p, status); !checked) return fail(checked.error());
  return write_one(c,
                   "INSERT INTO legal_propositions (id, matter_id, issue_id, revision, text, jurisdiction, "
                   "effective_date, status) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8 "
                   "WHERE ?3 IS NULL OR EXISTS (SELECT 1 FROM issues WHERE id = ?3 AND matter_id = ?2)",
                   "issue", "legalProposition.created", p.id, p.id, p.matter_id, p.issue_id, p.revision, p.text,
                   p.jurisdiction, p.effective_date, status);
}

// The caller keeps a proposition's revision, and a run's inputs name it: an edit must move it up, or a
// result computed from the old text would still look current.
Outcome legal_proposition_update(db::Connection& c, const LegalPropositionUpdate& p) {
  // This runs before the stored revision is read, so a negative revision gets the "non-negative"
  // message and not the "must increase" one.
  if (auto checked = check_proposition(p, p.status); !checked) return fail(checked.error());
  auto stored = statements::first_row(c, "SELECT revision FROM legal_propositions WHERE id = ?1 AND matter_id = ?2",
                                      p.id, p.matter_id);
  if (!stored) return fail(std::move(stored).error());
  // With 3 stored, a payload of 3 or 2 is refused and 4 passes; gaps such as 3 to 9 are accepted.
  // When no row matches, the comparison is skipped on purpose of the answer: the update below then
  // changes nothing and reports "legalProposition" as not found, instead of a misleading revision
  // error.
  if (stored.value() && p.revision <= stored.value()->column_int64(0)) {
    return fail(repository_validation_error("revision must increase"));
  }
  return write_one(c,
                   "UPDATE legal_propositions SET issue_id = ?3, revision = ?4, text = ?5, jurisdiction = ?6, "
                   "effective_date = ?7, status = ?8, updated_at = datetime('now') "
                   "WHERE id = ?1 AND matter_id = ?2 AND (?3 IS NULL OR EXISTS "
                   "(SELECT 1 FROM issues WHERE id = ?3 AND matter_id = ?2))",
                   "legalProposition", "legalProposition.updated", p.id, p.id, p.matter_id, p.issue_id, p.revision,
                   p.text, p.jurisdiction, p.effective_date, p.status);
}

// The record's main text is its description, so a failure there is reported under "text". The
// snapshot id is mandatory, unlike the issue of a claim or proposition, and so the statements
// below have no branch for NULL.
template <class Evidence>
Status<RepositoryError> check_evidence(const Evidence& p, std::string_view status) {
  if (auto checked = require_id_matter_and_text(p.id, p.matter_id, p.description); !checked) return checked;
  if (auto checked = as_validation(require_text(p.source_snapshot_id, "sourceSnapshotId")); !checked) return checked;
  return require_allowed_value(status, kAdmissibilityStatuses, "admissibilityStatus");
}

// A snapshot qualifies when its source is global (no matter) or of the same matter.
Outcome evidence_create(db::Connection& c, const EvidenceCreate& p) {
  const std::string_view status = or_default(p.admissibility_status, "unmarked");
  if (auto checked = check_evidence(p, status); !checked) return fail(checked.error());
  // The inner join drops a snapshot whose source row is gone, so such a snapshot counts as
  // missing. With matter M1, a snapshot whose source belongs to M2 gives zero rows and the answer
  // "sourceSnapshot", the same as for an unknown snapshot id.
  return write_one(c,
                   "INSERT INTO evidence (id, matter_id, source_snapshot_id, exhibit_number, description, "
                   "admissibility_status) SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE EXISTS (SELECT 1 FROM source_snapshots "
                   "snapshot JOIN sources source ON source.id = snapshot.source_id WHERE snapshot.id = ?3 "
                   "AND (source.matter_id IS NULL OR source.matter_id = ?2))",
                   "sourceSnapshot", "evidence.created", p.id, p.id, p.matter_id, p.source_snapshot_id,
                   p.exhibit_number, p.description, status);
}

// The snapshot is tested again on each edit, even when it is unchanged. Zero rows is answered as
// "evidence", whether the record or the snapshot failed to match.
Outcome evidence_update(db::Connection& c, const EvidenceUpdate& p) {
  if (auto checked = check_evidence(p, p.admissibility_status); !checked) return fail(checked.error());
  return write_one(c,
                   "UPDATE evidence SET source_snapshot_id = ?3, exhibit_number = ?4, description = ?5, "
                   "admissibility_status = ?6 WHERE id = ?1 AND matter_id = ?2 AND EXISTS (SELECT 1 FROM "
                   "source_snapshots snapshot JOIN sources source ON source.id = snapshot.source_id "
                   "WHERE snapshot.id = ?3 AND (source.matter_id IS NULL OR source.matter_id = ?2))",
                   "evidence", "evidence.updated", p.id, p.id, p.matter_id, p.source_snapshot_id, p.exhibit_number,
                   p.description, p.admissibility_status);
}

// Deletes test nothing: a blank or unknown id changes no row.
Outcome delete_one(db::Connection& c, std::string_view sql, std::string_view entity, std::string event_type,
                   const std::string& id, const std::string& matter_id) {
  // The first id goes into the answer; the second and the matter id bind to ?1 and ?2. The SQL
  // passed in must therefore keep that order, with the matter in its WHERE clause so that a record
  // can't be deleted through another matter.
  return write_one(c, sql, entity, std::move(event_type), id, id, matter_id);
}

}  // namespace

// A variant holds one alternative at a time, so at most one branch matches and their order doesn't
// affect the result. A new case-record command needs a branch here as well as its executor
// registration.
RepositoryResult<ExecutorOutcome> execute_canonical_command(db::Connection& c, const RepositoryCommand& command) {
  if (const auto* p = std::get_if<IssueCreate>(&command)) return issue_create(c, *p);
  if (const auto* p = std::get_if<IssueUpdate>(&command)) return issue_update(c, *p);
  if (const auto* p = std::get_if<IssueDelete>(&command)) {
    return delete_one(c, "DELETE FROM issues WHERE id = ?1 AND matter_id = ?2", "issue", "issue.deleted", p->id,
                      p->matter_id);
  }
  if (const auto* p = std::get_if<MatterClaimCreate>(&command)) return matter_claim_create(c, *p);
  if (const auto* p = std::get_if<MatterClaimUpdate>(&command)) return matter_claim_update(c, *p);
  if (const auto* p = std::get_if<MatterClaimDelete>(&command)) {
    return delete_one(c, "DELETE FROM matter_claims WHERE id = ?1 AND matter_id = ?2", "matterClaim",
                      "matterClaim.deleted", p->id, p->matter_id);
  }
  if (const auto* p = std::get_if<LegalPropositionCreate>(&command)) return legal_proposition_create(c, *p);
  if (const auto* p = std::get_if<LegalPropositionUpdate>(&command)) return legal_proposition_update(c, *p);
  if (const auto* p = std::get_if<LegalPropositionDelete>(&command)) {
    return delete_one(c, "DELETE FROM legal_propositions WHERE id = ?1 AND matter_id = ?2", "legalProposition",
                      "legalProposition.deleted", p->id, p->matter_id);
  }
  if (const auto* p = std::get_if<EvidenceCreate>(&command)) return evidence_create(c, *p);
  if (const auto* p = std::get_if<EvidenceUpdate>(&command)) return evidence_update(c, *p);
  if (const auto* p = std::get_if<EvidenceDelete>(&command)) {
    return delete_one(c, "DELETE FROM evidence WHERE id = ?1 AND matter_id = ?2", "evidence", "evidence.deleted",
                      p->id, p->matter_id);
  }
  // Reached only when the command is none of the alternatives above, which means it was routed
  // here wrongly; the caller gets a persistence error and nothing is written.
  return fail(repository_persistence_error());
}

}  // namespace tessaron::repositories::matters
