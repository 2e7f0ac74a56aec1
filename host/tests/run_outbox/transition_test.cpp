/*
 * Exercises the command that moves a run from one state to the next, from the table of allowed
 * moves to what is left after a refusal. A call passes its guards in a fixed order: the
 * idempotency key, the run and its matter, the expected revision, the table, then the rules on
 * egress and result bindings. An accepted call raises the revision by one and appends one event; a
 * refused one leaves the row, the log and the key as they were. Tests place a run by SQL where
 * they need a certain state, which does not change its revision.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "run_outbox/outbox_fixture.h"
#include "run_outbox/validation.h"

namespace tessaron {
namespace {

using testing_support::admission;
using testing_support::create_input;
using testing_support::digest_of;
using testing_support::drive_to;
using testing_support::coded;
using testing_support::OutboxWorkspace;
using testing_support::validation;
using testing_support::transition_input;

Json invalid_transition(const std::string& from, const std::string& to) {
  return coded("INVALID_TRANSITION", Json{{"from", from}, {"to", to}});
}
std::string answer_or_error(const CommandReply& reply) {
  return reply.ok ? *reply.text : reply.value.dump();
}

// The allowed moves written out as pairs; every state that is not terminal may also end or fall into
// reconciliation.
std::set<std::pair<std::string, std::string>> allowed_pairs() {
  // Written out here and not taken from the code under test, so that a change to the real table
  // fails the test until this list is changed too.
  std::set<std::pair<std::string, std::string>> pairs = {
      {"local_created", "admission_pending"}, {"admission_pending", "admitted"}, {"admitted", "staging"},
      {"staging", "submitted"}, {"submitted", "cloud_running"}, {"submitted", "awaiting_approval"},
      {"submitted", "paused"}, {"cloud_running", "awaiting_approval"}, {"cloud_running", "result_ready"},
      {"cloud_running", "paused"}, {"awaiting_approval", "submitted"}, {"awaiting_approval", "cloud_running"},
      {"awaiting_approval", "result_ready"}, {"paused", "submitted"}, {"result_ready", "downloaded"},
      {"downloaded", "acknowledged"}};
  // Reconciliation can lead back to any of these eight working states, but not to local_created or
  // paused, and not straight to acknowledged.
  for (const char* to : {"admission_pending", "admitted", "staging", "submitted", "cloud_running",
                         "awaiting_approval", "result_ready", "downloaded"}) {
    pairs.insert({"reconciliation_required", to});
  }
  // Acknowledged, failed, cancelled and expired are missing as sources, since nothing leaves them.
  // Reconciliation_required is in both lists, which makes it the one state that may move to
  // itself.
  for (const char* from : {"local_created", "admission_pending", "admitted", "staging", "submitted",
                           "cloud_running", "awaiting_approval", "paused", "result_ready", "downloaded",
                           "reconciliation_required"}) {
    for (const char* to : {"reconciliation_required", "failed", "cancelled", "expired"}) pairs.insert({from, to});
  }
  return pairs;
}

TEST(TransitionRunOutbox, EveryPairOfStatesFollowsTheTable) {
  OutboxWorkspace w;
  w.create(create_input());
  // Bindings that let every allowed target pass its rules.
  w.sql("UPDATE run_outbox SET cloud_run_id = 'cloud-1', result_run_id = 'cloud-1', result_hash = '" +
        digest_of('r') + "', egress_decision_reference = 'egress:1', egress_decision_hash = '" + digest_of('e') +
        "', authorised_payload_hash = '" + digest_of('3') + "'");
  // The same members go with every target. They equal the bindings stored above, so no call tries
  // to replace one, and the acknowledgement hash equals the stored result hash. No reference is
  // given for the acknowledgement because the stored result reference is NULL.
  Json extra = admission();
  extra["acknowledgementHash"] = digest_of('r');
  const auto allowed = allowed_pairs();
  // Follows the stored revision by counting accepted moves only. If a refused call raised it, the
  // next call would answer REVISION_CONFLICT and fail the comparison.
  std::int64_t revision = 0;
  int moves = 0;
  for (const std::string_view from : run_outbox::kRunStates) {
    for (const std::string_view to : run_outbox::kRunStates) {
      w.sql("UPDATE run_outbox SET state = '" + std::string(from) + "'");
      // Each pair needs a key of its own; a key already spent would be answered as a replay or a
      // conflict before the table is asked.
      const std::string key = std::string(from) + ">" + std::string(to);
      const CommandReply reply =
          w.call("transition_run_outbox",
                 Json{{"input", transition_input(std::string(to), revision, key, extra)}});
      const bool expected = allowed.count({std::string(from), std::string(to)}) == 1;
      // The function and the command are both held against the list, so neither can drift from the
      // other.
      EXPECT_EQ(run_outbox::is_allowed_outbox_transition(from, to), expected) << key;
      if (expected) {
        ++revision;
        ++moves;
        EXPECT_TRUE(reply.ok) << key << " " << answer_or_error(reply);
      } else {
        EXPECT_EQ(reply.value, invalid_transition(std::string(from), std::string(to))) << key;
      }
    }
  }
  // 16 listed moves, 8 out of reconciliation, and 4 endings from each of 11 states: 16 + 8 + 44 =
  // 68. The total also guards against a loop that tried too few pairs.
  EXPECT_EQ(moves, 68);
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events WHERE event_type = 'outbox.transitioned'"),
            std::to_string(moves));
  // The test set the row's state and result by hand, without events: the chain check sees it.
  EXPECT_FALSE(w.verified());
}

TEST(TransitionRunOutbox, ATargetIsANameOfTheTableExactly) {
  OutboxWorkspace w;
  w.create(create_input());
  // No trimming and no change of letter case is applied, and the refused name is echoed as it was
  // sent. The key "k" is used for all five bodies: had a refusal spent it, the second call would
  // answer IDEMPOTENCY_CONFLICT. The last target is the run's own state.
  for (const char* target : {"Admission_pending", "admission_pending ", "", "nowhere", "local_created"}) {
    EXPECT_EQ(w.refused("transition_run_outbox", Json{{"input", transition_input(target, 0, "k")}}),
              invalid_transition("local_created", target));
  }
  EXPECT_EQ(w.one("SELECT revision FROM run_outbox"), "0");
}

TEST(TransitionRunOutbox, TheGuardsRunInTheirOrder) {
  OutboxWorkspace w;
  w.create(create_input());
  // Spends the key "admit" and brings the run to revision 1, the point all the cases below start
  // from.
  w.transition(transition_input("admission_pending", 0, "admit"));
  // Each input breaks two guards or one, and the expected code shows which is asked first. For
  // example, "acknowledged" at revision 0 is both stale and not allowed from admission_pending,
  // and the answer is the conflict. Keys spent by the create count here as well.
  const struct {
    const char* name;
    Json input;
    Json expected;
  } cases[] = {
      {"a stale revision before the table", transition_input("acknowledged", 0, "x"),
       coded("REVISION_CONFLICT", Json{{"currentRevision", 1}})},
      {"a spent key with another body before the revision", transition_input("failed", 0, "admit"),
       coded("IDEMPOTENCY_CONFLICT")},
      {"a key of the create", transition_input("failed", 1, "create"), coded("IDEMPOTENCY_CONFLICT")},
      {"another matter", transition_input("failed", 1, "fresh", Json::object(), "r1", "m2"), coded("NOT_FOUND")},
      {"another matter with a spent key", transition_input("failed", 1, "admit", Json::object(), "r1", "m2"),
       coded("IDEMPOTENCY_CONFLICT")},
      {"a negative revision", transition_input("failed", -1, "neg"),
       coded("REVISION_CONFLICT", Json{{"currentRevision", 1}})},
      {"the table before the rules", transition_input("staging", 1, "t"),
       invalid_transition("admission_pending", "staging")},
  };
  // The cases can share one run because each is refused and so changes nothing for the next.
  for (const auto& c : cases) {
    EXPECT_EQ(w.refused("transition_run_outbox", Json{{"input", c.input}}), c.expected) << c.name;
  }
  // The same call again, its members reordered and an optional member as null, is a replay.
  Json again = transition_input("admission_pending", 0, "admit");
  // It still expects revision 0 although the run is at 1: a replay is recognised by its key and
  // body before the revision is compared, and answers with the first result.
  again["errorReference"] = nullptr;
  Json reordered = Json::object();
  for (auto it = again.rbegin(); it != again.rend(); ++it) reordered[it.key()] = it.value();
  EXPECT_EQ(w.transition(reordered),
            (Json{{"desktopRequestId", "r1"}, {"state", "admission_pending"}, {"revision", 1}, {"replayed", true}}));
  // The create and the first transition; the replay adds no event.
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events"), "2");
}

// A run at a state with stored columns, then one transition.
struct RuleCase {
  const char* name;
  const char* state;
  // Pasted behind the state in the SET list. A column may occur twice, and SQLite then keeps the
  // rightmost value, which is how a case overrides one column of a longer set.
  std::string stored;  // assignments of an UPDATE, or ""
  const char* target;
  // Members sent with the call, kept apart from the stored columns so that a case can show which
  // of the two a rule looks at.
  Json given;
  const char* message;  // nullptr: the transition succeeds
};

TEST(TransitionRunOutbox, TheBindingRulesJudgeTheStoredRow) {
  // The values that an admission would bind. The payload hash is the one the created run carries.
  const std::string egress = "egress_decision_reference = 'egress:1', egress_decision_hash = '" + digest_of('e') +
                             "', authorised_payload_hash = '" + digest_of('3') + "'";
  const std::string result = "result_reference = 'result:1', result_hash = '" + digest_of('r') +
                             "', cloud_run_id = 'c1', result_run_id = 'c1'";
  const std::string all = egress + ", " + result;
  // The case using this has the hash stored already and is still refused: admission wants the
  // bindings in the call itself. Staging is the opposite, and a hash given in the call does not
  // make up for one missing in the row.
  Json without_hash = admission();
  without_hash.erase("egressDecisionHash");
  Json empty_run_id = admission();
  // An empty string counts as given; only a member that is absent or null is missing.
  empty_run_id["cloudRunId"] = "";
  const Json ack{{"acknowledgementReference", "result:1"}, {"acknowledgementHash", digest_of('r')}};
  // The row says stale and the call says it is not. The stored flag wins, so a caller cannot clear
  // it and acknowledge in one step.
  Json ack_stale = ack;
  ack_stale["stale"] = false;
  // A binding may fill a NULL or repeat the stored value, but not replace it. Egress values are
  // fixed once stored, while result values are fixed only from downloaded on: hash r may become y
  // on the way from result_ready, but x is refused from downloaded. An acknowledgement is compared
  // with the row as it was before the call, so a result reference of "late" sent along with it is
  // not held against the missing acknowledgement reference.
  const RuleCase cases[] = {
      {"admission without a given hash", "admission_pending", egress, "admitted", without_hash,
       "admission requires immutable egress and payload bindings"},
      {"an empty cloud run id counts as given", "admission_pending", "", "admitted", empty_run_id, nullptr},
      {"staging without a stored binding", "admitted",
       "egress_decision_reference = 'e', egress_decision_hash = 'h'", "staging",
       Json{{"authorisedPayloadHash", digest_of('3')}}, "staging requires persisted egress binding"},
      {"submitted without a stored binding", "staging", "", "submitted", Json::object(),
       "staging requires persisted egress binding"},
      {"an egress hash replaced on the way to failed", "staging", egress, "failed",
       Json{{"egressDecisionHash", digest_of('f')}}, "immutable egress binding cannot be replaced"},
      {"an empty egress reference replaces", "staging", egress, "failed",
       Json{{"egressDecisionReference", ""}}, "immutable egress binding cannot be replaced"},
      {"the same without the member", "staging", egress, "failed", Json::object(), nullptr},
      {"a stored NULL filled", "admitted", "", "failed", Json{{"authorisedPayloadHash", "p"}}, nullptr},
      {"downloaded without a hash", "result_ready", "", "downloaded", Json::object(),
       "downloaded result requires verified hash"},
      {"downloaded with a given hash", "result_ready", "", "downloaded", Json{{"resultHash", digest_of('r')}},
       nullptr},
      {"an empty result hash counts as given", "result_ready", "", "downloaded", Json{{"resultHash", ""}}, nullptr},
      {"acknowledged", "downloaded", all, "acknowledged", ack, nullptr},
      {"a stale result, stale false given", "downloaded", all + ", stale = 1", "acknowledged", ack_stale,
       "acknowledgement is not bound to exact verified result"},
      {"another acknowledgement hash", "downloaded", all, "acknowledged",
       Json{{"acknowledgementReference", "result:1"}, {"acknowledgementHash", digest_of('x')}},
       "acknowledgement is not bound to exact verified result"},
      {"the reference left out", "downloaded", all, "acknowledged",
       Json{{"acknowledgementHash", digest_of('r')}}, "acknowledgement is not bound to exact verified result"},
      {"another result run", "downloaded", all + ", result_run_id = 'c2'", "acknowledged", ack,
       "acknowledgement is not bound to exact verified result"},
      {"a given result reference fills a NULL", "downloaded", "result_hash = '" + digest_of('r') + "'",
       "acknowledged", Json{{"acknowledgementHash", digest_of('r')}, {"resultReference", "late"}}, nullptr},
      {"null reference and null run ids", "downloaded", "result_hash = '" + digest_of('r') + "'",
       "acknowledged", Json{{"acknowledgementHash", digest_of('r')}}, nullptr},
      {"a downloaded result is not rebound", "downloaded", all, "reconciliation_required",
       Json{{"resultHash", digest_of('x')}}, "result binding cannot be replaced"},
      {"nor its run", "downloaded", all, "failed", Json{{"resultRunId", "c9"}},
       "result binding cannot be replaced"},
      {"equal result values pass", "downloaded", all, "reconciliation_required",
       Json{{"resultHash", digest_of('r')}, {"resultReference", "result:1"}}, nullptr},
      {"a NULL result reference filled", "downloaded", "result_hash = '" + digest_of('r') + "'",
       "failed", Json{{"resultReference", "result:2"}}, nullptr},
      {"a result replaced before the download", "result_ready", result, "downloaded",
       Json{{"resultHash", digest_of('y')}}, nullptr},
  };
  OutboxWorkspace w;
  int n = 0;
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "rule-" + std::to_string(++n);  // one run of its own per case
    w.create(create_input(id));
    std::string stored = c.stored;  // cloud run ids are unique among runs: each case has its own
    // The four characters replaced include both quotes. For the third case 'c1' becomes
    // 'c1-rule-3', which no longer matches the search, so the loop moves on and ends. The cloud
    // run id and the result run id change alike and stay equal, as the acknowledgement needs; 'c2'
    // is left alone and stays different.
    for (std::size_t at = stored.find("'c1'"); at != std::string::npos; at = stored.find("'c1'", at)) {
      stored.replace(at, 4, "'c1-" + id + "'");
    }
    // The revision is not touched and stays 0, which is what the call below expects.
    w.sql(std::string("UPDATE run_outbox SET state = '") + c.state + "'" + (stored.empty() ? "" : ", " + stored) +
          " WHERE desktop_request_id = '" + id + "'");
    const CommandReply reply = w.call(
        "transition_run_outbox", Json{{"input", transition_input(c.target, 0, "rule", c.given, id)}});
    const std::string row = "FROM run_outbox WHERE desktop_request_id = '" + id + "'";
    if (c.message == nullptr) {
      EXPECT_TRUE(reply.ok) << answer_or_error(reply);
      EXPECT_EQ(w.one("SELECT state " + row), c.target);
    } else {
      EXPECT_EQ(reply.value, validation(c.message));
      // State and revision are read as one text, such as "staging0". Together with the single
      // event of the create, this shows that the refusal wrote nothing.
      EXPECT_EQ(w.one("SELECT state || revision " + row), std::string(c.state) + "0");
      EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events WHERE desktop_request_id = '" + id + "'"), "1");
    }
  }
}

TEST(TransitionRunOutbox, ColumnsAreKeptOrSetAndTheNextAttemptIsCleared) {
  OutboxWorkspace w;
  w.create(create_input());
  // Fills columns that the second transition leaves out, to tell those that are kept from the one
  // that is cleared.
  w.transition(transition_input("admission_pending", 0, "a",
                                Json{{"nextAttemptAt", "2025-03-02T10:00:00Z"}, {"cloudRevision", 8},
                                     {"negotiationReceipt", Json{{"b", 1}, {"a", Json::array({1e2})}}},
                                     {"cancellationRequested", true}, {"errorReference", "e1"}}));
  // The receipt is stored in its normal form, not as sent: members sorted, and 1e2 written as
  // 100.0.
  EXPECT_EQ(w.one("SELECT next_attempt_at || ' ' || cloud_revision || ' ' || negotiation_receipt_json || ' ' || "
                  "cancellation_requested FROM run_outbox"),
            "2025-03-02T10:00:00Z 8 {\"a\":[100.0],\"b\":1} 1");
  w.transition(transition_input("admitted", 1, "b", [] {
    Json j = admission();
    j["cloudRevision"] = 3;  // lower than stored: written as given
    return j;
  }()));
  // The second call gave no next attempt, error or cancellation. The next attempt is gone, since
  // it belonged to the step just left, while the error and the cancellation stay.
  EXPECT_EQ(w.one("SELECT ifnull(next_attempt_at, 'NULL') || ' ' || cloud_revision || ' ' || error_reference || "
                  "' ' || cancellation_requested || ' ' || cloud_run_id FROM run_outbox"),
            "NULL 3 e1 1 cloud-1");
  // Sequence 1 is the create, so 3 is the second transition. Its event has a null error although
  // the row still holds e1: an event records what the call gave, not what the row contains.
  EXPECT_EQ(w.one("SELECT payload_json FROM run_outbox_events WHERE sequence = 3"),
            "{\"acknowledgementHash\":null,\"cloudRunId\":\"cloud-1\",\"errorReference\":null,\"from\":\"admission_pending\","
            "\"resultHash\":null,\"to\":\"admitted\"}");
  EXPECT_EQ(w.one("SELECT payload_json FROM run_outbox_events WHERE sequence = 2"),
            "{\"acknowledgementHash\":null,\"cloudRunId\":null,\"errorReference\":\"e1\",\"from\":\"local_created\","
            "\"resultHash\":null,\"to\":\"admission_pending\"}");
}

TEST(TransitionRunOutbox, FailedWritesLeaveBothRowsAndTheLog) {
  OutboxWorkspace w;
  w.create(create_input("r1"));
  w.create(create_input("r2"));
  // Gives r2 the cloud run id "cloud-r2", which the first refused call below then tries to take
  // for r1.
  drive_to(w, "admitted", "r2");
  w.transition(transition_input("admission_pending", 0, "a"));
  // Takes in the cloud run id and the error reference because those are the columns the two
  // refused calls would have set.
  const auto before = w.rows("SELECT desktop_request_id || state || revision || ifnull(cloud_run_id, '') || "
                             "ifnull(error_reference, '') FROM run_outbox ORDER BY 1");
  // The move itself is allowed and its bindings are complete; it fails only on the unique cloud
  // run id, while being written.
  EXPECT_EQ(w.refused("transition_run_outbox", Json{{"input", transition_input("admitted", 1, "b", admission("cloud-r2"))}}),
            coded("PERSISTENCE_ERROR"));
  // The target is allowed from here, so only the 5000 characters of the error reference stand in
  // the way.
  EXPECT_EQ(w.refused("transition_run_outbox",
                      Json{{"input", transition_input("failed", 1, "c", Json{{"errorReference", std::string(5000, 'e')}})}}),
            validation("JSON exceeds bound"));
  EXPECT_EQ(w.rows("SELECT desktop_request_id || state || revision || ifnull(cloud_run_id, '') || "
                   "ifnull(error_reference, '') FROM run_outbox ORDER BY 1"),
            before);
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events WHERE desktop_request_id = 'r1'"), "2");
  // The refused call can be sent again once its cause is gone; it is not a replay.
  EXPECT_EQ(w.transition(transition_input("failed", 1, "c", Json{{"errorReference", "short"}}))["replayed"], false);
}

TEST(TransitionRunOutbox, TheReaderRefusesFractionsAndWrongTypes) {
  // No run is created, so these answers must come from reading the arguments, before any run is
  // looked up.
  OutboxWorkspace w;
  Json fraction = transition_input("failed", 0, "k");
  // A whole number written as 1.0 is still a floating point value in JSON and is not converted.
  fraction["expectedRevision"] = 1.0;
  Json number_target = transition_input("failed", 0, "k");
  number_target["target"] = 7;
  // The values of a transition by position and without names; only an object is accepted.
  Json short_array = Json::array({"r1", "m1", 0, "failed", "c", "c", "k"});
  for (const auto& [input, reason] :
       {std::pair{fraction, "invalid type: floating point `1.0`, expected i64"},
        {number_target, "invalid type: integer `7`, expected a string"},
        {short_array, "invalid type: sequence, expected struct TransitionRunOutbox"}}) {
    EXPECT_EQ(w.call("transition_run_outbox", Json{{"input", input}}).value,
              Json(std::string("invalid args `input` for command `transition_run_outbox`: ") + reason));
  }
}

}  // namespace
}  // namespace tessaron
