/*
 * Runs the commands for issues, matter claims, legal propositions and evidence against a workspace
 * database and checks replies, stored rows, revisions and audit events. Small builders make the
 * usual commands, and CaseWorkspace lays down two matters that the cases play against each other.
 * Refusals are compared as error JSON, and in the tests built on refusals a copy of the rows shows
 * that nothing was left behind. Commands within a test share one workspace, so the order of cases
 * can matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repositories/matters/matter_workspace.h"

namespace tessaron::repositories {
namespace {

using namespace testing;
using std::nullopt;

// Description and status are left out, so the stored row shows the defaults: an empty description
// and the status candidate.
IssueCreate issue(std::string id, std::string matter = "m-a", std::optional<std::string> parent = nullopt) {
  return IssueCreate{std::move(id), std::move(matter), "Title", nullopt, nullopt, std::move(parent)};
}
// The parent is written as given, so an update without one takes the issue out from under its
// parent.
IssueUpdate issue_update(std::string id, std::string matter = "m-a", std::optional<std::string> parent = nullopt) {
  return IssueUpdate{std::move(id), std::move(matter), "New title", "", "open", std::move(parent)};
}
MatterClaimCreate claim(std::string id, std::string matter = "m-a", std::optional<std::string> issue = nullopt) {
  return MatterClaimCreate{std::move(id), std::move(matter), std::move(issue), "Claim", "Client", "admitted", nullopt};
}
// Leaving the issue out unlinks the claim.
MatterClaimUpdate claim_update(std::string id, std::string matter = "m-a", std::optional<std::string> issue = nullopt) {
  return MatterClaimUpdate{std::move(id), std::move(matter), std::move(issue), "Claim 2", "Opponent", "disputed",
                           "accepted"};
}
LegalPropositionCreate proposition(std::string id, std::string matter = "m-a",
                                   std::optional<std::string> issue = nullopt) {
  return LegalPropositionCreate{std::move(id), std::move(matter), std::move(issue), 7, "Law", "IN", nullopt, nullopt};
}
// Brings revision 8 against the 7 of proposition, so it works once per record. The empty effective
// date is stored as an empty text, not as NULL.
LegalPropositionUpdate proposition_update(std::string id, std::string matter = "m-a",
                                          std::optional<std::string> issue = nullopt) {
  return LegalPropositionUpdate{std::move(id), std::move(matter), std::move(issue), 8, "Law 2", "IN", "", "accepted"};
}
EvidenceCreate evidence(std::string id, std::string snapshot, std::string matter = "m-a") {
  return EvidenceCreate{std::move(id), std::move(matter), std::move(snapshot), nullopt, "Exhibit", nullopt};
}
EvidenceUpdate evidence_update(std::string id, std::string snapshot, std::string matter = "m-a") {
  return EvidenceUpdate{std::move(id), std::move(matter), std::move(snapshot), nullopt, "Exhibit 2", "proved"};
}

// Matters A and B, each with one issue and one attached document (and so a snapshot), and a global source.
struct CaseWorkspace : MatterWorkspace {
  std::string snapshot_a;
  std::string snapshot_b;
  std::string snapshot_global = "snapshot-global";

  CaseWorkspace() {
    for (const char* m : {"m-a", "m-b"}) {
      const std::string id(m);
      // The snapshot id is read from the reply. Document id and path differ per matter, since
      // neither may be taken twice, even across matters.
      const CommandReply created = ok(matter_create(id, {document_input("d-" + id, id + ".pdf")}));
      (id == "m-a" ? snapshot_a : snapshot_b) = created.data["documents"][0]["sourceSnapshotId"].get<std::string>();
      ok(issue("i-" + id, id));
    }
    // A NULL matter_id leaves the source outside both matters.
    sql("INSERT INTO sources (id, matter_id, kind, title) VALUES ('source-global', NULL, 'official-legal', 'Act');"
        "INSERT INTO source_snapshots (id, source_id, content_hash) VALUES ('snapshot-global', 'source-global', 'h')");
  }
};

TEST(CaseRecords, EachVariantWritesItsRowAndAnswersItsEventWithTheId) {
  CaseWorkspace w;
  // The rows form one story: each record is created, updated and at last deleted, the issue after
  // the others. Reordering would break it, as issue_update needs the i-1 of the row before.
  const struct {
    RepositoryCommand command;
    const char* event;
    const char* row;  // the row afterwards, or what stays after a delete
  } cases[] = {
      {issue("i-1", "m-a", "i-m-a"), "issue.created", "SELECT title||description||status||parent_issue_id FROM issues "
                                                      "WHERE id='i-1'"},
      {issue_update("i-1"), "issue.updated", "SELECT title||status||ifnull(parent_issue_id,'-') FROM issues WHERE "
                                             "id='i-1'"},
      {claim("c-1", "m-a", "i-m-a"), "matterClaim.created", "SELECT issue_id||status FROM matter_claims"},
      {claim_update("c-1"), "matterClaim.updated", "SELECT ifnull(issue_id,'-')||text||status FROM matter_claims"},
      {proposition("p-1", "m-a", "i-m-a"), "legalProposition.created",
       "SELECT issue_id||revision||ifnull(effective_date,'NULL')||status FROM legal_propositions"},
      {proposition_update("p-1"), "legalProposition.updated",
       "SELECT ifnull(issue_id,'-')||revision||'['||effective_date||']'||status FROM legal_propositions"},
      {evidence("e-1", "snapshot-global"), "evidence.created",
       "SELECT source_snapshot_id||ifnull(exhibit_number,'NULL')||admissibility_status FROM evidence"},
      {evidence_update("e-1", "snapshot-global"), "evidence.updated",
       "SELECT description||admissibility_status FROM evidence"},
      {EvidenceDelete{"e-1", "m-a"}, "evidence.deleted", "SELECT count(*) FROM evidence"},
      {LegalPropositionDelete{"p-1", "m-a"}, "legalProposition.deleted", "SELECT count(*) FROM legal_propositions"},
      {MatterClaimDelete{"c-1", "m-a"}, "matterClaim.deleted", "SELECT count(*) FROM matter_claims"},
      {IssueDelete{"i-1", "m-a"}, "issue.deleted", "SELECT count(*) FROM issues"},
  };
  // Matched to the cases by position. The first is Title, an empty description, candidate and
  // i-m-a run together. In SQL a NULL joined with || makes the whole text NULL, hence the ifnull
  // in the queries. The final 2 counts i-m-a and i-m-b, which outlive i-1.
  const char* rows[] = {"Titlecandidatei-m-a", "New titleopen-", "i-m-acandidate", "-Claim 2accepted",
                        "i-m-a7NULLcandidate", "-8[]accepted", "snapshot-globalNULLunmarked", "Exhibit 2proved",
                        "0", "0", "0", "2"};
  std::size_t i = 0;
  for (const auto& c : cases) {
    // Read anew for each command, so each must raise the revision by one and add one audit event
    // by itself.
    const std::int64_t before = w.revision_of("m-a");
    const std::int64_t events = w.integer("SELECT count(*) FROM audit_events");
    auto reply = w.run(c.command);
    // Stops the test, because later cases build on this one's row.
    ASSERT_TRUE(reply.ok()) << c.event << ": " << error_json(reply);
    EXPECT_EQ(reply.value().event.event_type, c.event);
    EXPECT_EQ(reply.value().data.dump(), R"({"id":")" + std::string(reply.value().event.entity_id.value()) + R"("})");
    EXPECT_EQ(reply.value().revision, before + 1) << c.event;
    EXPECT_EQ(w.integer("SELECT count(*) FROM audit_events"), events + 1) << c.event;
    EXPECT_EQ(w.text(c.row), rows[i++]) << c.event;
  }
}

TEST(CaseRecords, ChecksRefuseInThePartsOrder) {
  CaseWorkspace w;
  const std::string big(10'001, 't');
  // Several cases carry more than one fault, so the answer shows which check runs first. With
  // revision -1 and a blank jurisdiction the jurisdiction answers; with -1 and the status x the
  // revision does. An issue update with a bad status and itself as parent is refused for the
  // status.
  const struct {
    RepositoryCommand command;
    std::string message;
  } cases[] = {
      {IssueCreate{" ", "m-a", "", nullopt, "x", nullopt}, "id is invalid"},
      {IssueCreate{"i-1", "m-a", big, nullopt, nullopt, nullopt}, "text is invalid"},
      {IssueCreate{"i-1", "m-a", "T", nullopt, "Open", nullopt}, "status is invalid"},
      {IssueCreate{"i-1", "m-a", "T", nullopt, "open ", nullopt}, "status is invalid"},
      {IssueUpdate{"i-m-a", "m-a", "T", "", "open", "i-m-a"}, "parentIssueId cannot reference itself"},
      {IssueUpdate{"i-m-a", "m-a", "T", "", "shut", "i-m-a"}, "status is invalid"},
      {MatterClaimCreate{"c-1", "m-a", nullopt, "\t", "", "x", nullopt}, "text is invalid"},
      {MatterClaimCreate{"c-1", "m-a", nullopt, "T", "", "x", nullopt}, "assertingParty is invalid"},
      {MatterClaimCreate{"c-1", "m-a", nullopt, "T", "P", "document backed", "x"}, "classification is invalid"},
      {MatterClaimUpdate{"c-1", "m-a", nullopt, "T", "P", "missing", "Accepted"}, "status is invalid"},
      {LegalPropositionCreate{"p-1", "m-a", nullopt, -1, "T", " ", nullopt, nullopt}, "jurisdiction is invalid"},
      {LegalPropositionCreate{"p-1", "m-a", nullopt, -1, "T", "IN", nullopt, "x"}, "revision must be non-negative"},
      {LegalPropositionUpdate{"p-1", "m-a", nullopt, 0, "T", "IN", nullopt, "Accepted"}, "status is invalid"},
      {EvidenceCreate{"e-1", "m-a", "s", nullopt, " ", nullopt}, "text is invalid"},
      {EvidenceCreate{"e-1", "m-a", "", nullopt, "D", "x"}, "sourceSnapshotId is invalid"},
      {EvidenceUpdate{"e-1", "m-a", "s", nullopt, "D", "Marked"}, "admissibilityStatus is invalid"},
  };
  const std::string rows = w.rows();
  // Ids such as c-1 and p-1 were not stored, so a validation answer also shows that values are
  // judged before a missing record is reported.
  for (const auto& c : cases) {
    EXPECT_EQ(w.answer(c.command), validation(c.message)) << repository_command_tag(c.command) << " " << c.message;
  }
  EXPECT_EQ(w.rows(), rows);
}

TEST(CaseRecords, ZeroChangedRowsAnswerTheVariantsWordAndATakenIdIsThePersistenceError) {
  CaseWorkspace w;
  // Creates answer with the link not found, updates and deletes with the record itself. An issue
  // naming itself as parent finds none, since its row is not there yet. The id i-m-b belongs to
  // matter B yet collides from m-a. An empty issue id on a claim is looked up as an id, not read
  // as no link.
  const struct {
    RepositoryCommand command;
    std::string answer;
  } cases[] = {
      {issue("i-1", "m-a", "missing"), not_found("parentIssue")},
      {issue("i-1", "m-a", "i-1"), not_found("parentIssue")},
      {issue("i-m-b", "m-a"), persistence()},
      {issue_update("missing"), not_found("issue")},
      {IssueDelete{"", "m-a"}, not_found("issue")},
      {claim("c-1", "m-a", ""), not_found("issue")},
      {claim_update("missing"), not_found("matterClaim")},
      {MatterClaimDelete{"missing", "m-a"}, not_found("matterClaim")},
      {proposition("p-1", "m-a", "missing"), not_found("issue")},
      {proposition_update("missing"), not_found("legalProposition")},
      {LegalPropositionDelete{"", "m-a"}, not_found("legalProposition")},
      {evidence("e-1", "missing"), not_found("sourceSnapshot")},
      {evidence_update("missing", "snapshot-global"), not_found("evidence")},
      {EvidenceDelete{"missing", "m-a"}, not_found("evidence")},
  };
  const std::string rows = w.rows();
  for (const auto& c : cases) EXPECT_EQ(w.answer(c.command), c.answer) << repository_command_tag(c.command);
  EXPECT_EQ(w.rows(), rows);
}

TEST(CaseRecords, ALegalPropositionEditMustRaiseItsRevision) {
  CaseWorkspace w;
  w.ok(proposition("p-1"));  // revision 7
  const std::string rows = w.rows();
  // An equal revision is refused like a lower one: 7 against the stored 7 is no raise.
  for (const std::int64_t revision : {7, 6, 0}) {
    LegalPropositionUpdate update = proposition_update("p-1");
    update.revision = revision;
    EXPECT_EQ(w.answer(update), validation("revision must increase")) << revision;
  }
  EXPECT_EQ(w.rows(), rows);
  // Passes with 8 because the refused tries left the stored revision at 7.
  w.ok(proposition_update("p-1"));
  EXPECT_EQ(w.text("SELECT revision || text FROM legal_propositions WHERE id = 'p-1'"), "8Law 2");
}

TEST(CaseRecords, ARecordNeverReachesIntoAnotherMatter) {
  CaseWorkspace w;
  w.ok(claim("c-b", "m-b", "i-m-b"));
  w.ok(proposition("p-b", "m-b", "i-m-b"));
  w.ok(evidence("e-b", w.snapshot_b, "m-b"));
  w.ok(claim("c-a", "m-a"));
  w.ok(proposition("p-a", "m-a"));
  w.ok(evidence("e-a", w.snapshot_a, "m-a"));
  // First come links from m-a to records of m-b, then commands of m-a on those records themselves.
  // A create names the foreign link as not found, while an update names the record being updated.
  const struct {
    RepositoryCommand command;
    std::string answer;
  } cases[] = {
      {issue("i-1", "m-a", "i-m-b"), not_found("parentIssue")},
      {issue_update("i-m-a", "m-a", "i-m-b"), not_found("issue")},
      {claim("c-1", "m-a", "i-m-b"), not_found("issue")},
      {claim_update("c-a", "m-a", "i-m-b"), not_found("matterClaim")},
      {proposition("p-1", "m-a", "i-m-b"), not_found("issue")},
      {proposition_update("p-a", "m-a", "i-m-b"), not_found("legalProposition")},
      {evidence("e-1", w.snapshot_b), not_found("sourceSnapshot")},
      {evidence_update("e-a", w.snapshot_b), not_found("evidence")},
      {issue_update("i-m-b", "m-a"), not_found("issue")},
      {claim_update("c-b", "m-a"), not_found("matterClaim")},
      {proposition_update("p-b", "m-a"), not_found("legalProposition")},
      {evidence_update("e-b", w.snapshot_global), not_found("evidence")},
      {IssueDelete{"i-m-b", "m-a"}, not_found("issue")},
      {MatterClaimDelete{"c-b", "m-a"}, not_found("matterClaim")},
      {LegalPropositionDelete{"p-b", "m-a"}, not_found("legalProposition")},
      {EvidenceDelete{"e-b", "m-a"}, not_found("evidence")},
      {DocumentRemove{"d-m-b", "m-a"}, not_found("document")},
  };
  const std::string rows = w.rows();
  for (const auto& c : cases) EXPECT_EQ(w.answer(c.command), c.answer) << repository_command_tag(c.command);
  EXPECT_EQ(w.rows(), rows);
  // The global snapshot may back evidence in m-a, where snapshot_b was refused.
  w.ok(evidence_update("e-a", w.snapshot_global));
  EXPECT_EQ(w.text("SELECT source_snapshot_id FROM evidence WHERE id = 'e-a'"), "snapshot-global");
}

TEST(CaseRecords, AParentWhoseChainReachesTheIssueIsRefusedAndAStoredCycleEndsTheWalk) {
  CaseWorkspace w;
  w.ok(issue("A"));
  w.ok(issue("B", "m-a", "A"));
  w.ok(issue("C", "m-a", "B"));
  // From C the walk goes to B and then to A, the issue being updated, so accepting would close a
  // ring.
  EXPECT_EQ(w.answer(issue_update("A", "m-a", "C")), validation("parentIssueId cannot reference a descendant"));
  EXPECT_EQ(w.answer(IssueUpdate{"A", "m-a", "T", "", "bad", "C"}), validation("status is invalid"));
  EXPECT_EQ(w.answer(issue_update("A", "m-a", "A")), validation("parentIssueId cannot reference itself"));
  // Moving C from B straight to A is fine: A has no parent, so the walk ends without meeting C.
  EXPECT_EQ(w.answer(issue_update("C", "m-a", "A")), R"({"id":"C"})");

  // Written with SQL because the commands refuse to close such a ring. One statement inserts both
  // rows, so each parent exists when SQLite checks the keys at its end.
  w.sql("INSERT INTO issues (id, matter_id, title, parent_issue_id) VALUES ('X', 'm-a', 'X', 'Y'), "
        "('Y', 'm-a', 'Y', 'X')");
  // The walk goes X, Y and back to X without meeting C, so it must stop at the repeat and let the
  // update through.
  EXPECT_EQ(w.answer(issue_update("C", "m-a", "X")), R"({"id":"C"})");
  // Here Y leads to X itself, so the update is refused although Y is already the stored parent.
  EXPECT_EQ(w.answer(issue_update("X", "m-a", "Y")), validation("parentIssueId cannot reference a descendant"));
}

TEST(CaseRecords, AnUpdateKeepsTheCreationTimeAndADeletedIssueClearsItsLinks) {
  CaseWorkspace w;
  w.ok(issue("child", "m-a", "i-m-a"));
  w.ok(claim("c-1", "m-a", "i-m-a"));
  w.ok(proposition("p-1", "m-a", "i-m-a"));
  // Moved far back so that the update's time is later even when the test runs within one second.
  w.sql("UPDATE issues SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
  w.ok(issue_update("child", "m-a", "i-m-a"));
  EXPECT_EQ(w.text("SELECT created_at || '|' || (updated_at > created_at) FROM issues WHERE id = 'child'"),
            "2020-01-01 00:00:00|1");
  w.ok(IssueDelete{"i-m-a", "m-a"});
  // Three dashes: the child issue, the claim and the proposition lost their link to the deleted
  // issue.
  EXPECT_EQ(w.text("SELECT ifnull((SELECT parent_issue_id FROM issues WHERE id = 'child'), '-') || "
                   "ifnull((SELECT issue_id FROM matter_claims), '-') || "
                   "ifnull((SELECT issue_id FROM legal_propositions), '-')"),
            "---");
}

}  // namespace
}  // namespace tessaron::repositories
