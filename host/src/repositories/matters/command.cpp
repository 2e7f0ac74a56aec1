// The matter commands: matterCreate with its first documents, matterUpdate and matterDelete.
#include <set>
#include <string_view>
#include <utility>

#include "common/record_checks.h"
#include "repositories/audit.h"
#include "repositories/matters/matters_internal.h"

namespace tessaron::repositories::matters {

namespace {

// Pairs a pointer to an optional text member with its limit, so that one loop can check them all.
// Sizes are in bytes and not characters: under a limit of 1'000, a text of 500 two-byte UTF-8
// characters passes and one of 501 is refused.
struct ByteLimit {
  const std::optional<std::string> MatterFields::*member;
  std::size_t max_bytes;
  const char* message;
};

// In the order in which they are checked.
constexpr ByteLimit kMatterByteLimits[] = {
    {&MatterFields::client_name, 10'000, "clientName is too large"},
    {&MatterFields::court, 10'000, "court is too large"},
    {&MatterFields::case_number, 1'000, "caseNumber is too large"},
    {&MatterFields::category, 1'000, "category is too large"},
    {&MatterFields::opposing_counsel, 10'000, "opposingCounsel is too large"},
    {&MatterFields::judge_notes, 100'000, "judgeNotes is too large"},
    {&MatterFields::created_at, 100, "createdAt is too large"},
};

// Both defaults are checked and inserted like given values, so they must stay among the words
// validate_matter_fields allows; otherwise a new matter that leaves them out would be refused.
constexpr std::string_view kDefaultStatus = "Active";
constexpr std::string_view kDefaultOutcome = "None";

// Turns an absent text into an empty string, so the columns bound through it receive "" and not
// NULL.
std::string or_empty(const std::optional<std::string>& value) { return value.value_or(std::string()); }

// The documents of a new matter before anything is written: the count, then each one's check and its
// id and path against the ones before it.
Status<RepositoryError> validate_payload_documents(const std::vector<DocumentInput>& documents) {
  // The count comes first, so an oversized list is refused before any work is spent on its
  // documents.
  if (documents.size() > kMatterDocumentsMax) {
    return fail(repository_validation_error("documents has too many items"));
  }
  // The sets hold views into the payload's strings, so the documents must not be changed or moved
  // while the loop runs.
  std::set<std::string_view> ids;
  std::set<std::string_view> paths;
  for (const DocumentInput& document : documents) {
    if (auto checked = validate_document_input(document); !checked) return checked;
    // insert() reports false for a value already present. Documents d1 and d2 that share one path
    // pass the id test and fail on the second path. This compares the payload with itself only and
    // says nothing about documents already stored.
    if (!ids.insert(document.id).second || !paths.insert(document.path).second) {
      return fail(repository_validation_error("document ids and paths must be unique"));
    }
  }
  return ok_unit();
}

// Each document in payload order with no preserved values; the first failure ends the list.
RepositoryResult<Json> insert_payload_documents(db::Connection& connection, std::string_view matter_id,
                                                const std::vector<DocumentInput>& documents) {
  Json attached = Json::array();
  for (const DocumentInput& document : documents) {
    // Nothing here undoes the documents inserted before a failing one, so the error has to reach
    // the caller.
    auto inserted = insert_document_records(connection, matter_id, document, PreservedDocumentValues{});
    if (!inserted) return fail(std::move(inserted).error());
    attached.push_back(std::move(inserted).value());
  }
  return attached;
}

// The documents are checked before the matter row is inserted, so a bad list fails with nothing
// written; if a matter field is wrong too, the document error is the one reported. The matter row
// goes in ahead of its documents, which are inserted under its id. The answer carries the inserted
// documents in payload order.
RepositoryResult<ExecutorOutcome> matter_create(db::Connection& connection, const MatterCreate& create) {
  if (auto checked = validate_payload_documents(create.documents); !checked) return fail(std::move(checked).error());
  if (auto inserted = insert_matter_row(connection, matter_fields_of(create)); !inserted) {
    return fail(std::move(inserted).error());
  }
  auto documents = insert_payload_documents(connection, create.id, create.documents);
  if (!documents) return fail(std::move(documents).error());
  Json data = Json::object();
  data["documents"] = std::move(documents).value();
  data["id"] = create.id;
  return ExecutorOutcome{"matter.created", std::move(data)};
}

// Every column is rewritten: an absent optional member clears its value. The update takes the same checks
// as a new matter, so that nothing creation refuses enters later.
RepositoryResult<ExecutorOutcome> matter_update(db::Connection& connection, const MatterUpdate& update) {
  if (auto checked = validate_matter_row(matter_fields_of(update)); !checked) return fail(std::move(checked).error());
  // created_at is not in the SET list, so an update leaves it as it was, although the shared check
  // covers that field. Unlike an insert, status and outcome have no default here and are written
  // as sent.
  auto changed = statements::execute(connection,
                              "UPDATE matters SET name = ?2, client_id = ?3, client_name = ?4, court = ?5, "
                              "case_number = ?6, category = ?7, status = ?8, outcome = ?9, opposing_counsel = ?10, "
                              "judge_notes = ?11, updated_at = datetime('now') WHERE id = ?1",
                              update.id, update.name, update.client_id, or_empty(update.client_name),
                              or_empty(update.court), or_empty(update.case_number), or_empty(update.category),
                              update.status, update.outcome, update.opposing_counsel, update.judge_notes);
  if (!changed) return fail(std::move(changed).error());
  // An update of an unknown id is no SQL error, it just changes zero rows; this turns it into a
  // failure.
  if (auto one = require_single_row_changed(changed.value(), "matter"); !one) return fail(std::move(one).error());
  return outcome_with_id("matter.updated", update.id);
}

// The matter row with everything that cascades from it, then the workspace revision one step on (the
// dispatcher steps the matter's own revision, whose row outlives the matter).
RepositoryResult<ExecutorOutcome> matter_delete(db::Connection& connection, const MatterDelete& remove) {
  if (auto checked = as_validation(require_identifier(remove.id, "id")); !checked) {
    return fail(std::move(checked).error());
  }
  // The snapshots have a delete of their own, run while the matter row still exists. For an
  // unknown matter id the command goes on to fail at the row count below.
  if (auto snapshots = delete_matter_snapshots(connection, remove.id); !snapshots) {
    return fail(std::move(snapshots).error());
  }
  auto deleted = statements::execute(connection, "DELETE FROM matters WHERE id = ?1", remove.id);
  if (!deleted) return fail(std::move(deleted).error());
  if (auto one = require_single_row_changed(deleted.value(), "matter"); !one) return fail(std::move(one).error());

  auto workspace = read_workspace_uuid(connection);
  if (!workspace) return fail(std::move(workspace).error());
  // This only steps an existing row and never creates one, so a workspace without a revision row
  // fails the count check as "workspaceRevision".
  auto stepped = statements::execute(connection,
                              "UPDATE domain_revisions SET revision = revision + 1, updated_at = datetime('now') "
                              "WHERE scope_type = 'workspace' AND scope_id = ?1",
                              workspace.value());
  if (!stepped) return fail(std::move(stepped).error());
  if (auto one = require_single_row_changed(stepped.value(), "workspaceRevision"); !one) {
    return fail(std::move(one).error());
  }
  // Read after the step, so the answer carries the new number: a workspace at 7 is reported as 8.
  auto revision = read_domain_revision(connection, "workspace", workspace.value());
  if (!revision) return fail(std::move(revision).error());

  Json data = Json::object();
  data["id"] = remove.id;
  data["workspaceRevision"] = revision.value();
  return ExecutorOutcome{"matter.deleted", std::move(data)};
}

}  // namespace

// Takes plain views, so a caller with optional members must settle its defaults first. The checks
// run in parameter order and stop at the first failure.
Status<RepositoryError> validate_matter_fields(std::string_view id, std::string_view name, std::string_view status,
                                               std::string_view outcome) {
  if (auto checked = as_validation(require_identifier(id, "id")); !checked) return checked;
  if (auto checked = as_validation(require_text(name, "name")); !checked) return checked;
  if (auto checked = require_allowed_value(status, {"Active", "Pending", "Disposed"}, "status"); !checked) {
    return checked;
  }
  return require_allowed_value(outcome, {"Won", "Lost", "None", "Settled", "Withdrawn"}, "outcome");
}

Status<RepositoryError> validate_matter_row(const MatterFields& fields) {
  // value_or builds temporary strings that the views point into; they last until the end of this
  // full expression, which covers the call. An absent status is checked as "Active" and an absent
  // outcome as "None".
  if (auto checked = validate_matter_fields(fields.id, fields.name, fields.status.value_or(std::string(kDefaultStatus)),
                                            fields.outcome.value_or(std::string(kDefaultOutcome)));
      !checked) {
    return checked;
  }
  // An absent client is fine, but one that is present must be a valid identifier; an empty string
  // is not taken as "no client" here.
  if (fields.client_id) {
    if (auto checked = as_validation(require_identifier(*fields.client_id, "clientId")); !checked) return checked;
  }
  for (const ByteLimit& limit : kMatterByteLimits) {
    // The member pointer picks the field that this table row describes. A value of exactly
    // max_bytes passes, and an absent one is skipped.
    const std::optional<std::string>& value = fields.*limit.member;
    if (value && value->size() > limit.max_bytes) return fail(repository_validation_error(limit.message));
  }
  return ok_unit();
}

// The row is validated here, ahead of the insert, so a caller of this function doesn't have to do
// it first.
Status<RepositoryError> insert_matter_row(db::Connection& connection, const MatterFields& fields) {
  if (auto checked = validate_matter_row(fields); !checked) return checked;
  // ?12 feeds both timestamps: a given created_at becomes updated_at too, and when it is absent
  // both take the current time. The defaults are applied again because validation only checked
  // them and left the fields as they were.
  auto inserted = statements::execute(connection,
                               "INSERT INTO matters (id, name, client_id, client_name, court, case_number, category, "
                               "status, outcome, opposing_counsel, judge_notes, created_at, updated_at) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                               "COALESCE(?12, datetime('now')), COALESCE(?12, datetime('now')))",
                               fields.id, fields.name, fields.client_id, or_empty(fields.client_name),
                               or_empty(fields.court), or_empty(fields.case_number), or_empty(fields.category),
                               fields.status.value_or(std::string(kDefaultStatus)),
                               fields.outcome.value_or(std::string(kDefaultOutcome)),
                               or_empty(fields.opposing_counsel), or_empty(fields.judge_notes), fields.created_at);
  if (!inserted) return fail(std::move(inserted).error());
  // Each new matter gets its revision row along with it, and a failure there fails the whole
  // insert.
  if (auto revision = insert_matter_revision_row(connection, fields.id); !revision) {
    return fail(std::move(revision).error());
  }
  return ok_unit();
}

// The legacy import is handled elsewhere in this folder but routed from here with the other matter
// commands. A command that matches no branch ends in a persistence error, so a new matter command
// needs its own branch.
RepositoryResult<ExecutorOutcome> execute_matter_command(db::Connection& connection, const RepositoryCommand& command) {
  if (const auto* create = std::get_if<MatterCreate>(&command)) return matter_create(connection, *create);
  if (const auto* update = std::get_if<MatterUpdate>(&command)) return matter_update(connection, *update);
  if (const auto* remove = std::get_if<MatterDelete>(&command)) return matter_delete(connection, *remove);
  if (const auto* import = std::get_if<LegacyMatterImport>(&command)) return import_legacy_matter(connection, *import);
  return fail(repository_persistence_error());
}

}  // namespace tessaron::repositories::matters
