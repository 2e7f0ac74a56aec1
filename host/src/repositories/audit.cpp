/*
 * Keeps a revision counter for each scope in domain_revisions, appends events to audit_events and
 * turns stored events back into replies. The revision readers share one lookup that tells a
 * missing row from a failed query, and each decides what a missing row means. Advancing a counter
 * and inserting an event are separate calls: the event stores whatever revision and command id the
 * caller passes, and nothing here checks that they agree. The stored command id and payload are
 * what later allow a command's outcome to be found again.
 */
#include "repositories/audit.h"

#include <exception>

#include "common/compact_json.h"
#include "common/json_reader.h"
#include "common/os_random.h"
#include "repositories/statements.h"

namespace tessaron::repositories {

namespace {

using statements::first_row;
using statements::optional_text;
using statements::prepared;

// The revision the scope's row holds, or none without a row.
RepositoryResult<std::optional<std::int64_t>> stored_revision(db::Connection& connection, std::string_view scope_type,
                                                              std::string_view scope_id) {
  // A stored revision of 0 and a missing row stay different here; read_domain_revision merges
  // them, while read_scope_revision treats the missing row as an error.
  auto row = first_row(connection, "SELECT revision FROM domain_revisions WHERE scope_type = ?1 AND scope_id = ?2",
                       scope_type, scope_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(row.value()->column_int64(0));
}

}  // namespace

// Turns an exception from the random source into a failed result, so callers handle it like a
// database failure and need no try block.
RepositoryResult<std::string> generate_prefixed_id(std::string_view prefix) {
  try {
    return random_hex_id(prefix);
  } catch (const std::exception&) {
    return fail(repository_persistence_error());
  }
}

RepositoryResult<std::string> read_workspace_uuid(db::Connection& connection) {
  auto row = first_row(connection, "SELECT value FROM app_settings WHERE key = ?1", kWorkspaceUuidSetting);
  if (!row) return fail(std::move(row).error());
  // The type is tested first because SQLite would otherwise convert a number or blob to text, and
  // a damaged setting would pass as an id.
  if (!row.value() || row.value()->column_type(0) != db::ColumnType::Text) return fail(repository_persistence_error());
  return row.value()->column_text(0);
}

RepositoryResult<std::int64_t> read_domain_revision(db::Connection& connection, std::string_view scope_type,
                                                    std::string_view scope_id) {
  auto revision = stored_revision(connection, scope_type, scope_id);
  if (!revision) return fail(std::move(revision).error());
  return revision.value().value_or(0);
}

RepositoryResult<std::int64_t> read_scope_revision(db::Connection& connection, std::string_view scope_type,
                                                   std::string_view scope_id) {
  auto revision = stored_revision(connection, scope_type, scope_id);
  if (!revision) return fail(std::move(revision).error());
  if (!revision.value()) return fail(repository_not_found("scope"));
  return *revision.value();
}

// The comparison sits in the WHERE clause, so testing and writing are one statement. With expected
// 4, a row at 4 moves to 5 and 5 is returned; a row at 6 stays as it is and the conflict reports
// 6.
RepositoryResult<std::int64_t> advance_domain_revision(db::Connection& connection, std::string_view scope_type,
                                                       std::string_view scope_id, std::int64_t expected) {
  auto update = prepared(connection,
                         "UPDATE domain_revisions SET revision = ?3, updated_at = datetime('now') "
                         "WHERE scope_type = ?1 AND scope_id = ?2 AND revision = ?4",
                         scope_type, scope_id, expected + 1, expected);
  if (!update) return fail(std::move(update).error());
  if (!update.value().run()) return fail(repository_persistence_error());
  // Must directly follow the run: the count belongs to the latest write on the connection, and
  // another write in between would replace it.
  if (connection.changes() == 1) return expected + 1;
  // No changed row has two possible causes, and this read separates them: a missing row returns
  // not found, a row at another revision becomes the conflict.
  auto current = read_scope_revision(connection, scope_type, scope_id);
  if (!current) return fail(std::move(current).error());
  return fail(repository_revision_conflict(current.value()));
}

// A new id starts at 0; if a row left behind holds 7, the same statement moves it to 8 and returns
// 8.
RepositoryResult<std::int64_t> insert_matter_revision_row(db::Connection& connection, std::string_view matter_id) {
  auto row = first_row(connection,
                       "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0) "
                       "ON CONFLICT (scope_type, scope_id) DO UPDATE SET revision = revision + 1, "
                       "updated_at = datetime('now') RETURNING revision",
                       matter_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(repository_persistence_error());
  // Copied before the next step, which moves the statement past the row that RETURNING produced.
  const std::int64_t revision = row.value()->column_int64(0);
  // first_row stops at the returned row, so the statement still has to be run to its end; a
  // failure there fails the whole call.
  if (!row.value()->run()) return fail(repository_persistence_error());
  return revision;
}

RepositoryResult<std::string> insert_audit_event(db::Connection& connection, const AuditEventRow& row) {
  auto event_id = generate_prefixed_id("event");
  if (!event_id) return fail(std::move(event_id).error());
  // The pointer is null by default, so a caller that forgot the payload gets an error here instead
  // of a null dereference below.
  if (row.payload == nullptr) return fail(repository_persistence_error());
  auto payload = compact_json_text(*row.payload);
  if (!payload) return fail(repository_persistence_error());
  // Through the statement cache: a client change writes one event per linked matter.
  auto inserted = statements::execute(
      connection,
      "INSERT INTO audit_events (event_id, matter_id, actor_type, actor_id, event_type, "
      "entity_type, entity_id, payload_json, event_version, revision, command_id, command_hash) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?10, ?11)",
      event_id.value(), row.matter_id, row.actor_type, row.actor_id, row.event_type, row.entity_type, row.entity_id,
      payload.value(), row.revision, row.command_id, row.command_hash);
  if (!inserted) return fail(std::move(inserted).error());
  return std::move(event_id).value();
}

// An unknown command id is an empty optional, not an error, so a caller can tell a new command
// from a recorded one. The payload stays raw text, and the stored hash is returned for the caller
// to compare.
RepositoryResult<std::optional<RecordedCommandEvent>> find_audit_event_by_command_id(db::Connection& connection,
                                                                                     std::string_view command_id) {
  auto row = first_row(connection,
                       "SELECT event_id, event_version, revision, event_type, entity_type, entity_id, "
                       "payload_json, command_hash FROM audit_events WHERE command_id = ?1",
                       command_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<RecordedCommandEvent>{};
  db::Statement& s = *row.value();
  RecordedCommandEvent found;
  // The column numbers follow the SELECT list, not the struct: column 2 is the revision, which is
  // kept outside the event. Reordering the list means renumbering these reads.
  found.event = {s.column_text(0), s.column_int64(1), s.column_text(3), s.column_text(4), optional_text(s, 5)};
  found.revision = s.column_int64(2);
  found.payload_json = s.column_text(6);
  found.command_hash = optional_text(s, 7);
  return std::optional<RecordedCommandEvent>(std::move(found));
}

RepositoryResult<std::optional<CommandReply>> find_audit_event_by_entity(db::Connection& connection,
                                                                         std::string_view entity_id,
                                                                         std::string_view event_type) {
  auto row = first_row(connection,
                       "SELECT command_id, event_id, event_version, revision, event_type, entity_type, entity_id, "
                       "payload_json FROM audit_events WHERE entity_id = ?1 AND event_type = ?2 ORDER BY id LIMIT 1",
                       entity_id, event_type);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<CommandReply>{};
  db::Statement& s = *row.value();
  // The column may be null, as AuditEventRow makes the command id optional, but a reply cannot be
  // built without one.
  if (s.column_is_null(0)) return fail(repository_persistence_error());
  CommandReply reply;
  reply.command_id = s.column_text(0);
  reply.event = {s.column_text(1), s.column_int64(2), s.column_text(4), s.column_text(5), optional_text(s, 6)};
  reply.revision = s.column_int64(3);
  // A payload that cannot be read gives null data; the reply is still returned.
  reply.data = stored_payload_data(s.column_text(7));
  return std::optional<CommandReply>(std::move(reply));
}

Json stored_payload_data(std::string_view payload_json) {
  auto payload = read_json(payload_json);
  if (!payload || !payload.value().is_object()) return Json(nullptr);
  auto& members = payload.value().get_ref<Json::object_t&>();
  // find is used because operator[] would add a missing member instead of showing its absence.
  const auto data = members.find("data");
  if (data == members.end()) return Json(nullptr);
  // The parsed payload is local and about to be destroyed, so its member is moved out instead of
  // copied.
  return std::move(data->second);
}

}  // namespace tessaron::repositories
