/*
 * Follows a review from its request to its decision through the commands the workspace sends, on a
 * real database behind ArtefactDoor. A test saves a version, submits a request for it and decides
 * that request, then looks at the reply, the read query and the tables. The order matters, since a
 * request needs a saved version and a decision needs a pending request for that same version.
 * Refusals are checked twice over: by their exact text, and by comparing door.tables() before and
 * after.
 */
#include <gtest/gtest.h>

#include <string>

#include "repositories/artefact_repository/artefact_door.h"

namespace tessaron::repositories {
namespace {

using testing::ArtefactDoor;
using testing::json;
using testing::kPersistenceFailure;
using testing::not_found;
using testing::rejection;
using testing::three_byte_text;
using testing::validation;

// The members are Json so that a case can put a wrong type in one of them, as finding(7) does for
// the code.
Json finding(Json code = "citation", Json severity = "warning", Json message = "Check the citation") {
  return Json{{"code", std::move(code)}, {"severity", std::move(severity)}, {"message", std::move(message)}};
}

// The reviews of the version as the read door answers them.
Json version_reviews(ArtefactDoor& door, const std::string& version) {
  // The matter is fixed to m-1, and the version's id is pasted into the JSON unescaped, so it must
  // hold no quote or backslash.
  return door.query_value(R"({"type":"versionReview","matterId":"m-1","artefactVersionId":")" + version + "\"}");
}

TEST(Reviews, ARequestIsDecidedOnceAndOnlyApprovalWritesAnApproval) {
  struct Case {
    const char* status;
    bool approval;
  };
  for (const Case& c : {Case{"approved", true}, Case{"rejected", false}, Case{"changes-requested", false}}) {
    // A new door for each status, because a request can be decided only once and the revision
    // checked below counts up from 4.
    ArtefactDoor door;
    const std::string version = door.saved_version("m-1");
    // The second finding has an empty message and a member beyond the three usual ones, its keys
    // out of order. Both must be accepted and come back from the read query, with the keys sorted.
    Json extra = finding("x", "info", "");
    extra["anchor"] = Json{{"z", 1}, {"a", 2}};
    const auto submitted = door.submit(ArtefactDoor::submission("m-1", "review-1", version,
                                                                Json::array({finding(), extra}), "Please check"));
    ASSERT_TRUE(submitted.ok) << submitted.value.dump();
    EXPECT_EQ(submitted.value["event"]["eventType"], "review.submitted");
    // Comparing the whole text also shows that the reply holds these two members and nothing else.
    EXPECT_EQ(submitted.value["data"].dump(), R"({"artefactVersionId":")" + version + R"(","id":"review-1"})");

    const auto decided =
        door.decide(ArtefactDoor::decision("m-1", "review-decision-1", "review-1", version, c.status, "partner-1", "Fine"));
    ASSERT_TRUE(decided.ok) << decided.value.dump();
    EXPECT_EQ(decided.value["event"]["eventType"], "review.decided");
    const Json& data = decided.value["data"];
    EXPECT_EQ(data["id"], "review-decision-1");
    EXPECT_EQ(data["reviewId"], "review-1");
    EXPECT_EQ(data["status"], c.status);
    EXPECT_EQ(data["approvalId"].is_string(), c.approval) << data.dump();
    // The approval's review_id is the id of the decision, not of the request. For the other two
    // statuses the table stays empty and the column reads as empty text.
    EXPECT_EQ(door.column("SELECT review_id || '|' || artefact_version_id || '|' || approved_by || '|' || decision "
                          "|| '|' || id FROM approvals"),
              c.approval ? "review-decision-1|" + version + "|partner-1|approved|" + data["approvalId"].get<std::string>()
                         : "");
    EXPECT_EQ(decided.value["revision"], 8);  // 4, ensure, save, submit, decide

    // A decision is a row of its own beside the request. The request keeps its pending status and
    // has no decision time, while the decision carries the status, the time and a link back to the
    // request.
    const Json items = version_reviews(door, version)["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], "review-1");
    EXPECT_EQ(items[0]["status"], "pending");
    // Null as a whole, because the request named neither an id nor an email. The decision below
    // has an id, so its reviewer is an object with a null email.
    EXPECT_TRUE(items[0]["reviewer"].is_null());
    EXPECT_TRUE(items[0]["decidedAt"].is_null());
    EXPECT_EQ(items[0]["findings"].dump(),
              R"([{"code":"citation","message":"Check the citation","severity":"warning"},)"
              R"({"anchor":{"a":2,"z":1},"code":"x","message":"","severity":"info"}])");
    EXPECT_EQ(items[1]["id"], "review-decision-1");
    EXPECT_EQ(items[1]["status"], c.status);
    EXPECT_EQ(items[1]["reviewer"].dump(), R"({"email":null,"id":"partner-1"})");
    EXPECT_EQ(items[1]["decisionOfReviewId"], "review-1");
    // The decision was sent without findings, so these are taken over from the request.
    EXPECT_EQ(items[1]["findings"], items[0]["findings"]);
    EXPECT_EQ(items[1]["note"], "Fine");
    EXPECT_TRUE(items[1]["decidedAt"].is_string());

    // The request still reads as pending after its decision, so that status alone cannot show that
    // it is settled. A second decision under a fresh id must be refused all the same and leave the
    // tables as they were.
    const std::string before = door.tables();
    EXPECT_EQ(rejection(door.decide(ArtefactDoor::decision("m-1", "review-decision-2", "review-1", version, "approved"))),
              validation("review has already been decided"));
    EXPECT_EQ(door.tables(), before);
  }
}

TEST(Reviews, SubmitRefusesInTheOrderOfItsChecks) {
  // These sizes show that the limit counts bytes. 10,001 bytes are 3,333 three-byte characters and
  // two letters, only 3,335 characters, and yet they are refused.
  const std::string member_limit = three_byte_text(10'000);
  const std::string member_over = three_byte_text(10'001);
  Json many = Json::array();
  // One finding over the limit; `most` drops the last one and is exactly at it, with 500.
  for (int i = 0; i < 501; ++i) many.push_back(finding());
  Json most = many;
  most.erase(most.size() - 1);
  struct Case {
    std::string id;
    bool unknown_version;
    Json findings;
    std::string note;
    Json email;
    std::string answer;  // empty: submitted
  };
  // The early rows carry later faults as well, so the answer shows which check comes first. A
  // blank id wins over an unknown version, that over findings of the wrong type, and too many
  // findings over a note that is too long. Within a finding, sizes are checked before the
  // severity's value: a code that is too large is reported although the severity "nope" is invalid
  // too. The rows that are accepted sit exactly at the limits or hold an empty list.
  const Case cases[] = {
      {" ", true, Json::object(), std::string(100'001, 'n'), nullptr, validation("id is invalid")},
      {"r", true, Json::object(), "", nullptr, not_found("artefactVersion")},
      {"r", false, Json::object(), "", nullptr, validation("findings must be an array")},
      {"r", false, many, std::string(100'001, 'n'), nullptr, validation("findings has too many items")},
      {"r", false, Json::array({"text"}), "", nullptr, validation("finding is invalid")},
      {"r", false, Json::array({Json{{"code", "c"}, {"severity", "info"}}}), "", nullptr,
       validation("finding is invalid")},
      {"r", false, Json::array({finding(7)}), "", nullptr, validation("finding is invalid")},
      {"r", false, Json::array({finding(member_over, "nope")}), "", nullptr, validation("code is too large")},
      {"r", false, Json::array({finding("c", member_over)}), "", nullptr, validation("severity is too large")},
      {"r", false, Json::array({finding("c", "info", member_over)}), "", nullptr, validation("message is too large")},
      {"r", false, Json::array({finding("c", "error")}), "", nullptr, validation("finding severity is invalid")},
      {"r", false, Json::array({finding(member_limit, "blocking", member_limit)}), "", nullptr, ""},
      {"r", false, most, "", nullptr, ""},
      {"r", false, Json::array(), three_byte_text(100'001), nullptr, validation("note is too large")},
      {"r", false, Json::array(), three_byte_text(100'000), three_byte_text(1'001),
       validation("reviewerEmail is too large")},
      {"r", false, Json::array(), three_byte_text(100'000), three_byte_text(1'000), ""},
      {"r", false, Json::array(), "", nullptr, ""},
  };
  for (const Case& c : cases) {
    ArtefactDoor door;
    const std::string version = c.unknown_version ? "artefact-version:none" : door.saved_version("m-1");
    // Taken after the version is saved, because that writes too; from here on only the submission
    // could change the tables.
    const std::string before = door.tables();
    const auto reply = door.submit(ArtefactDoor::submission("m-1", c.id, version, c.findings, c.note, c.email));
    if (c.answer.empty()) {
      EXPECT_TRUE(reply.ok) << rejection(reply).substr(0, 200);
      // An accepted request is stored as pending, with no time of decision.
      EXPECT_EQ(door.integer("SELECT COUNT(*) FROM reviews WHERE status='pending' AND decided_at IS NULL"), 1);
    } else {
      EXPECT_EQ(rejection(reply), c.answer) << c.findings.dump().substr(0, 100);
      EXPECT_EQ(door.tables(), before);
    }
  }
}

TEST(Reviews, SubmitStoresTheEmptyListAndTheEmailAsGiven) {
  ArtefactDoor door;
  const std::string version = door.saved_version("m-1");
  ASSERT_TRUE(door.submit(ArtefactDoor::submission("m-1", "r", version, Json::array(), "", "a@example.test")).ok);
  EXPECT_EQ(door.column("SELECT findings_json || '|' || reviewer_email FROM reviews"), "[]|a@example.test");
  // An email alone is enough for a reviewer object; the id in it is then null.
  EXPECT_EQ(version_reviews(door, version)["items"][0]["reviewer"].dump(), R"({"email":"a@example.test","id":null})");
}

TEST(Reviews, DecideRefusesInTheOrderOfItsChecks) {
  // The version and the review are given as roles, because the ids of saved versions are known
  // only once the door below has made them.
  struct Case {
    std::string id;
    std::string decided_by;
    std::string note;
    std::string status;
    std::string version;  // "own", "sibling" (another version of the same draft), "foreign" (another matter's)
    std::string review;   // "request", "decision", "foreign" (the other matter's request) or an id
    std::string answer;
  };
  // The first four rows hold every later fault too, so each answer shows the next check in turn:
  // id, decidedBy, note, status. Then comes the version, which must belong to the matter: with a
  // foreign version and a foreign review, it is the version that is reported. The review is looked
  // up last. "pending" is a status that requests have, but not one that a decision may give, and
  // "Approved" fails because case counts.
  const Case cases[] = {
      {"", "p", std::string(100'001, 'n'), "pending", "foreign", "x", validation("id is invalid")},
      {"d", " ", std::string(100'001, 'n'), "pending", "foreign", "x", validation("decidedBy is invalid")},
      {"d", "p", three_byte_text(100'001), "pending", "foreign", "x", validation("note is too large")},
      {"d", "p", three_byte_text(100'000), "pending", "foreign", "x", validation("review decision is invalid")},
      {"d", "p", "", "Approved", "own", "request", validation("review decision is invalid")},
      {"d", "p", "", "approved", "foreign", "foreign", not_found("artefactVersion")},
      {"d", "p", "", "approved", "sibling", "request", not_found("pendingReview")},
      {"d", "p", "", "approved", "own", "decision", not_found("pendingReview")},
      {"d", "p", "", "approved", "own", "unknown", not_found("pendingReview")},
      {"review-1", "p", "", "approved", "own", "request", kPersistenceFailure},  // a reused review id
      {"d", "p", three_byte_text(100'000), "rejected", "own", "request", ""},
  };
  for (const Case& c : cases) {
    // The same setting for each case: two versions of the m-1 draft, one open request, one request
    // decided already, and an open request in m-2. The decided one is there to leave the row
    // decision-old, since a decision is stored among the reviews but cannot itself be decided.
    ArtefactDoor door;
    const std::string own = door.saved_version("m-1");
    const std::string sibling = door.saved_version("m-1");
    const std::string foreign = door.saved_version("m-2");
    ASSERT_TRUE(door.submit(ArtefactDoor::submission("m-1", "review-1", own)).ok);
    ASSERT_TRUE(door.submit(ArtefactDoor::submission("m-1", "review-old", own)).ok);
    ASSERT_TRUE(door.decide(ArtefactDoor::decision("m-1", "decision-old", "review-old", own, "rejected")).ok);
    ASSERT_TRUE(door.submit(ArtefactDoor::submission("m-2", "review-2", foreign)).ok);
    const std::string version = c.version == "own" ? own : c.version == "sibling" ? sibling : foreign;
    // Other texts, such as "x" and "unknown", pass through as ids that no review has.
    const std::string review = c.review == "request"    ? "review-1"
                               : c.review == "decision" ? "decision-old"
                               : c.review == "foreign"  ? "review-2"
                                                        : c.review;
    const std::string before = door.tables();
    // Sent for m-1 in every case, also when the version or the review belongs to m-2.
    const auto reply = door.decide(ArtefactDoor::decision("m-1", c.id, review, version, c.status, c.decided_by, c.note));
    if (c.answer.empty()) {
      EXPECT_TRUE(reply.ok) << rejection(reply).substr(0, 200);
    } else {
      EXPECT_EQ(rejection(reply), c.answer) << c.id << " " << c.status << " " << c.review;
      // This matters most for the reused id, where the failure comes from storing the decision and
      // not from a check before it: nothing of the attempt may remain.
      EXPECT_EQ(door.tables(), before);
    }
  }
}

// Made by the test itself, so that decisions can be tried both before and after the table exists.
// Version and review are each UNIQUE, so a version has at most one proposal, and the foreign keys
// ask for rows that are really there.
constexpr const char* kControlledProposalsTable =
    "CREATE TABLE IF NOT EXISTS controlled_drafting_proposals (proposal_digest TEXT PRIMARY KEY,payload_digest TEXT "
    "NOT NULL,desktop_request_id TEXT NOT NULL UNIQUE,matter_id TEXT NOT NULL,artefact_id TEXT NOT NULL,"
    "artefact_version_id TEXT NOT NULL UNIQUE,review_id TEXT NOT NULL UNIQUE,created_at TEXT NOT NULL DEFAULT "
    "(datetime('now','utc')),FOREIGN KEY(matter_id) REFERENCES matters(id) ON DELETE RESTRICT,FOREIGN "
    "KEY(artefact_id) REFERENCES artefacts(id) ON DELETE RESTRICT,FOREIGN KEY(artefact_version_id) REFERENCES "
    "artefact_versions(id) ON DELETE RESTRICT,FOREIGN KEY(review_id) REFERENCES reviews(id) ON DELETE RESTRICT)";

// Although the refusal speaks of approval, it covers all three statuses: a controlled version can
// be neither approved nor rejected nor sent back by this command.
TEST(Reviews, AVersionWithAControlledProposalIsNeverDecidedHere) {
  for (const char* status : {"approved", "rejected", "changes-requested"}) {
    ArtefactDoor door;
    // Two versions of one draft, each with its own request. The plain one is decided while the
    // table is absent, which shows that its absence is no error; the controlled one is kept open
    // for the refusal.
    const std::string controlled = door.saved_version("m-1");
    const std::string plain = door.saved_version("m-1");
    ASSERT_TRUE(door.submit(ArtefactDoor::submission("m-1", "review-c", controlled)).ok);
    ASSERT_TRUE(door.submit(ArtefactDoor::submission("m-1", "review-p", plain)).ok);
    // Without the proposals table a decision proceeds.
    ASSERT_TRUE(door.decide(ArtefactDoor::decision("m-1", "decision-p", "review-p", plain, status)).ok);

    door.on_connection([&](db::Connection& c) {
      // An ASSERT inside the lambda leaves only the lambda. The test body would go on, with the
      // failure recorded.
      ASSERT_TRUE(c.execute_batch(kControlledProposalsTable).ok());
      // The artefact's id is read from the version's own row, so the proposal refers to rows that
      // exist. `controlled` is bound to ?1, and created_at falls back to its default.
      ASSERT_TRUE(testing::run_sql(c,
                                   "INSERT INTO controlled_drafting_proposals(proposal_digest,payload_digest,"
                                   "desktop_request_id,matter_id,artefact_id,artefact_version_id,review_id) "
                                   "SELECT 'p','d','request-1','m-1',artefact_id,id,'review-c' FROM artefact_versions "
                                   "WHERE id=?1",
                                   controlled));
    });
    const std::string before = door.tables();
    EXPECT_EQ(rejection(door.decide(ArtefactDoor::decision("m-1", "decision-c", "review-c", controlled, status))),
              validation("controlled drafting approval requires an authenticated external authorization policy"));
    EXPECT_EQ(door.tables(), before);
  }
}

// Filing a bundle makes a version and a pending review by itself, so no submission comes first
// here.
TEST(Reviews, TheBundlesPendingReviewIsDecidedLikeAnyOther) {
  ArtefactDoor door;
  const std::string digits(64, 'c');
  // The digest is filed with its "sha256:" prefix, but the ids of the version and the review are
  // built from the 64 digits alone, as in "matter-intelligence-review:ccc…".
  ASSERT_TRUE(door.file(ArtefactDoor::bundle("m-1", "sha256:" + digits)).ok);
  const auto decided = door.decide(ArtefactDoor::decision("m-1", "review-decision-1", "matter-intelligence-review:" + digits,
                                                          "matter-intelligence-version:" + digits, "approved"));
  ASSERT_TRUE(decided.ok) << decided.value.dump();
  // Counted by the decision's id, which is what an approval refers to, not by the id of the
  // bundle's review.
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM approvals WHERE review_id='review-decision-1'"), 1);
}

}  // namespace
}  // namespace tessaron::repositories
