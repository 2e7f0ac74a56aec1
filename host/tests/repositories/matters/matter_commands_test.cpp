/*
 * Runs matter create, update and delete commands against a real workspace database and checks the
 * reply, the stored rows, the revisions and the audit events together. A test builds a payload,
 * sends it through MatterWorkspace, which binds it to the current revision of its scope, and then
 * reads the tables back with SQL. Creation runs at the workspace scope, while update and delete
 * run at the matter's own scope, so the two revision counters move at different times. Refusals
 * are checked by comparing a text dump of the tables taken before and after.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "repositories/matters/matters_internal.h"
#include "repositories/matters/matter_workspace.h"

namespace tessaron::repositories {
namespace {

using namespace testing;

// Ids and paths come from the index, so they are distinct within one list: documents(2) gives d-0
// at docs/0.pdf and d-1 at docs/1.pdf. Creation refuses a repeated id or path, so a test that
// wants a clash has to make it itself.
std::vector<DocumentInput> documents(int count) {
  std::vector<DocumentInput> list;
  for (int i = 0; i < count; ++i) {
    list.push_back(document_input("d-" + std::to_string(i), "docs/" + std::to_string(i) + ".pdf"));
  }
  return list;
}

// Leaves the client, court, case number and category members unset. The update test depends on
// that to see stored values cleared, so filling them in here would weaken it.
MatterUpdate matter_update(std::string id) {
  MatterUpdate update;
  update.id = std::move(id);
  update.name = "Renamed";
  update.status = "Pending";
  update.outcome = "Won";
  update.opposing_counsel = "Counsel";
  update.judge_notes = "Notes";
  return update;
}

TEST(MatterCommands, CreateStoresDefaultsAndAnswersItsDocumentsInPayloadOrder) {
  MatterWorkspace w;
  const std::int64_t before = w.workspace_revision();
  auto create = matter_create("m-1", {document_input("d-2", "b/two.pdf", "exhibits/A-12.pdf"),
                                      document_input("d-1", "a/one.docx", "README")});
  // Only the second document names a kind; the first leaves it unset, so the reply must show the
  // default "source" for one and "filing" for the other.
  create.documents[1].kind = "filing";
  const CommandReply reply = w.ok(create);

  EXPECT_EQ(reply.event.event_type, "matter.created");
  // A create is sent at the workspace scope, so the reply carries the workspace revision, one
  // above the old value. The new matter's own counter starts at 0.
  EXPECT_EQ(reply.revision, before + 1);
  EXPECT_EQ(w.workspace_revision(), before + 1);
  EXPECT_EQ(w.revision_of("m-1"), 0);
  EXPECT_EQ(w.integer("SELECT count(*) FROM audit_events WHERE event_type = 'matter.created'"), 1);
  // In SQLite, joining NULL with || makes the whole text NULL, hence the ifnull around client_id.
  // The empty stretches in the expected text show that the other omitted texts are stored as ''
  // and not as NULL, and the closing 1 says both timestamps are equal.
  EXPECT_EQ(w.text("SELECT ifnull(client_id, 'NULL') || '|' || client_name || '|' || court || '|' || case_number || "
                   "'|' || category || '|' || status || '|' || outcome || '|' || opposing_counsel || '|' || "
                   "judge_notes || '|' || (created_at = updated_at) FROM matters"),
            "NULL|||||Active|None|||1");

  const Json& data = reply.data;
  ASSERT_EQ(data["documents"].size(), 2u);
  EXPECT_EQ(data["id"], "m-1");
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& d = data["documents"][i];
    EXPECT_EQ(d["id"], create.documents[i].id);
    EXPECT_EQ(d["contentHash"], create.documents[i].fingerprint);
    EXPECT_EQ(d["versionId"].get<std::string>().rfind("document-version:", 0), 0u);
    // The id is the 7 characters of "source:" followed by 32 more, 39 in all; the two neighbouring
    // checks test only the prefix, as rfind(prefix, 0) can match at position 0 alone.
    EXPECT_EQ(d["sourceId"].get<std::string>().size(), std::string("source:").size() + 32);
    EXPECT_EQ(d["sourceSnapshotId"].get<std::string>().rfind("source-snapshot:", 0), 0u);
  }
  EXPECT_EQ(data["documents"][0]["kind"], "source");
  EXPECT_EQ(data["documents"][1]["kind"], "filing");
  // Ordering by rowid shows insertion order, which must be payload order, so d-2 comes first. The
  // extension is taken from the name and not the path: d-1 has path a/one.docx but name README,
  // which leaves the gap in "d-1::1". The last 1 means the snapshot points at the document's
  // current version.
  EXPECT_EQ(w.text("SELECT group_concat(row, ',') FROM (SELECT d.id || ':' || d.extension || ':' || v.version_number "
                   "|| ':' || s.kind || ':' || ss.content_hash || ':' || (ss.document_version_id = v.id) AS row "
                   "FROM documents d JOIN document_versions v ON v.id = d.current_version_id JOIN sources s "
                   "ON s.document_id = d.id JOIN source_snapshots ss ON ss.source_id = s.id ORDER BY d.rowid)"),
            "d-2:pdf:1:matter-document:fp-d-2:1,d-1::1:matter-document:fp-d-1:1");

  EXPECT_EQ(w.ok(matter_create("m-2")).data.dump(), R"({"documents":[],"id":"m-2"})");
}

TEST(MatterCommands, CreateRefusesInThePartsOrderAndWritesNothing) {
  using Change = std::function<void(MatterCreate&)>;
  // One byte above the 1,000 that caseNumber and category accept.
  const std::string big(1'001, 'x');
  // Entries with two bad members fix the order of the checks: the document count comes first, then
  // each document, then the matter's id, name, status, outcome and clientId, then the size limits.
  // The name case uses U+3000, a space outside ASCII, which must count as blank too.
  const struct {
    const char* name;
    Change change;
    std::string message;
  } cases[] = {
      {"501 documents beat a bad matter", [](auto& m) { m.documents = documents(501), m.name = " ", m.status = "x"; },
       "documents has too many items"},
      {"a document beats the matter id", [](auto& m) { m.documents = documents(1), m.documents[0].size_bytes = -1,
                                                       m.id = ""; },
       "document.sizeBytes is invalid"},
      {"a repeated path", [](auto& m) { m.documents = documents(2), m.documents[1].path = m.documents[0].path; },
       "document ids and paths must be unique"},
      {"a repeated id", [](auto& m) { m.documents = documents(2), m.documents[1].id = m.documents[0].id; },
       "document ids and paths must be unique"},
      {"id", [](auto& m) { m.id = std::string(201, 'm'); }, "id is invalid"},
      {"name", [](auto& m) { m.name = "\u3000"; }, "name is invalid"},
      {"status case", [](auto& m) { m.status = "active"; }, "status is invalid"},
      {"status before outcome", [](auto& m) { m.status = "Closed", m.outcome = "Draw"; }, "status is invalid"},
      {"outcome", [](auto& m) { m.outcome = "none"; }, "outcome is invalid"},
      {"clientId", [](auto& m) { m.client_id = "c\t1"; }, "clientId is invalid"},
      {"clientId before limits", [&](auto& m) { m.client_id = "", m.case_number = big; }, "clientId is invalid"},
      {"clientName", [](auto& m) { m.client_name = std::string(10'001, 'c'); }, "clientName is too large"},
      {"court before caseNumber", [&](auto& m) { m.court = std::string(10'001, 'c'), m.case_number = big; },
       "court is too large"},
      {"caseNumber", [&](auto& m) { m.case_number = big; }, "caseNumber is too large"},
      {"category", [&](auto& m) { m.category = big; }, "category is too large"},
      {"opposingCounsel", [](auto& m) { m.opposing_counsel = std::string(10'001, 'o'); }, "opposingCounsel is too large"},
      {"judgeNotes", [](auto& m) { m.judge_notes = std::string(100'001, 'j'); }, "judgeNotes is too large"},
  };
  MatterWorkspace w;
  const std::string rows = w.rows();
  // One workspace serves all the cases because a refused create leaves no row behind; if one were
  // stored, the next case would meet a taken "m-1" and the final comparison would fail.
  for (const auto& c : cases) {
    MatterCreate create = matter_create("m-1");
    c.change(create);
    EXPECT_EQ(w.answer(create), validation(c.message)) << c.name;
  }
  EXPECT_EQ(w.rows(), rows);
}

TEST(MatterCommands, CreateTakesFiveHundredDocumentsAndValuesAtTheirLimits) {
  MatterWorkspace w;
  auto create = matter_create("m-1", documents(500));
  create.case_number = std::string(1'000, 'n');
  create.judge_notes = std::string(100'000, 'j');
  create.client_id = std::string(200, 'c');
  // The client row has to exist before the create, since a client id that names no client is
  // refused by the database.
  w.sql("INSERT INTO clients (id, name) VALUES ('" + std::string(200, 'c') + "', 'Client')");
  EXPECT_EQ(w.ok(create).data["documents"].size(), 500u);
  EXPECT_EQ(w.integer("SELECT count(*) FROM source_snapshots"), 500);
}

TEST(MatterCommands, CreateFailuresOfTheDatabaseAreThePersistenceErrorWithNothingWritten) {
  MatterWorkspace w;
  w.ok(matter_create("m-1", {document_input("d-1", "shared/path.pdf")}));
  const std::string rows = w.rows();
  // Each payload passes validation and fails only on a database constraint. Document ids and paths
  // are therefore unique across matters, not just within one payload.
  const struct {
    const char* name;
    MatterCreate create;
  } cases[] = {
      {"a taken matter id", matter_create("m-1")},
      {"another matter's document path", matter_create("m-2", {document_input("d-2", "shared/path.pdf")})},
      {"another matter's document id", matter_create("m-2", {document_input("d-1", "other.pdf")})},
      {"a client id naming no client", payload_with<MatterCreate>([](auto& m) { m = matter_create("m-2"),
                                                                                m.client_id = "nobody"; })},
  };
  for (const auto& c : cases) EXPECT_EQ(w.answer(c.create), persistence()) << c.name;
  EXPECT_EQ(w.rows(), rows);
}

TEST(MatterCommands, ReCreatingADeletedIdContinuesItsRevisionSoAQueuedCommandConflicts) {
  MatterWorkspace w;
  w.ok(matter_create("m-1"));
  w.ok(matter_update("m-1"));
  w.ok(MatterDelete{"m-1"});
  // The creation leaves the matter at 0, the update makes it 1 and the delete 2. The counter
  // outlives the matter's row.
  EXPECT_EQ(w.revision_of("m-1"), 2);
  w.ok(matter_create("m-1"));
  EXPECT_EQ(w.revision_of("m-1"), 3);
  // envelope_for would bind the current revision, 3. Setting it back to 2 plays a command queued
  // before the matter was created again; had the counter restarted, such a command could match a
  // later revision by chance.
  auto stale = w.envelope_for(matter_update("m-1"));
  stale.expected_revision = 2;
  EXPECT_EQ(error_json(w.send(stale)), R"({"code":"REVISION_CONFLICT","current_revision":3})");
}

TEST(MatterCommands, UpdateRewritesEveryColumnAndKeepsTheCreationTime) {
  MatterWorkspace w;
  w.sql("INSERT INTO clients (id, name) VALUES ('c-1', 'Client')");
  auto create = matter_create("m-1");
  create.client_id = "c-1";
  create.client_name = "Client";
  create.court = "High Court";
  w.ok(create);
  // Both times are moved into the past because they are stored to the second: an update within the
  // same second as the create could not show updated_at as the later one.
  w.sql("UPDATE matters SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
  const std::int64_t workspace = w.workspace_revision();

  const CommandReply reply = w.ok(matter_update("m-1"));
  EXPECT_EQ(reply.event.event_type, "matter.updated");
  EXPECT_EQ(reply.data.dump(), R"({"id":"m-1"})");
  EXPECT_EQ(reply.revision, 1);
  EXPECT_EQ(w.workspace_revision(), workspace);
  // Members left unset in the update are written as NULL or '', not kept: c-1, Client and High
  // Court are all gone. An update is a full replacement, and created_at alone survives it here.
  EXPECT_EQ(w.text("SELECT name || '|' || ifnull(client_id, 'NULL') || '|' || client_name || '|' || court || '|' || "
                   "status || '|' || outcome || '|' || opposing_counsel || '|' || judge_notes || '|' || created_at || "
                   "'|' || (updated_at > created_at) FROM matters"),
            "Renamed|NULL|||Pending|Won|Counsel|Notes|2020-01-01 00:00:00|1");
}

TEST(MatterCommands, UpdateTakesTheChecksOfCreationInTheirOrder) {
  using Change = std::function<void(MatterUpdate&)>;
  // The answer column holds the whole expected text, since the first case succeeds. That success
  // steps the matter's revision, which does the later cases no harm because each envelope reads
  // the revision afresh.
  const struct {
    const char* name;
    Change change;
    std::string answer;
  } cases[] = {
      {"caseNumber of 1,000 bytes", [](auto& m) { m.case_number = std::string(1'000, 'n'); }, R"({"id":"m-1"})"},
      {"caseNumber of 1,001 bytes", [](auto& m) { m.case_number = std::string(1'001, 'n'); },
       validation("caseNumber is too large")},
      {"court of 50,000 bytes", [](auto& m) { m.court = std::string(50'000, 'c'); }, validation("court is too large")},
      {"judgeNotes", [](auto& m) { m.judge_notes = std::string(100'001, 'j'); }, validation("judgeNotes is too large")},
      {"clientId", [](auto& m) { m.client_id = " "; }, validation("clientId is invalid")},
      {"status before the limits", [](auto& m) { m.status = "Open", m.court = std::string(50'000, 'c'); },
       validation("status is invalid")},
      {"name", [](auto& m) { m.name = ""; }, validation("name is invalid")},
      {"client naming no client", [](auto& m) { m.client_id = "nobody"; }, persistence()},
  };
  MatterWorkspace w;
  w.ok(matter_create("m-1"));
  for (const auto& c : cases) {
    MatterUpdate update = matter_update("m-1");
    c.change(update);
    EXPECT_EQ(w.answer(update), c.answer) << c.name;
  }
}

TEST(MatterCommands, UpdateAndDeleteOfAMatterWhoseRowIsGoneAreNotFound) {
  MatterWorkspace w;
  w.ok(matter_create("m-1"));
  w.ok(MatterDelete{"m-1"});
  EXPECT_EQ(w.answer(matter_update("m-1")), not_found("matter"));
  EXPECT_EQ(w.answer(MatterDelete{"m-1"}), not_found("matter"));
  w.add_matter("m-2");
  // Without the workspace's revision row the delete cannot step that counter. It must fail as a
  // whole, which is why m-2 is still counted afterwards.
  w.sql("DELETE FROM domain_revisions WHERE scope_type = 'workspace'");
  EXPECT_EQ(w.answer(MatterDelete{"m-2"}), not_found("workspaceRevision"));
  EXPECT_EQ(w.integer("SELECT count(*) FROM matters WHERE id = 'm-2'"), 1);
}

TEST(MatterCommands, DeleteRemovesWhatCascadesAndStepsTheWorkspace) {
  MatterWorkspace w;
  w.ok(matter_create("m-1", documents(2)));
  w.ok(matter_create("m-2", {document_input("other", "other.pdf")}));
  const std::int64_t workspace = w.workspace_revision();
  const CommandReply reply = w.ok(MatterDelete{"m-1"});
  EXPECT_EQ(reply.event.event_type, "matter.deleted");
  // The reply's revision is the matter's, 0 to 1. The workspace's new revision travels in the data
  // instead, because the delete steps both counters.
  EXPECT_EQ(reply.revision, 1);
  EXPECT_EQ(reply.data.dump(), R"({"id":"m-1","workspaceRevision":)" + std::to_string(workspace + 1) + "}");
  EXPECT_EQ(w.workspace_revision(), workspace + 1);
  EXPECT_EQ(w.revision_of("m-1"), 1);
  // One delete writes two audit events under the matter's id, the workspace's first. The creation
  // event is filtered out as it belongs to the setup.
  EXPECT_EQ(w.text("SELECT group_concat(event_type, ',') FROM (SELECT event_type FROM audit_events "
                   "WHERE entity_id = 'm-1' AND event_type <> 'matter.created' ORDER BY id)"),
            "workspace.matterRemoved,matter.deleted");
  // Four counts joined without a separator: 1111 means one document, version, source and snapshot
  // are left, all from m-2. Rows left behind by m-1 would raise a digit.
  EXPECT_EQ(w.text("SELECT (SELECT count(*) FROM documents) || (SELECT count(*) FROM document_versions) || "
                   "(SELECT count(*) FROM sources) || (SELECT count(*) FROM source_snapshots)"),
            "1111");
}

TEST(MatterCommands, DeleteRestrictedByARowOfAnotherTableLeavesEverythingInPlace) {
  // Each row refers to the document's current version, so the cascade from matter to version runs
  // into it and the whole delete has to fail.
  const char* restricting[] = {
      "INSERT INTO document_jobs (id, kind, document_version_id, status) "
      "SELECT 'job-1', 'extract', current_version_id, 'pending' FROM documents",
      "INSERT INTO document_review_queue (document_version_id, reason) SELECT current_version_id, 'r' FROM documents",
  };
  for (const char* row : restricting) {
    // A fresh workspace for each row lets each restriction block the delete on its own, without
    // help from the other.
    MatterWorkspace w;
    w.ok(matter_create("m-1", documents(1)));
    w.sql(row);
    const std::string rows = w.rows();
    EXPECT_EQ(w.answer(MatterDelete{"m-1"}), persistence()) << row;
    EXPECT_EQ(w.rows(), rows) << row;
  }
}

TEST(MatterCommands, StoredTimesAreUtcUnderAnotherTimeZone) {
  const char* saved = std::getenv("TZ");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv
  // changes the variable.
  const std::string previous = saved ? saved : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  {
    MatterWorkspace w;
    w.ok(matter_create("m-1", documents(1)));
    w.ok(IssueCreate{"i-1", "m-1", "Title", std::nullopt, std::nullopt, std::nullopt});
    const std::time_t now = std::time(nullptr);
    for (const char* sql : {"SELECT created_at FROM matters", "SELECT created_at FROM documents",
                            "SELECT created_at FROM document_versions", "SELECT captured_at FROM source_snapshots",
                            "SELECT updated_at FROM issues"}) {
      std::tm stored{};
      ASSERT_NE(strptime(w.text(sql).c_str(), "%Y-%m-%d %H:%M:%S", &stored), nullptr) << sql;
      // timegm reads the stored text as UTC. New York is 4 or 5 hours behind, so a local time
      // would be off by at least 14,400 seconds, far beyond the 5 allowed for a slow run.
      EXPECT_LE(std::abs(static_cast<long>(timegm(&stored) - now)), 5L) << sql;
    }
  }
  // An unset variable and an empty one are different states, so the variable is removed again if
  // it was not there. The tzset that follows makes the C library take the restored zone for later
  // tests.
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace tessaron::repositories
