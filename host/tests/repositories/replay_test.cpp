#include "repositories/replay.h"

#include <gtest/gtest.h>

#include <string>

#include "common/canonical_json.h"
#include "common/json_reader.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::envelope_of;
using testing::error_json;
using testing::index_of;
using testing::matter_scope;
using testing::RepositoryWorkspace;
using testing::run_sql;

// Proposals and approval receipts share this one error, so both tests compare against it.
const std::string kConflict =
    R"({"code":"VALIDATION_ERROR","message":"controlled drafting semantic replay conflicts with original payload"})";

// The drafting executors as far as the replays read them: they create their tables on first use and store
// the canonical digest of the payload's value form, or of the receipt.
struct DraftingWorkspace : RepositoryWorkspace {
  // Counts executor entries, raised before anything can fail, so an unchanged count proves that a
  // reply came from the replay.
  int runs = 0;

  DraftingWorkspace() {
    // The second matter lets a test send the same request id from elsewhere.
    add_matter("m-1");
    add_matter("m-2");
    // The slot index must match the type taken out by std::get, which throws on another
    // alternative. The lambda captures this, so the workspace has to stay in place while commands
    // are sent.
    executors[index_of<ControlledDraftingProposalPersist>()] =
        [this](db::Connection& c, const RepositoryCommand& command) -> RepositoryResult<ExecutorOutcome> {
      ++runs;
      const auto& proposal = std::get<ControlledDraftingProposalPersist>(command);
      // The command id and expected revision belong to the envelope, outside this digest, which is
      // why a resend under a new id can still match.
      auto digest = canonical_digest(repository_command_to_value(command));
      if (!digest) return fail(repository_persistence_error());
      // The plain INSERT on a primary key makes a second run for the same request fail instead of
      // overwriting the stored digest.
      if (!run_sql(c, "CREATE TABLE IF NOT EXISTS controlled_drafting_proposals (desktop_request_id TEXT PRIMARY KEY, "
                      "payload_digest TEXT NOT NULL)") ||
          !run_sql(c, "INSERT INTO controlled_drafting_proposals VALUES (?1, ?2)", proposal.desktop_request_id,
                   digest.value())) {
        return fail(repository_persistence_error());
      }
      return ExecutorOutcome{"controlledDrafting.proposalPersisted", testing::object_with_id("p-" + proposal.desktop_request_id)};
    };
    executors[index_of<ControlledDraftingApprove>()] =
        [this](db::Connection& c, const RepositoryCommand& command) -> RepositoryResult<ExecutorOutcome> {
      ++runs;
      const Json& receipt = std::get<ControlledDraftingApprove>(command).approval_receipt;
      // Only the receipt is digested here, not the whole command.
      auto digest = canonical_digest(receipt);
      if (!digest) return fail(repository_persistence_error());
      if (!run_sql(c, "CREATE TABLE IF NOT EXISTS controlled_approval_receipts (receipt_id TEXT PRIMARY KEY, "
                      "payload_digest TEXT NOT NULL)") ||
          !run_sql(c, "INSERT INTO controlled_approval_receipts VALUES (?1, ?2)",
                   receipt["receiptId"].get<std::string>(), digest.value())) {
        return fail(repository_persistence_error());
      }
      return ExecutorOutcome{"controlledDrafting.approved", testing::object_with_id(receipt["receiptId"].get<std::string>())};
    };
  }

  // The request id and result are fixed, so two proposals built here compete for one stored row
  // and can differ only in matter and task. The matter id is copied into the payload before it is
  // moved into the scope.
  static CommandEnvelope proposal(std::string command_id, std::string matter_id, std::int64_t expected,
                                  const char* task = R"({"kind":"draft"})") {
    ControlledDraftingProposalPersist p;
    p.matter_id = matter_id;
    p.desktop_request_id = "request-1";
    p.task = read_json(task).value();
    p.result = read_json(R"({"text":"Draft"})").value();
    p.result_bytes = {1, 2, 3};
    return envelope_of(std::move(command_id), matter_scope(std::move(matter_id)), "request-1", expected, p,
                       "controlledDraftingProposal");
  }
  static CommandEnvelope approval(std::string command_id, std::int64_t expected, const char* receipt) {
    ControlledDraftingApprove p;
    p.matter_id = "m-1";
    p.approval_receipt = read_json(receipt).value();
    return envelope_of(std::move(command_id), matter_scope("m-1"), "v-1", expected, p, "artefactVersion");
  }
};

TEST(SemanticReplay, AProposalIsStoredOnceWhateverCommandCarriesIt) {
  DraftingWorkspace w;
  // No proposal was ever stored, so there is no table yet: the executor runs.
  auto first = w.send(DraftingWorkspace::proposal("p-1", "m-1", 0));
  ASSERT_TRUE(first.ok()) << error_json(first);
  EXPECT_EQ(w.runs, 1);
  // The first proposal takes m-1 from revision 0 to 1 and this command takes it to 2, which makes
  // the 0 sent next stale.
  ASSERT_TRUE(w.send(testing::chronology_add("c-1", "m-1", "e-1", 1)).ok());
  const std::string before = w.snapshot();

  // The same request under a new command id and a stale revision answers the first command.
  auto again = w.send(DraftingWorkspace::proposal("p-2", "m-1", 0));
  ASSERT_TRUE(again.ok()) << error_json(again);
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(again.value().command_id, "p-1");
  EXPECT_EQ(w.runs, 1);
  // Equal snapshots show that the replay wrote nothing, not even a record of the second command
  // id.
  EXPECT_EQ(w.snapshot(), before);

  // Revision 2 is current for m-1, so the changed task alone explains the refusal. The next
  // command keeps the task but names m-2, and the matter is enough to conflict.
  EXPECT_EQ(error_json(w.send(DraftingWorkspace::proposal("p-3", "m-1", 2, R"({"kind":"memo"})"))), kConflict);
  EXPECT_EQ(error_json(w.send(DraftingWorkspace::proposal("p-4", "m-2", 0))), kConflict);
  EXPECT_EQ(w.snapshot(), before);
}

TEST(SemanticReplay, AnApprovalReceiptIsStoredOnce) {
  DraftingWorkspace w;
  const char* receipt = R"({"receiptId":"rc-1","candidateVersionId":"v-1","signature":"s-1"})";
  auto first = w.send(DraftingWorkspace::approval("a-1", 0, receipt));
  ASSERT_TRUE(first.ok()) << error_json(first);
  // Same members in another order: the canonical digest ignores key order, so this counts as the
  // same receipt, again with a stale revision.
  auto again = w.send(DraftingWorkspace::approval("a-2", 0, R"({"signature":"s-1","candidateVersionId":"v-1","receiptId":"rc-1"})"));
  ASSERT_TRUE(again.ok()) << error_json(again);
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(w.runs, 1);
  // The receipt id is unchanged and the revision current; only the signature differs.
  EXPECT_EQ(error_json(w.send(DraftingWorkspace::approval(
                "a-3", 1, R"({"receiptId":"rc-1","candidateVersionId":"v-1","signature":"s-2"})"))),
            kConflict);
  // A numeric receiptId is refused before the executor, whose get<std::string>() would throw on
  // it.
  EXPECT_EQ(error_json(w.send(DraftingWorkspace::approval("a-4", 1, R"({"receiptId":7,"candidateVersionId":"v-1"})"))),
            R"({"code":"VALIDATION_ERROR","message":"approval receiptId missing"})");
}

TEST(SemanticReplay, AStoredBundleAnswersWithTheMattersCurrentRevision) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  const std::string digest = "sha256:" + std::string(64, 'c');
  w.on_connection([&](db::Connection& c) {
    // The row refers to an artefact, version and review that this test never creates, so
    // enforcement is off for the insert and restored straight after.
    ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys = OFF").ok());
    ASSERT_TRUE(run_sql(c, "INSERT INTO matter_intelligence_bundles (bundle_digest, matter_id, artefact_id, "
                           "artefact_version_id, review_id) VALUES (?1, ?2, 'a-1', 'av-1', 'rv-1')",
                        digest, std::string("m-1")));
    // Revision 5 differs from the 0 the command expects, so the reply can only have read it from
    // the matter.
    ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys = ON; "
                                "UPDATE domain_revisions SET revision = 5 WHERE scope_id = 'm-1'").ok());
  });
  MatterIntelligenceBundlePersist bundle;
  bundle.matter_id = "m-1";
  bundle.bundle_digest = digest;
  bundle.metadata = read_json(R"({"bundleDigest":")" + digest + R"(","components":[]})").value();
  // No executor is built for bundles here: an answer proves the replay answered.
  auto replayed = w.send(envelope_of("b-1", matter_scope("m-1"), digest, 0, bundle, "matterIntelligenceBundle"));
  ASSERT_TRUE(replayed.ok()) << error_json(replayed);
  // With no audit event recorded, the event id is built from a fixed prefix and the digest without
  // its "sha256:" part, while entityId keeps the whole digest. Unlike a replayed proposal, the
  // reply carries the new command id, b-1.
  EXPECT_EQ(command_reply_to_json(replayed.value()).dump(),
            R"({"commandId":"b-1","revision":5,"event":{"eventId":"matter-intelligence-existing:)" +
                std::string(64, 'c') +
                R"(","eventVersion":1,"eventType":"matterIntelligence.bundlePersisted","entityType":"matterIntelligenceBundle",)"
                R"("entityId":")" + digest + R"("},"data":{"artefactId":"a-1","artefactVersionId":"av-1","created":false,"reviewId":"rv-1"}})");

  // With recorded events, the latest one.
  w.on_connection([&](db::Connection& c) {
    // The row holds a pointer to this object, so it must outlive each insert.
    const Json payload = Json::object();
    for (const char* type : {"matterIntelligence.bundlePersisted", "matterIntelligence.reviewed"}) {
      AuditEventRow row;
      row.matter_id = "m-1";
      row.actor_type = "local-user";
      row.event_type = type;
      row.entity_type = "matterIntelligenceBundle";
      row.entity_id = digest;
      row.payload = &payload;
      // Both events carry revision 3, so only insertion order can make the second the latest.
      row.revision = 3;
      ASSERT_TRUE(insert_audit_event(c, row).ok());
    }
  });
  auto latest = w.send(envelope_of("b-2", matter_scope("m-1"), digest, 0, bundle, "matterIntelligenceBundle"));
  ASSERT_TRUE(latest.ok()) << error_json(latest);
  EXPECT_EQ(latest.value().event.event_type, "matterIntelligence.reviewed");
  EXPECT_EQ(latest.value().event.event_id, w.text("SELECT event_id FROM audit_events ORDER BY id DESC LIMIT 1"));
  // Still the matter's 5, not the 3 stored with the event.
  EXPECT_EQ(latest.value().revision, 5);
}

}  // namespace
}  // namespace tessaron::repositories
