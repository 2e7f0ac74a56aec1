// A migrated workspace with the process's real executors behind the two JSON doors, as the web view
// calls them: execute_repository_command with a payload (the envelope is built around it: the matter's
// scope, the entity id the payload names, the matter's current revision) and execute_repository_query.
#pragma once

#include <string>

#include "common/json_reader.h"
#include "repositories/queries/query_commands.h"
#include "repositories/repository_commands.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories::testing {

inline Json json(std::string_view text) { return read_json(text).value(); }

struct RecordDoor : RepositoryWorkspace {
  int commands = 0;

  explicit RecordDoor(std::initializer_list<const char*> matters = {"m-1", "m-2"}) {
    executors = repository_executors();
    for (const char* matter : matters) add_matter(matter);
  }

  Json args(Json envelope) {
    Json object = Json::object();
    object["envelope"] = std::move(envelope);
    object["workspacePath"] = folder;
    return object;
  }

  // The entity a payload names: its task's id, else its id, else its matter.
  static std::string entity_of(const Json& payload) {
    if (!payload.is_object()) return "";
    if (payload.contains("task") && payload["task"].is_object()) return payload["task"].value("id", "");
    if (payload.contains("id") && payload["id"].is_string()) return payload["id"];
    return payload.value("matterId", "");
  }

  // The envelope of a payload in object form; the payload's matterId is the scope.
  Json envelope(Json payload, const std::string& entity_type = "record") {
    const std::string matter = payload.is_object() ? payload.value("matterId", "m-1") : "m-1";
    Json entity = Json::object();
    entity["entityType"] = entity_type;
    entity["entityId"] = entity_of(payload);
    Json scope = Json::object();
    scope["scopeType"] = "matter";
    scope["scopeId"] = matter;
    Json envelope = Json::object();
    envelope["commandId"] = "cmd-" + std::to_string(++commands);
    envelope["commandVersion"] = 1;
    envelope["actor"] = json(R"({"actorType":"local-user"})");
    envelope["scope"] = std::move(scope);
    envelope["entity"] = std::move(entity);
    envelope["expectedRevision"] = revision_of(matter);
    envelope["payload"] = std::move(payload);
    return envelope;
  }

  ::tessaron::CommandReply command_envelope(Json envelope) {
    return execute_repository_command(state, store, "main", CommandArgs(kExecuteRepositoryCommand, args(envelope)),
                                      executors);
  }
  ::tessaron::CommandReply command(Json payload) { return command_envelope(envelope(std::move(payload))); }
  ::tessaron::CommandReply command(std::string_view payload) { return command(json(payload)); }

  // The rejection of a payload sent in the scope of m-1 (an undecodable one may name no matter), or
  // "accepted".
  Json refusal(Json payload) {
    Json sent = envelope(std::move(payload));
    sent["scope"]["scopeId"] = "m-1";
    const auto reply = command_envelope(std::move(sent));
    return reply.ok ? Json("accepted") : reply.value;
  }

  // The reply's value, or its rejection, as text.
  std::string answer(std::string_view payload) {
    const auto reply = command(payload);
    return (reply.ok ? "" : "rejected ") + reply.value.dump();
  }

  ::tessaron::CommandReply query(const std::string& type, const std::string& matter_id) {
    Json query = Json::object();
    query["matterId"] = matter_id;
    query["type"] = type;
    Json envelope = Json::object();
    envelope["query"] = std::move(query);
    envelope["version"] = 1;
    return with_text_read(
        execute_repository_query(state, store, "main", CommandArgs(kExecuteRepositoryQuery, args(envelope))));
  }
  // The items of a list, or the rejection as text.
  Json items(const std::string& type, const std::string& matter_id = "m-1") {
    const auto reply = query(type, matter_id);
    if (!reply.ok) return Json("rejected " + reply.value.dump());
    return reply.value["items"];
  }

  std::int64_t audit_rows() { return integer("SELECT COUNT(*) FROM audit_events"); }
  std::string last_event_type() { return text("SELECT event_type FROM audit_events ORDER BY rowid DESC LIMIT 1"); }

  template <class... Values>
  void sql(std::string_view statement, const Values&... values) {
    on_connection([&](db::Connection& c) { ASSERT_TRUE(run_sql(c, statement, values...)) << statement; });
  }
};

// The payload with one member set.
inline Json with(Json payload, const char* member, Json value) {
  payload[member] = std::move(value);
  return payload;
}

// A text of `count` two-byte characters, then `tail`.
inline std::string multi_byte(std::size_t count, std::string_view tail = {}) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\xC3\xA9";  // é
  text += tail;
  return text;
}

}  // namespace tessaron::repositories::testing
