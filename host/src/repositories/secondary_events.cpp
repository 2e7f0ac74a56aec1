/*
 * Writes the extra audit rows for scopes that a command changed besides its own. The command's
 * variant decides which rows are due, and the executor's outcome data supplies the new revisions,
 * so this must run after the executor. Each row names the causing command inside its payload and
 * takes its actor from the envelope. The first failure stops the work and is returned, and rows
 * already inserted are left to the surrounding transaction.
 */
#include "repositories/secondary_events.h"

#include <limits>

#include "common/record_checks.h"
#include "repositories/audit.h"

namespace tessaron::repositories {

namespace {

// A JSON integer in the signed 64-bit range.
std::optional<std::int64_t> integer_member(const Json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end()) return std::nullopt;
  // The JSON library counts unsigned numbers as integers too, so they are excluded here and
  // range-checked below. 9223372036854775807 is accepted, while one more gives none instead of
  // wrapping to a negative revision.
  if (member->is_number_integer() && !member->is_number_unsigned()) return member->get<std::int64_t>();
  if (member->is_number_unsigned() &&
      member->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(member->get<std::uint64_t>());
  }
  return std::nullopt;
}

// {"causedByCommandId", "<subject>"}, checked against the size limit.
RepositoryResult<Json> secondary_payload(const CommandEnvelope& envelope, const char* subject, const std::string& id) {
  Json payload = Json::object();
  payload["causedByCommandId"] = envelope.command_id;
  payload[subject] = id;
  // Only the outcome of the check is used; the payload itself is returned as a value for the audit
  // row.
  auto checked = json_field_text(payload, "secondary event payload", kSecondaryPayloadLimit);
  if (!checked) return fail(repository_validation_error(std::move(checked).error()));
  return payload;
}

// The row holds a pointer to the payload, not a copy, so the payload must outlive the insert. Both
// callers keep it in a local variable until then.
AuditEventRow secondary_row(const CommandEnvelope& envelope, std::optional<std::string> matter_id,
                            const char* event_type, const char* entity_type, const std::string& entity_id,
                            const Json& payload, std::int64_t revision) {
  AuditEventRow row;
  row.matter_id = std::move(matter_id);
  row.actor_type = envelope.actor.actor_type;
  row.actor_id = envelope.actor.actor_id;
  row.event_type = event_type;
  row.entity_type = entity_type;
  row.entity_id = entity_id;
  row.payload = &payload;
  row.revision = revision;
  return row;
}

Status<RepositoryError> after_matter_delete(db::Connection& connection, const CommandEnvelope& envelope,
                                            const std::string& matter_id, const Json& data) {
  // Data that is not an object and a missing or unusable revision end the same way, before
  // anything is written.
  const auto revision = data.is_object() ? integer_member(data, "workspaceRevision") : std::nullopt;
  if (!revision) return fail(repository_persistence_error());
  auto payload = secondary_payload(envelope, "matterId", matter_id);
  if (!payload) return fail(std::move(payload).error());
  // The row has no matter id because the revision it records is the workspace's; the deleted
  // matter appears as the entity and in the payload.
  auto inserted = insert_audit_event(connection, secondary_row(envelope, std::nullopt, "workspace.matterRemoved",
                                                               "matter", matter_id, payload.value(), *revision));
  if (!inserted) return fail(std::move(inserted).error());
  return ok_unit();
}

// Writes one row per affected matter, each with that matter's own revision. Matters at revisions 4
// and 9 give two rows that share one payload, which names only the client and the command and is
// therefore built once. An empty list succeeds without a row, but an absent list is an error.
Status<RepositoryError> after_client_change(db::Connection& connection, const CommandEnvelope& envelope,
                                            const std::string& client_id, const char* event_type, const Json& data) {
  const Json* matters = nullptr;
  if (data.is_object()) {
    const auto member = data.find("affectedMatters");
    if (member != data.end() && member->is_array()) matters = &*member;
  }
  if (matters == nullptr) return fail(repository_persistence_error());
  auto payload = secondary_payload(envelope, "clientId", client_id);
  if (!payload) return fail(std::move(payload).error());
  for (const Json& matter : *matters) {
    if (!matter.is_object()) return fail(repository_persistence_error());
    const auto id = matter.find("id");
    if (id == matter.end() || !id->is_string()) return fail(repository_persistence_error());
    const auto revision = integer_member(matter, "revision");
    if (!revision) return fail(repository_persistence_error());
    // The row is filed under the matter, while its entity is the client whose change caused it.
    auto inserted = insert_audit_event(connection, secondary_row(envelope, id->get<std::string>(), event_type, "client",
                                                                 client_id, payload.value(), *revision));
    if (!inserted) return fail(std::move(inserted).error());
  }
  return ok_unit();
}

}  // namespace

Status<RepositoryError> record_secondary_events(db::Connection& connection, const CommandEnvelope& envelope,
                                                const Json& outcome_data) {
  if (const auto* remove = std::get_if<MatterDelete>(&envelope.payload)) {
    return after_matter_delete(connection, envelope, remove->id, outcome_data);
  }
  if (const auto* update = std::get_if<ClientUpdate>(&envelope.payload)) {
    return after_client_change(connection, envelope, update->id, "matter.clientSnapshotUpdated", outcome_data);
  }
  if (const auto* remove = std::get_if<ClientDelete>(&envelope.payload)) {
    return after_client_change(connection, envelope, remove->id, "matter.clientUnlinked", outcome_data);
  }
  // Other commands have no secondary events and succeed without touching the database.
  return ok_unit();
}

}  // namespace tessaron::repositories
