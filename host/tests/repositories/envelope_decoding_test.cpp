/*
 * Checks how JSON becomes a command envelope: the object and array forms, the message for each bad
 * shape, and equal answers for a kept value and one given up. Text passes first through read_json
 * or parse_json, then the value goes to the envelope reader or to those for actor, scope and
 * entity. Decoding settles shape and type but leaves values as they came. The last two tests stay
 * with the JSON reader, whose nesting limit and order of names decide what a decoder gets to see.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/json_reader.h"
#include "repositories/repository_command.h"
#include "support/command_samples.h"

namespace tessaron::repositories {
namespace {

using testing::byte_form;
using testing::parse_json;

// Gives the word decoded on success, so an envelope that should have failed shows up as a plain
// text mismatch.
std::string envelope_error(const Json& value) {
  auto decoded = command_envelope_from_value(value);
  return decoded.ok() ? "decoded" : decoded.error();
}

// The same, from a copy given up (whose texts the reader moves out).
std::string given_up_envelope_error(const Json& value) {
  // The temporary copy picks the moving path while the caller's row stays whole for its next use.
  auto decoded = command_envelope_from_value(Json(value));
  return decoded.ok() ? "decoded" : decoded.error();
}

TEST(EnvelopeDecoding, TheBadEnvelopesOfTheTestdataFileGetTheirMessages) {
  std::ifstream file(std::string(TESSARON_TESTDATA) + "/bad-repository-envelopes.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto data = read_json(text.str());
  ASSERT_TRUE(data.ok()) << data.error();
  const Json& cases = data.value()["cases"];
  // Without a floor on the count, an emptied list would run the loop zero times and pass.
  ASSERT_GE(cases.size(), 20u);
  for (const Json& row : cases) {
    EXPECT_EQ(envelope_error(row["envelope"]), row["message"].get<std::string>()) << row["name"].get<std::string>();
    EXPECT_EQ(given_up_envelope_error(row["envelope"]), row["message"].get<std::string>())
        << row["name"].get<std::string>();
  }
}

// A value given up is read as a kept one is, its texts and JSON moved: the large content, optional texts
// present and null, metadata, nested records in both forms.
TEST(EnvelopeDecoding, AGivenUpValueDecodesAsAKeptOne) {
  // Far past any in-place string storage, so a move takes over the buffer instead of copying
  // characters.
  const std::string content(100000, 'c');
  // The first envelope has createdBy null, the second is in array form with a null actorId and a
  // creator given, the third leaves actorId out and nests a task record.
  const Json envelopes[] = {
      parse_json(R"({"commandId":"c-1","commandVersion":1,"actor":{"actorType":"local-user","actorId":"u-1"},
          "scope":{"scopeType":"matter","scopeId":"m-1"},"entity":{"entityType":"artefact","entityId":"a-1"},
          "expectedRevision":3,"payload":{"type":"artefactVersionSave","matterId":"m-1","artefactId":"a-1",
          "title":"Draft","content":")" + content + R"(","contentFormat":"html","metadata":{"n":[1,{"x":"y"}]},
          "createdBy":null}})"),
      parse_json(R"(["c-2",1,["local-user",null],["matter","m-1"],["artefact","a-1"],0,
          ["artefactVersionSave","m-1","a-1","Draft",")" + content + R"(","text",{"k":"v"},"someone"]])"),
      parse_json(R"({"commandId":"c-3","commandVersion":1,"actor":{"actorType":"local-user"},
          "scope":{"scopeType":"matter","scopeId":"m-1"},"entity":{"entityType":"task","entityId":"t-1"},
          "expectedRevision":0,"payload":{"type":"taskAdd","matterId":"m-1","task":{"id":"t-1","phase":"intake","title":"Call","description":"",
          "status":"todo"}}})"),
  };
  for (const Json& envelope : envelopes) {
    auto kept = command_envelope_from_value(envelope);
    ASSERT_TRUE(kept.ok()) << kept.error();
    auto given_up = command_envelope_from_value(Json(envelope));
    ASSERT_TRUE(given_up.ok()) << given_up.error();
    EXPECT_EQ(given_up.value(), kept.value());
    // The hash is reckoned from the decoded envelope, so it must agree as well.
    EXPECT_EQ(command_hash_hex(given_up.value()).value(), command_hash_hex(kept.value()).value());
  }
}

TEST(EnvelopeDecoding, ObjectAndArrayFormsDecodeAlike) {
  // The payload stands first and two unknown names, role and extra, are added. The result must
  // still equal the array's, so order does not matter and unknown names are dropped.
  const Json object = parse_json(R"({"payload":{"type":"matterDelete","id":"m-1"},"commandId":" c-1 ",
      "commandVersion":2,"actor":{"actorType":"local-user","actorId":null,"role":"x"},
      "scope":{"scopeType":"Matter","scopeId":"m-1"},"entity":{"entityType":"matter","entityId":"m-1"},
      "expectedRevision":-1,"extra":{"anything":[1,2]}})");
  // Arrays go by position: id, version, actor, scope, entity, expected revision, payload. The
  // entity is an object here, so one envelope may mix the forms.
  const Json array = parse_json(R"([" c-1 ",2,["local-user",null],["Matter","m-1"],{"entityType":"matter","entityId":"m-1"},-1,
      ["matterDelete","m-1"]])");
  auto from_object = command_envelope_from_value(object);
  auto from_array = command_envelope_from_value(array);
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(from_object.value(), from_array.value());
  const CommandEnvelope& envelope = from_object.value();
  // Values are judged later, by the pipeline: they decode as given.
  EXPECT_EQ(envelope.command_id, " c-1 ");
  EXPECT_EQ(envelope.command_version, 2u);
  EXPECT_EQ(envelope.scope.scope_type, "Matter");
  EXPECT_EQ(envelope.expected_revision, -1);
  // An explicit null decodes to no value, not to an empty string.
  EXPECT_FALSE(envelope.actor.actor_id.has_value());
  EXPECT_EQ(byte_form(envelope.payload), R"({"type":"matterDelete","id":"m-1"})");
  EXPECT_EQ(command_hash_hex(from_object.value()).value(), command_hash_hex(from_array.value()).value());
}

// Feeds each value to three readers to show where they differ. For ["local-user",null] the actor
// and the entity take null as no id, while the scope refuses it because its id must be a string.
TEST(EnvelopeDecoding, ActorScopeAndEntity) {
  // Rows with two faults pin the order of checks: in [5,"b","c"] the integer is reported before
  // the surplus third element.
  const struct {
    const char* json;
    const char* actor;   // "ok:<type>|<id or ->" or the message
    const char* scope;
    const char* entity;
  } rows[] = {
      {R"({"actorType":"local-user"})", "ok:local-user|-", "missing field `scopeType`", "missing field `entityType`"},
      {R"({"actorType":"local-user","actorId":null})", "ok:local-user|-", "missing field `scopeType`",
       "missing field `entityType`"},
      {R"(["local-user",null])", "ok:local-user|-", "invalid type: null, expected a string", "ok:local-user|-"},
      {R"(["a","b"])", "ok:a|b", "ok:a|b", "ok:a|b"},
      {R"(["local-user"])", "invalid length 1, expected struct Actor with 2 elements",
       "invalid length 1, expected struct Scope with 2 elements", "invalid length 1, expected struct EntityRef with 2 elements"},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected fewer elements in array"},
      {R"([5,"b","c"])", "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string"},
      {"true", "invalid type: boolean `true`, expected struct Actor", "invalid type: boolean `true`, expected struct Scope",
       "invalid type: boolean `true`, expected struct EntityRef"},
      {R"({"scopeType":"matter","scopeId":"m","entityType":"e","actorType":"a","actorId":"i","entityId":"j"})", "ok:a|i",
       "ok:matter|m", "ok:e|j"},
      {R"({"actorType":"a","scopeId":"m","entityType":"e","entityId":7})", "ok:a|-", "missing field `scopeType`",
       "invalid type: integer `7`, expected a string"},
  };
  // The three results differ in type, so the caller passes lambdas for the type and the id; a
  // failure gives its message without calling them.
  auto show = [](const auto& result, auto type, auto id) -> std::string {
    if (!result.ok()) return result.error();
    return "ok:" + type(result.value()) + "|" + id(result.value());
  };
  for (const auto& row : rows) {
    const Json value = parse_json(row.json);
    EXPECT_EQ(show(actor_from_value(value), [](const Actor& a) { return a.actor_type; },
                   [](const Actor& a) { return a.actor_id.value_or("-"); }),
              row.actor)
        << row.json;
    EXPECT_EQ(show(scope_from_value(value), [](const Scope& s) { return s.scope_type; },
                   [](const Scope& s) { return s.scope_id; }),
              row.scope)
        << row.json;
    EXPECT_EQ(show(entity_ref_from_value(value), [](const EntityRef& e) { return e.entity_type; },
                   [](const EntityRef& e) { return e.entity_id.value_or("-"); }),
              row.entity)
        << row.json;
  }
}

TEST(EnvelopeDecoding, NestingBeyondTheReadersLimitGetsTheReadersMessage) {
  // So many levels could exhaust the stack of a reader that recursed without a limit.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  const std::string text = R"({"commandId":"c-1","payload":)" + deep + "}";
  auto value = read_json(text);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), "JSON nesting exceeds the limit of 128 levels");
}

TEST(JsonReaderOrder, RepeatedNamesKeepTheirFirstPlaceAndTheLastValueInLargeObjects) {
  // Past the size where an object indexes its names.
  std::string text = "{";
  // Each pair ends in a comma, so the text is complete once the tail is appended.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k3":"again","k39":"last","k40":40})";
  auto value = read_json(text);
  ASSERT_TRUE(value.ok()) << value.error();
  const Json& object = value.value();
  // Forty names from the loop plus k40; the repeats of k3 and k39 add none.
  ASSERT_EQ(object.size(), 41u);
  EXPECT_EQ(object["k3"], "again");
  EXPECT_EQ(object["k39"], "last");
  auto it = object.begin();
  std::advance(it, 3);
  // Three steps from k0 still land on k3, whose later value replaced the first in place.
  EXPECT_EQ(it.key(), "k3");
  EXPECT_EQ((--object.end()).key(), "k40");
  // A small object as well.
  auto small = read_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(small.ok());
  // The name b keeps its first place but takes 3, the later value.
  EXPECT_EQ(small.value().dump(), R"({"b":3,"a":2})");
}

}  // namespace
}  // namespace tessaron::repositories
