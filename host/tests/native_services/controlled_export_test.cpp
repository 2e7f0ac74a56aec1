// consume_controlled_export on a real SQLCipher workspace and real files: capabilities issued by the
// controlled drafting executors for an approved proposal, destinations granted as the save dialog grants
// them, and interruptions by forked children that stop dead after a step.
#include "native_services/controlled_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "commands/db/database_backup.h"
#include "commands/db/database_restore.h"
#include "commands/db/recovery_key_commands.h"
#include "common/digest_text.h"
#include "common/full_disk.h"
#include "native_services/native_service_commands.h"
#include "support/drafting_workspace.h"
#include "support/fault_injection.h"
#include "support/small_disk.h"
#include "support/sync_order.h"
#include "support/temp_folder.h"
#include "workspace_access/picker_grants.h"

namespace tessaron {
namespace {

using repositories::testing::DraftingWorkspace;
using testing_support::ControlledDocuments;
using testing_support::make_controlled_documents;

std::string read_file(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

bool exists(const std::string& path) {
  struct stat metadata {};
  return ::lstat(path.c_str(), &metadata) == 0;
}

// A workspace with an approved controlled draft, and a folder of the user's to export into.
struct ExportWorkspace : DraftingWorkspace {
  ControlledDocuments d;
  std::pair<std::string, std::string> candidate;
  std::string out = temp.make_folder("out");

  explicit ExportWorkspace(const std::string& seed = "export") : d(make_controlled_documents(seed)) {
    candidate = approved_candidate(d);
  }
  std::string token() { return export_token(d, candidate); }
  // A destination in the export folder that the save dialog granted.
  std::string picked(const std::string& name) {
    const std::string path = out + "/" + name;
    EXPECT_TRUE(record_native_picker_grant(state.picker_grants, path).ok()) << path;
    return path;
  }
  Result<ControlledExportAnswer, std::string> consume(const std::string& token, const std::string& destination) {
    return consume_controlled_export(state, store, "main", {folder, token, destination});
  }
  std::string outcome(const std::string& token, const std::string& destination) {
    auto consumed = consume(token, destination);
    return consumed ? "ok" : consumed.error();
  }
  std::string consumed_at(const std::string& token) {
    return text("SELECT ifnull(consumed_at, 'open') FROM controlled_export_capabilities WHERE token='" + token + "'");
  }
  // The journal's statuses; none while no consume made the table.
  std::string journal() {
    if (integer("SELECT count(*) FROM sqlite_master WHERE name='controlled_export_journal'") == 0) return "";
    return text("SELECT ifnull(group_concat(status, ','), '') FROM controlled_export_journal");
  }
  std::string output(const std::string& token) {
    return text("SELECT CAST(output_bytes AS TEXT) FROM controlled_export_capabilities WHERE token='" + token + "'");
  }
  std::string temporary(const std::string& token) {
    return out + "/.tessaron-controlled-export-" + sha256_hex(token).substr(0, 16) + ".tmp";
  }
};

TEST(ControlledExport, WritesTheRenderingOnceIntoANewFile) {
  ExportWorkspace w;
  const std::string token = w.token();
  const std::string destination = w.picked("draft.html");
  auto consumed = w.consume(token, destination);
  ASSERT_TRUE(consumed) << consumed.error();
  const std::string bytes = read_file(destination);
  EXPECT_EQ(bytes, w.output(token));
  EXPECT_NE(bytes.find("data-controlled-version=\"" + w.candidate.first + "\""), std::string::npos);
  EXPECT_EQ(consumed.value().destination_path, destination);
  EXPECT_EQ(consumed.value().output_digest, sha256_reference(bytes));
  EXPECT_EQ(w.journal(), "completed");
  EXPECT_NE(w.consumed_at(token), "open");
  EXPECT_FALSE(exists(w.temporary(token)));
  struct stat metadata {};
  ASSERT_EQ(::stat(destination.c_str(), &metadata), 0);
  EXPECT_EQ(metadata.st_mode & 0777, 0600u);

  // The token is spent; an existing file is never replaced, and its capability stays usable.
  EXPECT_EQ(w.outcome(token, w.picked("again.html")), kControlledExportInvalid);
  EXPECT_FALSE(exists(w.out + "/again.html"));
  const std::string second = w.token();
  EXPECT_EQ(w.outcome(second, destination), kControlledExportRefusesOverwrite);
  EXPECT_EQ(read_file(destination), bytes);
  EXPECT_EQ(w.consumed_at(second), "open");
  EXPECT_EQ(w.outcome(second, w.picked("second.html")), "ok");
  EXPECT_EQ(w.journal(), "completed,completed");
}

// Each refusal at its step; none of them consumes the capability or writes a file.
TEST(ControlledExport, RefusalsInStepOrder) {
  ExportWorkspace w;
  const std::string token = w.token();
  const auto sql = [&w](const std::string& statement) { w.sql(statement); };
  const std::string capability = "UPDATE controlled_export_capabilities SET ";
  const struct {
    const char* what;
    std::function<std::string()> destination;
    std::function<void()> before;
    std::string token;
    std::string expected;
  } cases[] = {
      {"a path the dialog never granted", [&] { return w.out + "/unpicked.html"; }, nullptr, token,
       "Path was not approved by the native picker"},
      {"the root", [&] {
         EXPECT_TRUE(record_native_picker_grant(w.state.picker_grants, "/").ok());
         return std::string("/");
       },
       nullptr, token, kControlledExportNoParent},
      {"a token never issued", [&] { return w.picked("a.html"); }, nullptr, "controlled-export:" + std::string(32, '0'),
       kControlledExportInvalid},
      {"an empty token", [&] { return w.picked("a.html"); }, nullptr, "", kControlledExportInvalid},
      {"an existing destination", [&] {
         write_file(w.out + "/taken.html", "mine");
         return w.picked("taken.html");
       },
       nullptr, token, kControlledExportRefusesOverwrite},
      {"an occupied temporary path", [&] { return w.picked("a.html"); },
       [&] { write_file(w.temporary(token), "left"); }, token, kControlledExportTemporaryOccupied},
      {"an expired capability", [&] { return w.picked("a.html"); },
       [&] { sql(capability + "expires_at='2020-01-01T00:00:00+00:00'"); }, token, kControlledExportInvalid},
      {"tampered output bytes", [&] { return w.picked("a.html"); },
       [&] { sql(capability + "output_bytes=CAST('x' AS BLOB)"); }, token,
       "Controlled export bytes failed digest verification"},
      {"tampered source and output bytes", [&] { return w.picked("a.html"); },
       [&] { sql(capability + "output_bytes=CAST('x' AS BLOB),source_bytes=CAST('y' AS BLOB)"); }, token,
       "Controlled export source failed digest verification"},
      {"a version no longer current", [&] { return w.picked("a.html"); },
       [&] { sql("UPDATE artefacts SET current_version_id='" + w.d.base_version_id + "'"); }, token,
       kControlledExportInvalid},
      {"a path that is not Unicode", [&] { return w.picked("\xff.html"); }, nullptr, token,
       kControlledExportPathNotUnicode},
  };
  const std::string row = w.text("SELECT quote(output_bytes) || ',' || quote(source_bytes) || ',' || quote(expires_at) FROM "
                                 "controlled_export_capabilities WHERE token='" + token + "'");
  for (const auto& c : cases) {
    if (c.before) c.before();
    EXPECT_EQ(w.outcome(c.token, c.destination()), c.expected) << c.what;
    EXPECT_EQ(w.consumed_at(token), "open") << c.what;
    EXPECT_EQ(w.journal(), "") << c.what;
    EXPECT_FALSE(exists(w.out + "/a.html")) << c.what;
    // The capability and the draft as issued, for the next case.
    std::error_code ignored;
    std::filesystem::remove(w.temporary(token), ignored);
    w.sql("UPDATE artefacts SET current_version_id='" + w.candidate.first + "'");
    w.sql("UPDATE controlled_export_capabilities SET (output_bytes,source_bytes,expires_at)=(SELECT " + row +
          ") WHERE token='" + token + "'");
  }
  EXPECT_EQ(read_file(w.out + "/taken.html"), "mine");
  EXPECT_EQ(w.outcome(token, w.picked("a.html")), "ok");
}

TEST(ControlledExport, NoCapabilityTableAndABrokenLock) {
  // A workspace in which no capability was ever issued.
  ControlledDocuments d = make_controlled_documents("none");
  DraftingWorkspace w;
  w.write_base(d);
  testing_support::TempFolder elsewhere;
  const std::string destination = elsewhere / "a.html";
  ASSERT_TRUE(record_native_picker_grant(w.state.picker_grants, destination).ok());
  auto consumed = consume_controlled_export(w.state, w.store, "main", {w.folder, "controlled-export:x", destination});
  EXPECT_EQ(consumed ? "ok" : consumed.error(), kControlledExportInvalid);

  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle);
  handle.value()->break_lock_for_test();
  consumed = consume_controlled_export(w.state, w.store, "main", {w.folder, "controlled-export:x", destination});
  EXPECT_EQ(consumed ? "ok" : consumed.error(), "Database lock error");
}

// The child's own process state and connection, as another process would open them.
struct ChildExport {
  NativeState state{make_authorization_registry()};
  WorkspaceConnectionHandle handle;
  ControlledExportTarget target;
  bool ready = false;

  ChildExport(ExportWorkspace& w, const std::string& token, const std::string& destination) {
    if (!approve_workspace_for_window(state, "main", w.folder)) return;
    if (!record_native_picker_grant(state.picker_grants, destination)) return;
    auto opened = open_workspace_connection(state, w.store, "main", w.folder);
    auto resolved = controlled_export_target(state.picker_grants, "main", destination, token);
    if (!opened || !resolved) return;
    handle = std::move(opened).value();
    target = std::move(resolved).value();
    ready = true;
  }
};

// Runs the export in a forked child that stops dead after the step; whether the child reached it.
bool stopped_after(ExportWorkspace& w, const std::string& token, const std::string& destination,
                   ControlledExportStep stop) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    ChildExport run(w, token, destination);
    if (!run.ready) _exit(4);
    ControlledExportOptions options;
    options.after_step = [stop](ControlledExportStep step) {
      if (step == stop) _exit(0);
    };
    (void)consume_controlled_export_blocking(*run.handle, token, run.target, options);
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A write that the file size limit stops: the capability comes back and the same token then succeeds.
TEST(ControlledExport, AFailedWriteGivesTheCapabilityBack) {
  ExportWorkspace w;
  const std::string token = w.token();
  const std::string destination = w.picked("limited.html");
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    ChildExport run(w, token, destination);
    if (!run.ready) _exit(4);
    signal(SIGXFSZ, SIG_IGN);
    ControlledExportOptions options;
    options.after_step = [](ControlledExportStep step) {
      // From the commit on, no file may grow past 64 bytes.
      if (step != ControlledExportStep::committed) return;
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 64;
      setrlimit(RLIMIT_FSIZE, &limit);
    };
    auto consumed = consume_controlled_export_blocking(*run.handle, token, run.target, options);
    const std::string message = consumed ? "ok" : consumed.error();
    (void)!write(report[1], message.data(), message.size());
    _exit(0);
  }
  close(report[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not run the export";

  EXPECT_EQ(message.rfind("Unable to write controlled export: File too large (os error 27)", 0), 0u) << message;
  EXPECT_FALSE(exists(destination));
  // Whatever the child could settle under the limit, the next consume settles the rest first.
  auto consumed = w.consume(token, destination);
  ASSERT_TRUE(consumed) << consumed.error();
  EXPECT_EQ(read_file(destination), w.output(token));
  EXPECT_FALSE(exists(w.temporary(token)));
  EXPECT_EQ(w.journal(), "completed");
}

// A destination on a disk that is full (a real small file system, filled): the refusal says so and names the
// folder, the capability is given back, and the same token exports once there is room.
TEST(ControlledExport, AFullDiskAtTheDestinationIsNamedAndGivesTheCapabilityBack) {
  ExportWorkspace w;
  const std::string token = w.token();
  const std::string destination = w.picked("full.html");
  const int code = testing_support::run_on_small_disk(w.out, 1024 * 1024, [&] {
    ChildExport run(w, token, destination);
    if (!run.ready) return 4;
    if (!testing_support::fill_disk(w.out + "/filler")) return 5;
    auto consumed = consume_controlled_export_blocking(*run.handle, token, run.target);
    const std::string answer = consumed ? "ok" : consumed.error();
    if (answer == "Unable to write controlled export: " + full_disk_text(w.out)) return 0;
    std::cerr << "answered " << answer << "\n";
    return 1;
  });
  if (code == testing_support::kSmallDiskUnavailable) GTEST_SKIP() << "no mount namespace for a small disk";
  ASSERT_EQ(code, 0);
  EXPECT_FALSE(exists(destination));
  EXPECT_EQ(w.consumed_at(token), "open");
  EXPECT_EQ(w.journal(), "");
  EXPECT_EQ(w.outcome(token, destination), "ok");
}

// A process stopped dead after each step; the next consume of another token settles what it left.
TEST(ControlledExport, AnInterruptedExportIsSettledByTheNextConsume) {
  const struct {
    ControlledExportStep step;
    bool temporary_left;
    bool file_in_place;
    std::string journal_left;
    std::string settled_journal;
    bool token_usable_again;
  } cases[] = {
      {ControlledExportStep::committed, false, false, "pending", "completed", true},
      {ControlledExportStep::written, true, false, "pending", "completed", true},
      {ControlledExportStep::renamed, false, true, "pending", "completed,completed", false},
      {ControlledExportStep::completed, false, true, "completed", "completed,completed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stopped after step " + std::to_string(static_cast<int>(c.step)));
    ExportWorkspace w;
    const std::string token = w.token();
    const std::string other = w.token();
    const std::string destination = w.picked("stopped.html");
    ASSERT_TRUE(stopped_after(w, token, destination, c.step)) << "the child did not reach the step";
    EXPECT_EQ(exists(w.temporary(token)), c.temporary_left);
    EXPECT_EQ(exists(destination), c.file_in_place);
    EXPECT_EQ(w.journal(), c.journal_left);
    EXPECT_NE(w.consumed_at(token), "open");

    ASSERT_EQ(w.outcome(other, w.picked("other.html")), "ok");
    EXPECT_FALSE(exists(w.temporary(token)));
    EXPECT_EQ(w.journal(), c.settled_journal);
    if (c.file_in_place) {
      EXPECT_EQ(read_file(destination), w.output(token));
    }
    EXPECT_EQ(w.outcome(token, w.picked("retry.html")), c.token_usable_again ? "ok" : kControlledExportInvalid);
  }
}

// A file that appears at the destination after the check stays as it was; the capability comes back.
TEST(ControlledExport, AFileDroppedBeforeTheRenameIsKept) {
  ExportWorkspace w;
  const std::string token = w.token();
  const std::string destination = w.picked("raced.html");
  auto target = controlled_export_target(w.state.picker_grants, "main", destination, token);
  ASSERT_TRUE(target);
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle);
  ControlledExportOptions options;
  options.after_step = [&](ControlledExportStep step) {
    if (step == ControlledExportStep::written) write_file(destination, "dropped");
  };
  auto consumed = consume_controlled_export_blocking(*handle.value(), token, target.value(), options);
  EXPECT_EQ(consumed ? "ok" : consumed.error(), kControlledExportRefusesOverwrite);
  EXPECT_EQ(read_file(destination), "dropped");
  EXPECT_FALSE(exists(w.temporary(token)));
  EXPECT_EQ(w.consumed_at(token), "open");
  EXPECT_EQ(w.journal(), "");
  EXPECT_EQ(w.outcome(token, w.picked("kept.html")), "ok");
}

// Recovery reads only a regular file at a pending row's destination: a FIFO there neither blocks it nor
// counts as the export.
TEST(ControlledExport, RecoveryDoesNotOpenAFifoAsTheExport) {
  ExportWorkspace w;
  const std::string token = w.token();
  const std::string destination = w.picked("fifo.html");
  ASSERT_TRUE(stopped_after(w, token, destination, ControlledExportStep::committed));
  ASSERT_EQ(mkfifo(destination.c_str(), 0600), 0);
  EXPECT_EQ(w.outcome(w.token(), w.picked("next.html")), "ok");
  EXPECT_EQ(w.consumed_at(token), "open");
  struct stat metadata {};
  ASSERT_EQ(::lstat(destination.c_str(), &metadata), 0);
  EXPECT_TRUE(S_ISFIFO(metadata.st_mode));
}

// A temporary path that recovery cannot remove stops the consume with the cause, before any capability is
// touched; once it is gone, the next consume settles the row.
TEST(ControlledExport, ATemporaryFileRecoveryCannotRemoveStopsTheConsume) {
  ExportWorkspace w;
  const std::string token = w.token();
  const std::string destination = w.picked("blocked.html");
  ASSERT_TRUE(stopped_after(w, token, destination, ControlledExportStep::committed));
  std::filesystem::create_directories(w.temporary(token) + "/inside");
  const std::string next = w.token();
  EXPECT_EQ(w.outcome(next, w.picked("next.html")),
            "Unable to remove controlled export temporary file: Is a directory (os error 21)");
  EXPECT_EQ(w.journal(), "pending");
  EXPECT_EQ(w.consumed_at(next), "open");
  std::filesystem::remove_all(w.temporary(token));
  EXPECT_EQ(w.outcome(next, w.out + "/next.html"), "ok");
  EXPECT_EQ(w.consumed_at(token), "open");
}

// A consume in a child process held at a step: it goes on when released, or is killed there.
class HeldExport {
 public:
  HeldExport(ExportWorkspace& w, const std::string& token, const std::string& destination, ControlledExportStep at) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) return;
    child_ = fork();
    if (child_ != 0) {
      close(ready_[1]);
      close(go_[0]);
      return;
    }
    close(ready_[0]);
    close(go_[1]);
    ChildExport run(w, token, destination);
    if (!run.ready) _exit(4);
    ControlledExportOptions options;
    options.after_step = [&](ControlledExportStep step) {
      if (step != at) return;
      char byte = 'r';
      (void)!write(ready_[1], &byte, 1);
      (void)!read(go_[0], &byte, 1);
    };
    auto consumed = consume_controlled_export_blocking(*run.handle, token, run.target, options);
    _exit(consumed ? 0 : 3);
  }
  ~HeldExport() { end(false); }
  // Whether the child reached the step.
  bool held() {
    char byte = 0;
    return child_ > 0 && read(ready_[0], &byte, 1) == 1;
  }
  // Lets the child go on (or kills it) and answers whether it succeeded.
  bool end(bool kill_it) {
    if (child_ <= 0) return false;
    if (kill_it) kill(child_, SIGKILL);
    close(go_[1]);
    close(ready_[0]);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t child_ = -1;
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

// A second consume, of the same token or another, while the first (another process) stands at each of its
// steps and then goes on or is killed there: the second waits for the first, never two files are written
// for one capability, a file exists exactly for each spent capability, and the loser is told why.
TEST(ControlledExport, TwoConsumersTakeTurnsAndNeverSpendOneCapabilityTwice) {
  ExportWorkspace w;
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle);
  int round = 0;
  for (const ControlledExportStep step : {ControlledExportStep::committed, ControlledExportStep::written,
                                          ControlledExportStep::renamed, ControlledExportStep::completed}) {
    for (const bool same_token : {true, false}) {
      for (const bool killed : {false, true}) {
        SCOPED_TRACE("first at step " + std::to_string(static_cast<int>(step)) + (same_token ? ", same token" : ", another token") +
                     (killed ? ", killed there" : ", going on"));
        ++round;
        const std::string first_token = w.token();
        const std::string second_token = same_token ? first_token : w.token();
        const std::string first = w.picked("first-" + std::to_string(round) + ".html");
        const std::string second = w.picked("second-" + std::to_string(round) + ".html");
        HeldExport held(w, first_token, first, step);
        ASSERT_TRUE(held.held()) << "the first consume did not reach the step";

        std::promise<void> waiting;
        std::string outcome;
        std::thread consumer([&] {
          auto target = controlled_export_target(w.state.picker_grants, "main", second, second_token);
          ControlledExportOptions options;
          options.after_step = [&](ControlledExportStep reached) {
            if (reached == ControlledExportStep::waiting) waiting.set_value();
          };
          auto consumed = consume_controlled_export_blocking(*handle.value(), second_token, target.value(), options);
          outcome = consumed ? "ok" : consumed.error();
        });
        const bool waited = waiting.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        const bool first_succeeded = held.end(killed);
        consumer.join();
        ASSERT_TRUE(waited) << "the second consume did not wait for the first";
        EXPECT_EQ(first_succeeded, !killed);

        const bool first_spent = !killed || step == ControlledExportStep::renamed || step == ControlledExportStep::completed;
        EXPECT_EQ(outcome, same_token && first_spent ? kControlledExportInvalid : "ok");
        EXPECT_EQ(exists(first), first_spent);
        EXPECT_EQ(exists(second), outcome == "ok");
        // One file for each spent capability, none for an open one.
        const int first_files = (exists(first) ? 1 : 0) + (same_token && exists(second) ? 1 : 0);
        EXPECT_EQ(first_files, w.consumed_at(first_token) == "open" ? 0 : 1);
        if (!same_token) {
          EXPECT_EQ(exists(second), w.consumed_at(second_token) != "open");
        }
        EXPECT_FALSE(exists(w.temporary(first_token)));
        EXPECT_FALSE(exists(w.temporary(second_token)));
        if (exists(first)) {
          EXPECT_EQ(read_file(first), w.output(first_token));
        }
        EXPECT_EQ(w.text("SELECT count(*) FROM controlled_export_journal WHERE status<>'completed'"), "0");
      }
    }
  }
}

// Another window writing all the while: the consume waits for the write lock instead of failing.
TEST(ControlledExport, AConsumeWaitsForAnotherWindowsWrites) {
  ExportWorkspace w;
  ASSERT_TRUE(approve_workspace_for_window(w.state, "other", w.folder));
  auto other = open_workspace_connection(w.state, w.store, "other", w.folder);
  ASSERT_TRUE(other);
  {
    auto lock = other.value()->lock();
    ASSERT_TRUE(lock.value().connection().execute_batch("CREATE TABLE noise(id INTEGER PRIMARY KEY, at TEXT)"));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    auto lock = other.value()->lock();
    db::Connection& connection = lock.value().connection();
    while (!stop.load()) {
      if (connection.execute_batch("BEGIN; SELECT count(*) FROM noise; INSERT INTO noise(at) VALUES (datetime('now')); COMMIT")) {
        ++writes;
      } else {
        (void)connection.execute_batch("ROLLBACK");
      }
    }
  });
  std::vector<std::string> outcomes;
  for (int i = 0; i < 30; ++i) outcomes.push_back(w.outcome(w.token(), w.picked("busy-" + std::to_string(i) + ".html")));
  stop.store(true);
  writer.join();
  EXPECT_EQ(outcomes, std::vector<std::string>(30, "ok"));
  EXPECT_GT(writes.load(), 0);
}

// A journal row that is no longer pending when the consume completes it (settled by a recovery that ran
// without the export lock): the consume fails and takes its file away, so no file outlives an open capability.
TEST(ControlledExport, ACompletionThatChangesNoRowFailsAndKeepsNoFile) {
  ExportWorkspace w;
  ASSERT_TRUE(approve_workspace_for_window(w.state, "other", w.folder));
  auto other = open_workspace_connection(w.state, w.store, "other", w.folder);
  ASSERT_TRUE(other);
  const std::string token = w.token();
  const std::string destination = w.picked("settled.html");
  auto target = controlled_export_target(w.state.picker_grants, "main", destination, token);
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle);
  ControlledExportOptions options;
  options.after_step = [&](ControlledExportStep step) {
    if (step != ControlledExportStep::renamed) return;
    auto lock = other.value()->lock();
    ASSERT_TRUE(lock.value().connection().execute_batch(
        "UPDATE controlled_export_capabilities SET consumed_at=NULL; DELETE FROM controlled_export_journal;"));
  };
  auto consumed = consume_controlled_export_blocking(*handle.value(), token, target.value(), options);
  EXPECT_EQ(consumed ? "ok" : consumed.error(), kControlledExportSettledElsewhere);
  EXPECT_FALSE(exists(destination));
  EXPECT_EQ(w.consumed_at(token), "open");
  EXPECT_EQ(w.outcome(token, destination), "ok");
}

// A consume killed after a step leaves its temporary file or a pending row; the next open of the workspace
// settles them before any consume runs.
TEST(ControlledExport, TheNextOpenSettlesWhatAKilledConsumeLeft) {
  add_native_service_open_settlements();
  const struct {
    ControlledExportStep step;
    bool file_in_place;
  } cases[] = {{ControlledExportStep::committed, false},
               {ControlledExportStep::written, false},
               {ControlledExportStep::renamed, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("killed after step " + std::to_string(static_cast<int>(c.step)));
    ExportWorkspace w;
    const std::string token = w.token();
    const std::string destination = w.picked("killed.html");
    ASSERT_TRUE(stopped_after(w, token, destination, c.step));
    EXPECT_EQ(w.journal(), "pending");
    (void)w.state.connections.with([](auto& cache) { cache.clear(); });
    EXPECT_EQ(w.journal(), c.file_in_place ? "completed" : "");
    EXPECT_FALSE(exists(w.temporary(token)));
    EXPECT_EQ(exists(destination), c.file_in_place);
    EXPECT_EQ(w.consumed_at(token) == "open", !c.file_in_place);
  }
}

// A backup taken before an export, restored: the capability it holds unspent stays spent.
TEST(ControlledExport, ARestoredBackupNeverMakesASpentCapabilityConsumableAgain) {
  ExportWorkspace w;
  const std::string token = w.token();
  auto backup = write_encrypted_backup(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(backup.ok()) << backup.error();
  ASSERT_EQ(w.outcome(token, w.picked("before.html")), "ok");
  const std::string passphrase = "correct horse battery";
  const std::string recovery = w.temp.make_folder("keys") + "/workspace.tessaron-recovery";
  ASSERT_TRUE(record_native_picker_grant(w.state.picker_grants, recovery));
  ASSERT_TRUE(record_native_picker_grant(w.state.picker_grants, backup.value().backup_path));
  ASSERT_TRUE(export_workspace_recovery_key(w.state, w.store, "main", w.folder, recovery, passphrase).ok());
  auto scheduled =
      schedule_database_restore(w.state, w.store, "main", w.folder, backup.value().backup_path, recovery, passphrase);
  ASSERT_TRUE(scheduled.ok()) << scheduled.error();
  (void)w.state.connections.with([](auto& cache) { cache.clear(); });
  EXPECT_EQ(w.journal(), "");  // the restored database is the backup's
  EXPECT_EQ(w.outcome(token, w.picked("after.html")), kControlledExportInvalid);
  EXPECT_FALSE(exists(w.out + "/after.html"));
}

// The consuming commit is on stable storage before the file is renamed into place, so that no power loss
// leaves a file whose capability is unspent.
TEST(ControlledExport, TheConsumingCommitIsSyncedBeforeTheFileIsRenamedIntoPlace) {
  using namespace testing_support;
  ExportWorkspace w;
  const std::string token = w.token();
  const std::string destination = w.picked("synced.html");
  const std::string log = w.temp / "calls.log";
  const int code = run_with_traced_calls(kSyncOrderCalls, log, [&](const std::function<void()>& traced) {
    ChildExport run(w, token, destination);
    if (!run.ready) return 4;
    traced();
    return consume_controlled_export_blocking(*run.handle, token, run.target) ? 0 : 3;
  });
  ASSERT_EQ(code, 0);
  const auto lines = trace_lines(log);
  const std::size_t renamed = first_line_with(lines, {"rename", "\"synced.html\""});
  ASSERT_NE(renamed, kNoLine);
  EXPECT_TRUE(log_written_and_synced_before(lines, renamed));
}

}  // namespace
}  // namespace tessaron
