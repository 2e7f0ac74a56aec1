/*
 * Runs each JSON text through the reader and then the query envelope decoder, and folds success or
 * failure into one string, so accepted forms and exact error wording share a table. Envelopes and
 * queries may each be an object or a positional array. An extra key is ignored on the envelope and
 * on matterList but refused inside matterGet.
 */
#include <gtest/gtest.h>

#include "common/json_reader.h"
#include "repositories/queries/repository_query.h"

namespace tessaron::repositories {
namespace {

std::string decode(const char* text) {
  auto value = read_json(text);
  // The prefix keeps a malformed row from passing as a decoder message.
  if (!value) return "parse: " + value.error();
  auto envelope = query_envelope_from_value(value.value());
  return envelope ? std::string("ok ") + std::string(repository_query_tag(envelope.value().query)) : envelope.error();
}

TEST(QueryDecoding, EnvelopesAndQueriesInBothFormsWithTheDecodersMessages) {
  // The tag is not counted in array form: ["artefactGet","m"] reports length 1 against 2 expected
  // elements. A null expectation marks the row checked by its beginning.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version":1,"query":{"type":"matterList","extra":1},"other":2})", "ok matterList"},
      {R"({"version":1,"query":{"type":"matterGet","matterId":"m","x":1}})", "unknown field `x`, expected `matterId`"},
      {R"({"version":1,"query":{"type":"sourceList"}})", "ok sourceList"},
      {R"({"version":1,"query":{"type":"sourceList","matterId":null}})", "ok sourceList"},
      {R"({"version":1,"query":{"type":"MatterGet","matterId":"m"}})", nullptr},
      {R"({"version":1.0,"query":{"type":"matterList"}})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"query":{"type":"matterList"}})", "missing field `version`"},
      {R"({"version":1})", "missing field `query`"},
      {R"([1,["artefactGet","m","a"]])", "ok artefactGet"},
      {R"([1,["artefactGet","m"]])",
       "invalid length 1, expected struct variant RepositoryQuery::ArtefactGet with 2 elements"},
      {R"([1,["matterList",1]])", "invalid length 1, expected 0 elements in sequence"},
      {R"([1])", "invalid length 1, expected struct QueryEnvelope with 2 elements"},
      {R"([1,["matterList"],3])", "invalid length 3, expected fewer elements in array"},
      {R"([1,[]])", "missing field `type`"},
      {R"({"version":1,"query":"x"})", "invalid type: string \"x\", expected internally tagged enum RepositoryQuery"},
      {R"({"version":1,"query":{"type":"matterGet","matterId":null}})", "invalid type: null, expected a string"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string got = decode(text);
    if (expected == nullptr) {
      // Comparing just the start leaves the variants listed after the first free to change.
      EXPECT_TRUE(got.starts_with("unknown variant `MatterGet`, expected one of `workspaceIdentity`")) << got;
    } else {
      EXPECT_EQ(got, expected) << text;
    }
  }
}

}  // namespace
}  // namespace tessaron::repositories
