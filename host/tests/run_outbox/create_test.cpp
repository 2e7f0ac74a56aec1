/*
 * Exercises the creation of a run: what the first write stores, which inputs are refused, and how
 * a repeated call is answered. Inputs mostly start from the fixture's valid template with a few
 * members changed, so a refusal can be traced to that change. Results are checked twice, in the
 * command's reply and by direct queries on the tables, since a refusal or a repeat must also leave
 * no trace there. Refusals come in two shapes: coded objects from the command's own checks, and
 * plain strings when the arguments cannot be read as the input type.
 */
#include <gtest/gtest.h>

#include <string>

#include "run_outbox/outbox_fixture.h"

namespace tessaron {
namespace {

using testing_support::create_input;
using testing_support::digest_of;
using testing_support::coded;
using testing_support::OutboxWorkspace;
using testing_support::validation;

// Builds the whole reply expected from a creation. Comparing whole objects means that an
// additional or missing member fails the test too.
Json answer(const std::string& state, std::int64_t revision, bool replayed, const std::string& id = "r1") {
  return Json{{"desktopRequestId", id}, {"state", state}, {"revision", revision}, {"replayed", replayed}};
}

TEST(CreateRunOutbox, ARunIsRecordedWithItsFirstEvent) {
  OutboxWorkspace w;
  Json input = create_input();
  // The keys are out of order at both levels, so the stored text shows that sorting reaches nested
  // objects.
  input["task"] = Json{{"z", 1}, {"taskType", "t"}, {"a", Json{{"y", 1}, {"b", 2}}}};
  EXPECT_EQ(w.create(input), answer("local_created", 0, false));
  EXPECT_EQ(w.one("SELECT task_json FROM run_outbox"), "{\"a\":{\"b\":2,\"y\":1},\"taskType\":\"t\",\"z\":1}");
  // Joining the columns checks the whole event in one comparison. In SQL, joining with NULL makes
  // the entire result NULL, hence the ifnull around the previous hash.
  EXPECT_EQ(w.one("SELECT event_id || ' ' || sequence || ' ' || outbox_revision || ' ' || event_type || ' ' || "
                  "classification || ' ' || ifnull(previous_hash, 'NULL') FROM run_outbox_events"),
            "r1:1 1 0 outbox.created confidential-reference NULL");
  // The event records only the digests; the task, context and payload bodies do not go into the
  // log.
  EXPECT_EQ(w.one("SELECT payload_json FROM run_outbox_events"),
            "{\"contextHash\":\"" + digest_of('2') + "\",\"payloadHash\":\"" + digest_of('3') + "\",\"taskHash\":\"" +
                digest_of('1') + "\"}");
  EXPECT_TRUE(w.verified());
}

TEST(CreateRunOutbox, DigestsOutOfFormAreRefusedAndNothingIsWritten) {
  // The cases cover uppercase hex digits, an uppercase prefix, one digit too few, one too many,
  // and a missing prefix.
  const struct {
    const char* member;
    std::string value;
  } cases[] = {
      {"taskHash", "sha256:" + std::string(64, 'A')},
      {"taskHash", "SHA256:" + std::string(64, 'a')},
      {"contextHash", "sha256:" + std::string(63, 'a')},
      {"payloadHash", "sha256:" + std::string(65, 'a')},
      {"payloadHash", std::string(64, 'a')},
  };
  OutboxWorkspace w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Json input = create_input();
    input[c.member] = c.value;
    EXPECT_EQ(w.refused("create_run_outbox", Json{{"input", input}}), validation("invalid SHA-256 digest"));
  }
  // Counting once after the loop is enough, as a row left by any of the cases would still be
  // there.
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox"), "0");
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events"), "0");
}

TEST(CreateRunOutbox, TheBoundIsTheCompactTextOfTenMillionBytes) {
  OutboxWorkspace w;
  Json at_bound = create_input();
  at_bound["task"] = std::string(10'000'000 - 2, 'x');  // two quotation marks
  EXPECT_EQ(w.create(at_bound), answer("local_created", 0, false));
  EXPECT_EQ(w.one("SELECT length(task_json) FROM run_outbox"), "10000000");
  // A new run id makes sure that the refusal comes from the size and not from the run already
  // stored as r1.
  Json over = create_input("r2");
  // One letter more than above: 9,999,999 letters and two quotation marks make 10,000,001 bytes.
  // Using the payload here shows that the bound is not limited to the task.
  over["payload"] = std::string(10'000'000 - 1, 'x');
  EXPECT_EQ(w.refused("create_run_outbox", Json{{"input", over}}), validation("JSON exceeds bound"));
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox"), "1");
}

TEST(CreateRunOutbox, RepeatsAreAnsweredFromTheLogOrTheRowAndWriteNothing) {
  OutboxWorkspace w;
  w.create(create_input());
  // The row is moved on by hand so that its present state differs from what the creation answered.
  // A repeat must report admission_pending at revision 1, not local_created at 0.
  w.sql("UPDATE run_outbox SET state = 'admission_pending', revision = 1");
  // Builds the template call under the given key, with at most one other member replaced.
  const auto under = [](const std::string& key, const char* member = nullptr, Json value = nullptr) {
    Json input = create_input();
    input["idempotencyKey"] = key;
    if (member) input[member] = std::move(value);
    return Json{{"input", input}};
  };
  // The key decides what a call is compared with. Under the known key r1:create, another matter,
  // digest or list of revisions is an IDEMPOTENCY_CONFLICT, but another correlation id is not.
  // Under a new key the same differences are a validation error against the stored run. Different
  // bodies with unchanged digests count as a repeat, and the order of members inside an object
  // does not matter.
  const struct {
    const char* name;
    Json args;
    Json expected;
  } cases[] = {
      {"the same call", under("r1:create"), answer("admission_pending", 1, true)},
      {"another correlation id", under("r1:create", "correlationId", "other"), answer("admission_pending", 1, true)},
      {"a new key", under("again"), answer("admission_pending", 1, true)},
      {"other bodies under a new key", under("bodies", "task", Json{{"taskType", "other"}}),
       answer("admission_pending", 1, true)},
      {"members reordered", under("again", "inputRevisions",
                                  Json::array({Json{{"revision", 0}, {"entityId", "m1"}, {"entityType", "matter"}}})),
       answer("admission_pending", 1, true)},
      {"another matter under the key", under("r1:create", "matterId", "m2"), coded("IDEMPOTENCY_CONFLICT")},
      {"another digest under the key", under("r1:create", "taskHash", digest_of('9')), coded("IDEMPOTENCY_CONFLICT")},
      {"other revisions under the key", under("r1:create", "inputRevisions", Json::array()),
       coded("IDEMPOTENCY_CONFLICT")},
      {"another digest under a new key", under("new", "taskHash", digest_of('9')),
       validation("desktopRequestId digest mismatch")},
      {"the revisions in another order", under("new", "inputRevisions", Json::array({1, 2})),
       validation("desktopRequestId digest mismatch")},
      {"the same run under another matter", under("new", "matterId", "m2"),
       validation("desktopRequestId digest mismatch")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandReply reply = w.call("create_run_outbox", c.args);
    // A success carries its answer as text and a refusal as a value, so one table can hold both
    // kinds of outcome.
    EXPECT_EQ(reply.ok ? read_json(*reply.text).value() : reply.value, c.expected);
  }
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events"), "1");
  // The case with other bodies was answered as a repeat, so the first task must still be stored.
  EXPECT_EQ(w.one("SELECT json_extract(task_json, '$.taskType') FROM run_outbox"), "matter.intelligence.analyze");
}

TEST(CreateRunOutbox, AMissingMatterLeavesNoRowAndNoEvent) {
  OutboxWorkspace w;
  // The fixture inserts only the matters m1 and m2, so this one does not exist.
  EXPECT_EQ(w.refused("create_run_outbox", Json{{"input", create_input("r1", "nobody")}}),
            validation("matter ownership denied"));
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox"), "0");
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events"), "0");
}

TEST(CreateRunOutbox, ARunNameHasTheFormOfARecordIdAndTheInputIsAnObject) {
  OutboxWorkspace w;
  // The ids are empty, blank, one character over the limit of 200, or contain a control character.
  // The length 3 is passed explicitly because the string would otherwise end at its NUL byte.
  for (const std::string& id : {std::string(), std::string("  "), std::string(201, 'r'), std::string("r\0x", 3),
                               std::string("r\n1"), std::string("r\xC2\x9F")}) {
    SCOPED_TRACE(id.size());
    EXPECT_EQ(w.refused("create_run_outbox", Json{{"input", create_input(id)}}), validation("desktopRequestId is invalid"));
  }
  Json object = create_input(std::string(200, 'r'));
  // A null task counts as present, unlike a missing one, and is stored as the JSON text null.
  object["task"] = nullptr;
  Json array = Json::array();
  // The array holds all twelve values in the order of the members, so it is refused for being a
  // sequence and not for its content. The same values sent as an object are accepted below.
  for (const char* member : {"desktopRequestId", "matterId", "taskHash", "contextHash", "payloadHash",
                             "inputRevisions", "task", "context", "payload", "correlationId", "causationId",
                             "idempotencyKey"}) {
    array.push_back(object[member]);
  }
  EXPECT_EQ(w.call("create_run_outbox", Json{{"input", array}}).value,
            Json("invalid args `input` for command `create_run_outbox`: invalid type: sequence, expected struct CreateRunOutbox"));
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox"), "0");
  EXPECT_EQ(w.create(object), answer("local_created", 0, false, std::string(200, 'r')));
  EXPECT_EQ(w.one("SELECT task_json FROM run_outbox"), "null");
}

TEST(CreateRunOutbox, TheReaderRefusesWhatTheInputCannotBe) {
  OutboxWorkspace w;
  Json unknown = create_input();
  unknown["state"] = "admitted";
  Json missing = create_input();
  // Two members are missing, but the error names only task, which comes before causationId in the
  // member list.
  missing.erase("causationId");
  missing.erase("task");
  Json null_id = create_input();
  null_id["desktopRequestId"] = nullptr;
  Json long_array = Json::array();
  for (int i = 0; i < 13; ++i) long_array.push_back("x");
  const struct {
    Json input;
    std::string reason;
  } cases[] = {
      {unknown, "unknown field `state`, expected one of `desktopRequestId`, `matterId`, `taskHash`, `contextHash`, "
                "`payloadHash`, `inputRevisions`, `task`, `context`, `payload`, `correlationId`, `causationId`, "
                "`idempotencyKey`"},
      {missing, "missing field `task`"},
      {null_id, "invalid type: null, expected a string"},
      {long_array, "invalid type: sequence, expected struct CreateRunOutbox"},
      {Json::array({"x"}), "invalid type: sequence, expected struct CreateRunOutbox"},
      {"text", "invalid type: string \"text\", expected struct CreateRunOutbox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const CommandReply reply = w.call("create_run_outbox", Json{{"input", c.input}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json("invalid args `input` for command `create_run_outbox`: " + c.reason));
  }
}

}  // namespace
}  // namespace tessaron
