/*
 * Drives the repository command entry point with raw JSON arguments and compares whole replies, so
 * both the decoding and the stages behind it are covered. The fixture wraps a JSON envelope
 * together with the workspace path, sends it under the connection name "main", and can tell
 * whether a call left a connection in the cache. The first test covers arguments that cannot be
 * decoded; the second sends the same commands as objects and as arrays, then walks through
 * version, revision, acceptance, replay and an unapproved folder. Calls within a test share one
 * workspace, so their order matters.
 */
#include "repositories/repository_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/json_reader.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::RepositoryWorkspace;

struct Door : RepositoryWorkspace {
  Door() {
    // The matter goes in before the cache is cleared. In the other order, a connection used for
    // the insertion could be mistaken for one opened by a call under test.
    add_matter("m-1");
    // Every call below opens the connection itself, or does not.
    EXPECT_TRUE(clear_connection_cache(state.connections, "main", folder).ok());
  }
  ::tessaron::CommandReply call(const Json& args) {
    return execute_repository_command(state, store, "main", CommandArgs(kExecuteRepositoryCommand, args), executors);
  }
  Json args(Json envelope) {
    Json object = Json::object();
    object["workspacePath"] = folder;
    object["envelope"] = std::move(envelope);
    return object;
  }
  // The lookup runs inside the callback that receives the map, and value() expects that access
  // itself to have succeeded.
  bool connection_open() {
    return state.connections.with([](auto& map) { return !map.empty(); }).value();
  }
};

Json parse(std::string_view text) { return read_json(text).value(); }

TEST(RepositoryCommandDoor, UndecodableEnvelopesAreArgumentErrorsAndOpenNothing) {
  Door door;
  std::ifstream file(std::string(TESSARON_TESTDATA) + "/bad-repository-envelopes.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const Json cases = parse(text.str())["cases"];
  // Guards the loop below: with an empty or shortened case file it would check little or nothing
  // and still pass.
  ASSERT_GE(cases.size(), 20u);
  const std::string prefix = "invalid args `envelope` for command `execute_repository_command`: ";
  for (const Json& row : cases) {
    const auto reply = door.call(door.args(row["envelope"]));
    EXPECT_FALSE(reply.ok) << row["name"];
    // The whole value is a plain JSON string here, unlike the later refusals, which are objects
    // with a code.
    EXPECT_EQ(reply.value, Json(prefix + row["message"].get<std::string>())) << row["name"];
  }
  Json without = Json::object();
  without["workspacePath"] = door.folder;
  EXPECT_EQ(door.call(without).value, Json(prefix + "command execute_repository_command missing required key envelope"));
  EXPECT_EQ(door.call(parse(R"({"workspacePath":7,"envelope":"c-1"})")).value,
            Json("invalid args `workspacePath` for command `execute_repository_command`: invalid type: integer `7`, "
                 "expected a string"));
  // Asked before the count below, so that query cannot influence the answer.
  EXPECT_FALSE(door.connection_open());
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM audit_events"), 0);
}

TEST(RepositoryCommandDoor, ObjectAndArrayEnvelopesAnswerAlike) {
  Door door;
  const Json object = parse(R"({"commandId":"c-1","commandVersion":1,"actor":{"actorType":"local-user"},
      "scope":{"scopeType":"matter","scopeId":"m-9"},"entity":{"entityType":"matter","entityId":"m-9"},
      "expectedRevision":0,"payload":{"type":"matterDelete","id":"m-9"},"ignored":true})");
  const Json array = parse(R"(["c-1",1,["local-user",null],["matter","m-9"],["matter","m-9"],0,["matterDelete","m-9"]])");
  // Matter m-9 was not added, so both forms get past decoding and stop at the scope. The object
  // omits actorId and carries an unknown member; the array spells the actor id as null.
  for (const Json& envelope : {object, array}) {
    const auto reply = door.call(door.args(envelope));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value.dump(), R"({"code":"NOT_FOUND","entity":"scope"})");
  }
  // The entity also disagrees with the payload, yet the version is what gets reported, so it is
  // judged first.
  const auto version = door.call(door.args(parse(R"(["c-1",2,["local-user",null],["matter","m-1"],["matter","m-1"],0,
      ["chronologyAdd","e-1","m-1",null,"2026-01-02","Hearing","p. 4"]])")));
  EXPECT_EQ(version.value.dump(), R"({"code":"VALIDATION_ERROR","message":"commandVersion must be 1"})");
  const auto revision = door.call(door.args(parse(R"(["c-1",1,["local-user",null],["matter","m-1"],["chronology","e-1"],-1,
      ["chronologyAdd","e-1","m-1",null,"2026-01-02","Hearing","p. 4"]])")));
  EXPECT_EQ(revision.value.dump(), R"({"code":"VALIDATION_ERROR","message":"command envelope is invalid"})");

  // The refused calls above used c-1 too and did not use it up.
  const auto accepted = door.call(door.args(parse(R"(["c-1",1,["local-user",null],["matter","m-1"],["chronology","e-1"],0,
      ["chronologyAdd","e-1","m-1",null,"2026-01-02","Hearing","p. 4"]])")));
  ASSERT_TRUE(accepted.ok) << accepted.value.dump();
  EXPECT_EQ(accepted.value["revision"], 1);
  EXPECT_EQ(accepted.value["data"].dump(), R"({"id":"e-1"})");
  // The same command as an object, with a member the envelope does not know: replayed.
  const auto replayed = door.call(door.args(parse(R"({"commandId":"c-1","commandVersion":1,"extra":[1],
      "actor":{"actorType":"local-user","actorId":null},"scope":{"scopeType":"matter","scopeId":"m-1"},
      "entity":{"entityType":"chronology","entityId":"e-1"},"expectedRevision":0,
      "payload":{"type":"chronologyAdd","id":"e-1","matterId":"m-1","date":"2026-01-02","event":"Hearing","sourceReference":"p. 4"}})")));
  // The replay still states expectedRevision 0 although the matter is now at 1; it gets the stored
  // reply instead of a conflict.
  EXPECT_EQ(replayed.value, accepted.value);

  testing_support::TempFolder elsewhere;
  Json unapproved = door.args(array);
  unapproved["workspacePath"] = elsewhere.path();
  EXPECT_EQ(door.call(unapproved).value.dump(),
            R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})");
}

}  // namespace
}  // namespace tessaron::repositories
