/*
 * Saves and reads matter briefs through a Briefs door, whose matter m-1 starts at revision 2. A
 * payload from brief() goes through save() as a command, and the result is checked as raw columns
 * with stored() and as JSON through the matterBriefGet query. The tests cover the answer while no
 * row exists, the size and shape checks of a save, and rows that SQL wrote around the command.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/repository_door.h"

namespace tessaron::repositories {
namespace {

using testing::json;
using testing::kPersistenceFailure;
using testing::rejection;
using testing::RepositoryDoor;
using testing::validation;

// The defaults give a payload that is accepted. risks and questions are plain Json, so that a test
// can pass a null, a string or an object where an array belongs.
Json brief(const std::string& matter_id, std::string summary = "", std::string status = "", Json risks = Json::array(),
           Json questions = Json::array(), std::string research = "") {
  return Json{{"type", "matterBriefSave"},         {"matterId", matter_id},       {"summary", std::move(summary)},
              {"currentStatus", std::move(status)}, {"activeRisks", std::move(risks)}, {"openQuestions", std::move(questions)},
              {"researchSummary", std::move(research)}};
}

struct Briefs : RepositoryDoor {
  Briefs() { add_matter_at("m-1", 2); }
  ::tessaron::CommandReply save(const Json& payload) {
    const std::string matter_id = payload["matterId"].get<std::string>();
    return matter_command(matter_id, "matterBrief", matter_id, payload);
  }
  std::string stored() {
    // A NULL research_summary would make the whole joined row NULL, so it is spelled out as a
    // word, which also keeps it apart from an empty text.
    return column("SELECT summary || '|' || current_status || '|' || active_risks_json || '|' || open_questions_json || "
                  "'|' || ifnull(research_summary, 'null') FROM matter_briefs");
  }
};

// The default texts come with the matter's current revision, and the null updatedAt shows that
// nothing was saved. A matter that does not exist gets an answer of the same form at revision 0
// and no error.
TEST(MatterBrief, TheDefaultBriefStandsInUntilTheFirstSave) {
  Briefs door;
  EXPECT_EQ(door.query_value(R"({"type":"matterBriefGet","matterId":"m-1"})").dump(),
            R"({"data":{"activeRisks":[],"currentStatus":"Case is active. No status update generated yet.",)"
            R"("matterId":"m-1","openQuestions":[],"researchSummary":"No statutory precedent research pinned.",)"
            R"("summary":"No matter summary has been recorded yet.","updatedAt":null},"revision":2})");
  const Json unknown = door.query_value(R"(["matterBriefGet","m-404"])");
  EXPECT_EQ(unknown["revision"], 0);
  EXPECT_EQ(unknown["data"]["matterId"], "m-404");
  EXPECT_TRUE(unknown["data"]["updatedAt"].is_null());
}

TEST(MatterBrief, ASaveStoresTheCompactArraysAndASecondSaveReplacesEverything) {
  Briefs door;
  const auto first = door.save(brief("m-1"));
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["revision"], 3);
  EXPECT_EQ(first.value["event"]["eventType"], "matterBrief.saved");
  EXPECT_EQ(first.value["event"]["entityType"], "matterBrief");
  EXPECT_EQ(first.value["data"].dump(), R"({"matterId":"m-1"})");
  EXPECT_EQ(door.stored(), "||[]|[]|");
  EXPECT_EQ(door.column("SELECT matter_id || ' ' || event_type || ' ' || revision FROM audit_events"),
            "m-1 matterBrief.saved 3");

  // The timestamp is set far back because both saves may fall in the same second, and then an
  // unchanged updated_at could not be told from a renewed one.
  door.on_connection([](db::Connection& c) {
    ASSERT_TRUE(testing::run_sql(c, "UPDATE matter_briefs SET updated_at = '2000-01-01 00:00:00'"));
  });
  // Elements of mixed types are accepted and kept. Only the form changes: spaces between tokens go
  // and object keys are sorted, while the outer spaces of the summary stay.
  const Json risks = json(R"([1, {"z": [true, null], "a": 2.5}, [["deep"]], "text"])");
  ASSERT_TRUE(door.save(brief("m-1", " Summary ", "Status", risks, json(R"(["why?"])"), "Research")).ok);
  EXPECT_EQ(door.revision_of("m-1"), 4);
  EXPECT_EQ(door.stored(), R"( Summary |Status|[1,{"a":2.5,"z":[true,null]},[["deep"]],"text"]|["why?"]|Research)");
  const Json got = door.query_value(R"({"type":"matterBriefGet","matterId":"m-1"})");
  EXPECT_EQ(got["revision"], 4);
  EXPECT_EQ(got["data"]["activeRisks"].dump(), R"([1,{"a":2.5,"z":[true,null]},[["deep"]],"text"])");
  EXPECT_EQ(got["data"]["summary"], " Summary ");
  const std::string updated_at = got["data"]["updatedAt"].get<std::string>();
  EXPECT_NE(updated_at, "2000-01-01 00:00:00");
  // Comparing the times as text works because the format has a fixed width with the year first.
  EXPECT_EQ(door.integer(("SELECT '" + updated_at +
                          "' BETWEEN datetime('now', '-120 seconds') AND datetime('now', '+120 seconds')")
                             .c_str()),
            1);
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM matter_briefs"), 1);
}

TEST(MatterBrief, CapsComeBeforeTheShape) {
  const std::string big(100'001, 's');
  const std::string limit(100'000, 's');
  std::string two_byte_limit;
  for (int i = 0; i < 50'000; ++i) two_byte_limit += "\xC3\xA9";
  // The cap applies to the array's compact text: 99,996 characters plus two brackets and two
  // quotes make 100,000, and one more is refused.
  Json long_risks = Json::array();
  long_risks.push_back(std::string(99'996, 'r'));  // ["…"] is 100,000 bytes
  Json longer_risks = Json::array();
  longer_risks.push_back(std::string(99'997, 'r'));
  struct Case {
    Json payload;
    std::string answer;
  };
  // Rows with several faults show the order: an oversized summary or currentStatus is reported
  // before arrays of the wrong type, and activeRisks before openQuestions when both are too large.
  // The last row fills all five fields to exactly 100,000 bytes and is saved.
  const Case cases[] = {
      {brief("m-1", big, "", nullptr), validation("summary is too large")},
      {brief("m-1", "", big, "risks", Json::object(), big), validation("currentStatus is too large")},
      {brief("m-1", "", "", Json::array(), Json::array(), big), validation("researchSummary is too large")},
      {brief("m-1", "", "", nullptr), validation("brief risks and questions must be arrays")},
      {brief("m-1", "", "", "risks"), validation("brief risks and questions must be arrays")},
      {brief("m-1", "", "", Json::array(), Json::object()), validation("brief risks and questions must be arrays")},
      {brief("m-1", "", "", longer_risks, longer_risks), validation("activeRisks is too large")},
      {brief("m-1", "", "", long_risks, longer_risks), validation("openQuestions is too large")},
      {brief("m-1", limit, two_byte_limit, long_risks, long_risks, limit), ""},
  };
  for (const Case& c : cases) {
    Briefs door;
    const std::string before = door.snapshot() + door.stored();
    const auto reply = door.save(c.payload);
    if (c.answer.empty()) {
      EXPECT_TRUE(reply.ok) << reply.value.dump().substr(0, 200);
    } else {
      EXPECT_EQ(rejection(reply), c.answer);
      EXPECT_EQ(door.snapshot() + door.stored(), before);
    }
  }
}

TEST(MatterBrief, StoredTextsThatDoNotReadAsJsonListAsEmptyArrays) {
  Briefs door;
  // 200 nested arrays have balanced brackets, yet they read back as empty just like the cut-off
  // '[1,', so the reader stops at a smaller depth. A NULL research summary is listed as an empty
  // text.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  door.on_connection([&](db::Connection& c) {
    ASSERT_TRUE(testing::run_sql(c,
                                 "INSERT INTO matter_briefs (matter_id, summary, current_status, active_risks_json, "
                                 "open_questions_json, research_summary) VALUES ('m-1', 's', 'c', '[1,', ?1, NULL)",
                                 deep));
  });
  const Json got = door.query_value(R"({"type":"matterBriefGet","matterId":"m-1"})");
  EXPECT_EQ(got["data"]["activeRisks"], Json::array());
  EXPECT_EQ(got["data"]["openQuestions"], Json::array());
  EXPECT_EQ(got["data"]["researchSummary"], "");
  // Deleting the matter takes its brief with it.
  door.on_connection([](db::Connection& c) { ASSERT_TRUE(testing::run_sql(c, "DELETE FROM matters")); });
  EXPECT_EQ(door.query_value(R"({"type":"matterBriefGet","matterId":"m-1"})")["data"]["summary"],
            "No matter summary has been recorded yet.");
}

TEST(MatterBrief, ASaveForAScopeWithoutItsMatterRowIsAPersistenceError) {
  Briefs door;
  // The revision row lets the command pass the scope check, and the write then fails for want of a
  // matter row. The revision must still be 0 afterwards, so a failed save does not use one up.
  door.on_connection([](db::Connection& c) {
    ASSERT_TRUE(testing::run_sql(c, "INSERT INTO domain_revisions (scope_type, scope_id) VALUES ('matter', 'ghost')"));
  });
  EXPECT_EQ(rejection(door.save(brief("ghost"))), kPersistenceFailure);
  EXPECT_EQ(door.revision_of("ghost"), 0);
}

}  // namespace
}  // namespace tessaron::repositories
