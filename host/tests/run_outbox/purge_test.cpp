#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "run_outbox/outbox_fixture.h"
#include "run_outbox/purge_at_open.h"
#include "run_outbox/records.h"
#include "run_outbox/repository/write.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/workspace_connection.h"
#include "support/cipher_pages.h"
#include "support/schema_fixture.h"

namespace tessaron {
namespace {

using testing_support::create_input;
using testing_support::drive_to;
using testing_support::OutboxWorkspace;

const char* kPrivate =
    "SELECT task_json || '|' || context_json || '|' || payload_json || '|' || ifnull(staging_reference, 'NULL') || "
    "'|' || ifnull(staging_hash, 'NULL') || '|' || revision FROM run_outbox WHERE desktop_request_id = 'r1'";

TEST(PrivatePurge, OnlyAnEndedRunIsBlanked) {
  OutboxWorkspace w;
  w.create(create_input());
  for (const char* state : {"downloaded", "result_ready", "reconciliation_required", "local_created"}) {
    SCOPED_TRACE(state);
    w.sql(std::string("UPDATE run_outbox SET state = '") + state + "'");
    const std::string before = w.one(kPrivate);
    EXPECT_EQ(w.refused("purge_run_outbox_private", Json{{"desktopRequestId", "r1"}, {"matterId", "m1"}}),
              (Json{{"version", 1}, {"code", "VALIDATION_ERROR"},
                    {"details", Json{{"message", "private purge requires terminal run"}}}}));
    EXPECT_EQ(w.one(kPrivate), before);
  }
}

TEST(PrivatePurge, AnAcknowledgedRunKeepsItsRecordItsRevisionAndItsChain) {
  OutboxWorkspace w;
  w.create(create_input());
  const std::int64_t revision = drive_to(w, "acknowledged");
  w.sql("UPDATE run_outbox SET staging_reference = 'staging:1', staging_hash = 'sh'");
  const Json before = w.record();
  const Json run{{"desktopRequestId", "r1"}, {"matterId", "m1"}};
  EXPECT_EQ(w.ok("purge_run_outbox_private", run), nullptr);
  EXPECT_EQ(w.one(kPrivate), "{}|{}|{}|NULL|sh|" + std::to_string(revision));
  Json after = w.record();
  after["updatedAt"] = before["updatedAt"];
  Json expected = before;
  expected["stagingReference"] = nullptr;
  EXPECT_EQ(after, expected);
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events"), std::to_string(revision + 1));
  EXPECT_TRUE(w.verified());
  EXPECT_EQ(w.ok("purge_run_outbox_private", run), nullptr);  // twice
  EXPECT_EQ(w.refused("purge_run_outbox_private", Json{{"desktopRequestId", "r1"}, {"matterId", "m2"}}),
            (Json{{"version", 1}, {"code", "NOT_FOUND"}, {"details", Json::object()}}));
  // The create sent again is a replay and brings nothing back.
  Json again = create_input();
  again["idempotencyKey"] = "r1:create-again";
  EXPECT_EQ(w.create(again)["replayed"], true);
  EXPECT_EQ(w.one(kPrivate), "{}|{}|{}|NULL|sh|" + std::to_string(revision));
}

using testing_support::file_bytes;

TEST(PrivatePurge, ThePurgedTextLeavesTheFileAndItsLog) {
  // A plaintext database of the same schema, so that the bytes on disk can be searched.
  testing_support::TempFolder folder;
  const auto path = std::filesystem::path(folder.path()) / "plain.db";
  auto opened = db::Connection::open(path, db::OpenMode::CreateIfMissing);
  ASSERT_TRUE(opened.ok());
  db::Connection& connection = opened.value();
  ASSERT_TRUE(connection.execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;").ok());
  const auto no_archive = [](db::Connection&, std::string_view) -> Status<StorageError> { return ok_unit(); };
  ASSERT_TRUE(db::migrations::run_schema_migrations(connection, testing_support::kUuid, no_archive).ok());
  ASSERT_TRUE(connection.execute_batch("INSERT INTO matters (id, name) VALUES ('m1', 'One')").ok());
  const std::string marker = "purge-marker-" + std::string(1'000'000, 'q') + "-end";
  Json input = create_input();
  input["task"] = Json{{"taskType", "t"}, {"secret", marker}};
  ASSERT_TRUE(run_outbox::create_run_outbox(connection, run_outbox::create_run_outbox_from_value(input).value()).ok());
  ASSERT_TRUE(connection.execute_batch("UPDATE run_outbox SET state = 'cancelled'").ok());
  const std::string needle = "purge-marker-qqqqqqqq";
  EXPECT_NE(file_bytes(path).find(needle) + file_bytes(path.string() + "-wal").find(needle),
            2 * std::string::npos);  // the text is on disk before
  ASSERT_TRUE(run_outbox::purge_run_outbox_private(connection, "r1", "m1").ok());
  EXPECT_EQ(file_bytes(path).find(needle), std::string::npos);
  EXPECT_EQ(file_bytes(path.string() + "-wal").find(needle), std::string::npos);
  EXPECT_EQ(db::query_int64(connection, "PRAGMA secure_delete").value(), 0);  // restored
}

// A second connection to the workspace's encrypted file, holding a read transaction open until it is ended.
struct Reader {
  db::Connection connection;
  explicit Reader(OutboxWorkspace& w) : connection(db::Connection::open(w.database, db::OpenMode::MustExist).value()) {
    EXPECT_TRUE(unlock_database(connection, w.key()).ok());
    EXPECT_TRUE(connection.execute_batch("BEGIN; SELECT count(*) FROM run_outbox;").ok());
  }
  void end() { EXPECT_TRUE(connection.execute_batch("COMMIT").ok()); }
};

TEST(PrivatePurge, WithAReaderOpenThePurgeWaitsForItOrWritesNothingAndTheTextLeavesTheEncryptedFile) {
  OutboxWorkspace w;
  const std::string marker = "purge-marker-" + std::string(200'000, 'q') + "-end";
  Json input = create_input();
  input["payload"] = Json{{"items", Json::array({marker})}};
  w.create(input);
  drive_to(w, "acknowledged");
  const std::string needle = "purge-marker-qqqqqqqq";
  const auto on_disk = [&] { return testing_support::decrypted_database(w.database, w.key()).find(needle) != std::string::npos; };
  ASSERT_TRUE(on_disk());  // the pages decrypt: the text is there before
  const Json run{{"desktopRequestId", "r1"}, {"matterId", "m1"}};

  // A reader that stays past the wait: refused with the reason, and the run keeps its text.
  {
    Reader reader(w);
    w.sql("UPDATE run_outbox SET error_reference = 'e' WHERE desktop_request_id = 'r1'");  // a newer snapshot
    EXPECT_EQ(w.refused("purge_run_outbox_private", run),
              testing_support::validation("private purge waits for the workspace's other readers to end: try again once they have"));
    EXPECT_NE(w.one("SELECT payload_json FROM run_outbox"), "{}");
    reader.end();
  }

  // A reader that ends while the purge waits: the purge answers once the text has left the file and its log.
  Reader reader(w);
  w.sql("UPDATE run_outbox SET error_reference = 'f' WHERE desktop_request_id = 'r1'");
  std::thread ends([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader.end();
  });
  EXPECT_EQ(w.ok("purge_run_outbox_private", run), nullptr);
  ends.join();
  EXPECT_EQ(w.one("SELECT payload_json FROM run_outbox"), "{}");
  EXPECT_FALSE(on_disk());
  EXPECT_EQ(file_bytes(w.database.string() + "-wal").size(), 0u);
}

// The connection's own checkpointer, woken by a large commit, holds the log while it copies it, and the
// purge's truncating checkpoint would fail at once against it (refused as if a reader stayed): the purge lets
// it finish first. Here it is held at its start (two seconds at the most) and notes whether the purge ended
// meanwhile.
TEST(PrivatePurge, WaitsForItsConnectionsOwnCheckpointInsteadOfRefusingAgainstIt) {
  OutboxWorkspace w;
  w.create(create_input());
  drive_to(w, "acknowledged");
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  WorkspaceConnection& c = *handle.value();
  std::promise<void> started;
  std::promise<void> purged;
  std::promise<bool> probed;  // whether the purge had ended when the held checkpoint went on
  std::shared_future<void> purge_ended = purged.get_future().share();
  std::atomic<int> probes{0};
  c.on_checkpoint_for_test([&] {
    if (probes++ != 0) return;
    started.set_value();
    probed.set_value(purge_ended.wait_for(std::chrono::seconds(2)) == std::future_status::ready);
  });
  constexpr int kRows = WorkspaceConnection::kCheckpointFrames * 3 / 2;
  w.sql("CREATE TABLE bulk (x BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) + ") INSERT INTO bulk SELECT randomblob(4000) FROM n;");
  started.get_future().wait();
  const Json answer = w.ok("purge_run_outbox_private", Json{{"desktopRequestId", "r1"}, {"matterId", "m1"}});
  purged.set_value();
  const bool ended_meanwhile = probed.get_future().get();
  c.on_checkpoint_for_test({});
  EXPECT_EQ(answer, nullptr);
  EXPECT_FALSE(ended_meanwhile) << "the purge ran while the connection's own checkpoint was copying";
  EXPECT_EQ(w.one("SELECT payload_json FROM run_outbox"), "{}");
}

}  // namespace
}  // namespace tessaron

namespace tessaron {
namespace {

using testing_support::create_input;
using testing_support::OutboxWorkspace;

// Whether each run of the table kept its private texts after the open's purge.
std::string kept_after_open(OutboxWorkspace& w) {
  w.with_connection([](db::Connection& connection) {
    run_outbox::purge_ended_runs_at_open("", connection);
    return 0;
  });
  std::string kept;
  for (const std::string& row :
       w.rows("SELECT desktop_request_id || '=' || (payload_json <> '{}') FROM run_outbox ORDER BY desktop_request_id")) {
    kept += row + " ";
  }
  return kept;
}

TEST(PrivatePurge, TheOpenPurgesEveryEndedRunThatStillHoldsItsTextsButAnAcknowledgedDraft) {
  OutboxWorkspace w;
  const std::pair<const char*, const char*> runs[] = {
      {"a-failed", "matter.intelligence.analyze"},       {"b-cancelled", "matter.intelligence.analyze"},
      {"c-expired", "controlled_drafting.draft"},        {"d-acknowledged", "matter.intelligence.analyze"},
      {"e-acknowledged", "controlled_drafting.draft"},   {"f-acknowledged", "controlled_drafting.draft"},
      {"g-submitted", "matter.intelligence.analyze"},    {"h-downloaded", "controlled_drafting.draft"},
  };
  for (const auto& [id, task_type] : runs) {
    Json input = create_input(id);
    input["task"] = Json{{"taskType", task_type}};
    input["payload"] = Json{{"items", Json::array({"private text"})}};
    input["idempotencyKey"] = std::string(id) + ":create";
    w.create(input);
    const std::string state = std::string(id).substr(2);
    w.sql("UPDATE run_outbox SET state = '" + state + "', staging_reference = 'staging:1' WHERE desktop_request_id = '" +
          id + "'");
  }
  // An acknowledged draft keeps its texts: its proposal is still to be saved, or its candidate to be decided.
  EXPECT_EQ(kept_after_open(w), "a-failed=0 b-cancelled=0 c-expired=0 d-acknowledged=0 e-acknowledged=1 "
                                "f-acknowledged=1 g-submitted=1 h-downloaded=1 ");
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox WHERE staging_reference IS NOT NULL"), "4");
  // Purged once, the next open finds nothing more to do.
  EXPECT_EQ(kept_after_open(w), "a-failed=0 b-cancelled=0 c-expired=0 d-acknowledged=0 e-acknowledged=1 "
                                "f-acknowledged=1 g-submitted=1 h-downloaded=1 ");
}

}  // namespace
}  // namespace tessaron
