/*
 * Reads runs back through the outbox commands and compares the answers with exact texts or JSON
 * values. A test creates run r1 by command and, where it needs particular column values, writes
 * them with direct SQL, so that the read is checked apart from the transitions that normally fill
 * the row. Those reads show how columns become members, what a damaged text does to each command,
 * and that a run is found only together with its own matter. The last two tests stop a call
 * earlier, at a broken connection lock and at the argument and folder checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "run_outbox/outbox_fixture.h"

namespace tessaron {
namespace {

using testing_support::create_input;
using testing_support::digest_of;
using testing_support::OutboxWorkspace;

Json not_found() { return testing_support::coded("NOT_FOUND"); }
Json persistence() { return testing_support::coded("PERSISTENCE_ERROR"); }

TEST(RunOutboxRecord, AJustCreatedRunAnswersItsThirtyMembersInOrderWithNulls) {
  OutboxWorkspace w;
  w.create(create_input());
  // Both times are fixed by hand, because the whole reply is compared as text. They are stored
  // without a zone and come back with a Z added: '2025-03-01 09:30:00' is answered as "2025-03-01
  // 09:30:00Z".
  w.sql("UPDATE run_outbox SET created_at = '2025-03-01 09:30:00', updated_at = '2025-03-01 09:30:00'");
  const CommandReply reply = w.call("get_run_outbox", Json{{"desktopRequestId", "r1"}, {"matterId", "m1"}});
  // An assertion that ends the test is needed here, since the next line dereferences the text.
  ASSERT_TRUE(reply.ok && reply.text);
  // Comparing the raw text pins what a parsed comparison could miss: the order of the members, and
  // that an unset column is written as null and not left out.
  EXPECT_EQ(*reply.text,
            "{\"desktopRequestId\":\"r1\",\"matterId\":\"m1\",\"taskHash\":\"" + digest_of('1') +
                "\",\"contextHash\":\"" + digest_of('2') + "\",\"payloadHash\":\"" + digest_of('3') +
                "\",\"inputRevisions\":[{\"entityId\":\"m1\",\"entityType\":\"matter\",\"revision\":0}],"
                "\"state\":\"local_created\",\"revision\":0,\"cloudRunId\":null,\"cloudState\":null,"
                "\"cloudRevision\":null,\"progressCursor\":null,\"stagingReference\":null,\"stagingHash\":null,"
                "\"resultReference\":null,\"resultHash\":null,\"resultRunId\":null,\"egressDecisionReference\":null,"
                "\"egressDecisionHash\":null,\"authorisedPayloadHash\":null,\"retryCount\":0,\"nextAttemptAt\":null,"
                "\"cancellationRequested\":false,\"stale\":false,\"errorReference\":null,"
                "\"acknowledgementReference\":null,\"acknowledgementHash\":null,\"negotiationReceipt\":null,"
                "\"createdAt\":\"2025-03-01 09:30:00Z\",\"updatedAt\":\"2025-03-01 09:30:00Z\"}");
}

TEST(RunOutboxRecord, EveryStoredColumnComesBackAsItsMember) {
  OutboxWorkspace w;
  w.create(create_input());
  // The input revisions are an object here, not the array a create stores, and still come back, so
  // the read does not insist on a shape. Neighbouring columns get different values, so that a
  // mix-up such as reference for hash shows in the loop below.
  w.sql("UPDATE run_outbox SET state = 'downloaded', revision = 9, cloud_run_id = 'c1', cloud_state = 'done', "
        "cloud_revision = -3, progress_cursor = 'p', staging_reference = 'sr', staging_hash = 'sh', "
        "result_reference = 'rr', result_hash = 'rh', result_run_id = 'c1', egress_decision_reference = 'er', "
        "egress_decision_hash = 'eh', authorised_payload_hash = 'ah', retry_count = 4, "
        "next_attempt_at = '2025-03-02T10:00:00+01:00', cancellation_requested = 1, stale = 1, "
        "error_reference = 'error:cloud:timeout', acknowledgement_reference = 'ar', acknowledgement_hash = 'ak', "
        "negotiation_receipt_json = '{\"z\":[1.5,{\"b\":1,\"a\":2}],\"a\":null}', "
        "input_revisions_json = '{\"b\":1,\"a\":2}'");
  const CommandReply reply = w.call("get_run_outbox", Json{{"desktopRequestId", "r1"}, {"matterId", "m1"}});
  ASSERT_TRUE(reply.ok && reply.text);
  // Stored JSON is answered with its object members in byte order at every depth, while arrays
  // keep their order: {"z":[1.5,{"b":1,"a":2}],"a":null} becomes
  // {"a":null,"z":[1.5,{"a":2,"b":1}]}. The check looks at the reply's text because the order is
  // the point.
  EXPECT_NE(reply.text->find("\"inputRevisions\":{\"a\":2,\"b\":1}"), std::string::npos) << *reply.text;
  EXPECT_NE(reply.text->find("\"negotiationReceipt\":{\"a\":null,\"z\":[1.5,{\"a\":2,\"b\":1}]}"), std::string::npos);
  const Json record = read_json(*reply.text).value();
  // These are the plain columns. The 0 and 1 flags must come back as booleans, and the next
  // attempt keeps its +01:00 offset as stored, with no conversion to UTC.
  const struct {
    const char* member;
    Json value;
  } cases[] = {
      {"state", "downloaded"},       {"revision", 9},
      {"cloudRunId", "c1"},          {"cloudState", "done"},
      {"cloudRevision", -3},         {"progressCursor", "p"},
      {"stagingReference", "sr"},    {"stagingHash", "sh"},
      {"resultReference", "rr"},     {"resultHash", "rh"},
      {"resultRunId", "c1"},         {"egressDecisionReference", "er"},
      {"egressDecisionHash", "eh"},  {"authorisedPayloadHash", "ah"},
      {"retryCount", 4},             {"nextAttemptAt", "2025-03-02T10:00:00+01:00"},
      {"cancellationRequested", true}, {"stale", true},
      {"errorReference", "error:cloud:timeout"}, {"acknowledgementReference", "ar"},
      {"acknowledgementHash", "ak"},
  };
  for (const auto& c : cases) EXPECT_EQ(record[c.member], c.value) << c.member;
  // The loop looks only at the members it names, so the count is what catches an added or a
  // dropped one: 21 in the table and nine others.
  EXPECT_EQ(record.size(), 30u);
}

TEST(RunOutboxRecord, AStoredTextThatNoLongerParsesFailsEveryReadOfTheRun) {
  OutboxWorkspace w;
  w.create(create_input());
  // The receipt is cut after its colon and no longer parses. One bad column is enough to fail a
  // command that builds the whole record, even the chain check, which does not answer with the
  // receipt.
  w.sql("UPDATE run_outbox SET negotiation_receipt_json = '{\"open\":'");
  const Json run{{"desktopRequestId", "r1"}, {"matterId", "m1"}};
  EXPECT_EQ(w.refused("get_run_outbox", run), persistence());
  EXPECT_EQ(w.refused("verify_run_outbox_chain", run), persistence());
  EXPECT_EQ(w.refused("recover_runtime_task",
                      Json{{"matterId", "m1"}, {"taskType", "matter.intelligence.analyze"}}),
            persistence());
  EXPECT_EQ(w.ok("list_run_outbox_events", run).size(), 1u);  // the log is still listed
}

TEST(RunOutboxRecord, ARunOfAnotherMatterIsNotFoundLikeNoRun) {
  OutboxWorkspace w;
  w.create(create_input());
  // In turn: a run that exists under another matter, an id that does not exist, and a matter that
  // does not exist. All get the same answer, so a caller cannot learn that an id is in use
  // elsewhere.
  for (const auto& [id, matter] : {std::pair{"r1", "m2"}, {"r2", "m1"}, {"r1", "nobody"}}) {
    EXPECT_EQ(w.refused("get_run_outbox", Json{{"desktopRequestId", id}, {"matterId", matter}}), not_found());
  }
  EXPECT_EQ(w.refused("list_run_outbox_events", Json{{"desktopRequestId", "r1"}, {"matterId", "m2"}}), not_found());
  EXPECT_EQ(w.refused("list_run_outbox_events", Json{{"desktopRequestId", "r2"}, {"matterId", "m1"}}), not_found());
  EXPECT_EQ(w.refused("verify_run_outbox_chain", Json{{"desktopRequestId", "r1"}, {"matterId", "m2"}}),
            not_found());
}

TEST(RunOutboxRecord, ABrokenConnectionLockAnswersEveryCommandWithOutboxLockFailed) {
  OutboxWorkspace w;
  w.create(create_input());
  // Opened with the same state, store and folder as the workspace's own calls, this handle reaches
  // the connection they use, so the lock broken here is the one the commands meet.
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok());
  handle.value()->break_lock_for_test();
  // One object carries the arguments of all the commands tried below. Members a command does not
  // read are ignored, so each call gets past its argument check and fails at the lock.
  const Json run{{"desktopRequestId", "r1"}, {"matterId", "m1"}, {"taskType", "t"},
                 {"input", create_input()}};
  const Json expected{{"version", 1}, {"code", "NATIVE_COMMAND_FAILED"},
                      {"details", Json{{"message", "outbox lock failed"}}}};
  for (const std::string_view name : kRunOutboxCommands) {
    if (name == "transition_run_outbox" || name == "update_run_outbox") continue;  // their inputs differ
    EXPECT_EQ(w.refused(name, run), expected) << name;
  }
}

TEST(RunOutboxRecord, TheFrameRefusesArgumentsAndUnapprovedFoldersBeforeAnyWork) {
  OutboxWorkspace w;
  // No run is created in this test, so a call that got past the frame would answer NOT_FOUND.
  // Argument errors are plain strings, not objects with a code.
  const CommandReply missing = w.call("get_run_outbox", Json{{"desktopRequestId", "r1"}});
  EXPECT_EQ(missing.value, Json("invalid args `matterId` for command `get_run_outbox`: command get_run_outbox "
                                "missing required key matterId"));
  const CommandReply wrong = w.call("get_run_outbox", Json{{"desktopRequestId", 7}, {"matterId", "m1"}});
  EXPECT_EQ(wrong.value,
            Json("invalid args `desktopRequestId` for command `get_run_outbox`: invalid type: integer `7`, "
                 "expected a string"));
  // The folder exists but was never approved. The command is called directly, so that it sees
  // exactly this workspacePath.
  Json elsewhere{{"desktopRequestId", "r1"}, {"matterId", "m1"}, {"workspacePath", w.temp.make_folder("other")}};
  const CommandArgs reader("get_run_outbox", elsewhere);
  const CommandReply refused = run_outbox_command("get_run_outbox", w.state, w.store, "main", reader);
  EXPECT_EQ(refused.value["code"], "NATIVE_COMMAND_FAILED");
  EXPECT_EQ(refused.value["details"]["message"], "Workspace access has not been approved for this application session");
}

}  // namespace
}  // namespace tessaron
