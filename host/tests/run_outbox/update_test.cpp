/*
 * Drives the update_run_outbox command through an OutboxWorkspace and checks three things after
 * each call: the reply, the run_outbox row and the run_outbox_events log. Each test creates its
 * run first, except the one about malformed input, and some then edit the row with plain SQL to
 * reach a state quickly. An accepted update raises the row's revision by one and adds one event,
 * while a refused or replayed one leaves both alone. Calls on the same run therefore have to pass
 * the revision that the previous accepted change left behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "run_outbox/outbox_fixture.h"

namespace tessaron {
namespace {

using testing_support::create_input;
using testing_support::digest_of;
using testing_support::drive_to;
using testing_support::coded;
using testing_support::OutboxWorkspace;
using testing_support::validation;
using testing_support::transition_input;
using testing_support::update_input;

// Builds the expected reply of an accepted update to run r1. With replayed set, the revision and
// state are those the row has now, not those the first call with that key produced.
Json written(std::int64_t revision, bool replayed = false, const std::string& state = "local_created") {
  return Json{{"desktopRequestId", "r1"}, {"state", state}, {"revision", revision}, {"replayed", replayed}};
}
// A successful reply carries its JSON as text and a refused one carries a value, so both are
// brought to one Json that a table can compare.
Json reply_value(const CommandReply& reply) { return reply.ok ? read_json(*reply.text).value() : reply.value; }

// Joins the row of r1 into one string. In SQL, joining with NULL makes the whole result NULL, so
// each column that may be empty is printed as the word NULL instead.
const char* kColumns =
    "SELECT revision || '|' || ifnull(cloud_state, 'NULL') || '|' || ifnull(cloud_revision, 'NULL') || '|' || "
    "ifnull(progress_cursor, 'NULL') || '|' || retry_count || '|' || ifnull(next_attempt_at, 'NULL') || '|' || "
    "ifnull(error_reference, 'NULL') || '|' || ifnull(result_reference, 'NULL') || '|' || "
    "ifnull(result_hash, 'NULL') || '|' || ifnull(result_run_id, 'NULL') || '|' || "
    "ifnull(negotiation_receipt_json, 'NULL') || '|' || state FROM run_outbox WHERE desktop_request_id = 'r1'";

TEST(UpdateRunOutbox, OnlyTheRequiredMembersKeepTheColumnsAndClearTheNextAttempt) {
  OutboxWorkspace w;
  w.create(create_input());
  // The direct edit leaves the revision at 0, so the update below still matches with expected
  // revision 0.
  w.sql("UPDATE run_outbox SET cloud_state = 'queued', cloud_revision = 7, progress_cursor = 'p', "
        "next_attempt_at = 'soon', error_reference = 'e', result_hash = 'h', negotiation_receipt_json = '{}'");
  EXPECT_EQ(w.ok("update_run_outbox", Json{{"input", update_input(0, "u")}}), written(1));
  // All values set above survive except next_attempt_at, which goes from 'soon' to NULL because
  // the input does not give it.
  EXPECT_EQ(w.one(kColumns), "1|queued|7|p|0|NULL|e|NULL|h|NULL|{}|local_created");
  // Sequence 1 belongs to the create, so the first update is sequence 2.
  const std::string payload = w.one("SELECT payload_json FROM run_outbox_events WHERE sequence = 2");
  // The payload records what the input gave, not what the row holds: cloudRevision is null here
  // although the column still says 7.
  EXPECT_EQ(payload, "{\"cloudRevision\":null,\"errorReference\":null,\"progressCursor\":null,\"resultHash\":null,"
                     "\"retryIncremented\":false}");
  EXPECT_EQ(payload.size(), 109u);
  EXPECT_EQ(w.one("SELECT event_type || ' ' || outbox_revision FROM run_outbox_events WHERE sequence = 2"),
            "outbox.updated 1");
  // The row's result was set by hand above, without an event: the chain check sees it.
  EXPECT_FALSE(w.verified());
}

TEST(UpdateRunOutbox, RetriesCountOnceAndReplaysAnswerTheCurrentRevision) {
  OutboxWorkspace w;
  w.create(create_input());
  const Json retry{{"incrementRetry", true}, {"nextAttemptAt", "2025-03-02 10:00:00"},
                   {"errorReference", "error:cloud:offline"}};
  w.ok("update_run_outbox", Json{{"input", update_input(0, "retry:1", retry)}});
  w.ok("update_run_outbox", Json{{"input", update_input(1, "retry:2", retry)}});
  // The key is looked up before the revision is compared, so the old expected revision 0 is no
  // conflict. The answer says revision 2, where the row is now, although this key's own write made
  // revision 1.
  EXPECT_EQ(w.ok("update_run_outbox", Json{{"input", update_input(0, "retry:1", retry)}}), written(2, true));
  w.transition(transition_input("admission_pending", 2, "admit"));
  EXPECT_EQ(w.ok("update_run_outbox", Json{{"input", update_input(0, "retry:1", retry)}}),
            written(3, true, "admission_pending"));
  // The count is 2 although the command ran four times, because the two replays add nothing. Both
  // retries set a next attempt, and after the move to admission_pending it is NULL.
  EXPECT_EQ(w.one("SELECT retry_count || ' ' || ifnull(next_attempt_at, 'NULL') FROM run_outbox"), "2 NULL");
  // One create, two retries and one transition make four events; replays record none.
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events"), "4");
}

TEST(UpdateRunOutbox, TheChecksRefuseAndChangeNothing) {
  OutboxWorkspace w;
  w.create(create_input());
  // Brings the row to revision 1 and uses up the key "cursor", which the conflict cases below
  // reuse.
  w.ok("update_run_outbox", Json{{"input", update_input(0, "cursor", Json{{"progressCursor", "p1"}})}});
  const auto under = [](std::int64_t revision, const std::string& key, Json extra, const std::string& matter = "m1") {
    return Json{{"input", update_input(revision, key, std::move(extra), "r1", matter)}};
  };
  // The expected codes show the order of the checks. A known key with any different content is a
  // conflict, even when the matter differs too or the revision is old; with a fresh key a wrong
  // matter is NOT_FOUND, and only then does a wrong revision count. The overlong cursor passes all
  // of these with revision 1 and fails on the size of its JSON.
  const struct {
    const char* name;
    Json args;
    Json expected;
  } cases[] = {
      {"another cursor under the key", under(0, "cursor", Json{{"progressCursor", "p2"}}), coded("IDEMPOTENCY_CONFLICT")},
      {"another correlation id", under(0, "cursor", Json{{"progressCursor", "p1"}, {"correlationId", "x"}}),
       coded("IDEMPOTENCY_CONFLICT")},
      {"another matter under the key", under(0, "cursor", Json{{"progressCursor", "p1"}}, "m2"),
       coded("IDEMPOTENCY_CONFLICT")},
      {"the key of the create", Json{{"input", [] {
         // The create's own key is written in as it stands. Creates and updates share their keys,
         // so it conflicts even though the expected revision 1 is current.
         Json input = update_input(1, "x");
         input["idempotencyKey"] = "r1:create";
         return input;
       }()}},
       coded("IDEMPOTENCY_CONFLICT")},
      {"another matter", under(1, "fresh", Json::object(), "m2"), coded("NOT_FOUND")},
      {"a stale revision", under(0, "stale", Json::object()), coded("REVISION_CONFLICT", Json{{"currentRevision", 1}})},
      {"a negative revision", under(-1, "neg", Json::object()),
       coded("REVISION_CONFLICT", Json{{"currentRevision", 1}})},
      {"a cursor past the payload bound", under(1, "long", Json{{"progressCursor", std::string(4000, 'c')}}),
       validation("JSON exceeds bound")},
  };
  // The cases share one row and run in order, which works only because each refusal leaves
  // revision 1 in place.
  for (const auto& c : cases) {
    EXPECT_EQ(reply_value(w.call("update_run_outbox", c.args)), c.expected) << c.name;
  }
  EXPECT_EQ(w.one(kColumns), "1|NULL|NULL|p1|0|NULL|NULL|NULL|NULL|NULL|NULL|local_created");
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events"), "2");
}

TEST(UpdateRunOutbox, TheCloudRevisionNeverFallsAndResultsStayBoundOnceDownloaded) {
  // A cloud revision may stay equal or rise, so 7 against 7 passes and 6 is refused, while a
  // stored NULL accepts even -5. In the downloaded and acknowledged states a result column that
  // has a value accepts only that same value, but a NULL can still be filled. In result_ready, h1
  // may still become h2.
  const struct {
    const char* name;
    // The assignments of an SQL SET clause, put into the statement as they stand.
    const char* stored;
    Json given;
    const char* message;  // nullptr: the update succeeds
  } cases[] = {
      {"7 against 7", "cloud_revision = 7", Json{{"cloudRevision", 7}}, nullptr},
      {"6 against 7", "cloud_revision = 7", Json{{"cloudRevision", 6}}, "cloud revision cannot regress"},
      {"absent against 7", "cloud_revision = 7", Json::object(), nullptr},
      {"-5 against NULL", "cloud_revision = NULL", Json{{"cloudRevision", -5}}, nullptr},
      {"an acknowledged run is updated", "state = 'acknowledged'", Json{{"cloudState", "done"}}, nullptr},
      {"a failed run is updated", "state = 'failed'", Json{{"errorReference", "e"}}, nullptr},
      {"a downloaded result hash replaced", "state = 'downloaded', result_hash = 'h1'",
       Json{{"resultHash", "h2"}}, "result binding cannot be replaced"},
      {"an acknowledged result run replaced", "state = 'acknowledged', result_run_id = 'c1'",
       Json{{"resultRunId", "c2"}}, "result binding cannot be replaced"},
      {"the regress check comes first", "state = 'downloaded', result_hash = 'h1', cloud_revision = 3",
       Json{{"resultHash", "h2"}, {"cloudRevision", 2}}, "cloud revision cannot regress"},
      {"equal values pass", "state = 'downloaded', result_hash = 'h1', result_reference = 'r'",
       Json{{"resultHash", "h1"}, {"resultReference", "r"}}, nullptr},
      {"a NULL filled", "state = 'downloaded', result_hash = 'h1'", Json{{"resultReference", "r"}}, nullptr},
      {"results move freely before the download", "state = 'result_ready', result_hash = 'h1'",
       Json{{"resultHash", "h2"}}, nullptr},
  };
  OutboxWorkspace w;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "case-" + std::to_string(++n);  // one run of its own per case
    w.create(create_input(id));
    const std::string row = " WHERE desktop_request_id = '" + id + "'";
    // The revision stays 0 after this edit, so the update passes the revision check and only the
    // rule under test decides.
    w.sql(std::string("UPDATE run_outbox SET ") + c.stored + row);
    const std::string columns = "SELECT revision || '|' || ifnull(cloud_revision, 'NULL') || '|' || "
                                "ifnull(result_hash, 'NULL') || '|' || ifnull(result_run_id, 'NULL') || '|' || "
                                "ifnull(result_reference, 'NULL') || '|' || state FROM run_outbox" + row;
    const std::string before = w.one(columns);
    const CommandReply reply =
        w.call("update_run_outbox", Json{{"input", update_input(0, "u", c.given, id)}});
    if (c.message == nullptr) {
      EXPECT_TRUE(reply.ok) << reply.value.dump();
      EXPECT_EQ(w.one("SELECT revision FROM run_outbox" + row), "1");
    } else {
      EXPECT_EQ(reply.value, validation(c.message));
      // Compares the whole snapshot, so a refusal that had already written some of its columns
      // would show.
      EXPECT_EQ(w.one(columns), before);
    }
  }
}

TEST(UpdateRunOutbox, ReceiptsAreKeptSetOrSortedAndTheArrayFormIsRefused) {
  OutboxWorkspace w;
  w.create(create_input());
  w.ok("update_run_outbox", Json{{"input", update_input(0, "a", Json{{"negotiationReceipt", Json::object()}})}});
  EXPECT_EQ(w.one("SELECT negotiation_receipt_json FROM run_outbox"), "{}");
  // An explicit null counts as not given and keeps the stored receipt, whereas the empty object
  // above was stored as a value.
  w.ok("update_run_outbox", Json{{"input", update_input(1, "b", Json{{"negotiationReceipt", nullptr}})}});
  EXPECT_EQ(w.one("SELECT negotiation_receipt_json FROM run_outbox"), "{}");
  // Members are stored in sorted order at every depth: z before a, and y before b inside it, both
  // come back reversed.
  w.ok("update_run_outbox",
       Json{{"input", update_input(2, "c", Json{{"negotiationReceipt", Json{{"z", 1}, {"a", Json{{"y", 1}, {"b", 2}}}}}})}});
  EXPECT_EQ(w.one("SELECT negotiation_receipt_json FROM run_outbox"), "{\"a\":{\"b\":2,\"y\":1},\"z\":1}");

  // The same sixteen values as the object below, in field order, so the refusal can only come from
  // the array form.
  const Json array = Json::array({"r1", "m1", 3, "r1", "r1:d", "r1:d", "running", 4, "p", true, "later", "e", "rr",
                                  "rh", "c1", Json::array({1})});
  EXPECT_EQ(w.call("update_run_outbox", Json{{"input", array}}).value,
            Json("invalid args `input` for command `update_run_outbox`: invalid type: sequence, expected struct UpdateRunOutbox"));
  const Json object = {{"desktopRequestId", "r1"}, {"matterId", "m1"}, {"expectedRevision", 3},
                       {"correlationId", "r1"}, {"causationId", "r1:d"}, {"idempotencyKey", "r1:d"},
                       {"cloudState", "running"}, {"cloudRevision", 4}, {"progressCursor", "p"},
                       {"incrementRetry", true}, {"nextAttemptAt", "later"}, {"errorReference", "e"},
                       {"resultReference", "rr"}, {"resultHash", "rh"}, {"resultRunId", "c1"},
                       {"negotiationReceipt", Json::array({1})}};
  // The refused array used up neither the revision nor the key r1:d, so the same content is now a
  // first write that makes revision 4.
  EXPECT_EQ(w.ok("update_run_outbox", Json{{"input", object}}), written(4));
  // The receipt itself may be an array: it is stored as [1].
  EXPECT_EQ(w.one(kColumns), "4|running|4|p|1|later|e|rr|rh|c1|[1]|local_created");
}

// No run is created here, so these errors come from reading the input, before any row is looked
// for.
TEST(UpdateRunOutbox, TheReaderRefusesWhatTheInputCannotBe) {
  OutboxWorkspace w;
  Json extra = update_input(0, "k");
  // An update cannot name a state; in these tests the state moves through transitions.
  extra["state"] = "failed";
  Json no_retry = update_input(0, "k");
  no_retry.erase("incrementRetry");
  Json fraction = update_input(0, "k");
  // A whole number written as 1.0 is still a floating point value and is not converted.
  fraction["expectedRevision"] = 1.0;
  const struct {
    Json input;
    std::string reason;
  } cases[] = {
      {extra, "unknown field `state`, expected one of `desktopRequestId`, `matterId`, `expectedRevision`, "
              "`correlationId`, `causationId`, `idempotencyKey`, `cloudState`, `cloudRevision`, `progressCursor`, "
              "`incrementRetry`, `nextAttemptAt`, `errorReference`, `resultReference`, `resultHash`, `resultRunId`, "
              "`negotiationReceipt`"},
      {no_retry, "missing field `incrementRetry`"},
      {fraction, "invalid type: floating point `1.0`, expected i64"},
      {7, "invalid type: integer `7`, expected struct UpdateRunOutbox"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w.call("update_run_outbox", Json{{"input", c.input}}).value,
              Json("invalid args `input` for command `update_run_outbox`: " + c.reason));
  }
}

}  // namespace
}  // namespace tessaron
