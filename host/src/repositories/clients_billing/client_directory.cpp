// The client directory and its links to matters. A change of a client reaches the matters linked to it:
// an update rewrites their name snapshot, a delete unlinks them, and each affected matter's revision rises
// by one in the same transaction; the event data lists them for the dispatcher's secondary events.
#include <algorithm>
#include <utility>
#include <vector>

#include "common/record_checks.h"
#include "repositories/clients_billing/clients_billing_internal.h"
#include "repositories/record_checks.h"
#include "repositories/statements.h"

namespace tessaron::repositories::clients_billing {

namespace {

using statements::execute;

constexpr const char* kInsertClientSql =
    "INSERT INTO clients(id,name,email,phone,company,address) VALUES (?1,?2,?3,?4,?5,?6)";
constexpr const char* kUpdateClientSql = "UPDATE clients SET name=?2,email=?3,phone=?4,company=?5,address=?6 WHERE id=?1";
constexpr const char* kDeleteClientSql = "DELETE FROM clients WHERE id=?1";
constexpr const char* kClientNameSql = "SELECT name FROM clients WHERE id=?1";
constexpr const char* kRenameSnapshotsSql =
    "UPDATE matters SET client_name=?2,updated_at=datetime('now') WHERE client_id=?1";
constexpr const char* kUnlinkMattersSql =
    "UPDATE matters SET client_id=NULL,client_name='',updated_at=datetime('now') WHERE client_id=?1";
constexpr const char* kLinkMatterSql =
    "UPDATE matters SET client_id=?2,client_name=?3,updated_at=datetime('now') WHERE id=?1";
constexpr const char* kClientMatterCountSql = "SELECT count(*) FROM matters WHERE client_id=?1";
// One statement for all the client's matters; the rows it returns come in no particular order.
constexpr const char* kBumpClientMatterRevisionsSql =
    "UPDATE domain_revisions SET revision=revision+1,updated_at=datetime('now') "
    "WHERE scope_type='matter' AND scope_id IN (SELECT id FROM matters WHERE client_id=?1) "
    "RETURNING scope_id,revision";

// A client id is also bound into the secondary events of its later updates and deletes, whose payload
// holds at most 1,024 bytes: a new id keeps to the command id's bound, so that its client can always be
// changed again.
constexpr std::size_t kNewClientIdMaxBytes = kIdentifierMaxBytes;

template <class Payload>
Status<RepositoryError> check_client(const Payload& p) {
  if (auto texts = require_texts({{p.id, "id"}, {p.name, "name"}}); !texts) return texts;
  return require_at_most_bytes({{p.email, "email"}, {p.phone, "phone"}, {p.company, "company"}, {p.address, "address"}},
                               kRequiredTextMaxBytes);
}

// {"affectedMatters", "clientId", "clientName", "id"}: what the affected matters now carry.
Json client_change_data(const std::string& id, Json client_id, const std::string& client_name, Json affected) {
  Json data = Json::object();
  data["affectedMatters"] = std::move(affected);
  data["clientId"] = std::move(client_id);
  data["clientName"] = client_name;
  data["id"] = id;
  return data;
}

}  // namespace

Status<RepositoryError> validate_client_input(const ClientCreate& payload) { return check_client(payload); }
Status<RepositoryError> validate_client_input(const ClientUpdate& payload) { return check_client(payload); }

RepositoryResult<Json> bump_client_matter_revisions(db::Connection& connection, std::string_view client_id) {
  auto count = connection.cached(kClientMatterCountSql);
  if (!count || !count.value()->bind_all(client_id)) return fail(repository_persistence_error());
  auto counted = count.value()->step();
  if (!counted || !counted.value()) return fail(repository_persistence_error());
  const std::int64_t matters = count.value()->column_int64(0);

  auto bump = connection.cached(kBumpClientMatterRevisionsSql);
  if (!bump || !bump.value()->bind_all(client_id)) return fail(repository_persistence_error());
  std::vector<std::pair<std::string, std::int64_t>> bumped;
  bumped.reserve(static_cast<std::size_t>(matters));
  for (;;) {
    auto row = bump.value()->step();
    if (!row) return fail(repository_persistence_error());
    if (!row.value()) break;
    if (bump.value()->column_type(0) != db::ColumnType::Text ||
        bump.value()->column_type(1) != db::ColumnType::Integer) {
      return fail(repository_persistence_error());
    }
    bumped.emplace_back(bump.value()->column_text(0), bump.value()->column_int64(1));
  }
  // Each matter has its own revision row: one fewer returned row is a matter without it.
  if (static_cast<std::int64_t>(bumped.size()) != matters) return fail(repository_not_found("matterRevision"));
  std::sort(bumped.begin(), bumped.end());
  Json affected = Json::array();
  affected.get_ref<Json::array_t&>().reserve(bumped.size());
  for (auto& [id, revision] : bumped) {
    Json element = Json::object();
    element["id"] = std::move(id);
    element["revision"] = revision;
    affected.push_back(std::move(element));
  }
  return affected;
}

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ClientCreate& p) {
  // The id's bound is part of its own check, before the name's.
  if (p.id.size() > kNewClientIdMaxBytes) return fail(repository_validation_error("id is invalid"));
  if (auto valid = validate_client_input(p); !valid) return fail(std::move(valid).error());
  auto inserted = execute(connection, kInsertClientSql, p.id, p.name, p.email, p.phone, p.company, p.address);
  if (!inserted) return fail(std::move(inserted).error());
  return outcome_with_id("client.created", p.id);
}

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ClientUpdate& p) {
  if (auto valid = validate_client_input(p); !valid) return fail(std::move(valid).error());
  auto updated = execute(connection, kUpdateClientSql, p.id, p.name, p.email, p.phone, p.company, p.address);
  if (!updated) return fail(std::move(updated).error());
  if (auto one = require_single_row_changed(updated.value(), "client"); !one) return fail(std::move(one).error());
  auto affected = bump_client_matter_revisions(connection, p.id);
  if (!affected) return fail(std::move(affected).error());
  if (auto renamed = execute(connection, kRenameSnapshotsSql, p.id, p.name); !renamed) {
    return fail(std::move(renamed).error());
  }
  return ExecutorOutcome{"client.updated", client_change_data(p.id, Json(p.id), p.name, std::move(affected).value())};
}

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ClientDelete& p) {
  if (auto valid = as_validation(require_text(p.id, "id")); !valid) return fail(std::move(valid).error());
  // Before the unlink, which takes the matters away from the client.
  auto affected = bump_client_matter_revisions(connection, p.id);
  if (!affected) return fail(std::move(affected).error());
  if (auto unlinked = execute(connection, kUnlinkMattersSql, p.id); !unlinked) return fail(std::move(unlinked).error());
  auto deleted = execute(connection, kDeleteClientSql, p.id);
  if (!deleted) return fail(std::move(deleted).error());
  if (auto one = require_single_row_changed(deleted.value(), "client"); !one) return fail(std::move(one).error());
  return ExecutorOutcome{"client.deleted", client_change_data(p.id, Json(nullptr), "", std::move(affected).value())};
}

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ClientLinkMatter& p) {
  std::string snapshot;
  if (p.client_id) {
    auto query = connection.cached(kClientNameSql);
    if (!query || !query.value()->bind_all(*p.client_id)) return fail(repository_persistence_error());
    auto row = query.value()->step();
    if (!row) return fail(repository_persistence_error());
    if (!row.value()) return fail(repository_not_found("client"));
    if (query.value()->column_type(0) != db::ColumnType::Text) return fail(repository_persistence_error());
    snapshot = query.value()->column_text(0);
  }
  auto linked = execute(connection, kLinkMatterSql, p.matter_id, p.client_id, snapshot);
  if (!linked) return fail(std::move(linked).error());
  if (auto one = require_single_row_changed(linked.value(), "matter"); !one) return fail(std::move(one).error());
  Json data = Json::object();
  data["clientId"] = p.client_id ? Json(*p.client_id) : Json(nullptr);
  data["matterId"] = p.matter_id;
  return ExecutorOutcome{"matter.clientLinked", std::move(data)};
}

}  // namespace tessaron::repositories::clients_billing
