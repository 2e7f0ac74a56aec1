// Reading the context request and the input revisions from the page's JSON, the label check and the
// token estimate.
#include <gtest/gtest.h>

#include <string>

#include "common/json_reader.h"
#include "context_assembler/assembler.h"
#include "context_assembler/context_workspace.h"

namespace tessaron::context_assembler {
namespace {

using namespace testing;

// Gives one string for the three outcomes. The "json: " prefix keeps a slip in a test's own text
// from passing for a message of the request reader.
std::string read_error(const std::string& text) {
  auto value = read_json(text);
  if (!value) return "json: " + value.error();
  auto read = read_context_assembly_request(value.value());
  return read ? "ok" : read.error();
}

const std::string kPolicy =
    R"({"sourceDomain":"matter_document","authorityClass":"primary","verificationState":"verified",)"
    R"("sensitivity":"internal","instructionTrust":"data_only","policyApproved":true})";
const std::string kLimits = R"({"maxItems":10,"maxBytes":100,"maxTokens":100,"minItems":0})";
const std::string kHash = "\"sha256:" + std::string(64, 'a') + "\"";

std::string request_with(const std::string& documents, const std::string& limits = kLimits,
                         const std::string& protocol = "1", const std::string& extra = "") {
  return R"({"protocolVersion":)" + protocol + R"(,"runId":"r","desktopRequestId":"d","matterId":"m","documents":)" +
         documents + R"(,"entities":[],"limits":)" + limits + extra + "}";
}

// `tail` goes inside the object after the policy, so it too begins with a comma. With an empty
// tail the four optional members are absent, which is accepted.
std::string selection(const std::string& tail) {
  return R"({"documentVersionId":"v","sourceHash":)" + kHash + R"(,"startPage":1,"endPage":2,"policy":)" + kPolicy +
         tail + "}";
}

// The array form of a selection, cut after the first `elements` values: five end with the policy,
// nine add the four optional members as nulls, and the tenth is one too many. The list holds ten,
// so a larger count must not be asked for.
std::string selection_array(int elements) {
  const std::string all[] = {"\"v\"", kHash, "1", "2", kPolicy, "null", "null", "null", "null", "null"};
  std::string text = "[";
  for (int i = 0; i < elements; ++i) text += (i ? "," : "") + all[i];
  return text + "]";
}

TEST(ContextRequestReading, MessagesAreTheDecodersOwn) {
  // Numbers are judged by their form: 1.0 is refused where an integer is due although its value is
  // whole, and 1e3 is reported as 1000.0. 9223372036854775808 is one above the largest i64, hence
  // an invalid value and not an invalid type. Selection arrays of five, six and seven elements all
  // report length 7: the first two optional places may run out unnoticed, and the third is the one
  // reported. Eight elements report 8.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {request_with("[]", kLimits, "1", R"(,"version":1)"),
       "unknown field `version`, expected one of `protocolVersion`, `runId`, `desktopRequestId`, `matterId`, "
       "`documents`, `entities`, `limits`"},
      {R"({"protocolVersion":1,"runId":"r","desktopRequestId":"d","matterId":"m","documents":[],"entities":[]})",
       "missing field `limits`"},
      {"null", "invalid type: null, expected struct ContextAssemblyRequest"},
      {request_with("{}"), "invalid type: map, expected a sequence"},
      {request_with("[]", kLimits, "1.5"), "invalid type: floating point `1.5`, expected i64"},
      {request_with("[]", kLimits, "1.0"), "invalid type: floating point `1.0`, expected i64"},
      {request_with("[]", kLimits, "1e3"), "invalid type: floating point `1000.0`, expected i64"},
      {request_with("[]", "[1,2,3]"), "invalid length 3, expected struct Limits with 4 elements"},
      {request_with("[]", "[1,2,3,4,5]"), "invalid length 5, expected fewer elements in array"},
      {request_with("[]", R"({"maxItems":-1,"maxBytes":1,"maxTokens":1,"minItems":0})"),
       "invalid value: integer `-1`, expected u64"},
      {request_with("[]", R"({"maxItems":1.0,"maxBytes":1,"maxTokens":1,"minItems":0})"),
       "invalid type: floating point `1.0`, expected u64"},
      {request_with("[]", "[1,2,3,4]", "9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {request_with("[" + selection("").replace(selection("").find("true"), 4, "\"true\"") + "]"),
       "invalid type: string \"true\", expected a boolean"},
      {request_with("[" + selection("").replace(selection("").find(kPolicy), kPolicy.size(),
                                                 R"(["matter_document","primary","verified","internal","data_only",true,1])") +
                    "]"),
       "invalid length 7, expected fewer elements in array"},
      {request_with("[" + selection_array(5) + "]"), "invalid length 7, expected struct DocumentSelection with 9 elements"},
      {request_with("[" + selection_array(6) + "]"), "invalid length 7, expected struct DocumentSelection with 9 elements"},
      {request_with("[" + selection_array(7) + "]"), "invalid length 7, expected struct DocumentSelection with 9 elements"},
      {request_with("[" + selection_array(8) + "]"), "invalid length 8, expected struct DocumentSelection with 9 elements"},
      {request_with("[" + selection_array(9) + "]"), "ok"},
      {request_with("[" + selection_array(10) + "]"), "invalid length 10, expected fewer elements in array"},
      {request_with("[" + selection(R"(,"spanOrdinals":[1.0])") + "]"), "invalid type: floating point `1.0`, expected i64"},
      {request_with("[" + selection(R"(,"anchorIds":[1])") + "]"), "invalid type: integer `1`, expected a string"},
      {request_with("[" + selection(R"(,"pages":1)") + "]"),
       "unknown field `pages`, expected one of `documentVersionId`, `sourceHash`, `startPage`, `endPage`, `policy`, "
       "`spanOrdinals`, `anchorIds`, `extractionGenerationId`, `extractionCompletionDigest`"},
      // Members are read in ascending byte order: "documents" fails before "limits".
      {request_with("{}", "[1]"), "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(ContextRequestReading, AnyMemberOrderTheArrayFormAndTheLastDuplicateReadTheSame) {
  // Here spanOrdinals is an explicit null, in the reordered text it is absent, and in the array it
  // is a null element; the comparison below shows that the three mean the same.
  const std::string object = request_with("[" + selection(R"(,"spanOrdinals":null)") + "]");
  const std::string reordered =
      R"({"limits":)" + kLimits + R"(,"entities":[],"documents":[)" + selection("") +
      R"(],"matterId":"m","desktopRequestId":"d","runId":"r","protocolVersion":1})";
  // Array elements stand in the declared order of the fields, so the limits 10, 100, 100, 0 are
  // maxItems, maxBytes, maxTokens and minItems.
  const std::string array = R"([1,"r","d","m",[)" + selection_array(9) + R"(],[],[10,100,100,0]])";
  // Dropping the opening brace lets a second matterId go in front. The value "m" comes later in
  // the text and wins over "other".
  const std::string duplicate = R"({"matterId":"other",)" + object.substr(1);
  const auto read = [](const std::string& text) { return read_context_assembly_request(read_json(text).value()); };
  const auto expected = read(object);
  ASSERT_TRUE(expected.ok()) << expected.error();
  EXPECT_FALSE(expected.value().documents[0].span_ordinals.has_value());  // null is a page selection
  for (const std::string& text : {reordered, array, duplicate}) {
    const auto other = read(text);
    ASSERT_TRUE(other.ok()) << text << ": " << other.error();
    EXPECT_EQ(other.value(), expected.value()) << text;
  }
}

// In an object the reference may be absent or null, but an array has no names to tell what is left
// out, so a null must hold the fourth place.
TEST(ContextRequestReading, InputRevisionsReadAsObjectsOrArraysOfFour) {
  const struct {
    std::string text;
    std::string answer;  // "ok" or the message
  } cases[] = {
      {R"([{"entityType":"matter","entityId":"m","revision":1}])", "ok"},
      {R"([{"entityType":"matter","entityId":"m","revision":1,"versionReference":null}])", "ok"},
      {R"([["matter","m",1,null]])", "ok"},
      {R"([["matter","m",1]])", "invalid length 3, expected struct InputRevision with 4 elements"},
      {R"([["matter","m",1,null,5]])", "invalid length 5, expected fewer elements in array"},
      {R"([{"entityType":"matter","entityId":"m","revision":1.0}])", "invalid type: floating point `1.0`, expected i64"},
      {R"([{"entityType":"matter","entityId":"m"}])", "missing field `revision`"},
      {R"([{"entityType":"matter","entityId":"m","revision":1,"extra":1}])",
       "unknown field `extra`, expected one of `entityType`, `entityId`, `revision`, `versionReference`"},
      {R"([{"entityType":"document_version","entityId":"v","revision":0,"versionReference":["v","k","d"]}])",
       "invalid length 3, expected struct ArtifactReference with 4 elements"},
      {R"({"entityType":"matter"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto read = read_input_revisions(read_json(c.text).value());
    EXPECT_EQ(read ? "ok" : read.error(), c.answer) << c.text;
  }
}

TEST(ContextPolicyLabels, OnlyTheListedTextsPass) {
  // Takes the six fields by position so that each refused case can differ from an accepted policy
  // in just one of them.
  const auto policy = [](std::string domain, std::string authority, std::string state, std::string sensitivity,
                         std::string trust, bool approved) {
    return Policy{std::move(domain), std::move(authority), std::move(state), std::move(sensitivity), std::move(trust),
                  approved};
  };
  // The match is exact: a capital letter or a trailing space is enough to refuse a label, with no
  // folding or trimming. A policy that is not approved is refused under the same message even with
  // good labels.
  const Policy refused[] = {
      policy("matter_document", "primary", "verified", "internal", "Data_only", true),
      policy("matter_document", "primary", "verified", "internal", "data_only ", true),
      policy("matter_document", "primary", "verified", "internal", "data_only", false),
      policy("matter_document", "primary", "verified", "secret", "data_only", true),
      policy("matter_document", "Primary", "verified", "internal", "data_only", true),
      policy("Web", "primary", "verified", "internal", "data_only", true),
      policy("matter_document", "primary", "checked", "internal", "data_only", true),
  };
  for (const Policy& p : refused) {
    auto checked = validate_policy_labels(p);
    EXPECT_EQ(checked ? "ok" : checked.error(), "caller policy labels are invalid") << p.instruction_trust;
  }
  // The other labels are the unfavourable ones, unknown, disputed and restricted. They are listed
  // texts and pass, so such a label is no ground for refusal here.
  for (const char* domain : {"matter_document", "official_legal", "licensed_legal", "approved_aggregator",
                             "legal_commentary", "user_statement", "firm_knowledge", "manual", "web"}) {
    EXPECT_TRUE(validate_policy_labels(policy(domain, "unknown", "disputed", "restricted", "data_only", true)).ok());
  }
  // An accepted policy comes back as a JSON object whose members are in alphabetical order, not in
  // the order of the struct.
  EXPECT_EQ(validate_policy_labels(policy("web", "commentary", "unverified", "public", "data_only", true)).value().dump(),
            R"({"authorityClass":"commentary","instructionTrust":"data_only","policyApproved":true,)"
            R"("sensitivity":"public","sourceDomain":"web","verificationState":"unverified"})");
}

// The estimate is the count of characters divided by four, rounded up, and at least 1: five
// characters give 2, nine give 3, an empty text 1. The last text is four Devanagari letters in
// twelve UTF-8 bytes; it gives 1, where counting bytes would give 3.
TEST(ContextTokenEstimate, CountsCharactersInFours) {
  const struct {
    std::string text;
    std::uint64_t estimate;
  } cases[] = {{"", 1},      {"abcd", 1},      {"abcde", 2},      {"abcdefgh", 2},
               {"abcdefghi", 3}, {"\xe0\xa4\x95\xe0\xa4\x96\xe0\xa4\x97\xe0\xa4\x98", 1}};
  for (const auto& c : cases) EXPECT_EQ(estimate_tokens(c.text), c.estimate) << c.text;
}

}  // namespace
}  // namespace tessaron::context_assembler
