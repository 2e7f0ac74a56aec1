/*
 * Exercises the listing and deciding of a matter's document review entries on a temporary
 * workspace, then the reading of JSON inputs for these and related document commands. The
 * workspace struct seeds the entries and wraps both operations with default arguments, so a test
 * spells out just what it varies. Decisions are tied to the matter's revision: each successful one
 * answers the next number, which the following call must pass, so the order of calls inside a test
 * matters. Refusals are compared as exact text, error code included, which pins which check
 * answers first.
 */
#include "document_foundation/operations/review_queue.h"

#include <gtest/gtest.h>

#include <regex>

#include "document_foundation/lifecycle_fixture.h"
#include "document_foundation/operations/tombstone.h"

namespace tessaron {
namespace {

using namespace lifecycle_testing;

// The three imports into the first matter leave its revision at 3 and the single import leaves
// "matter:two" at 1. Inserting the queue entries by SQL does not move either, so tests start
// counting from those numbers.
struct ReviewWorkspace : LifecycleWorkspace {
  // Three documents of the matter and one of another, each with an open entry of the given age.
  ImportResult a, b, c, foreign;
  ReviewWorkspace() {
    // The second matter must exist before the import below that names it.
    add_matter("matter:two");
    a = import("a.png.txt", "alpha");
    b = import("b.txt", "bravo");
    c = import("c.txt", "charlie");
    foreign = import("f.txt", "foxtrot", "matter:two");
    // The ages run against the import order, so a list in insertion order would fail the tests.
    // The foreign entry is the oldest of all and would come first if the list did not filter by
    // matter.
    open_entry(a, "image_document", "2026-01-03 10:00:00");
    open_entry(b, "format_not_supported", "2026-01-02 10:00:00");
    open_entry(c, "extraction_failed", "2026-01-01 10:00:00");
    open_entry(foreign, "image_document", "2026-01-01 09:00:00");
  }
  // The insert leaves out status and resolved_at, so the table's defaults make the entry open and
  // undecided. The values are pasted in as quoted literals and must not contain a single quote.
  void open_entry(const ImportResult& r, const std::string& reason, const std::string& created) {
    sql("INSERT INTO document_review_queue (document_version_id, reason, created_at) VALUES ('" +
        r.document_version_id + "', '" + reason + "', '" + created + "')");
  }
  Result<Json, NativeError> list(const std::string& matter = kMatter) {
    return list_document_reviews(state, store, "main", {folder, matter});
  }
  // Answers the matter's new revision on success. The expected revision has no default because
  // each decision depends on the ones before it; matter and window can be overridden to provoke
  // refusals.
  Result<std::int64_t, NativeError> decide(const ImportResult& r, const std::string& status, std::int64_t expected,
                                           const std::string& matter = kMatter, const std::string& window = "main") {
    return resolve_document_review(state, store, window, {folder, matter, r.document_version_id, status, expected});
  }
  // Status and stamp per entry, in list order: "<version>|<status>|<resolvedAt or null>".
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    auto answer = list();
    EXPECT_TRUE(answer) << outcome(answer);
    // EXPECT_TRUE records a failure but lets the function go on, so this return keeps the loop
    // from reading the value of a failed result.
    if (!answer) return out;
    for (const Json& entry : answer.value()) {
      // The time of a decision differs from run to run, so it is reduced to the word "stamp"; its
      // format is checked separately.
      out.push_back(entry["documentVersionId"].get<std::string>() + "|" + entry["status"].get<std::string>() + "|" +
                    (entry["resolvedAt"].is_null() ? "null" : "stamp"));
    }
    return out;
  }
};

TEST(DocumentReviewQueueTest, ListsTheMattersEntriesOpenFirstWithTheirExactMembers) {
  ReviewWorkspace w;
  auto answer = w.list();
  ASSERT_TRUE(answer) << outcome(answer);
  ASSERT_EQ(answer.value().size(), 3u);
  // Comparing the dumped text fixes the order of the members as well as their values, and requires
  // resolvedAt to be present as null while the entry is open.
  EXPECT_EQ(answer.value()[0].dump(), "{\"documentVersionId\":\"" + w.c.document_version_id + "\",\"documentId\":\"" +
                                          w.c.document_id +
                                          "\",\"documentName\":\"c.txt\",\"reason\":\"extraction_failed\","
                                          "\"status\":\"open\",\"createdAt\":\"2026-01-01 10:00:00\",\"resolvedAt\":null}");
  // Among open entries the oldest comes first: c of 1 January, b of the 2nd, a of the 3rd.
  EXPECT_EQ(w.listed(), (std::vector<std::string>{w.c.document_version_id + "|open|null",
                                                  w.b.document_version_id + "|open|null",
                                                  w.a.document_version_id + "|open|null"}));
  // Closed entries follow the open ones even when older; an entry of a tombstoned version stays listed.
  ASSERT_EQ(outcome(w.decide(w.c, "dismissed", 3)), "ok");
  // The decision above moved the matter from 3 to 4, so the tombstone has to expect 4.
  ASSERT_TRUE(tombstone_document_version(w.state, w.store, "main", {w.folder, w.a.document_version_id, 4}));
  EXPECT_EQ(w.listed(), (std::vector<std::string>{w.b.document_version_id + "|open|null",
                                                  w.a.document_version_id + "|open|null",
                                                  w.c.document_version_id + "|dismissed|stamp"}));
  // The stamp has the same shape as created_at, for example "2026-01-01 10:00:00", with no
  // fraction or zone. Just one entry is dismissed here, so the query yields a single value.
  EXPECT_TRUE(std::regex_match(w.text("SELECT resolved_at FROM document_review_queue WHERE status = 'dismissed'"),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // A matter without entries, and one that does not exist, list as [].
  auto none = w.list("matter:none");
  ASSERT_TRUE(none);
  EXPECT_EQ(none.value().dump(), "[]");
}

TEST(DocumentReviewQueueTest, ADecisionClosesOneOpenEntryAndMovesTheRevisionOnWithAnAuditEvent) {
  ReviewWorkspace w;
  ASSERT_EQ(w.revision_of(kMatter), 3);
  // Importing may already have written audit events, so the test counts from here and expects
  // exactly two more after two decisions.
  const std::int64_t audits = w.count("audit_events");
  auto first = w.decide(w.b, "resolved", 3);
  ASSERT_TRUE(first) << outcome(first);
  EXPECT_EQ(first.value(), 4);
  auto second = w.decide(w.a, "dismissed", 4);
  ASSERT_TRUE(second) << outcome(second);
  EXPECT_EQ(second.value(), 5);
  EXPECT_EQ(w.revision_of(kMatter), 5);
  EXPECT_EQ(w.count("audit_events"), audits + 2);
  // Each event becomes one line of text. In SQL, joining with NULL gives NULL, so the three
  // nullable columns are turned into "-" and show as "---" when none is set. The event id varies,
  // hence just its first six characters are compared. Ordering by revision puts the decision that
  // led to 4 before the one that led to 5.
  EXPECT_EQ(w.rows("SELECT event_type || '|' || matter_id || '|' || actor_type || '|' || entity_type || '|' || "
                   "entity_id || '|' || payload_json || '|' || event_version || '|' || revision || '|' || "
                   "ifnull(actor_id, '-') || ifnull(command_id, '-') || ifnull(command_hash, '-') || '|' || "
                   "substr(event_id, 1, 6) FROM audit_events WHERE event_type = 'document.reviewDecided' "
                   "ORDER BY revision"),
            (std::vector<std::string>{
                "document.reviewDecided|matter:one|local-user|document-version|" + w.b.document_version_id +
                    "|{\"status\":\"resolved\"}|1|4|---|audit:",
                "document.reviewDecided|matter:one|local-user|document-version|" + w.a.document_version_id +
                    "|{\"status\":\"dismissed\"}|1|5|---|audit:"}));
}

TEST(DocumentReviewQueueTest, RefusalsChangeNothing) {
  ReviewWorkspace w;
  // Closes c and brings the matter to revision 4, which is why 4 is the matching revision in the
  // cases below.
  ASSERT_EQ(outcome(w.decide(w.c, "resolved", 3)), "ok");
  ImportResult unknown;
  unknown.document_version_id = "document-version:none";
  const std::string not_found = std::string("DOCUMENT_FOUNDATION_FAILED: ") + kOpenReviewNotFound;
  const std::string bad_status = std::string("NATIVE_COMMAND_FAILED: ") + kReviewStatusInvalid;
  // The cases fix the order of the checks: status, then workspace approval, then an open entry in
  // the given matter, then the revision. For example, status "open" from window "other" answers
  // the status error, and closed entry c at revision 1 answers not found instead of a conflict. A
  // conflict reports the stored revision, so a caller can see what it should have expected.
  const struct {
    const char* what;
    const ImportResult* entry;
    std::string status;
    std::int64_t expected;
    std::string matter;
    std::string window;
    std::string answer;
  } cases[] = {
      {"a capital letter", &w.b, "Resolved", 4, kMatter, "main", bad_status},
      {"a trailing blank", &w.b, "resolved ", 4, kMatter, "main", bad_status},
      {"a bad status before the workspace check", &w.b, "open", 4, kMatter, "other", bad_status},
      {"an unapproved window", &w.b, "resolved", 4, kMatter, "other",
       "NATIVE_COMMAND_FAILED: " + std::string(kWorkspaceNotApproved)},
      {"a closed entry, whatever the revision", &w.c, "dismissed", 1, kMatter, "main", not_found},
      {"an open entry of another matter", &w.foreign, "resolved", 4, kMatter, "main", not_found},
      {"the other matter's entry under its own matter at a stale revision", &w.foreign, "resolved", 0, "matter:two",
       "main", "REVISION_CONFLICT 1"},
      {"a version that does not exist", &unknown, "resolved", 4, kMatter, "main", not_found},
      {"one below the stored revision", &w.b, "resolved", 3, kMatter, "main", "REVISION_CONFLICT 4"},
      {"a negative revision", &w.b, "resolved", -1, kMatter, "main", "REVISION_CONFLICT 4"},
  };
  // The queue's own rows are added to the fixture's snapshot so that a changed status or stamp
  // shows too. group_concat without grouping returns exactly one row, so index 0 exists.
  const std::string before = w.snapshot() + w.rows("SELECT group_concat(document_version_id || status || "
                                                   "ifnull(resolved_at, '-'), ';') FROM document_review_queue")[0];
  // All cases share one workspace. A decision that wrongly went through would raise the revision
  // to 5 and also disturb the cases after it.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(w.decide(*c.entry, c.status, c.expected, c.matter, c.window)), c.answer) << c.what;
  }
  EXPECT_EQ(w.snapshot() + w.rows("SELECT group_concat(document_version_id || status || ifnull(resolved_at, '-'), "
                                  "';') FROM document_review_queue")[0],
            before);
  // The same decision sent twice succeeds once.
  EXPECT_EQ(outcome(w.decide(w.b, "resolved", 4)), "ok");
  // The second call passes the revision the first one produced, so the revision check alone would
  // let it through; it is refused because the entry is no longer open.
  EXPECT_EQ(outcome(w.decide(w.b, "resolved", 5)), not_found);
}

TEST(DocumentReviewQueueTest, AMatterWithoutARevisionRowCountsAsRevisionZero) {
  ReviewWorkspace w;
  // Before the delete this matter stood at 1, so expecting 1 afterwards must conflict with 0.
  // Expecting 0 then succeeds, and the stored revision is 1 again.
  w.sql("DELETE FROM domain_revisions WHERE scope_id = 'matter:two'");
  EXPECT_EQ(outcome(w.decide(w.foreign, "resolved", 1, "matter:two")), "REVISION_CONFLICT 0");
  auto decided = w.decide(w.foreign, "resolved", 0, "matter:two");
  ASSERT_TRUE(decided) << outcome(decided);
  EXPECT_EQ(decided.value(), 1);
  EXPECT_EQ(w.revision_of("matter:two"), 1);
}

TEST(DocumentReviewQueueTest, AColumnOfAnotherTypeFailsTheList) {
  ReviewWorkspace w;
  // A blob cannot be read as text or NULL. The message counts columns from 0, so 6 is the seventh,
  // resolved_at. Entry b is second in the list, and the readable c ahead of it does not produce a
  // partial answer.
  w.sql("UPDATE document_review_queue SET resolved_at = X'07' WHERE document_version_id = '" + w.b.document_version_id +
        "'");
  EXPECT_EQ(outcome(w.list()), "NATIVE_COMMAND_FAILED: Column 6 holds BLOB where TEXT or NULL was expected");
}

// Objects may carry unknown members, which are ignored, while arrays must have exactly the
// expected length and follow a fixed order. When several members are wrong, the first by name
// order is reported: matterId sorts before workspacePath, so its null is named and the number 5 is
// not.
TEST(DocumentLifecycleInputTest, InputsAreReadByNameOrAsArrays) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"workspacePath":"/w","matterId":"m","note":"ignored"})", "/w m"},
      {R"(["/w","m"])", "/w m"},
      {R"(["/w"])", "invalid length 1, expected struct ReviewQueryInput with 2 elements"},
      {R"({"workspacePath":"/w"})", "missing field `matterId`"},
      {R"({"workspacePath":5,"matterId":null})", "invalid type: null, expected a string"},
      {R"(7)", "invalid type: integer `7`, expected struct ReviewQueryInput"},
  };
  for (const auto& c : cases) {
    auto input = read_review_query_input(Json::parse(c.text));
    EXPECT_EQ(input ? input.value().workspace_path + " " + input.value().matter_id : input.error(), c.expected) << c.text;
  }
  // The revision must be a JSON integer that fits 64 signed bits: 1.0 is refused although it is
  // whole, and 9223372036854775808 is one past the largest value. A negative number is accepted
  // here and meets a conflict later, when the decision is made.
  const struct {
    std::string text;
    std::string expected;
  } decisions[] = {
      {R"({"workspacePath":"/w","matterId":"m","documentVersionId":"v","status":"resolved","expectedRevision":-2,"note":1})",
       "/w m v resolved -2"},
      {R"(["/w","m","v","dismissed",9223372036854775807])", "/w m v dismissed 9223372036854775807"},
      {R"({"workspacePath":"/w","matterId":"m","documentVersionId":"v","status":"resolved","expectedRevision":1.0})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"workspacePath":"/w","matterId":"m","documentVersionId":"v","status":"resolved","expectedRevision":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"workspacePath":"/w","matterId":"m","documentVersionId":"v","status":"resolved"})",
       "missing field `expectedRevision`"},
      {R"(["/w","m","v","resolved"])", "invalid length 4, expected struct ReviewDecisionInput with 5 elements"},
  };
  for (const auto& c : decisions) {
    auto input = read_review_decision_input(Json::parse(c.text));
    EXPECT_EQ(input ? input.value().workspace_path + " " + input.value().matter_id + " " +
                          input.value().document_version_id + " " + input.value().status + " " +
                          std::to_string(input.value().expected_revision)
                    : input.error(),
              c.expected)
        << c.text;
  }
  // The destination is optional by name, where leaving it out and giving null mean the same. An
  // array has to keep its place with null, since two elements are refused for their length. The
  // "-" in the expected text stands for no destination.
  const struct {
    std::string text;
    std::string expected;
  } paths[] = {
      {R"({"workspacePath":"/w","documentVersionId":"v"})", "/w v -"},
      {R"({"workspacePath":"/w","documentVersionId":"v","destinationPath":null})", "/w v -"},
      {R"(["/w","v","/d"])", "/w v /d"},
      {R"(["/w","v",null])", "/w v -"},
      {R"(["/w","v"])", "invalid length 2, expected struct VersionPathInput with 3 elements"},
      {R"({"workspacePath":"/w","documentVersionId":"v","destinationPath":3})",
       "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : paths) {
    auto input = read_version_path_input(Json::parse(c.text));
    EXPECT_EQ(input ? input.value().workspace_path + " " + input.value().document_version_id + " " +
                          input.value().destination_path.value_or("-")
                    : input.error(),
              c.expected)
        << c.text;
  }
  const struct {
    std::string text;
    std::string expected;
  } deletions[] = {
      {R"({"expectedRevision":3,"documentVersionId":"v","workspacePath":"/w","x":[]})", "/w v 3"},
      {R"(["/w","v",0])", "/w v 0"},
      {R"(["/w","v",0,1])", "invalid length 4, expected struct DeleteInput with 3 elements"},
      // Members are read in ascending byte order of their names: documentVersionId fails first.
      {R"({"workspacePath":1,"documentVersionId":2,"expectedRevision":"x"})",
       "invalid type: integer `2`, expected a string"},
  };
  // The array order is path, version, revision, whatever order the members of an object come in.
  for (const auto& c : deletions) {
    auto input = read_delete_input(Json::parse(c.text));
    EXPECT_EQ(input ? input.value().workspace_path + " " + input.value().document_version_id + " " +
                          std::to_string(input.value().expected_revision)
                    : input.error(),
              c.expected)
        << c.text;
  }
}

}  // namespace
}  // namespace tessaron
