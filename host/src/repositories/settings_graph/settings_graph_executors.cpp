// The four user settings, written one key at a time, and the nodes and edges that the lawyer adds by
// hand to a matter's case graph. Nothing here changes or removes a node or an edge.
#include "repositories/settings_graph/settings_graph.h"

#include <cmath>
#include <utility>

#include "common/record_checks.h"
#include "repositories/record_checks.h"
#include "repositories/statements.h"

namespace tessaron::repositories {

namespace {

using statements::execute;

// Counted in bytes, not characters: 50,001 two-byte letters make 100,002 bytes and are too long.
constexpr std::size_t kGraphDescriptionMaxBytes = 100'000;

// Setting a key again replaces its value in the same row. The conflict clause depends on
// app_settings having a unique key column.
constexpr const char* kUpsertSettingSql =
    "INSERT INTO app_settings(key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value";
// A plain insert, unlike the settings statement: a row that breaks a constraint of the table fails
// and does not overwrite what is there.
constexpr const char* kInsertNodeSql =
    "INSERT INTO manual_graph_nodes(id,matter_id,node_type,label,summary,details,x,y) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";
constexpr const char* kInsertEdgeSql =
    "INSERT INTO manual_graph_edges(id,matter_id,source_node_id,target_node_id,relationship_type,label) "
    "VALUES (?1,?2,?3,?4,?5,?6)";

// Byte for byte: the internal keys of the same table (the workspace id among them) are never written here.
constexpr std::string_view kUserSettingKeys[] = {"theme", "lawyerName", "barEnrollment",
                                                                      "defaultJurisdiction"};

// The key is checked before the value, so a disallowed key is reported even when the value is also
// too long.
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const SettingSet& p) {
  bool allowed = false;
  for (std::string_view key : kUserSettingKeys) allowed = allowed || key == p.key;
  if (!allowed) return fail(repository_validation_error("setting key is not allowed"));
  if (auto size = require_at_most_bytes({{p.value, "value"}}, kRequiredTextMaxBytes); !size) {
    return fail(std::move(size).error());
  }
  if (auto upserted = execute(connection, kUpsertSettingSql, p.key, p.value); !upserted) {
    return fail(std::move(upserted).error());
  }
  // The reply names the key only; the stored value is not echoed.
  Json data = Json::object();
  data["key"] = p.key;
  return ExecutorOutcome{"setting.set", std::move(data)};
}

// The checks run before the insert, so a refused node is a validation error with nothing written,
// while a failure of the insert itself is the persistence error.
RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ManualGraphAddNode& p) {
  if (auto texts = require_texts({{p.id, "id"}, {p.matter_id, "matterId"}, {p.node_type, "nodeType"},
                                  {p.label, "label"}});
      !texts) {
    return fail(std::move(texts).error());
  }
  // The summary and the details are left out of the required texts above and are only held to a
  // size.
  if (auto size = require_at_most_bytes({{p.summary, "summary"}, {p.details, "details"}}, kGraphDescriptionMaxBytes);
      !size) {
    return fail(std::move(size).error());
  }
  // SQLite stores a bound NaN as NULL, and JSON has no number for infinity, so such a position
  // could not be kept and read back as given.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return fail(repository_validation_error("node position is invalid"));
  if (auto inserted = execute(connection, kInsertNodeSql, p.id, p.matter_id, p.node_type, p.label, p.summary,
                             p.details, p.x, p.y);
      !inserted) {
    return fail(std::move(inserted).error());
  }
  return outcome_with_id("manualGraph.nodeAdded", p.id);
}

RepositoryResult<ExecutorOutcome> execute_payload(db::Connection& connection, const ManualGraphAddEdge& p) {
  if (auto texts = require_texts({{p.id, "id"}, {p.matter_id, "matterId"}, {p.source_node_id, "sourceNodeId"},
                                  {p.target_node_id, "targetNodeId"}, {p.relationship_type, "relationshipType"}});
      !texts) {
    return fail(std::move(texts).error());
  }
  // Compares the two ids as exact text, after both have passed the required-text check.
  if (p.source_node_id == p.target_node_id) {
    return fail(repository_validation_error("graph edge cannot reference itself"));
  }
  // The label of an edge is held only to a size, whereas a node's label is among its required
  // texts.
  if (auto size = require_at_most_bytes({{p.label, "label"}}, kRequiredTextMaxBytes); !size) {
    return fail(std::move(size).error());
  }
  if (auto inserted = execute(connection, kInsertEdgeSql, p.id, p.matter_id, p.source_node_id, p.target_node_id,
                             p.relationship_type, p.label);
      !inserted) {
    return fail(std::move(inserted).error());
  }
  return outcome_with_id("manualGraph.edgeAdded", p.id);
}

}  // namespace

RepositoryResult<ExecutorOutcome> execute_settings_graph_command(db::Connection& connection,
                                                                 const RepositoryCommand& command) {
  // The overload of execute_payload is chosen by the payload's type. The trailing decltype makes
  // the lambda uncallable for a payload without an overload, so the helper can detect that case
  // instead of the build failing inside the lambda's body.
  return execute_payload_of(connection, command,
                            [](db::Connection& c, const auto& payload) -> decltype(execute_payload(c, payload)) {
                              return execute_payload(c, payload);
                            });
}

// Keep this list in step with the execute_payload overloads: a variant listed without one would be
// answered with the persistence error, and an overload whose variant is not listed is not reached
// through the table.
void add_settings_graph_executors(ExecutorTable& table) {
  set_executor<SettingSet, ManualGraphAddNode, ManualGraphAddEdge>(table, &execute_settings_graph_command);
}

}  // namespace tessaron::repositories
