// The command's transaction: a failure at any point after BEGIN leaves the workspace as it was and the
// connection usable; commands of two windows on one matter are ordered by revision; a process killed in
// the middle of a command leaves nothing, one killed after COMMIT has committed all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "repositories/dispatch.h"
#include "support/repository_workspace.h"
#include "workspace_security.h"

namespace tessaron::repositories {
namespace {

using testing::chronology_add;
using testing::error_json;
using testing::index_of;
using testing::RepositoryWorkspace;
using testing::run_sql;

constexpr const char* kPersistence = R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})";

// Writes its entry as the real executor would, then does `after` on the connection and answers its error or
// an outcome with `data`.
Executor writing_then(std::function<Status<RepositoryError>(db::Connection&)> after, Json data = Json::object()) {
  const Executor write = testing::test_executors()[index_of<ChronologyAdd>()];
  return [=](db::Connection& c, const RepositoryCommand& command) -> RepositoryResult<ExecutorOutcome> {
    auto written = write(c, command);
    if (!written) return written;
    if (auto done = after(c); !done) return fail(std::move(done).error());
    return ExecutorOutcome{"chronology.added", data};
  };
}

struct FileSizeLimit {
  rlim_t bytes;
  rlimit saved{};
  explicit FileSizeLimit(rlim_t limit) : bytes(limit) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST(CommandTransaction, AFailureAtAnyPointAfterBeginLeavesEverythingAsItWas) {
  const Json large = Json::object({{"text", std::string(600'000, 'x')}});
  std::unique_ptr<FileSizeLimit> limit;
  const struct {
    const char* name;
    Executor executor;
    std::string answer;
  } rows[] = {
      {"the executor fails after writing",
       writing_then([](db::Connection&) { return Status<RepositoryError>(fail(repository_not_found("document"))); }),
       R"({"code":"NOT_FOUND","entity":"document"})"},
      {"the audit insert fails",
       writing_then([](db::Connection& c) {
         return run_sql(c, "INSERT INTO audit_events (event_id, actor_type, event_type, entity_type, command_id) "
                           "VALUES ('event:taken', 'x', 'x.y', 'x', 'c-1')");
       }),
       kPersistence},
      {"the disk is full after the executor's writes",
       writing_then(
           [](db::Connection& c) {
             auto pages = db::query_int64(c, "PRAGMA page_count");
             if (!pages) return Status<RepositoryError>(fail(repository_persistence_error()));
             // No page beyond the file's present ones (the free list has fewer than the payload needs).
             const std::string limit = "PRAGMA max_page_count = " + std::to_string(pages.value());
             return c.execute_batch(limit).ok() ? Status<RepositoryError>(ok_unit())
                                                : Status<RepositoryError>(fail(repository_persistence_error()));
           },
           large),
       kPersistence},
      {"the disk is full at COMMIT",
       writing_then(
           [&limit](db::Connection&) {
             limit = std::make_unique<FileSizeLimit>(1);  // no file may grow past its first byte
             return Status<RepositoryError>(ok_unit());
           },
           large),
       kPersistence},
  };
  for (const auto& row : rows) {
    RepositoryWorkspace w;
    w.add_matter("m-1");
    ASSERT_TRUE(w.send(chronology_add("c-0", "m-1", "e-0", 0)).ok());
    ASSERT_LT(w.integer("PRAGMA freelist_count") * 4096, 400'000);
    const std::string before = w.snapshot();
    w.executors[index_of<ChronologyAdd>()] = row.executor;
    EXPECT_EQ(error_json(w.send(chronology_add("c-1", "m-1", "e-1", 1))), row.answer) << row.name;
    limit.reset();
    w.on_connection([](db::Connection& c) { ASSERT_TRUE(c.execute_batch("PRAGMA max_page_count = 1073741823").ok()); });
    EXPECT_EQ(w.snapshot(), before) << row.name;
    // The connection is usable, and the same command now executes.
    w.executors = testing::test_executors();
    auto again = w.send(chronology_add("c-1", "m-1", "e-1", 1));
    ASSERT_TRUE(again.ok()) << row.name << ": " << error_json(again);
    EXPECT_EQ(again.value().revision, 2) << row.name;
  }
}

TEST(CommandTransaction, SixteenThreadsOfTwoWindowsGetOneWinnerPerRevision) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  ASSERT_TRUE(approve_workspace_for_window(w.state, "other", w.folder).ok());
  constexpr int kThreads = 16;
  constexpr int kWins = 20;
  std::mutex mutex;
  std::map<std::int64_t, int> winners;  // revision to winning commands
  std::vector<std::string> other_failures;
  std::atomic<int> conflicts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string window = t % 2 == 0 ? "main" : "other";
      std::int64_t known = 0;
      int wins = 0;
      for (int attempt = 0; wins < kWins && attempt < 100'000; ++attempt) {
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(attempt);
        // Every third attempt is sent with a revision known to be stale.
        const std::int64_t expected = attempt % 3 == 2 && known > 0 ? known - 1 : known;
        auto reply = dispatch_repository_command(w.state, w.store, window, w.folder,
                                                 chronology_add(id, "m-1", id, expected), w.executors);
        if (reply.ok()) {
          ++wins;
          known = reply.value().revision;
          std::lock_guard<std::mutex> guard(mutex);
          ++winners[reply.value().revision];
        } else if (reply.error().code == RepositoryError::Code::revision_conflict) {
          ++conflicts;
          known = reply.error().current_revision;
        } else {
          std::lock_guard<std::mutex> guard(mutex);
          other_failures.push_back(error_json(reply));
          return;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(other_failures, std::vector<std::string>{});
  ASSERT_EQ(winners.size(), static_cast<std::size_t>(kThreads * kWins));
  std::int64_t expected_revision = 1;
  for (const auto& [revision, count] : winners) {
    EXPECT_EQ(revision, expected_revision++);
    EXPECT_EQ(count, 1) << revision;
  }
  EXPECT_GT(conflicts.load(), 0);
  EXPECT_EQ(w.revision_of("m-1"), kThreads * kWins);
  EXPECT_EQ(w.integer("SELECT COUNT(DISTINCT revision) FROM audit_events WHERE matter_id = 'm-1'"), kThreads * kWins);
  EXPECT_EQ(w.integer("SELECT MAX(revision) - MIN(revision) + 1 FROM audit_events WHERE matter_id = 'm-1'"),
            kThreads * kWins);
  EXPECT_EQ(w.integer("SELECT COUNT(*) FROM chronology"), kThreads * kWins);
}

// Runs the command in a child process of its own state, which is killed at `where`; answers its signal.
int killed_child(RepositoryWorkspace& w, const CommandEnvelope& envelope, bool after_commit) {
  // The parent keeps no connection to the database open across the fork.
  EXPECT_TRUE(clear_connection_cache(w.state.connections, "main", w.folder).ok());
  const pid_t child = fork();
  if (child == 0) {
    NativeState state{make_authorization_registry()};
    if (!approve_workspace_for_window(state, "main", w.folder).ok()) _exit(3);
    ExecutorTable executors = testing::test_executors();
    if (!after_commit) {
      const Executor write = executors[index_of<ChronologyAdd>()];
      executors[index_of<ChronologyAdd>()] = [write](db::Connection& c, const RepositoryCommand& command) {
        auto written = write(c, command);
        if (written) raise(SIGKILL);
        return written;
      };
    }
    auto reply = dispatch_repository_command(state, w.store, "main", w.folder, envelope, executors);
    if (reply.ok()) raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

TEST(CommandTransaction, AKilledCommandLeavesNothingAndACommittedOneReplays) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  const std::string before = w.snapshot();
  const CommandEnvelope envelope = chronology_add("c-1", "m-1", "e-1", 0);

  ASSERT_EQ(killed_child(w, envelope, false), SIGKILL);
  EXPECT_EQ(w.snapshot(), before);  // a fresh open: the uncommitted writes are gone

  ASSERT_EQ(killed_child(w, envelope, true), SIGKILL);
  EXPECT_EQ(w.revision_of("m-1"), 1);
  const std::string committed = w.snapshot();
  auto replayed = w.send(envelope);
  ASSERT_TRUE(replayed.ok()) << error_json(replayed);
  EXPECT_EQ(replayed.value().revision, 1);
  EXPECT_EQ(replayed.value().event.event_id, w.text("SELECT event_id FROM audit_events WHERE command_id = 'c-1'"));
  EXPECT_EQ(w.snapshot(), committed);
}

}  // namespace
}  // namespace tessaron::repositories
