// The read queries on a real migrated SQLCipher workspace, one table of cases: the fixture rows inserted
// with SQL, the query, and the answer text written by hand (members in ascending byte order, "data" or
// "items" before "revision"), or the repository error's text.
#include <gtest/gtest.h>

#include <string>

#include "common/json_reader.h"
#include "repositories/queries/query_executor.h"
#include "repositories/queries/repository_query.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::RepositoryWorkspace;

// "<ws>" in an expected text stands for the workspace's uuid.
std::string with_workspace(std::string text, const std::string& uuid) {
  for (std::size_t at; (at = text.find("<ws>")) != std::string::npos;) text.replace(at, 4, uuid);
  return text;
}

constexpr const char* kTwoMatters =
    "INSERT INTO matters (id, name, client_name, court, case_number, category, status, outcome, opposing_counsel, "
    "judge_notes, created_at, updated_at) VALUES "
    "('m-b', 'Beta', NULL, NULL, NULL, NULL, 'Active', NULL, NULL, NULL, '2026-01-01 09:00:00', "
    "'2026-01-03 09:00:00'), "
    "('m-a', 'Alpha', 'Acme', 'High Court', 'HC/1', 'Civil', 'Pending', 'Won', 'Ms Counsel', 'notes', "
    "'2026-01-01 09:00:00', '2026-01-03 09:00:00'), "
    "('m-c', 'Gamma', '', '', '', '', 'Disposed', 'Lost', '', '', '2026-01-01 09:00:00', '2026-01-05 09:00:00');"
    "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', 'm-a', 4), ('matter', 'm-b', 1), "
    "('matter', 'm-c', 2);";

constexpr const char* kMatterA =
    R"({"caseNumber":"HC/1","category":"Civil","clientId":null,"clientName":"Acme","court":"High Court",)"
    R"("createdAt":"2026-01-01 09:00:00","id":"m-a","judgeNotes":"notes","name":"Alpha",)"
    R"("opposingCounsel":"Ms Counsel","outcome":"Won","revision":4,"status":"Pending",)"
    R"("updatedAt":"2026-01-03 09:00:00","workspaceId":"<ws>"})";
constexpr const char* kMatterB =
    R"({"caseNumber":"","category":"","clientId":null,"clientName":"","court":"",)"
    R"("createdAt":"2026-01-01 09:00:00","id":"m-b","judgeNotes":"","name":"Beta",)"
    R"("opposingCounsel":"","outcome":"None","revision":1,"status":"Active",)"
    R"("updatedAt":"2026-01-03 09:00:00","workspaceId":"<ws>"})";
constexpr const char* kMatterC =
    R"({"caseNumber":"","category":"","clientId":null,"clientName":"","court":"",)"
    R"("createdAt":"2026-01-01 09:00:00","id":"m-c","judgeNotes":"","name":"Gamma",)"
    R"("opposingCounsel":"","outcome":"Lost","revision":2,"status":"Disposed",)"
    R"("updatedAt":"2026-01-05 09:00:00","workspaceId":"<ws>"})";

constexpr const char* kPersistence =
    R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})";

struct QueryCase {
  const char* name;
  std::string fixture;  // SQL run before the query
  const char* query;    // the query object
  std::string answer;   // the answer's text, or the error's
};

TEST(QueryCases, AnswerAsWrittenByHand) {
  const QueryCase cases[] = {
      {"matterList of no matter", "", R"({"type":"matterList"})", R"({"items":[],"revision":0})"},
      {"matterList: updated_at DESC, then id; COALESCE defaults", kTwoMatters, R"({"type":"matterList"})",
       std::string(R"({"items":[)") + kMatterC + "," + kMatterA + "," + kMatterB + R"(],"revision":0})"},
      {"matterList answers the workspace revision",
       std::string(kTwoMatters) + "UPDATE domain_revisions SET revision = 7 WHERE scope_type = 'workspace';",
       R"({"type":"matterList"})",
       std::string(R"({"items":[)") + kMatterC + "," + kMatterA + "," + kMatterB + R"(],"revision":7})"},
      {"a NULL status fails the whole list",
       std::string(kTwoMatters) + "UPDATE matters SET status = NULL WHERE id = 'm-b';", R"({"type":"matterList"})",
       kPersistence},
      {"matterGet answers its item's revision", kTwoMatters, R"({"type":"matterGet","matterId":"m-a"})",
       std::string(R"({"data":)") + kMatterA + R"(,"revision":4})"},
      {"matterGet of an unknown matter", kTwoMatters, R"({"type":"matterGet","matterId":"m-x"})",
       R"({"code":"NOT_FOUND","entity":"matter"})"},
      {"a matter list without its revision row answers 0", "", R"({"type":"issueList","matterId":"m-x"})",
       R"({"items":[],"revision":0})"},
      {"issueList: created_at, then id",
       std::string(kTwoMatters) +
           "INSERT INTO issues (id, matter_id, title, parent_issue_id, created_at, updated_at) VALUES "
           "('i-2', 'm-a', 'Second', NULL, '2026-01-02 00:00:00', '2026-01-09 00:00:00'), "
           "('i-1', 'm-a', 'First', 'i-2', '2026-01-02 00:00:00', '2026-01-02 00:00:00'), "
           "('i-0', 'm-b', 'Other', NULL, '2026-01-01 00:00:00', '2026-01-01 00:00:00');",
       R"({"type":"issueList","matterId":"m-a"})",
       R"({"items":[{"createdAt":"2026-01-02 00:00:00","description":"","id":"i-1","matterId":"m-a",)"
       R"("parentIssueId":"i-2","status":"candidate","title":"First","updatedAt":"2026-01-02 00:00:00"},)"
       R"({"createdAt":"2026-01-02 00:00:00","description":"","id":"i-2","matterId":"m-a","parentIssueId":null,)"
       R"("status":"candidate","title":"Second","updatedAt":"2026-01-09 00:00:00"}],"revision":4})"},
      {"sourceGet of a global source answers the workspace revision",
       "INSERT INTO sources (id, matter_id, kind, title, created_at) VALUES "
       "('s-1', NULL, 'manual', 'Act', '2026-01-01 00:00:00');"
       "UPDATE domain_revisions SET revision = 3 WHERE scope_type = 'workspace';",
       R"({"type":"sourceGet","sourceId":"s-1"})",
       R"({"data":{"canonicalLocator":"","documentId":null,"id":"s-1","kind":"manual","matterId":null,)"
       R"("publisher":"","title":"Act"},"revision":3})"},
      {"sourceGet of an unknown source", "", R"({"type":"sourceGet","sourceId":"s-x"})",
       R"({"code":"NOT_FOUND","entity":"source"})"},
      {"sourceList without a matter lists the global sources",
       std::string(kTwoMatters) +
           "INSERT INTO sources (id, matter_id, kind, title, created_at) VALUES "
           "('s-2', NULL, 'manual', 'Rules', '2026-01-02 00:00:00'), ('s-1', NULL, 'manual', 'Act', "
           "'2026-01-02 00:00:00'), ('s-m', 'm-a', 'manual', 'Mine', '2026-01-01 00:00:00');",
       R"({"type":"sourceList"})",
       R"({"items":[{"canonicalLocator":"","documentId":null,"id":"s-1","kind":"manual","matterId":null,)"
       R"("publisher":"","title":"Act"},{"canonicalLocator":"","documentId":null,"id":"s-2","kind":"manual",)"
       R"("matterId":null,"publisher":"","title":"Rules"}],"revision":0})"},
      {"settingList: the four settings by key",
       "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('theme', 'dark'), ('lawyerName', 'A. Lawyer'), "
       "('defaultJurisdiction', 'IN'), ('other', 'x');",
       R"({"type":"settingList"})",
       R"({"items":[{"key":"defaultJurisdiction","value":"IN"},{"key":"lawyerName","value":"A. Lawyer"},)"
       R"({"key":"theme","value":"dark"}],"revision":0})"},
      {"researchNoteList: JSON columns parsed, unparsable or NULL text gives []",
       std::string(kTwoMatters) +
           "INSERT INTO research_notes (id, matter_id, content, citations_json, source, created_at) VALUES "
           "('n-1', 'm-a', 'One', '[{\"z\":1,\"a\":[true]}]', 'manual', '2026-01-01 00:00:00'), "
           "('n-2', 'm-a', 'Two', '[1,', 'manual', '2026-01-02 00:00:00'), "
           "('n-3', 'm-a', 'Three', NULL, 'manual', '2026-01-03 00:00:00');",
       R"({"type":"researchNoteList","matterId":"m-a"})",  // members of stored JSON in byte order too
       R"({"items":[{"citationsJson":[{"a":[true],"z":1}],"content":"One","createdAt":"2026-01-01 00:00:00",)"
       R"("id":"n-1","matterId":"m-a","source":"manual"},{"citationsJson":[],"content":"Two",)"
       R"("createdAt":"2026-01-02 00:00:00","id":"n-2","matterId":"m-a","source":"manual"},)"
       R"({"citationsJson":[],"content":"Three","createdAt":"2026-01-03 00:00:00","id":"n-3","matterId":"m-a",)"
       R"("source":"manual"}],"revision":4})"},
      {"matterBriefGet without a brief answers the default brief", kTwoMatters,
       R"({"type":"matterBriefGet","matterId":"m-a"})",
       R"({"data":{"activeRisks":[],"currentStatus":"Case is active. No status update generated yet.",)"
       R"("matterId":"m-a","openQuestions":[],"researchSummary":"No statutory precedent research pinned.",)"
       R"("summary":"No matter summary has been recorded yet.","updatedAt":null},"revision":4})"},
      {"sourceSnapshotList of an unknown source", "", R"({"type":"sourceSnapshotList","sourceId":"s-x"})",
       R"({"code":"NOT_FOUND","entity":"source"})"},
      {"artefactGet of an unknown artefact", kTwoMatters, R"({"type":"artefactGet","matterId":"m-a","artefactId":"a-x"})",
       R"({"code":"NOT_FOUND","entity":"artefact"})"},
      {"versionReview of an unknown version", kTwoMatters,
       R"({"type":"versionReview","matterId":"m-a","artefactVersionId":"v-x"})",
       R"({"code":"NOT_FOUND","entity":"artefactVersion"})"},
      {"the workspace uuid row deleted: a workspace-scoped query fails",
       std::string(kTwoMatters) + "DELETE FROM app_settings WHERE key = '__tessaron_workspace_uuid';",
       R"({"type":"workspaceIdentity"})", kPersistence},
      {"the workspace uuid row deleted: a matter's list answers",
       std::string(kTwoMatters) + "DELETE FROM app_settings WHERE key = '__tessaron_workspace_uuid';",
       R"({"type":"issueList","matterId":"m-a"})", R"({"items":[],"revision":4})"},
  };
  for (const QueryCase& row : cases) {
    SCOPED_TRACE(row.name);
    RepositoryWorkspace workspace;
    auto query = deserialize_repository_query(read_json(row.query).value());
    ASSERT_TRUE(query.ok()) << query.error();
    std::string text;
    workspace.on_connection([&](db::Connection& c) {
      if (!row.fixture.empty()) {
        ASSERT_TRUE(c.execute_batch(row.fixture).ok()) << row.fixture;
      }
      auto answer = run_repository_query(c, query.value());
      text = answer ? answer.value().dump() : repository_error_to_json(answer.error()).dump();
    });
    EXPECT_EQ(text, with_workspace(row.answer, workspace.workspace_id));
  }
}

}  // namespace
}  // namespace tessaron::repositories
