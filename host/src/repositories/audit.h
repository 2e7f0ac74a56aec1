// The stores that every repository write shares: the revision of each scope (one per matter, one for the
// workspace), the audit log, and the identifiers of new records. Every operation runs on a connection
// that the caller holds locked, inside the caller's transaction where there is one; none begins, commits
// or rolls back. Every database failure is the persistence error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "db/sqlite.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

inline constexpr std::string_view kWorkspaceUuidSetting = "__tessaron_workspace_uuid";

// "<prefix>:" and 32 lowercase hexadecimal digits of 16 random bytes.
RepositoryResult<std::string> generate_prefixed_id(std::string_view prefix);

// The workspace id: the scope id of the workspace's revision row.
RepositoryResult<std::string> read_workspace_uuid(db::Connection& connection);
// The scope's revision, 0 when it has no row.
RepositoryResult<std::int64_t> read_domain_revision(db::Connection& connection, std::string_view scope_type,
                                                    std::string_view scope_id);
// The scope's revision; not found "scope" when it has no row.
RepositoryResult<std::int64_t> read_scope_revision(db::Connection& connection, std::string_view scope_type,
                                                   std::string_view scope_id);
// Compare-and-set from `expected` to `expected` + 1: a revision conflict with the revision the scope holds
// when it holds another, not found "scope" when its row is gone.
RepositoryResult<std::int64_t> advance_domain_revision(db::Connection& connection, std::string_view scope_type,
                                                       std::string_view scope_id, std::int64_t expected);
// The revision row of a new matter: ('matter', id, 0), or, for an id whose deleted matter left its row,
// that row moved on by one, so that a command still addressed to the deleted matter conflicts. Answers the
// revision the row now holds.
RepositoryResult<std::int64_t> insert_matter_revision_row(db::Connection& connection, std::string_view matter_id);

struct AuditEventRow {
  std::optional<std::string> matter_id;
  std::string actor_type;
  std::optional<std::string> actor_id;
  std::string event_type;
  std::string entity_type;
  std::optional<std::string> entity_id;
  const Json* payload = nullptr;  // stored as compact JSON text
  std::int64_t revision = 0;
  std::optional<std::string> command_id;
  std::optional<std::string> command_hash;
};

// Inserts the row with a new "event:" id (event version 1) and answers the id.
RepositoryResult<std::string> insert_audit_event(db::Connection& connection, const AuditEventRow& row);

struct RecordedCommandEvent {
  CommandEvent event;
  std::int64_t revision = 0;
  std::string payload_json;
  std::optional<std::string> command_hash;
};

// The event that recorded the command id, if any.
RepositoryResult<std::optional<RecordedCommandEvent>> find_audit_event_by_command_id(db::Connection& connection,
                                                                                     std::string_view command_id);
// The earliest event of the entity with the event type, as the reply it gave; a row without a command id
// is the persistence error.
RepositoryResult<std::optional<CommandReply>> find_audit_event_by_entity(db::Connection& connection,
                                                                         std::string_view entity_id,
                                                                         std::string_view event_type);

// The "data" member of a stored event payload; null when the text is not JSON, not an object or has none.
Json stored_payload_data(std::string_view payload_json);

}  // namespace tessaron::repositories
