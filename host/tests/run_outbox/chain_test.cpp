/*
 * Exercises the JSON text that event hashes are taken over and the chain of hashes that ties a
 * run's events together. The chain tests write runs through the commands, edit the tables directly
 * with SQL, and then read back through the verify and list commands. An edit that the chain covers
 * must give a false verdict, while a cell that cannot be read as its column's type, or as JSON,
 * must fail the call itself with PERSISTENCE_ERROR. The edits come after the writes, because they
 * stand for changes the commands did not make.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/digest_text.h"
#include "run_outbox/outbox_fixture.h"
#include "run_outbox/repository/write.h"

namespace tessaron {
namespace {

using testing_support::create_input;
using testing_support::digest_of;
using testing_support::OutboxWorkspace;
using testing_support::transition_input;
using testing_support::update_input;

TEST(OutboxJsonText, GenericValuesAreWrittenInKeyOrderWithTheirEscapesAndNumbers) {
  Json payload = Json::object();
  // The members go in out of order, so the expected text shows the sorting. The key "a" is a
  // prefix of "ab" and comes before it.
  payload["to"] = "b";
  payload["from"] = "a";
  payload["text"] = "a\x1f/\xc3\xa9";
  // The exponent form is read as a floating-point number, so it is written as 100.0 and not as
  // 100.
  payload["number"] = read_json("1e2").value();
  payload["ab"] = 1;
  payload["a"] = 2;
  EXPECT_EQ(run_outbox::serialize_bounded_json(payload, 4096).value(),
            "{\"a\":2,\"ab\":1,\"from\":\"a\",\"number\":100.0,\"text\":\"a\\u001f/\xc3\xa9\",\"to\":\"b\"}");
  // A bound of exactly the text's length passes; one byte less does not.
  const Json text = std::string(4094, 'x');
  // The 4094 letters and their two quotation marks make 4096 bytes, so the bound counts the
  // serialized text and not the string's own length.
  EXPECT_TRUE(run_outbox::serialize_bounded_json(text, 4096).ok());
  EXPECT_EQ(run_outbox::serialize_bounded_json(text, 4095).error().message, "JSON exceeds bound");
}

TEST(OutboxEventChain, EventsCarryTheHashOfTheirKeySortedTenMembers) {
  OutboxWorkspace w;
  w.create(create_input());
  w.transition(transition_input("admission_pending", 0, "admit"));
  const std::string first = w.one("SELECT event_hash FROM run_outbox_events WHERE sequence = 1");
  // In the hashed text the payload stands as a nested object, not as a quoted string, so it is
  // spliced in below without further escaping.
  const std::string payload = "{\"contextHash\":\"" + digest_of('2') + "\",\"payloadHash\":\"" + digest_of('3') +
                              "\",\"taskHash\":\"" + digest_of('1') + "\"}";
  // The event id, creation time and command hash are not among the hashed members, which is why
  // edits to them still verify in the tampering test. The first event has no predecessor, yet its
  // previousHash stays in the text as null; leaving it out would give another hash.
  EXPECT_EQ(first, sha256_reference("{\"causationId\":\"r1\",\"classification\":\"confidential-reference\","
                                    "\"correlationId\":\"r1\",\"desktopRequestId\":\"r1\",\"eventType\":"
                                    "\"outbox.created\",\"idempotencyKey\":\"r1:create\",\"outboxRevision\":0,"
                                    "\"payload\":" + payload + ",\"previousHash\":null,\"sequence\":1}"));
  const Json events = w.ok("list_run_outbox_events", Json{{"desktopRequestId", "r1"}, {"matterId", "m1"}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["previousHash"], nullptr);
  EXPECT_EQ(events[0]["eventId"], "r1:1");
  EXPECT_EQ(events[1]["previousHash"], first);
  EXPECT_EQ(events[1]["outboxRevision"], 1);
  EXPECT_EQ(events[1]["payload"]["to"], "admission_pending");
  // The stored time has no zone, and the listing must add the Z: 09:15:00 in the table is answered
  // as 09:15:00Z.
  w.sql("UPDATE run_outbox_events SET created_at = '2025-01-31 09:15:00' WHERE sequence = 1");
  const CommandReply listed =
      w.call("list_run_outbox_events", Json{{"desktopRequestId", "r1"}, {"matterId", "m1"}});
  const std::string head =
      "[{\"causationId\":\"r1\",\"classification\":\"confidential-reference\",\"correlationId\":\"r1\","
      "\"createdAt\":";
  // The raw reply text is compared because the parsed value would not show the order in which the
  // members were written.
  EXPECT_EQ(listed.text->substr(0, head.size()), head);
  EXPECT_NE(listed.text->find("\"createdAt\":\"2025-01-31 09:15:00Z\""), std::string::npos);
}

// Each case holds one edit and the verdict expected after it. Deleting the last event leaves two
// events that still link correctly, so only the comparison with the row can reveal it: the row is
// at revision 2 and the remaining last event at 1. The cases marked intact mark the limits of what
// the chain covers.
TEST(OutboxEventChain, TamperingIsFoundWhereTheHashOrTheLinksCoverIt) {
  const struct {
    const char* name;
    std::string tamper;
    bool intact;
  } cases[] = {
      {"untouched", "", true},
      {"the middle event deleted", "DELETE FROM run_outbox_events WHERE sequence = 2", false},
      {"the first event deleted", "DELETE FROM run_outbox_events WHERE sequence = 1", false},
      {"the last event deleted", "DELETE FROM run_outbox_events WHERE sequence = 3", false},
      {"every event deleted", "DELETE FROM run_outbox_events", false},
      {"a sequence renumbered", "UPDATE run_outbox_events SET sequence = 4 WHERE sequence = 3", false},
      {"an outbox revision", "UPDATE run_outbox_events SET outbox_revision = 5 WHERE sequence = 2", false},
      {"an event type", "UPDATE run_outbox_events SET event_type = 'outbox.updated' WHERE sequence = 3", false},
      {"a correlation id", "UPDATE run_outbox_events SET correlation_id = 'x' WHERE sequence = 2", false},
      {"a causation id", "UPDATE run_outbox_events SET causation_id = 'x' WHERE sequence = 1", false},
      {"an idempotency key", "UPDATE run_outbox_events SET idempotency_key = 'x' WHERE sequence = 2", false},
      {"a classification", "UPDATE run_outbox_events SET classification = 'metadata' WHERE sequence = 1", false},
      {"a payload value", "UPDATE run_outbox_events SET payload_json = json_set(payload_json, '$.to', 'failed') "
                          "WHERE sequence = 3", false},
      {"an uppercase hash", "UPDATE run_outbox_events SET event_hash = upper(event_hash) WHERE sequence = 3", false},
      {"an event id", "UPDATE run_outbox_events SET event_id = 'other' WHERE sequence = 2", true},
      {"a command hash", "UPDATE run_outbox_events SET command_hash = 'x' WHERE sequence = 2", true},
      {"a creation time", "UPDATE run_outbox_events SET created_at = '2000-01-01 00:00:00'", true},
      // The row must be what its last event left.
      {"the row's state", "UPDATE run_outbox SET state = 'failed'", false},
      {"the row's revision", "UPDATE run_outbox SET revision = 1", false},
      {"the row's result hash", "UPDATE run_outbox SET result_hash = 'sha256:" + std::string(64, 'f') + "'", false},
      {"the row's acknowledgement hash",
       "UPDATE run_outbox SET acknowledgement_hash = 'sha256:" + std::string(64, 'a') + "'", false},
      {"a row digest", "UPDATE run_outbox SET task_hash = 'sha256:" + std::string(64, '9') + "'", false},
      {"the row's change time", "UPDATE run_outbox SET updated_at = '2000-01-01 00:00:00'", true},
      {"the row's progress cursor", "UPDATE run_outbox SET progress_cursor = 'p9'", true},
  };
  OutboxWorkspace w;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "run-" + std::to_string(++n);  // one run of its own per case
    w.create(create_input(id));
    // The update moves the run from revision 0 to 1, so the transition expects 1. Every case
    // therefore starts with events 1, 2 and 3 at revisions 0, 1 and 2, which the WHERE clauses of
    // the cases rely on.
    w.ok("update_run_outbox",
         Json{{"input", update_input(0, "progress", Json{{"progressCursor", "p1"}}, id)}});
    w.transition(transition_input("admission_pending", 1, "admit", Json::object(), id));
    // Each tamper statement names the case's run.
    if (!c.tamper.empty()) {
      std::string tamper = c.tamper;
      // All cases share one workspace, so an edit without this restriction would also hit the runs
      // of earlier cases. The fifth case, for example, becomes "DELETE FROM run_outbox_events
      // WHERE desktop_request_id = 'run-5'".
      tamper += tamper.find("WHERE") == std::string::npos ? " WHERE " : " AND ";
      w.sql(tamper + "desktop_request_id = '" + id + "'");
    }
    // The helper also expects the command to succeed, so a broken chain must be answered with
    // false and not with an error.
    EXPECT_EQ(w.verified(id), c.intact);
  }
}

// SQLite keeps a value in its own storage class when the column's affinity cannot convert it, so
// these edits do reach the table. The BLOB cases keep the same bytes as before; only the class
// differs, and that alone must stop both reads.
TEST(OutboxEventChain, ACellOfAnotherStorageClassThanItsColumnsFailsBothReads) {
  const char* cases[] = {
      "UPDATE run_outbox_events SET sequence = 1.5 WHERE sequence = 1",
      "UPDATE run_outbox_events SET outbox_revision = 0.5 WHERE sequence = 1",
      "UPDATE run_outbox_events SET outbox_revision = 'one' WHERE sequence = 2",
      "UPDATE run_outbox_events SET event_type = CAST('outbox.created' AS BLOB) WHERE sequence = 1",
      "UPDATE run_outbox_events SET correlation_id = CAST('r1' AS BLOB) WHERE sequence = 2",
      "UPDATE run_outbox_events SET payload_json = CAST(payload_json AS BLOB) WHERE sequence = 2",
      "UPDATE run_outbox_events SET previous_hash = CAST(previous_hash AS BLOB) WHERE sequence = 2",
      "UPDATE run_outbox_events SET event_hash = CAST(event_hash AS BLOB) WHERE sequence = 2",
  };
  const Json persistence{{"version", 1}, {"code", "PERSISTENCE_ERROR"}, {"details", Json::object()}};
  for (const char* tamper : cases) {
    SCOPED_TRACE(tamper);
    // The cases all use run r1, so each needs a new workspace; a cell broken by one case would
    // otherwise fail the next.
    OutboxWorkspace w;
    w.create(create_input());
    w.transition(transition_input("admission_pending", 0, "admit"));
    // Verifying before the edit ties the later failure to the edit and not to the way the run was
    // built.
    ASSERT_TRUE(w.verified());
    w.sql(tamper);
    const Json run{{"desktopRequestId", "r1"}, {"matterId", "m1"}};
    EXPECT_EQ(w.refused("verify_run_outbox_chain", run), persistence);
    EXPECT_EQ(w.refused("list_run_outbox_events", run), persistence);
  }
}

TEST(OutboxEventChain, APayloadOfTheSameValueVerifiesAndOneThatIsNotJsonFailsBothReads) {
  OutboxWorkspace w;
  w.create(create_input());
  w.transition(transition_input("admission_pending", 0, "admit"));
  // Same members and values, but in another order and with other spacing. This verifies because
  // the hash is taken over the value serialized again, not over the stored text.
  w.sql("UPDATE run_outbox_events SET payload_json = '{ \"to\" : \"admission_pending\", \"resultHash\": null, "
        "\"from\":\"local_created\",\"errorReference\":null, \"cloudRunId\" :null, \"acknowledgementHash\": null}' "
        "WHERE sequence = 2");
  EXPECT_TRUE(w.verified());
  // Text that does not parse has no value to hash, so the outcome is an error and not a false
  // verdict.
  w.sql("UPDATE run_outbox_events SET payload_json = 'not json' WHERE sequence = 2");
  const Json run{{"desktopRequestId", "r1"}, {"matterId", "m1"}};
  const Json persistence{{"version", 1}, {"code", "PERSISTENCE_ERROR"}, {"details", Json::object()}};
  EXPECT_EQ(w.refused("verify_run_outbox_chain", run), persistence);
  EXPECT_EQ(w.refused("list_run_outbox_events", run), persistence);
}

}  // namespace
}  // namespace tessaron
