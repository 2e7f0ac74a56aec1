// The two repository doors, execute_repository_command and execute_repository_query, on a real migrated
// workspace with the process's executors: envelopes are JSON built from text, each command carries the
// revision its scope holds, and matters are rows written directly with their revision rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "repositories/queries/query_commands.h"
#include "repositories/repository_commands.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories::testing {

// Wraps payload and query text into full door arguments and hands them to the two entry points, so
// a test states just the part it checks. A command goes from workspace_command or matter_command,
// which first read the scope's revision, through envelope() and door_args() to command(); a query
// takes the shorter path through query(). Replies are compared as text: rejection() renders what
// came back, and the helpers after it build the expected JSON. Text that cannot be read records a
// test failure and continues as a default Json.
inline Json json(std::string_view text) {
  auto value = read_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : Json();
}

struct RepositoryDoor : RepositoryWorkspace {
  int next_command = 0;

  // The base constructor has already installed test_executors(); this replaces that table, so
  // send() runs the process's executors here too.
  RepositoryDoor() { executors = repository_executors(); }

  Json door_args(Json envelope) {
    Json args = Json::object();
    // Must be the folder the base constructor approved for the window "main", the label both doors
    // are called with.
    args["workspacePath"] = folder;
    args["envelope"] = std::move(envelope);
    return args;
  }
  ::tessaron::CommandReply command(Json envelope) {
    return execute_repository_command(state, store, "main", CommandArgs(kExecuteRepositoryCommand, door_args(std::move(envelope))),
                                      executors);
  }
  // The query's answer, or its rejection.
  ::tessaron::CommandReply query(Json query) {
    Json envelope = Json::object();
    envelope["version"] = 1;
    envelope["query"] = std::move(query);
    const Json args = door_args(std::move(envelope));
    // A successful answer may carry its JSON as text, so it is read into value here and callers
    // can look at value in either case.
    return with_text_read(execute_repository_query(state, store, "main", CommandArgs(kExecuteRepositoryQuery, args)));
  }
  Json query_value(std::string_view text) {
    auto reply = query(json(text));
    // Not fatal: after a rejection the caller still gets the rejection's JSON as the value.
    EXPECT_TRUE(reply.ok) << text << " answered " << reply.value.dump();
    return reply.value;
  }

  Json envelope(std::string scope_type, std::string scope_id, std::string entity_type,
                std::optional<std::string> entity_id, std::int64_t expected, Json payload) {
    Json e = Json::object();
    // Counted up before use, so the first id is "command-1" and two envelopes of one fixture never
    // share an id. To send the same command twice, build the envelope once and pass it to
    // command() again.
    e["commandId"] = "command-" + std::to_string(++next_command);
    e["commandVersion"] = 1;
    e["actor"] = json(R"({"actorType":"local-user","actorId":null})");
    e["scope"] = Json{{"scopeType", std::move(scope_type)}, {"scopeId", std::move(scope_id)}};
    e["entity"] = Json{{"entityType", std::move(entity_type)},
                       {"entityId", entity_id ? Json(*entity_id) : Json(nullptr)}};
    // Written unchecked, so a test can pass a stale revision to envelope() itself.
    e["expectedRevision"] = expected;
    e["payload"] = std::move(payload);
    return e;
  }
  // A workspace command at the workspace's current revision.
  ::tessaron::CommandReply workspace_command(std::string entity_type, std::string entity_id, Json payload) {
    return command(envelope("workspace", workspace_id, std::move(entity_type), std::move(entity_id),
                            workspace_revision(), std::move(payload)));
  }
  ::tessaron::CommandReply workspace_command(std::string entity_type, std::string entity_id, const char* payload) {
    // Parsed first, because a literal converted straight to Json would become one JSON string
    // instead of an object.
    return workspace_command(std::move(entity_type), std::move(entity_id), json(payload));
  }
  // A matter command at the matter's current revision.
  ::tessaron::CommandReply matter_command(const std::string& matter_id, std::string entity_type, std::string entity_id,
                                          Json payload) {
    // matter_id is not moved, so revision_of() reads it intact whatever order the arguments are
    // evaluated in.
    return command(envelope("matter", matter_id, std::move(entity_type), std::move(entity_id), revision_of(matter_id),
                            std::move(payload)));
  }
  ::tessaron::CommandReply matter_command(const std::string& matter_id, std::string entity_type, std::string entity_id,
                                          const char* payload) {
    return matter_command(matter_id, std::move(entity_type), std::move(entity_id), json(payload));
  }

  std::int64_t workspace_revision() {
    // Stays -1 when the connection cannot be opened, since the assertion there leaves
    // on_connection() and not this method.
    std::int64_t value = -1;
    on_connection([&](db::Connection& c) { value = read_domain_revision(c, "workspace", workspace_id).value(); });
    return value;
  }

  // A matter row with its revision row at the revision, written directly.
  void add_matter_at(const std::string& id, std::int64_t revision) {
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c, "INSERT INTO matters (id, name) VALUES (?1, 'Matter')", id));
      // With revision 7, the next matter_command() for this id sends 7 as its expectedRevision.
      ASSERT_TRUE(run_sql(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, ?2)",
                          id, revision));
    });
  }

  // The first column of every row as text, joined by "|" (NULL as "<null>").
  std::string column(std::string_view sql) {
    // Rows "a", NULL and "b" give "a|<null>|b"; no rows give an empty text. When a step fails, the
    // rows joined so far are returned with the failure recorded.
    std::string joined;
    on_connection([&](db::Connection& c) {
      auto statement = c.prepare(sql);
      ASSERT_TRUE(statement.ok()) << statement.error();
      for (bool first = true;; first = false) {
        auto row = statement.value().step();
        ASSERT_TRUE(row.ok()) << row.error();
        if (!row.value()) break;
        if (!first) joined += "|";
        joined += statement.value().column_is_null(0) ? "<null>" : statement.value().column_text(0);
      }
    });
    return joined;
  }
};

// The "ok: " prefix keeps an unexpected success from ever equaling an expected error's JSON.
inline std::string rejection(const ::tessaron::CommandReply& reply) {
  return reply.ok ? "ok: " + reply.text.value_or(reply.value.dump()) : reply.value.dump();
}

// The message goes in unescaped, so a quote or backslash in it must arrive already escaped for
// JSON.
inline std::string validation(std::string_view message) {
  return R"({"code":"VALIDATION_ERROR","message":")" + std::string(message) + "\"}";
}
inline std::string not_found(std::string_view entity) {
  return R"({"code":"NOT_FOUND","entity":")" + std::string(entity) + "\"}";
}
inline const std::string kPersistenceFailure =
    R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})";

}  // namespace tessaron::repositories::testing
