// A workspace with two matters for the run-outbox tests: the commands called as the bridge calls them
// (window "main", a fake credential store), the window's connection for direct reads, and the inputs
// of a run's writes built from a few members.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "run_outbox/run_outbox.h"
#include "support/opened_workspace.h"

namespace tessaron::testing_support {

inline std::string digest_of(char digit) { return "sha256:" + std::string(64, digit); }

// The rejection values of the outbox's failures.
inline Json coded(const std::string& code, Json details = Json::object()) {
  return Json{{"version", 1}, {"code", code}, {"details", std::move(details)}};
}
inline Json validation(const std::string& message) { return coded("VALIDATION_ERROR", Json{{"message", message}}); }

struct OutboxWorkspace : OpenedWorkspace {
  OutboxWorkspace() : OpenedWorkspace("outbox") {
    sql("INSERT INTO matters (id, name) VALUES ('m1', 'One'), ('m2', 'Two');");
  }

  CommandReply call(std::string_view name, Json args) {
    args["workspacePath"] = folder;
    const CommandArgs reader(std::string(name), args);
    return run_outbox_command(name, state, store, "main", reader);
  }
  // The answer of a call that must succeed, parsed.
  Json ok(std::string_view name, Json args) {
    CommandReply reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    if (!reply.ok || !reply.text) return Json("failed");
    return read_json(*reply.text).value();
  }
  // The rejection value of a call that must fail.
  Json refused(std::string_view name, Json args) {
    CommandReply reply = call(name, std::move(args));
    EXPECT_FALSE(reply.ok) << name << " answered " << reply.text.value_or("");
    return reply.value;
  }

  Json create(Json input) { return ok("create_run_outbox", Json{{"input", std::move(input)}}); }
  Json transition(Json input) { return ok("transition_run_outbox", Json{{"input", std::move(input)}}); }
  Json record(const std::string& id = "r1", const std::string& matter = "m1") {
    return ok("get_run_outbox", Json{{"desktopRequestId", id}, {"matterId", matter}});
  }
  bool verified(const std::string& id = "r1", const std::string& matter = "m1") {
    return ok("verify_run_outbox_chain", Json{{"desktopRequestId", id}, {"matterId", matter}}) == Json(true);
  }
  std::string one(const std::string& query) {
    auto values = rows(query);
    return values.size() == 1 ? values[0] : "rows: " + std::to_string(values.size());
  }

  template <class Work>
  auto with_connection(Work work) {
    auto handle = open_workspace_connection(state, store, "main", folder);
    EXPECT_TRUE(handle.ok());
    auto lock = handle.value()->lock();
    return work(lock.value().connection());
  }
};

inline Json create_input(const std::string& id = "r1", const std::string& matter = "m1") {
  return Json{{"desktopRequestId", id},
              {"matterId", matter},
              {"taskHash", digest_of('1')},
              {"contextHash", digest_of('2')},
              {"payloadHash", digest_of('3')},
              {"inputRevisions", Json::array({Json{{"entityType", "matter"}, {"entityId", matter}, {"revision", 0}}})},
              {"task", Json{{"taskType", "matter.intelligence.analyze"}}},
              {"context", Json{{"manifest", 1}}},
              {"payload", Json{{"items", Json::array()}}},
              {"correlationId", id},
              {"causationId", id},
              {"idempotencyKey", id + ":create"}};
}

// A transition with its seven required members and the given others.
inline Json transition_input(const std::string& target, std::int64_t expected, const std::string& key,
                             Json extra = Json::object(), const std::string& id = "r1",
                             const std::string& matter = "m1") {
  Json input = {{"desktopRequestId", id}, {"matterId", matter},     {"expectedRevision", expected},
                {"target", target},       {"correlationId", id},    {"causationId", id + ":" + key},
                {"idempotencyKey", id + ":" + key}};
  for (auto& [name, value] : extra.items()) input[name] = value;
  return input;
}

// An update with its seven required members and the given others.
inline Json update_input(std::int64_t expected, const std::string& key, Json extra = Json::object(),
                         const std::string& id = "r1", const std::string& matter = "m1") {
  Json input = {{"desktopRequestId", id},          {"matterId", matter},
                {"expectedRevision", expected},    {"correlationId", id},
                {"causationId", id + ":" + key},   {"idempotencyKey", id + ":" + key},
                {"incrementRetry", false}};
  for (auto& [name, value] : extra.items()) input[name] = value;
  return input;
}

// The admission's bindings: cloud run id, egress decision and authorised payload.
inline Json admission(const std::string& cloud_run_id = "cloud-1") {
  return Json{{"cloudRunId", cloud_run_id},
              {"egressDecisionReference", "egress:1"},
              {"egressDecisionHash", digest_of('e')},
              {"authorisedPayloadHash", digest_of('3')}};
}

// Moves run r1 of m1 from local_created along the main road up to (and including) the given state;
// answers the run's revision.
inline std::int64_t drive_to(OutboxWorkspace& w, std::string_view last, const std::string& id = "r1") {
  const std::pair<const char*, Json> road[] = {
      {"admission_pending", Json::object()},
      {"admitted", admission("cloud-" + id)},
      {"staging", Json::object()},
      {"submitted", Json::object()},
      {"cloud_running", Json::object()},
      {"result_ready", Json::object()},
      {"downloaded", Json{{"resultHash", digest_of('r')}, {"resultReference", "result:1"},
                          {"resultRunId", "cloud-" + id}}},
      {"acknowledged", Json{{"acknowledgementHash", digest_of('r')}, {"acknowledgementReference", "result:1"}}},
  };
  const Json now = w.record(id);
  std::int64_t revision = now["revision"].get<std::int64_t>();
  bool moving = now["state"] == "local_created";
  for (const auto& [target, extra] : road) {
    if (moving) {
      w.transition(transition_input(target, revision, std::string("to-") + target, extra, id));
      ++revision;
    }
    if (now["state"] == target) moving = true;
    if (last == target) break;
  }
  return revision;
}

}  // namespace tessaron::testing_support
