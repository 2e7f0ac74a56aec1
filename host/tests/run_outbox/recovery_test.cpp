/*
 * Checks which run the two recovery commands pick after a restart of work, and what they answer
 * with it. Runs are created by command, then given a state and an update time by SQL, so that each
 * test controls the ordering that the choice depends on. The runtime recovery takes an exact task
 * type and skips ended runs; the drafting recovery matches a family of task types, accepts
 * acknowledged runs and leaves out those that already have a proposal. The helpers reduce an
 * answer to the id of the chosen run, or to "null" when there is none.
 */
#include <gtest/gtest.h>

#include <string>

#include "run_outbox/outbox_fixture.h"

namespace tessaron {
namespace {

using testing_support::create_input;
using testing_support::OutboxWorkspace;

constexpr const char* kAnalyze = "matter.intelligence.analyze";

// A run of the matter with a task type, at a state and an update time.
void add_run(OutboxWorkspace& w, const std::string& id, const std::string& task_type, const std::string& state,
             const std::string& updated_at, const std::string& matter = "m1") {
  // The id is also put into the task, so that a recovered task shows which run it came from. State
  // and time are set after the create, by SQL, which skips the transition rules and adds no event.
  // The values are pasted into the statement, so they must not contain a quote.
  Json input = create_input(id, matter);
  input["task"] = Json{{"taskType", task_type}, {"n", id}};
  w.create(input);
  w.sql("UPDATE run_outbox SET state = '" + state + "', updated_at = '" + updated_at +
        "' WHERE desktop_request_id = '" + id + "'");
}

std::string recovered_id(OutboxWorkspace& w, const char* command, Json args) {
  const Json answer = w.ok(command, std::move(args));
  return answer.is_null() ? "null" : answer["record"]["desktopRequestId"].get<std::string>();
}

std::string runtime(OutboxWorkspace& w, const std::string& task_type = kAnalyze, const std::string& matter = "m1") {
  return recovered_id(w, "recover_runtime_task", Json{{"matterId", matter}, {"taskType", task_type}});
}
// Takes no task type: the command itself decides which types count as drafting.
std::string drafting(OutboxWorkspace& w, const std::string& matter = "m1") {
  return recovered_id(w, "recover_controlled_drafting_run", Json{{"matterId", matter}});
}

TEST(RunRecovery, TheNewestUnfinishedRunOfTheTaskTypeIsAnsweredWithItsStoredTexts) {
  OutboxWorkspace w;
  // The expected run is the oldest of all. Each newer one is ruled out by a single difference:
  // failed, acknowledged, another type, another letter case or another matter. Choosing by time
  // alone would give a wrong run.
  add_run(w, "reconcile", kAnalyze, "reconciliation_required", "2025-03-01 09:00:00");
  add_run(w, "failed", kAnalyze, "failed", "2025-03-01 10:00:00");
  add_run(w, "acked", kAnalyze, "acknowledged", "2025-03-01 11:00:00");
  add_run(w, "other-type", "matter.intelligence.other", "submitted", "2025-03-01 12:00:00");
  add_run(w, "other-case", "Matter.Intelligence.Analyze", "submitted", "2025-03-01 12:00:00");
  add_run(w, "other-matter", kAnalyze, "submitted", "2025-03-01 12:00:00", "m2");
  const Json answer = w.ok("recover_runtime_task", Json{{"matterId", "m1"}, {"taskType", kAnalyze}});
  // The record as a generic value: its members in byte order of their names.
  EXPECT_EQ(answer["record"].dump(), nlohmann::json::parse(w.record("reconcile").dump()).dump());
  EXPECT_EQ(answer["task"], (Json{{"n", "reconcile"}, {"taskType", kAnalyze}}));
  // The stored payload is handed back inside the context, next to the manifest, the conflicts and
  // the omissions.
  EXPECT_EQ(answer["context"], (Json{{"conflicts", Json::array()}, {"manifest", Json{{"manifest", 1}}},
                                     {"omissions", Json::array()}, {"payload", Json{{"items", Json::array()}}}}));
  const CommandReply text = w.call("recover_runtime_task", Json{{"matterId", "m1"}, {"taskType", kAnalyze}});
  // Thirty characters reach into the name "manifest", enough to show that the context comes first
  // in the text and that its own members are sorted too.
  EXPECT_EQ(text.text->substr(0, 30), "{\"context\":{\"conflicts\":[],\"ma");
  // The runtime recovery compares task types with their letter case, unlike the drafting recovery
  // below, so this spelling finds its own run and not "reconcile".
  EXPECT_EQ(runtime(w, "Matter.Intelligence.Analyze"), "other-case");
  EXPECT_EQ(runtime(w, kAnalyze, "m2"), "other-matter");
  EXPECT_EQ(runtime(w, "nothing"), "null");
}

TEST(RunRecovery, OfTwoRunsOfOneSecondTheLaterWrittenIsChosen) {
  OutboxWorkspace w;
  add_run(w, "first", kAnalyze, "submitted", "2025-03-01 09:00:00");
  // Both runs have the same update time, so the time cannot decide and the order of writing must.
  add_run(w, "second", kAnalyze, "submitted", "2025-03-01 09:00:00");
  EXPECT_EQ(runtime(w), "second");
  add_run(w, "d1", "controlled_drafting.draft", "submitted", "2025-03-01 09:00:00");
  add_run(w, "d2", "controlled_drafting.draft", "submitted", "2025-03-01 09:00:00");
  EXPECT_EQ(drafting(w), "d2");
}

TEST(RunRecovery, TheDraftingRecoveryLeavesOutRunsWithAProposal) {
  OutboxWorkspace w;
  // Among the runs of m1, "failed" is newer than "acked" but has failed, and "runtime" is newer
  // still but is not a drafting run. That leaves "acked" at 11:00 ahead of "older" at 10:00.
  add_run(w, "acked", "controlled_drafting.propose", "acknowledged", "2025-03-01 11:00:00");
  add_run(w, "older", "CONTROLLED_DRAFTING.propose", "downloaded", "2025-03-01 10:00:00");
  add_run(w, "failed", "controlled_drafting.propose", "failed", "2025-03-01 12:00:00");
  add_run(w, "runtime", kAnalyze, "submitted", "2025-03-01 13:00:00");
  add_run(w, "other-matter", "controlled_drafting.propose", "submitted", "2025-03-01 13:00:00", "m2");
  // No proposal table yet: the newest run that has not failed, ended in acknowledgement included.
  EXPECT_EQ(drafting(w), "acked");
  // The recovery has to work both without this table and with it empty; only a row that names a
  // run takes that run out.
  w.sql("CREATE TABLE controlled_drafting_proposals (id TEXT PRIMARY KEY, desktop_request_id TEXT NOT NULL UNIQUE)");
  EXPECT_EQ(drafting(w), "acked");
  w.sql("INSERT INTO controlled_drafting_proposals VALUES ('p1', 'acked')");
  EXPECT_EQ(drafting(w), "older");  // LIKE ignores the letter case of ASCII letters
  w.sql("INSERT INTO controlled_drafting_proposals VALUES ('p2', 'older')");
  // Nothing is left for m1: two runs have proposals, one failed and one is of another type. The
  // run of m2 is untouched by them.
  EXPECT_EQ(drafting(w), "null");
  EXPECT_EQ(drafting(w, "m2"), "other-matter");
}

TEST(RunRecovery, PurgedRunsAndUnreadableTasksAreNeverRecovered) {
  OutboxWorkspace w;
  add_run(w, "purged", kAnalyze, "acknowledged", "2025-03-01 10:00:00");
  // The run must have ended, because the purge refuses any other. It is then set back to
  // submitted, so that its state no longer excludes it and only the blanked task can.
  add_run(w, "drafting", "controlled_drafting.propose", "cancelled", "2025-03-01 10:00:00");
  w.ok("purge_run_outbox_private", Json{{"desktopRequestId", "drafting"}, {"matterId", "m1"}});
  w.sql("UPDATE run_outbox SET state = 'submitted' WHERE desktop_request_id = 'drafting'");
  EXPECT_EQ(drafting(w), "null");  // its task is now {} and has no task type
  add_run(w, "broken", kAnalyze, "submitted", "2025-03-01 11:00:00");
  // Only the payload is cut; the task still gives its type, so the run is chosen and then fails to
  // parse. The command reports that instead of answering null as if there were no run.
  w.sql("UPDATE run_outbox SET payload_json = '{\"cut' WHERE desktop_request_id = 'broken'");
  EXPECT_EQ(w.refused("recover_runtime_task", Json{{"matterId", "m1"}, {"taskType", kAnalyze}}),
            (Json{{"version", 1}, {"code", "PERSISTENCE_ERROR"}, {"details", Json::object()}}));
}

}  // namespace
}  // namespace tessaron
