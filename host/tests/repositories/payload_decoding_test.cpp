/*
 * Checks how a JSON payload becomes a RepositoryCommand, and the exact message when it does not. A
 * handwritten catalogue of tags, names and member lists is set against the record layouts, and
 * tests run over all the variants use sample payloads in both object and array form, changing one
 * thing at a time. Tables of literal payloads then cover the order of the checks, number ranges,
 * defaults and nested records. Accepted values are compared through their byte form, which has to
 * depend on the decoded value and not on how the payload was written.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "repositories/envelope/record_codec.h"
#include "repositories/repository_command.h"
#include "support/command_samples.h"

namespace tessaron::repositories {
namespace {

using testing::byte_form;
using testing::for_each_variant;
using testing::parse_json;

// The 35 member-name lists of the "unknown field" message, written out by hand.
constexpr const char* kMatterCreate =
    "one of `id`, `name`, `clientId`, `clientName`, `court`, `caseNumber`, `category`, `status`, `outcome`, "
    "`opposingCounsel`, `judgeNotes`, `documents`";
// With 26 names this is the longest list. The order matters as much as the names: it is the order
// in the message, the order in which absent members are reported and the order of the array form.
constexpr const char* kLegacyMatterImport =
    "one of `id`, `name`, `clientId`, `clientName`, `court`, `caseNumber`, `category`, `status`, `outcome`, "
    "`opposingCounsel`, `judgeNotes`, `createdAt`, `documents`, `chronology`, `citations`, `deadlines`, "
    "`researchNotes`, `tasks`, `draftArtefactId`, `draftHistory`, `parties`, `witnesses`, `evidence`, "
    "`billingEntries`, `invoices`, `matterBrief`";
constexpr const char* kMatterUpdate =
    "one of `id`, `name`, `clientId`, `clientName`, `court`, `caseNumber`, `category`, `status`, `outcome`, "
    "`opposingCounsel`, `judgeNotes`";
// The wording follows the number of names: one stands alone, two are joined by "or", and three or
// more start with "one of" and are separated by commas.
constexpr const char* kIdOnly = "`id`";
constexpr const char* kDocumentAttach =
    "one of `id`, `matterId`, `path`, `name`, `sizeBytes`, `fingerprint`, `mimeType`, `needsOcr`, `kind`";
// Shared by the variants that remove one record of a matter. Sharing a constant is what brings 56
// variants down to 35 lists, so two variants may share one only if their names and order are
// identical.
constexpr const char* kMatterEntityRef = "`id` or `matterId`";
constexpr const char* kIssue = "one of `id`, `matterId`, `title`, `description`, `status`, `parentIssueId`";
constexpr const char* kMatterClaim =
    "one of `id`, `matterId`, `issueId`, `text`, `assertingParty`, `classification`, `status`";
constexpr const char* kLegalProposition =
    "one of `id`, `matterId`, `issueId`, `revision`, `text`, `jurisdiction`, `effectiveDate`, `status`";
constexpr const char* kEvidence =
    "one of `id`, `matterId`, `sourceSnapshotId`, `exhibitNumber`, `description`, `admissibilityStatus`";
constexpr const char* kChronology = "one of `id`, `matterId`, `documentId`, `date`, `event`, `sourceReference`";
constexpr const char* kMatterIdOnly = "`matterId`";
constexpr const char* kCitationAdd =
    "one of `id`, `matterId`, `legalPropositionId`, `documentId`, `sourceSnapshotId`, `section`, `act`, `status`, "
    "`equivalent`, `changeNote`, `sourceReference`";
constexpr const char* kDeadline = "one of `id`, `matterId`, `label`, `date`, `deadlineType`, `notified`";
constexpr const char* kResearchNoteAdd = "one of `id`, `matterId`, `content`, `citations`, `source`";
constexpr const char* kWorkflowReplace = "`matterId` or `tasks`";
constexpr const char* kTaskAdd = "`matterId` or `task`";
constexpr const char* kStatusChange = "one of `id`, `matterId`, `status`";
constexpr const char* kTaskSetActive = "`matterId` or `taskId`";
constexpr const char* kClient = "one of `id`, `name`, `email`, `phone`, `company`, `address`";
constexpr const char* kClientLinkMatter = "`matterId` or `clientId`";
constexpr const char* kBillingEntryCreate =
    "one of `id`, `matterId`, `description`, `entryType`, `quantity`, `rate`, `totalAmount`, `entryDate`, `status`";
constexpr const char* kInvoiceCreate =
    "one of `id`, `matterId`, `invoiceNumber`, `issueDate`, `dueDate`, `taxRate`, `discount`, `totalBilled`, "
    "`status`";
constexpr const char* kSettingSet = "`key` or `value`";
constexpr const char* kManualGraphAddNode =
    "one of `id`, `matterId`, `nodeType`, `label`, `summary`, `details`, `x`, `y`";
constexpr const char* kManualGraphAddEdge =
    "one of `id`, `matterId`, `sourceNodeId`, `targetNodeId`, `relationshipType`, `label`";
constexpr const char* kArtefactEnsure = "`matterId` or `title`";
constexpr const char* kBundlePersist =
    "one of `matterId`, `bundleDigest`, `title`, `content`, `metadata`, `createdBy`";
constexpr const char* kProposalPersist = "one of `matterId`, `desktopRequestId`, `task`, `result`, `resultBytes`";
constexpr const char* kExportAuthorize =
    "one of `matterId`, `artefactId`, `artefactVersionId`, `contentHash`, `blockingLocalChecks`, `format`, "
    "`outputBytes`";
constexpr const char* kApprove = "`matterId` or `approvalReceipt`";
constexpr const char* kVersionSave =
    "one of `matterId`, `artefactId`, `title`, `content`, `contentFormat`, `metadata`, `createdBy`";
constexpr const char* kReviewSubmit =
    "one of `id`, `matterId`, `artefactVersionId`, `reviewerId`, `reviewerEmail`, `findings`, `note`";
constexpr const char* kReviewDecide =
    "one of `id`, `matterId`, `reviewId`, `artefactVersionId`, `status`, `decidedBy`, `note`";
constexpr const char* kMatterBriefSave =
    "one of `matterId`, `summary`, `currentStatus`, `activeRisks`, `openQuestions`, `researchSummary`";

// One handwritten line of the catalogue. It repeats what the record layouts state, so that a
// change to a layout fails a test until it is made here too.
struct VariantRow {
  const char* tag;
  const char* name;  // in "struct variant RepositoryCommand::<name>"
  // Does not count the type tag: matterDelete has 1 member although its array form has two
  // elements.
  std::size_t members;
  const char* expected;
};

// The position in this array is the variant's index in RepositoryCommand, as the tests use
// kVariants[I] for variant I. A new variant goes in at the same place as in the command type, not
// simply at the end.
const VariantRow kVariants[] = {
    {"matterCreate", "MatterCreate", 12, kMatterCreate},
    {"legacyMatterImport", "LegacyMatterImport", 26, kLegacyMatterImport},
    {"matterUpdate", "MatterUpdate", 11, kMatterUpdate},
    {"matterDelete", "MatterDelete", 1, kIdOnly},
    {"documentAttach", "DocumentAttach", 9, kDocumentAttach},
    {"documentRemove", "DocumentRemove", 2, kMatterEntityRef},
    {"issueCreate", "IssueCreate", 6, kIssue},
    {"issueUpdate", "IssueUpdate", 6, kIssue},
    {"issueDelete", "IssueDelete", 2, kMatterEntityRef},
    {"matterClaimCreate", "MatterClaimCreate", 7, kMatterClaim},
    {"matterClaimUpdate", "MatterClaimUpdate", 7, kMatterClaim},
    {"matterClaimDelete", "MatterClaimDelete", 2, kMatterEntityRef},
    {"legalPropositionCreate", "LegalPropositionCreate", 8, kLegalProposition},
    {"legalPropositionUpdate", "LegalPropositionUpdate", 8, kLegalProposition},
    {"legalPropositionDelete", "LegalPropositionDelete", 2, kMatterEntityRef},
    {"evidenceCreate", "EvidenceCreate", 6, kEvidence},
    {"evidenceUpdate", "EvidenceUpdate", 6, kEvidence},
    {"evidenceDelete", "EvidenceDelete", 2, kMatterEntityRef},
    {"chronologyAdd", "ChronologyAdd", 6, kChronology},
    {"chronologyUpdate", "ChronologyUpdate", 6, kChronology},
    {"chronologyRemove", "ChronologyRemove", 2, kMatterEntityRef},
    {"chronologyClear", "ChronologyClear", 1, kMatterIdOnly},
    {"citationAdd", "CitationAdd", 11, kCitationAdd},
    {"citationRemove", "CitationRemove", 2, kMatterEntityRef},
    {"deadlineAdd", "DeadlineAdd", 6, kDeadline},
    {"deadlineUpdate", "DeadlineUpdate", 6, kDeadline},
    {"deadlineRemove", "DeadlineRemove", 2, kMatterEntityRef},
    {"researchNoteAdd", "ResearchNoteAdd", 5, kResearchNoteAdd},
    {"researchNoteRemove", "ResearchNoteRemove", 2, kMatterEntityRef},
    {"workflowReplace", "WorkflowReplace", 2, kWorkflowReplace},
    {"taskAdd", "TaskAdd", 2, kTaskAdd},
    {"taskSetStatus", "TaskSetStatus", 3, kStatusChange},
    {"taskSetActive", "TaskSetActive", 2, kTaskSetActive},
    {"clientCreate", "ClientCreate", 6, kClient},
    {"clientUpdate", "ClientUpdate", 6, kClient},
    {"clientDelete", "ClientDelete", 1, kIdOnly},
    {"clientLinkMatter", "ClientLinkMatter", 2, kClientLinkMatter},
    {"billingEntryCreate", "BillingEntryCreate", 9, kBillingEntryCreate},
    {"billingEntryRemove", "BillingEntryRemove", 2, kMatterEntityRef},
    {"billingEntrySetStatus", "BillingEntrySetStatus", 3, kStatusChange},
    {"invoiceCreate", "InvoiceCreate", 9, kInvoiceCreate},
    {"invoiceRemove", "InvoiceRemove", 2, kMatterEntityRef},
    {"invoiceSetStatus", "InvoiceSetStatus", 3, kStatusChange},
    {"settingSet", "SettingSet", 2, kSettingSet},
    {"manualGraphAddNode", "ManualGraphAddNode", 8, kManualGraphAddNode},
    {"manualGraphAddEdge", "ManualGraphAddEdge", 6, kManualGraphAddEdge},
    {"artefactEnsureDefaultLegalDraft", "ArtefactEnsureDefaultLegalDraft", 2, kArtefactEnsure},
    {"artefactEnsureMatterIntelligence", "ArtefactEnsureMatterIntelligence", 2, kArtefactEnsure},
    {"matterIntelligenceBundlePersist", "MatterIntelligenceBundlePersist", 6, kBundlePersist},
    {"controlledDraftingProposalPersist", "ControlledDraftingProposalPersist", 5, kProposalPersist},
    {"controlledDraftingExportAuthorize", "ControlledDraftingExportAuthorize", 7, kExportAuthorize},
    {"controlledDraftingApprove", "ControlledDraftingApprove", 2, kApprove},
    {"artefactVersionSave", "ArtefactVersionSave", 7, kVersionSave},
    {"reviewSubmit", "ReviewSubmit", 7, kReviewSubmit},
    {"reviewDecide", "ReviewDecide", 7, kReviewDecide},
    {"matterBriefSave", "MatterBriefSave", 6, kMatterBriefSave},
};
// Fixes the number of rows at compile time, so a row lost or added by mistake is found before a
// test runs.
static_assert(std::size(kVariants) == 56);

// Gives the message of a refusal. If the payload decodes after all, the text says so and shows the
// value, which makes the failed comparison readable instead of reading an error that is not there.
std::string decode_error(const Json& payload) {
  auto decoded = deserialize_repository_command(payload);
  return decoded.ok() ? "decoded as " + byte_form(decoded.value()) : decoded.error();
}

// The counterpart of decode_error for payloads that should pass: a refusal comes back as text with
// a prefix, so it cannot be taken for a byte form.
std::string bytes_of(const Json& payload) {
  auto decoded = deserialize_repository_command(payload);
  return decoded.ok() ? byte_form(decoded.value()) : "refused: " + decoded.error();
}

// A value of the wrong JSON kind for a member type, and the message it gets.
struct WrongValue {
  // Held as JSON text and parsed later, so that the parser settles the kind of number: 1.0 stays a
  // floating point value and does not turn into the integer 1.
  std::string json;
  std::string message;
};

// Maps a member's type name from the record layout to values it must refuse. For the optional
// types null is not listed, because there it stands for an absent value.
std::vector<WrongValue> wrong_values(std::string_view type) {
  // Cuts the record's name out of the type name. For "ListOf<TaskInput>", 17 characters with a
  // prefix of 7, it takes 17 - 7 - 1 = 9 characters and gives "struct TaskInput"; the 1 is the
  // closing bracket.
  auto record_kind = [&](std::size_t prefix) { return "struct " + std::string(type.substr(prefix, type.size() - prefix - 1)); };
  if (type == "Text" || type == "OptText") {
    return {{"5", "invalid type: integer `5`, expected a string"}, {"[\"a\"]", "invalid type: sequence, expected a string"}};
  }
  if (type == "Int" || type == "OptInt") {
    // 9223372036854775808 is 2^63, one above the largest i64. It is refused as a wrong value,
    // while 1.5 and the string "1" are refused as a wrong type, so the two messages start
    // differently.
    return {{"1.5", "invalid type: floating point `1.5`, expected i64"},
            {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
            {"\"1\"", "invalid type: string \"1\", expected i64"}};
  }
  if (type == "U32") {
    // The values lie just outside the range on both sides: -1, and 4294967296, which is 2^32. 1.0
    // is refused although it is a whole number, because the kind of the JSON number decides and
    // not its value.
    return {{"-1", "invalid value: integer `-1`, expected u32"},
            {"4294967296", "invalid value: integer `4294967296`, expected u32"},
            {"1.0", "invalid type: floating point `1.0`, expected u32"}};
  }
  // No integer is listed here, since a Real takes one: a quantity of 2 decodes as 2.0.
  if (type == "Real") return {{"\"2\"", "invalid type: string \"2\", expected f64"}, {"null", "invalid type: null, expected f64"}};
  if (type == "Bool") return {{"0", "invalid type: integer `0`, expected a boolean"}, {"null", "invalid type: null, expected a boolean"}};
  if (type == "Bytes") {
    // Bytes travel as a list of integers, so each element is checked against 0 to 255 and the
    // message speaks of the element, not of the list.
    return {{"[256]", "invalid value: integer `256`, expected u8"},
            {"[1,-1]", "invalid value: integer `-1`, expected u8"},
            {"[1.0]", "invalid type: floating point `1.0`, expected u8"},
            {"{}", "invalid type: map, expected a sequence"}};
  }
  // The number passed to substr is the length of the prefix it is compared with: 7 here, 9 for
  // "RecordOf<" and 12 for "OptRecordOf<". The same number goes to record_kind, so the two have to
  // change together.
  if (type.substr(0, 7) == "ListOf<") {
    // null is not an empty list. Leaving a list out may be allowed where it has a default, but
    // giving null for it is an error.
    return {{"{}", "invalid type: map, expected a sequence"},
            {"null", "invalid type: null, expected a sequence"},
            {"[5]", "invalid type: integer `5`, expected " + record_kind(7)}};
  }
  if (type.substr(0, 9) == "RecordOf<") return {{"5", "invalid type: integer `5`, expected " + record_kind(9)}};
  if (type.substr(0, 12) == "OptRecordOf<") return {{"\"b\"", "invalid type: string \"b\", expected " + record_kind(12)}};
  return {};  // AnyJson takes every value
}

TEST(RepositoryCommandTable, TagsNamesAndMemberListsMatchTheCatalogue) {
  // The lambda is called once for each variant, with its index and its type as template arguments.
  // An ASSERT inside it leaves that one call, so the remaining variants are still checked.
  for_each_variant([]<std::size_t I, class Variant>() {
    const VariantRow& row = kVariants[I];
    using Layout = envelope::RecordLayout<Variant>;
    EXPECT_EQ(Layout::kTag, row.tag);
    // The tag stands in the layout and in the separate tag table; both have to agree with the
    // catalogue, and the lookup below has to lead from the tag back to the same index.
    EXPECT_EQ(kRepositoryCommandTags[I], row.tag);
    EXPECT_EQ(Layout::kKind, std::string("struct variant RepositoryCommand::") + row.name);
    EXPECT_EQ(std::size(Layout::kMembers), row.members) << row.tag;
    auto index = repository_command_variant_from_str(Json(row.tag));
    ASSERT_TRUE(index.ok()) << row.tag;
    EXPECT_EQ(index.value(), I);
  });
}

// The set holds strings, so lists are compared by their text: constants with equal text would
// count once. The names come from the layouts, which do not list the type tag.
TEST(RepositoryCommandTable, ThirtyFiveKeySetsOf111Names) {
  std::set<std::string> key_sets;
  std::set<std::string> names;
  for (const VariantRow& row : kVariants) key_sets.insert(row.expected);
  for_each_variant([&]<std::size_t I, class Variant>() {
    for (const auto& member : envelope::RecordLayout<Variant>::kMembers) names.insert(std::string(member.name));
  });
  EXPECT_EQ(key_sets.size(), 35u);
  EXPECT_EQ(names.size(), 111u);
}

TEST(RepositoryCommandTable, EveryVariantDecodesInObjectAndArrayFormToTheSameBytes) {
  for_each_variant([]<std::size_t I, class Variant>() {
    const Json object = testing::sample_payload_object<Variant>();
    // The array form has the tag as element 0 and then the members in layout order, without names.
    const Json array = testing::sample_payload_array<Variant>();
    auto from_object = deserialize_repository_command(object);
    ASSERT_TRUE(from_object.ok()) << object.dump() << ": " << from_object.error();
    EXPECT_EQ(from_object.value().index(), I);
    // Both forms must give the same bytes, otherwise one command could have two byte forms
    // depending on how its payload was written.
    EXPECT_EQ(bytes_of(array), byte_form(from_object.value())) << array.dump();
    // The byte form reads back to itself.
    EXPECT_EQ(bytes_of(parse_json(byte_form(from_object.value()))), byte_form(from_object.value()));
  });
}

TEST(RepositoryCommandTable, AnUnknownMemberIsRefusedWithTheVariantsNames) {
  for_each_variant([]<std::size_t I, class Variant>() {
    Json payload = testing::sample_payload_object<Variant>();
    // The sample is otherwise valid, so the added name is the one thing to report. The value 1 is
    // of no interest, as the name itself is refused.
    payload["extra"] = 1;
    EXPECT_EQ(decode_error(payload), std::string("unknown field `extra`, expected ") + kVariants[I].expected);
    // A camelCase name in snake_case form is just as unknown.
    Json snake = testing::sample_payload_object<Variant>();
    snake["matter_id"] = "m-1";
    EXPECT_EQ(decode_error(snake), std::string("unknown field `matter_id`, expected ") + kVariants[I].expected);
  });
}

// In object form a member may be left out if it is optional, which gives null, or if it has a
// default. For the others the message has to name the one that was removed.
TEST(RepositoryCommandTable, EachRequiredMemberMissingIsNamedAndOptionalOnesMayBeLeftOut) {
  for_each_variant([]<std::size_t I, class Variant>() {
    const Json full = testing::sample_payload_object<Variant>();
    for (const auto& member : envelope::RecordLayout<Variant>::kMembers) {
      // A new copy for each member, so that exactly one is missing and the message cannot name
      // another.
      Json payload = full;
      payload.erase(std::string(member.name));
      if (member.optional || member.defaulted) {
        auto decoded = deserialize_repository_command(payload);
        EXPECT_TRUE(decoded.ok()) << kVariants[I].tag << " without " << member.name;
      } else {
        EXPECT_EQ(decode_error(payload), "missing field `" + std::string(member.name) + "`") << kVariants[I].tag;
      }
    }
  });
}

// Puts each wrong value into an otherwise valid sample, once by name and once by position. The
// message must be the same in both forms, as it describes the value and not the place.
TEST(RepositoryCommandTable, AWrongTypePerMemberInBothForms) {
  for_each_variant([]<std::size_t I, class Variant>() {
    const Json object = testing::sample_payload_object<Variant>();
    const Json array = testing::sample_payload_array<Variant>();
    // Starts at 1 because element 0 of the array is the tag. It has to move on for each member,
    // including the AnyJson ones, or the later values would land on the wrong member.
    std::size_t position = 1;
    for (const auto& member : envelope::RecordLayout<Variant>::kMembers) {
      for (const WrongValue& wrong : wrong_values(member.type)) {
        Json bad_object = object;
        bad_object[std::string(member.name)] = parse_json(wrong.json);
        EXPECT_EQ(decode_error(bad_object), wrong.message) << kVariants[I].tag << "." << member.name << " <- " << wrong.json;
        Json bad_array = array;
        bad_array[position] = parse_json(wrong.json);
        EXPECT_EQ(decode_error(bad_array), wrong.message) << kVariants[I].tag << "[" << position << "] <- " << wrong.json;
      }
      // wrong_values has nothing for this type, so the opposite is checked: a bare number is
      // accepted where the sample may hold something else.
      if (member.type == "AnyJson") {
        Json any = object;
        any[std::string(member.name)] = 5;
        EXPECT_TRUE(deserialize_repository_command(any).ok());
      }
      ++position;
    }
  });
}

TEST(RepositoryCommandTable, ShortAndLongArraysFailWithTheirLengths) {
  for_each_variant([]<std::size_t I, class Variant>() {
    const VariantRow& row = kVariants[I];
    const Json array = testing::sample_payload_array<Variant>();
    // The wording follows the count: "1 element" for matterDelete, "11 elements" for matterUpdate.
    const std::string with = std::to_string(row.members) + (row.members == 1 ? " element" : " elements");
    Json longer = array;
    longer.push_back(nullptr);
    // Lengths in the messages leave the tag out. matterDelete with two values after its tag gives
    // "invalid length 2, expected 1 element in sequence".
    EXPECT_EQ(decode_error(longer), "invalid length " + std::to_string(row.members + 1) + ", expected " + with +
                                         " in sequence");
    // One short: the last member is missing, unless it has a default.
    const auto& members = envelope::RecordLayout<Variant>::kMembers;
    Json shorter = array;
    shorter.erase(shorter.size() - 1);
    // Being optional is not enough in the array form: a missing last element is an error unless
    // the member has a default. matterCreate without its documents equals one with an empty list,
    // while documentAttach without its kind fails with length 8 although the object form may omit
    // it.
    if (members[row.members - 1].defaulted) {  // a list: left off, it is empty
      Json emptied = array;
      // The index is right because of the tag: with 12 members the array has 13 elements, and
      // element 12 is the last member.
      emptied[row.members] = Json::array();
      EXPECT_EQ(bytes_of(shorter), bytes_of(emptied)) << row.tag;
    } else {
      EXPECT_EQ(decode_error(shorter), "invalid length " + std::to_string(row.members - 1) +
                                           ", expected struct variant RepositoryCommand::" + row.name + " with " + with);
    }
  });
}

TEST(PayloadDecoding, TheCasesOfTheDecodingRules) {
  // The rows follow the steps of decoding: the payload must be an object or an array, then comes
  // the tag, then the members that are present, then the absent ones. The tag must be a string, so
  // a number is not taken as a variant index. Of absent members only required ones are reported:
  // the matterUpdate without judgeNotes also lacks clientId, which is no error. activeRisks may be
  // null but not absent, and the unknown "foo" inside the task is ignored while the one beside it
  // is refused.
  const struct {
    const char* payload;
    const char* message;
  } rows[] = {
      {"null", "invalid type: null, expected internally tagged enum RepositoryCommand"},
      {"\"matterDelete\"", "invalid type: string \"matterDelete\", expected internally tagged enum RepositoryCommand"},
      {"{}", "missing field `type`"},
      {R"({"id":"m-1"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":7,"id":"m-1"})", "invalid type: integer `7`, expected variant identifier"},
      {R"({"type":2})", "invalid type: integer `2`, expected variant identifier"},
      {"[null]", "invalid type: null, expected variant identifier"},
      {R"({"type":"matterDelete","id":"m-1","extra":1})", "unknown field `extra`, expected `id`"},
      {R"({"type":"matterDelete","id":"m-1","matter_id":"m-1"})", "unknown field `matter_id`, expected `id`"},
      {R"({"type":"chronologyClear","matterId":"m-1","id":"x"})", "unknown field `id`, expected `matterId`"},
      {R"({"type":"documentRemove","id":"d","matterId":"m","note":"n"})", "unknown field `note`, expected `id` or `matterId`"},
      {R"({"type":"taskSetStatus","id":"t","matterId":"m","Status":"s"})",
       "unknown field `Status`, expected one of `id`, `matterId`, `status`"},
      {R"({"type":"taskSetStatus","id":"t","matterId":"m","status":"s"," id":"x"})",
       "unknown field ` id`, expected one of `id`, `matterId`, `status`"},
      {R"({"type":"taskSetStatus","id":"t","matterId":"m","status":"s","":"x"})",
       "unknown field ``, expected one of `id`, `matterId`, `status`"},
      // Members are visited in byte order: of two unknown names the one that sorts first is reported, and a
      // wrong value that sorts before an unknown name is reported first.
      {R"({"type":"matterUpdate","clientNames":"A","caseNumbers":"1"})",
       "unknown field `caseNumbers`, expected one of `id`, `name`, `clientId`, `clientName`, `court`, "
       "`caseNumber`, `category`, `status`, `outcome`, `opposingCounsel`, `judgeNotes`"},
      {R"({"type":"matterUpdate","zeta":1,"caseNumber":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"matterUpdate","id":"m","Name":"x","name":"y"})",
       "unknown field `Name`, expected one of `id`, `name`, `clientId`, `clientName`, `court`, `caseNumber`, "
       "`category`, `status`, `outcome`, `opposingCounsel`, `judgeNotes`"},
      // Then absent members in catalogue order.
      {R"({"type":"matterUpdate","id":"m","name":"n","status":"s","outcome":"o","opposingCounsel":"c"})",
       "missing field `judgeNotes`"},
      {R"({"type":"matterUpdate","id":"m","name":null})", "invalid type: null, expected a string"},
      {R"({"type":"matterBriefSave","matterId":"m","summary":"s","currentStatus":"c","activeRisks":null,"openQuestions":[]})",
       "missing field `researchSummary`"},
      {R"({"type":"matterBriefSave","matterId":"m","summary":"s","currentStatus":"c","openQuestions":[],"researchSummary":"r"})",
       "missing field `activeRisks`"},
      {R"({"type":"MatterUpdate"})", nullptr},
      {R"({"type":"matterdelete","id":"m-1"})", nullptr},
      {R"(["chronologyClear"])", "invalid length 0, expected struct variant RepositoryCommand::ChronologyClear with 1 element"},
      {R"(["chronologyClear","m","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["matterUpdate","m","n",null])", "invalid length 3, expected struct variant RepositoryCommand::MatterUpdate with 11 elements"},
      {R"(["matterUpdate","m","n",null,null,null,null,null,"s","o","c"])",
       "invalid length 10, expected struct variant RepositoryCommand::MatterUpdate with 11 elements"},
      {R"(["matterUpdate","m","n",null,null,null,null,null,"s","o","c","j",1])",
       "invalid length 12, expected 11 elements in sequence"},
      {R"(["matterUpdate","m",5])", "invalid type: integer `5`, expected a string"},
      {R"({"type":"controlledDraftingExportAuthorize","matterId":"m","artefactId":"a","artefactVersionId":"v",
          "contentHash":"h","blockingLocalChecks":-1,"format":"f","outputBytes":[]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type":"workflowReplace","matterId":"m","tasks":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"taskAdd","matterId":"m","task":{"id":"t","phase":"p","title":"T","description":"d","status":"s","foo":1},"foo":1})",
       "unknown field `foo`, expected `matterId` or `task`"},
  };
  // Written out by hand in catalogue order rather than built from kVariants, so the message is
  // compared with a text that does not come from the tables under test.
  const std::string all_tags =
      "one of `matterCreate`, `legacyMatterImport`, `matterUpdate`, `matterDelete`, `documentAttach`, "
      "`documentRemove`, `issueCreate`, `issueUpdate`, `issueDelete`, `matterClaimCreate`, `matterClaimUpdate`, "
      "`matterClaimDelete`, `legalPropositionCreate`, `legalPropositionUpdate`, `legalPropositionDelete`, "
      "`evidenceCreate`, `evidenceUpdate`, `evidenceDelete`, `chronologyAdd`, `chronologyUpdate`, "
      "`chronologyRemove`, `chronologyClear`, `citationAdd`, `citationRemove`, `deadlineAdd`, `deadlineUpdate`, "
      "`deadlineRemove`, `researchNoteAdd`, `researchNoteRemove`, `workflowReplace`, `taskAdd`, `taskSetStatus`, "
      "`taskSetActive`, `clientCreate`, `clientUpdate`, `clientDelete`, `clientLinkMatter`, `billingEntryCreate`, "
      "`billingEntryRemove`, `billingEntrySetStatus`, `invoiceCreate`, `invoiceRemove`, `invoiceSetStatus`, "
      "`settingSet`, `manualGraphAddNode`, `manualGraphAddEdge`, `artefactEnsureDefaultLegalDraft`, "
      "`artefactEnsureMatterIntelligence`, `matterIntelligenceBundlePersist`, `controlledDraftingProposalPersist`, "
      "`controlledDraftingExportAuthorize`, `controlledDraftingApprove`, `artefactVersionSave`, `reviewSubmit`, "
      "`reviewDecide`, `matterBriefSave`";
  for (const auto& row : rows) {
    const Json payload = parse_json(row.payload);
    // A row without a message stands for an unknown tag. The full list is too long to repeat in
    // each row, so the expected text is put together here from the tag as it was written;
    // "matterdelete" shows that case matters.
    if (row.message == nullptr) {
      const std::string tag = payload["type"].get<std::string>();
      EXPECT_EQ(decode_error(payload), "unknown variant `" + tag + "`, expected " + all_tags);
    } else {
      EXPECT_EQ(decode_error(payload), row.message) << row.payload;
    }
  }
}

TEST(PayloadDecoding, ValuesThatDecode) {
  // The second column is the byte form: the tag first, members in catalogue order whatever order
  // the payload had, null for optional members that were left out, and Real members with a decimal
  // point, so 1e2 becomes 100.0. 4294967295 and -9223372036854775808 are the largest u32 and the
  // smallest i64 and must come through unchanged. The negative sizeBytes decodes as well, since
  // this step checks types and not meaning.
  const struct {
    const char* payload;
    const char* bytes;
  } rows[] = {
      {R"(["matterDelete","m-1"])", R"({"type":"matterDelete","id":"m-1"})"},
      {R"({"id":"m-1","type":"matterDelete"})", R"({"type":"matterDelete","id":"m-1"})"},
      // A repeated name keeps its last value.
      {R"({"type":"matterDelete","id":"m-0","id":"m-1"})", R"({"type":"matterDelete","id":"m-1"})"},
      {R"({"type":"controlledDraftingExportAuthorize","matterId":"m","artefactId":"a","artefactVersionId":"v",
          "contentHash":"h","blockingLocalChecks":4294967295,"format":"f","outputBytes":[]})",
       R"({"type":"controlledDraftingExportAuthorize","matterId":"m","artefactId":"a","artefactVersionId":"v","contentHash":"h","blockingLocalChecks":4294967295,"format":"f","outputBytes":[]})"},
      {R"({"type":"legalPropositionCreate","id":"p","matterId":"m","revision":-9223372036854775808,"text":"t","jurisdiction":"j"})",
       R"({"type":"legalPropositionCreate","id":"p","matterId":"m","issueId":null,"revision":-9223372036854775808,"text":"t","jurisdiction":"j","effectiveDate":null,"status":null})"},
      {R"({"type":"billingEntryCreate","id":"b","matterId":"m","description":"d","entryType":"e","quantity":2,"rate":1e2,"totalAmount":0.1,"entryDate":"x","status":"s"})",
       R"({"type":"billingEntryCreate","id":"b","matterId":"m","description":"d","entryType":"e","quantity":2.0,"rate":100.0,"totalAmount":0.1,"entryDate":"x","status":"s"})"},
      // A list member left out of matterCreate is empty; the documents' unknown members are dropped.
      {R"({"type":"matterCreate","id":"m-1","name":"A","documents":[{"id":"d","path":"p","name":"n","sizeBytes":-5,
          "fingerprint":"f","mimeType":"t","needsOcr":false,"extra":{"x":1}}]})",
       R"({"type":"matterCreate","id":"m-1","name":"A","clientId":null,"clientName":null,"court":null,"caseNumber":null,"category":null,"status":null,"outcome":null,"opposingCounsel":null,"judgeNotes":null,"documents":[{"id":"d","path":"p","name":"n","sizeBytes":-5,"fingerprint":"f","mimeType":"t","needsOcr":false,"kind":null}]})"},
  };
  for (const auto& row : rows) EXPECT_EQ(bytes_of(parse_json(row.payload)), row.bytes) << row.payload;
}

TEST(PayloadDecoding, LegacyMatterImportDefaultsAndItsShortArrays) {
  // id and name are the two required members; the expected text shows what each of the others
  // becomes, null for a single value and [] for a list.
  EXPECT_EQ(bytes_of(parse_json(R"({"type":"legacyMatterImport","id":"m-1","name":"A"})")),
            R"({"type":"legacyMatterImport","id":"m-1","name":"A","clientId":null,"clientName":null,"court":null,)"
            R"("caseNumber":null,"category":null,"status":null,"outcome":null,"opposingCounsel":null,"judgeNotes":null,)"
            R"("createdAt":null,"documents":[],"chronology":[],"citations":[],"deadlines":[],"researchNotes":[],)"
            R"("tasks":[],"draftArtefactId":null,"draftHistory":[],"parties":[],"witnesses":[],"evidence":[],)"
            R"("billingEntries":[],"invoices":[],"matterBrief":null})");
  // Builds an array with the given number of members after the tag. The first twelve are single
  // values and start as null, the rest as empty lists. Then the exceptions are set: id and name
  // must be strings, and elements 19 and 26, draftArtefactId and matterBrief, are single values
  // between and after the lists. The conditions keep the shorter arrays from growing.
  auto legacy_array = [](std::size_t members) {
    Json array = Json::array({"legacyMatterImport"});
    for (std::size_t i = 0; i < members; ++i) array.push_back(i < 12 ? Json(nullptr) : Json::array());
    array[1] = "m-1";
    if (members > 1) array[2] = "A";
    if (members > 18) array[19] = nullptr;
    if (members > 25) array[26] = nullptr;
    return array;
  };
  EXPECT_TRUE(deserialize_repository_command(legacy_array(26)).ok());
  const std::string expected = ", expected struct variant RepositoryCommand::LegacyMatterImport with 26 elements";
  // The length in the message is the position, counted from zero, of the first member that is
  // missing and has no default. With 12 members given, the six lists from documents to tasks are
  // filled in as empty and draftArtefactId at position 18 is the first one needed, so 12 and 14
  // both give 18. With 19 given, the next six lists are filled in too and matterBrief at position
  // 25 is reported.
  for (const auto& [members, position] : std::vector<std::pair<std::size_t, std::size_t>>{
           {1, 1}, {11, 11}, {12, 18}, {14, 18}, {18, 18}, {19, 25}, {25, 25}}) {
    EXPECT_EQ(decode_error(legacy_array(members)), "invalid length " + std::to_string(position) + expected) << members;
  }
  Json longer = legacy_array(26);
  longer.push_back(nullptr);
  EXPECT_EQ(decode_error(longer), "invalid length 27, expected 26 elements in sequence");
  // "createdAt" is member 11 and "documents" member 12.
  Json array = legacy_array(26);
  // Positions in the messages start after the tag, but indexes into the array include it, so each
  // member sits one place further on here.
  array[12] = "2020-01-01";
  // The legacy document has 13 elements in array form, and all of them are given, because trailing
  // optional ones may not be left off.
  array[13] = Json::parse(R"([["d","p","n",1,"f","t",true,null,null,null,null,null,null]])");
  EXPECT_NE(bytes_of(array).find(R"("createdAt":"2020-01-01","documents":[{"id":"d")"), std::string::npos);

  // Each row is a fragment with one faulty member. Inside a record a wrong value is reported
  // before an absent one: the document with name 5 also lacks its path. An unknown name inside an
  // element is skipped, so "change_note" shows up as a missing changeNote and not as an unknown
  // field. A draft version of five elements fails with length 6, because metadata at position 5
  // has a default and createdBy at position 6 is the first one needed.
  const struct {
    const char* members;
    const char* message;
  } rows[] = {
      {R"("documents":null)", "invalid type: null, expected a sequence"},
      {R"("matterBrief":{})", "missing field `summary`"},
      {R"("matterBrief":5)", "invalid type: integer `5`, expected struct LegacyMatterBriefInput"},
      {R"("matterBrief":["s","c",null,null])", "invalid length 4, expected struct LegacyMatterBriefInput with 6 elements"},
      {R"("deadlines":[{"id":7}])", "invalid type: integer `7`, expected a string"},
      {R"("deadlines":["x"])", "invalid type: string \"x\", expected struct LegacyDeadlineInput"},
      {R"("deadlines":[{"id":"d","label":"l","date":"x","deadlineType":"t","notified":0}])",
       "invalid type: integer `0`, expected a boolean"},
      {R"("citations":[["c",null,null,"s","a","st","e","n"]])",
       "invalid length 8, expected struct LegacyCitationInput with 9 elements"},
      {R"("citations":[["c",null,null,"s","a","st","e","n","r",1]])", "invalid length 10, expected 9 elements in sequence"},
      {R"("citations":[{"id":"c","section":"s","act":"a","status":"st","equivalent":"e","change_note":"n","sourceReference":"r"}])",
       "missing field `changeNote`"},
      {R"("draftHistory":[["v","t","c",null,null]])", "invalid length 6, expected struct LegacyDraftVersionInput with 8 elements"},
      {R"("draftHistory":[["v","t","c",null,null,{}]])", "invalid length 6, expected struct LegacyDraftVersionInput with 8 elements"},
      {R"("witnesses":[{"id":"w","name":"n","testimonySummary":"t","credibilityScore":4.0}])",
       "invalid type: floating point `4.0`, expected i64"},
      {R"("witnesses":[["w","n",null,"t"]])", "invalid length 4, expected struct LegacyWitnessInput with 5 elements"},
      {R"("billingEntries":[{"id":"b","description":"d","entryType":"e","rate":1,"totalAmount":1,"entryDate":"x","status":"s"}])",
       "missing field `quantity`"},
      {R"("invoices":[["i","n","a","b",1,2,3,"s",null,"x"]])", "invalid length 10, expected 9 elements in sequence"},
      {R"("parties":[{"id":"p","name":"n","role":"r","contact_info":"c"}])", "missing field `contactInfo`"},
      {R"("evidence":[{"id":"e","exhibitNumber":"x","description":"d","admissibilityStatus":"a"}])",
       "missing field `documentId`"},
      {R"("documents":[{"id":"d","name":5}])", "invalid type: integer `5`, expected a string"},
      {R"("documents":[{"id":"d","path":"p","name":"n","sizeBytes":9223372036854775808,"fingerprint":"f","mimeType":"t","needsOcr":true}])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("documents":[["d","p","n",1,"f","t",true,null,null,null,null,null]])",
       "invalid length 12, expected struct LegacyDocumentInput with 13 elements"},
      {R"("chronology":[["c",null,null,"e","r"]])", "invalid type: null, expected a string"},
  };
  // The fragment is placed behind the tag, id and name. All other members may be left out, so the
  // fragment is the one possible cause of the message.
  for (const auto& row : rows) {
    const Json payload = parse_json(std::string(R"({"type":"legacyMatterImport","id":"m","name":"n",)") + row.members + "}");
    EXPECT_EQ(decode_error(payload), row.message) << row.members;
  }
  // Element records skip what they do not list; a draft version without metadata holds {}.
  const Json kept = parse_json(R"({"type":"legacyMatterImport","id":"m","name":"n",
      "draftHistory":[{"id":"v","title":"t","content":"c","Metadata":1}],
      "witnesses":[{"id":"w","name":"n","testimonySummary":"t","credibilityScore":3}],
      "tasks":[["t","p","T","d","s"]]})");
  const std::string bytes = bytes_of(kept);
  // "Metadata" with a capital is a different name and is skipped, so metadata gets its default {}
  // and not the value 1.
  EXPECT_NE(bytes.find(R"("draftHistory":[{"id":"v","title":"t","content":"c","contentFormat":null,"contentHash":null,"metadata":{},"createdBy":null,"savedAt":null}])"),
            std::string::npos) << bytes;
  EXPECT_NE(bytes.find(R"("credibilityScore":3})"), std::string::npos);
  // A task given as five elements is complete, as isActive comes last and defaults to false.
  EXPECT_NE(bytes.find(R"("tasks":[{"id":"t","phase":"p","title":"T","description":"d","status":"s","isActive":false}])"),
            std::string::npos);
}

// The byte form of the command hash depends on the decoded value alone: key order, null against a left-out
// optional member and keys that the elements skip change nothing, while a null metadata stays null.
TEST(PayloadDecoding, LegacyMatterImportHasOneByteFormForOneValue) {
  // sizeBytes is the largest i64, 2^63 - 1. A detour through a double would round it to 2^63, so
  // the digits below show that it is kept as an integer.
  const Json ordered = parse_json(R"({"type":"legacyMatterImport","id":"m","name":"n","court":null,
      "documents":[{"id":"d","path":"p","name":"a.pdf","sizeBytes":9223372036854775807,"fingerprint":"f",
                    "mimeType":"application/pdf","needsOcr":false,"kind":null,"createdAt":null}],
      "draftHistory":[{"id":"v","title":"t","content":"c","metadata":{"z":1,"a":2}}],
      "matterBrief":null})");
  // The same value as above with the members in another order, the null members left out or moved,
  // and two names the elements do not list, legacyField and size.
  const Json shuffled = parse_json(R"({"draftHistory":[{"legacyField":[1],"metadata":{"a":2,"z":1},"content":"c",
      "title":"t","id":"v","savedAt":null}],"name":"n","documents":[{"needsOcr":false,"mimeType":"application/pdf",
      "fingerprint":"f","sizeBytes":9223372036854775807,"name":"a.pdf","path":"p","id":"d","size":1}],
      "id":"m","type":"legacyMatterImport"})");
  const std::string bytes = bytes_of(ordered);
  EXPECT_EQ(bytes_of(shuffled), bytes);
  EXPECT_NE(bytes.find(R"("sizeBytes":9223372036854775807,)"), std::string::npos);
  // The payload above has z before a. Keys inside free JSON must come out in one fixed order, or
  // equal metadata would give different bytes.
  EXPECT_NE(bytes.find(R"("metadata":{"a":2,"z":1},)"), std::string::npos);
  EXPECT_EQ(bytes.find("legacyField"), std::string::npos);

  // For metadata null and absence are two different values: the first draft version keeps its
  // null, the second gets {}. Treating them alike would change the byte form of one of them.
  const Json null_metadata = parse_json(R"({"type":"legacyMatterImport","id":"m","name":"n",
      "draftHistory":[{"id":"v","title":"t","content":"c","metadata":null},{"id":"w","title":"t","content":"c"}]})");
  EXPECT_NE(bytes_of(null_metadata).find(R"("metadata":null,"createdBy":null,"savedAt":null},{"id":"w","title":"t",)"
                                         R"("content":"c","contentFormat":null,"contentHash":null,"metadata":{},)"),
            std::string::npos)
      << bytes_of(null_metadata);
}

TEST(PayloadDecoding, TaskInputElement) {
  // isActive may be absent but not null, because it has a default and is not optional. "is_active"
  // is an unknown name inside an element and is skipped, so its true has no effect. Two rows lack
  // more than one member or mix faults: phase is reported ahead of the absent status, and the
  // wrong title ahead of the absent members. Four elements are too few because status, the fifth,
  // has no default.
  const struct {
    const char* task;
    const char* result;  // the byte form of the task, or the message
  } rows[] = {
      {R"({"id":"t","phase":"p","title":"T","description":"d","status":"s"})",
       R"({"id":"t","phase":"p","title":"T","description":"d","status":"s","isActive":false})"},
      {R"({"id":"t","phase":"p","title":"T","description":"","status":"s","is_active":true,"matterId":"m"})",
       R"({"id":"t","phase":"p","title":"T","description":"","status":"s","isActive":false})"},
      {R"({"id":"t","phase":"p","title":"T","description":"d","status":"s","isActive":null})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"t","title":"T","description":"d"})", "missing field `phase`"},
      {R"({"id":"t","phase":"p","title":5})", "invalid type: integer `5`, expected a string"},
      {R"(["t","p","T","d","s"])", R"({"id":"t","phase":"p","title":"T","description":"d","status":"s","isActive":false})"},
      {R"(["t","p","T","d","s",true])", R"({"id":"t","phase":"p","title":"T","description":"d","status":"s","isActive":true})"},
      {R"(["t","p","T","d"])", "invalid length 4, expected struct TaskInput with 6 elements"},
      {R"(["t",1,"T"])", "invalid type: integer `1`, expected a string"},
      {R"(["t","p","T","d","s",true,7])", "invalid length 7, expected 6 elements in sequence"},
      {R"("t")", "invalid type: string \"t\", expected struct TaskInput"},
  };
  for (const auto& row : rows) {
    const Json payload = parse_json(std::string(R"({"type":"taskAdd","matterId":"m","task":)") + row.task + "}");
    auto decoded = deserialize_repository_command(payload);
    const std::string got = decoded.ok() ? byte_form(decoded.value()) : decoded.error();
    const std::string prefix = R"({"type":"taskAdd","matterId":"m","task":)";
    // A result that starts with a brace is the task's byte form and is wrapped in the command
    // around it; any other text is a message and is compared as it stands. No message may
    // therefore start with a brace.
    const std::string want = row.result[0] == '{' ? prefix + row.result + "}" : row.result;
    EXPECT_EQ(got, want) << row.task;
  }
  // An empty list of tasks is a valid payload and keeps its member in the byte form.
  EXPECT_EQ(bytes_of(parse_json(R"({"type":"workflowReplace","matterId":"m","tasks":[]})")),
            R"({"type":"workflowReplace","matterId":"m","tasks":[]})");
}

TEST(PayloadDecoding, DocumentInputElement) {
  // kind shows the difference between the two forms: an object may leave it out and gets null,
  // while an array of seven elements fails and has to give null or a text in eighth place. A
  // repeated sizeBytes keeps the last value, 2, and unknown names such as x are dropped.
  const struct {
    const char* documents;
    const char* result;  // the documents' byte form, or the message
  } rows[] = {
      {"[]", "[]"},
      {R"([{"id":"d","path":"p","name":"n","sizeBytes":1,"fingerprint":"f","mimeType":"t","needsOcr":true,"kind":null,"x":[1]}])",
       R"([{"id":"d","path":"p","name":"n","sizeBytes":1,"fingerprint":"f","mimeType":"t","needsOcr":true,"kind":null}])"},
      {R"([{"id":"d","path":"p","name":"n","sizeBytes":1,"sizeBytes":2,"fingerprint":"f","mimeType":"t","needsOcr":true}])",
       R"([{"id":"d","path":"p","name":"n","sizeBytes":2,"fingerprint":"f","mimeType":"t","needsOcr":true,"kind":null}])"},
      {R"([["d","p","n",1,"f","t",false,"pleading"]])",
       R"([{"id":"d","path":"p","name":"n","sizeBytes":1,"fingerprint":"f","mimeType":"t","needsOcr":false,"kind":"pleading"}])"},
      {R"([{"id":"d","path":"p","name":"n","sizeBytes":1,"fingerprint":"f","needsOcr":true}])", "missing field `mimeType`"},
      {R"([["d","p","n",1,"f","t",false]])", "invalid length 7, expected struct DocumentInput with 8 elements"},
      {R"([["d","p","n",1,"f","t",false,null,null]])", "invalid length 9, expected 8 elements in sequence"},
      {R"([{"id":"d","path":"p","name":"n","sizeBytes":1.5,"fingerprint":"f","mimeType":"t","needsOcr":true}])",
       "invalid type: floating point `1.5`, expected i64"},
      {R"([{"id":"d","path":"p","name":"n","sizeBytes":"1","fingerprint":"f","mimeType":"t","needsOcr":true}])",
       "invalid type: string \"1\", expected i64"},
      {R"([{"id":"d","path":"p","name":"n","sizeBytes":1,"fingerprint":"f","mimeType":"t","needsOcr":1}])",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["d"])", "invalid type: string \"d\", expected struct DocumentInput"},
      {"{}", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
  };
  // The payload below gives just id, name and documents; the byte form still lists the nine
  // optional members between them as null, so they belong to the expected text.
  const std::string prefix =
      R"({"type":"matterCreate","id":"m","name":"A","clientId":null,"clientName":null,"court":null,"caseNumber":null,)"
      R"("category":null,"status":null,"outcome":null,"opposingCounsel":null,"judgeNotes":null,"documents":)";
  for (const auto& row : rows) {
    const Json payload = parse_json(std::string(R"({"type":"matterCreate","id":"m","name":"A","documents":)") + row.documents + "}");
    // Here a byte form starts with a square bracket, as the documents are a list; anything else is
    // taken as the message.
    const std::string want = row.result[0] == '[' ? prefix + row.result + "}" : row.result;
    auto decoded = deserialize_repository_command(payload);
    EXPECT_EQ(decoded.ok() ? byte_form(decoded.value()) : decoded.error(), want) << row.documents;
  }
}

TEST(PayloadDecoding, TheNamedMatchersTakeTheNamesBytes) {
  // The matchers return the member's position in the variant's list, counted from zero and without
  // the tag, so matterId is 0 for matterBriefSave and reviewId is 2 for reviewDecide.
  EXPECT_EQ(matter_brief_save_field_from_str("researchSummary").value(), 5u);
  EXPECT_EQ(matter_brief_save_field_from_str("matterId").value(), 0u);
  EXPECT_EQ(review_submit_field_from_str("reviewerEmail").value(), 4u);
  EXPECT_EQ(review_submit_field_from_str("note").value(), 6u);
  EXPECT_EQ(review_decide_field_from_str("reviewId").value(), 2u);
  EXPECT_EQ(review_decide_field_from_str("decidedBy").value(), 5u);
  EXPECT_EQ(review_decide_field_from_str("matter_id").error(),
            "unknown field `matter_id`, expected one of `id`, `matterId`, `reviewId`, `artefactVersionId`, `status`, "
            "`decidedBy`, `note`");
  // The byte 0xFF cannot occur in UTF-8. The message must still be valid text, so the byte is
  // replaced by U+FFFD, whose UTF-8 form is EF BF BD. The length is given explicitly: two letters
  // and that one byte make 3.
  EXPECT_EQ(review_submit_field_from_str(std::string_view("no\xff", 3)).error(),
            "unknown field `no\xEF\xBF\xBD`, expected one of `id`, `matterId`, `artefactVersionId`, `reviewerId`, "
            "`reviewerEmail`, `findings`, `note`");
  // Names are compared with their case, so "Summary" is unknown although "summary" is a member.
  EXPECT_EQ(matter_brief_save_field_from_str("Summary").error(),
            std::string("unknown field `Summary`, expected ") + kMatterBriefSave);
}

}  // namespace
}  // namespace tessaron::repositories
