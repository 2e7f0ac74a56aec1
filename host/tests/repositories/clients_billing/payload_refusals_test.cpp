// Payloads of the client, billing, setting and graph commands that cannot be decoded: the door answers the
// decoder's exact text and writes nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/repository_door.h"

namespace tessaron::repositories {
namespace {

using testing::json;
using testing::RepositoryDoor;

// Sends each undecodable payload through the same door and compares the full answer, then sends a
// few unusual payloads that do decode and checks what they stored.
TEST(RecordPayloadRefusals, AnswerTheDecodersText) {
  RepositoryDoor door;
  // The matter exists, so a missing scope cannot be the reason for a refusal.
  door.add_matter_at("m-1", 0);
  struct Case {
    const char* payload;
    // Only the decoder's part of the text; the fixed prefix is added where the answer is compared.
    const char* message;
  };
  // In array form the length counts the elements after the tag, so ["clientLinkMatter","m-1"] has
  // length 1. Too few and too many elements are worded differently: invoiceCreate with 8 names the
  // struct variant, with 10 it speaks of a sequence. When several things are wrong, one is
  // reported: an unknown member wins over the fields still missing, and of a missing label and y
  // the label is named. The wording also depends on how many names are allowed: one stands alone,
  // two are joined by "or", more follow "one of".
  const Case cases[] = {
      {R"({"type":"clientCreate","id":"c","name":"n","email":"","phone":5,"company":"","address":""})",
       "invalid type: integer `5`, expected a string"},
      {R"({"type":"clientCreate","id":"c","name":"n","email":"","phone":"","company":""})", "missing field `address`"},
      {R"({"type":"clientCreate","id":"c","name":"n","email":"","phone":"","company":"","address":"","matter_id":"m"})",
       "unknown field `matter_id`, expected one of `id`, `name`, `email`, `phone`, `company`, `address`"},
      {R"({"type":"clientDelete","id":"c","name":"n"})", "unknown field `name`, expected `id`"},
      {R"({"type":"clientLinkMatter","matterId":"m-1","clientId":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"clientLinkMatter","matterId":"m-1","clientId":[]})", "invalid type: sequence, expected a string"},
      {R"(["clientLinkMatter","m-1"])",
       "invalid length 1, expected struct variant RepositoryCommand::ClientLinkMatter with 2 elements"},
      {R"({"type":"billingEntryCreate","id":"b","matterId":"m-1","description":"d","entryType":"Time","quantity":"2",)"
       R"("rate":1,"totalAmount":2,"entryDate":"2024-05-01","status":"Unbilled"})",
       "invalid type: string \"2\", expected f64"},
      {R"({"type":"billingEntryCreate","id":"b","matterId":"m-1","description":"d","entryType":"Time","quantity":2,)"
       R"("rate":null,"totalAmount":2,"entryDate":"2024-05-01","status":"Unbilled"})",
       "invalid type: null, expected f64"},
      {R"({"type":"billingEntryCreate","id":"b","matterId":"m-1","description":"d","entryType":"Time","quantity":2,)"
       R"("rate":1,"totalAmount":2,"entryDate":"2024-05-01"})",
       "missing field `status`"},
      {R"({"type":"billingEntryCreate","id":"b","matter_id":"m-1"})",
       "unknown field `matter_id`, expected one of `id`, `matterId`, `description`, `entryType`, `quantity`, `rate`, "
       "`totalAmount`, `entryDate`, `status`"},
      {R"({"type":"invoiceCreate","id":"i","matterId":"m-1","invoiceNumber":"1","issueDate":"d","dueDate":"d",)"
       R"("totalBilled":1,"status":"Draft"})",
       "missing field `taxRate`"},
      {R"(["invoiceCreate","i","m-1","1","d","d",0,0,1])",
       "invalid length 8, expected struct variant RepositoryCommand::InvoiceCreate with 9 elements"},
      {R"(["invoiceCreate","i","m-1","1","d","d",0,0,1,"Draft","extra"])",
       "invalid length 10, expected 9 elements in sequence"},
      {R"({"type":"billingEntryRemove","id":"b","matterId":"m-1","status":"Paid"})",
       "unknown field `status`, expected `id` or `matterId`"},
      {R"({"type":"invoiceSetStatus","id":"i","matterId":"m-1","status":true})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"type":"settingSet","key":"theme","value":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"settingSet","key":"theme","value":null})", "invalid type: null, expected a string"},
      {R"({"type":"settingSet","key":"theme","value":"","extra":1})", "unknown field `extra`, expected `key` or `value`"},
      {R"(["settingSet","theme"])", "invalid length 1, expected struct variant RepositoryCommand::SettingSet with 2 elements"},
      {R"({"type":"manualGraphAddNode","id":"n","matterId":"m-1","nodeType":"t","label":"l","details":"","x":1,"y":2})",
       "missing field `summary`"},
      {R"({"type":"manualGraphAddNode","id":"n","matterId":"m-1","nodeType":"t","summary":"","details":"","x":1})",
       "missing field `label`"},
      {R"({"type":"manualGraphAddNode","id":"n","matterId":"m-1","nodeType":"t","label":"l","summary":"","details":"",)"
       R"("x":"12","y":2})",
       "invalid type: string \"12\", expected f64"},
      {R"({"type":"manualGraphAddEdge","id":"e","matterId":"m-1","sourceNodeId":"a","targetNodeId":"b",)"
       R"("relationshipType":"r","label":"","createdAt":"x"})",
       "unknown field `createdAt`, expected one of `id`, `matterId`, `sourceNodeId`, `targetNodeId`, `relationshipType`, "
       "`label`"},
      {R"({"type":"manualGraphAddEdge","id":"e","matterId":"m-1","sourceNodeId":"a","targetNodeId":"b",)"
       R"("relationshipType":"r"})",
       "missing field `label`"},
      {R"(["manualGraphAddEdge","e","m-1","a","b","r","l","x"])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"type":"matterBriefSave","matterId":"m-1","summary":"","currentStatus":"","activeRisks":[],"openQuestions":[]})",
       "missing field `researchSummary`"},
  };
  // One snapshot serves the whole table, since no case may change anything.
  const std::string before = door.snapshot();
  for (const Case& c : cases) {
    // The same envelope is used for every payload, although it fits none of them. The decoder's
    // text still comes back, so decoding happens before the envelope is compared with its payload.
    // The payload goes in as text to keep its exact form.
    const auto reply = door.matter_command("m-1", "record", "x", c.payload);
    EXPECT_FALSE(reply.ok) << c.payload;
    // The refusal is a bare JSON string, not an object with members, and it has to match in full.
    EXPECT_EQ(reply.value, Json(std::string("invalid args `envelope` for command `execute_repository_command`: ") +
                                c.message))
        << c.payload;
  }
  EXPECT_EQ(door.snapshot(), before);

  // What decodes: a number where the integer is, the array form of a node, and the repeated member's later value.
  door.add_matter_at("m-2", 0);
  // The last two elements are x and y, written as an integer and with an exponent. Both are
  // accepted where a floating-point number is expected.
  EXPECT_TRUE(door.matter_command("m-2", "manualGraphNode", "n-1",
                                  R"(["manualGraphAddNode","n-1","m-2","t","l","","",12,1.5e2])")
                  .ok);
  // The integer 12 is stored as a real number, which is why it reads back as 12.0, and 1.5e2 reads
  // back as 150.0.
  EXPECT_EQ(door.column("SELECT x || ',' || y FROM manual_graph_nodes"), "12.0,150.0");
  // A phone of digits is fine as a string; the number 5 in the first case above is refused. This
  // client also gives the next command a real id to name.
  EXPECT_TRUE(door.workspace_command("client", "c-1",
                                     R"({"type":"clientCreate","id":"c-1","name":"n","email":"","phone":"5",)"
                                     R"("company":"","address":""})")
                  .ok);
  // The payload must stay text here, because a parsed JSON object would keep just one of the two
  // clientId members. The first names an existing client and the second is null.
  EXPECT_TRUE(door.matter_command("m-2", "matter", "m-2",
                                  R"({"type":"clientLinkMatter","matterId":"m-2","clientId":"c-1","clientId":null})")
                  .ok);
  // Had the first value been taken, the matter would now hold c-1; null shows that the later one
  // counts.
  EXPECT_EQ(door.column("SELECT ifnull(client_id, 'null') FROM matters WHERE id = 'm-2'"), "null");
}

}  // namespace
}  // namespace tessaron::repositories
