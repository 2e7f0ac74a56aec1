// prepare_legacy_matter_import and finalize_legacy_matter_import on real folders: the legacy matter file is
// read as hostile input (no link, no FIFO, at most 10 MiB, one JSON text), a verified backup of the very
// bytes read is kept and never replaced, and the file goes only while it and its backup still hash to the
// answered value.
#include "document_foundation/legacy_matter_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/sha256.h"
#include "document_foundation/legacy_commands.h"
#include "native_state.h"
#include "support/child_process.h"
#include "support/command_call.h"
#include "support/temp_folder.h"
#include "workspace_security.h"

namespace tessaron {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMatter = R"({"id":"m-1","name":"Legacy"})";

// A temporary workspace with the paths the functions work on. The members are initialised in the
// order they stand, each from the one before, so temp must stay first and folder before the two
// paths.
struct LegacyFolder {
  testing_support::TempFolder temp;
  std::string folder = temp.make_folder("workspace");
  fs::path source = fs::path(folder) / "matter.json";
  fs::path backups = fs::path(folder) / ".tessaron" / "legacy-import";

  // The temporary stream truncates the file and closes at the end of the statement, so the bytes
  // are on the file before the next call reads it.
  void write(std::string_view bytes) const { std::ofstream(source, std::ios::binary) << bytes; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The hash in the name ties a backup to the bytes it holds, so different contents get different
  // files.
  fs::path backup(const std::string& hash) const { return backups / ("matter-" + hash + ".json"); }
  // The names in the backup folder, sorted.
  std::set<std::string> backup_names() const {
    std::set<std::string> names;
    // Iterating a folder that does not exist would throw; a missing one counts as empty.
    if (!fs::exists(backups)) return names;
    for (const auto& entry : fs::directory_iterator(backups)) names.insert(entry.path().filename().string());
    return names;
  }

  Result<std::optional<LegacyMatterSnapshot>, std::string> prepare() const { return prepare_legacy_matter_file(folder); }
  // The snapshot's JSON, or the failure's text.
  std::string prepared() const {
    auto snapshot = prepare();
    // An empty optional is a success and prints as "null", which keeps "no legacy matter" apart
    // from a refusal.
    return snapshot ? legacy_matter_snapshot_json(snapshot.value()).dump() : snapshot.error();
  }
  std::string finalized(std::string_view hash) const {
    auto done = finalize_legacy_matter_file(folder, hash);
    return done ? "removed" : done.error();
  }
};

std::string hash_of(std::string_view bytes) { return sha256_hex(bytes); }

TEST(LegacyMatterFile, PrepareAnswersTheContentAndKeepsAByteIdenticalBackupOnce) {
  LegacyFolder w;
  // The white space around the object and the name-before-id order matter: the answered JSON is
  // compact but keeps the key order, while hash and backup cover the raw bytes with their white
  // space.
  const std::string bytes = "\n  {\"name\":\"Legacy\",\"id\":\"m-1\",\"lists\":[1,2.5,null]}  \n";
  w.write(bytes);
  const std::string hash = hash_of(bytes);
  EXPECT_EQ(w.prepared(), R"({"jsonData":{"name":"Legacy","id":"m-1","lists":[1,2.5,null]},"sourceHash":")" + hash + "\"}");
  EXPECT_EQ(LegacyFolder::read(w.backup(hash)), bytes);
  EXPECT_EQ(w.backup_names(), std::set<std::string>{"matter-" + hash + ".json"});
  EXPECT_EQ(LegacyFolder::read(w.source), bytes);

  // A second prepare writes nothing: the same copy, untouched, answers the same snapshot.
  struct stat before {};
  ASSERT_EQ(::stat(w.backup(hash).c_str(), &before), 0);
  EXPECT_EQ(w.prepared(), R"({"jsonData":{"name":"Legacy","id":"m-1","lists":[1,2.5,null]},"sourceHash":")" + hash + "\"}");
  struct stat after {};
  ASSERT_EQ(::stat(w.backup(hash).c_str(), &after), 0);
  // The same inode shows that no new file was renamed into place, and the same modification time
  // that the old one was not rewritten.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(w.backup_names().size(), 1u);

  // An edit gives a second backup beside the first.
  w.write(kMatter);
  EXPECT_TRUE(w.prepare().ok());
  EXPECT_EQ(w.backup_names().size(), 2u);
}

// Absent and refused differ: a missing file or a dangling link answers null, while something that
// exists but is no regular file is an error. In neither case is a backup folder created.
TEST(LegacyMatterFile, PrepareTellsWhatIsNoLegacyMatterFromWhatItRefuses) {
  LegacyFolder w;
  EXPECT_EQ(w.prepared(), "null");
  EXPECT_FALSE(fs::exists(fs::path(w.folder) / ".tessaron"));

  fs::create_symlink("missing.json", w.source);
  EXPECT_EQ(w.prepared(), "null") << "a link that leads nowhere";
  EXPECT_FALSE(fs::exists(fs::path(w.folder) / ".tessaron"));
  fs::remove(w.source);

  const std::string refused = kLegacyMatterNotAFile;
  std::ofstream(fs::path(w.folder) / "real.json") << kMatter;
  // The target is relative to the link's own folder, so this link does reach valid JSON and can be
  // refused only for being a link.
  fs::create_symlink("real.json", w.source);
  EXPECT_EQ(w.prepared(), refused) << "a link to a valid file";
  fs::remove(w.source);
  fs::create_directory(w.source);
  EXPECT_EQ(w.prepared(), refused) << "a folder";
  fs::remove(w.source);
  // A FIFO is refused at once, with no writer ever opening it.
  ASSERT_EQ(::mkfifo(w.source.c_str(), 0600), 0);
  EXPECT_EQ(w.prepared(), refused) << "a FIFO";
  fs::remove(w.source);
  EXPECT_FALSE(fs::exists(w.backups));
}

TEST(LegacyMatterFile, PrepareTakesTenMebibytesOfOneJsonTextAndNothingElse) {
  LegacyFolder w;
  // Two quotes and kLegacyMatterMaxBytes - 2 letters make a valid JSON string of exactly the
  // limit.
  const std::string largest = "\"" + std::string(kLegacyMatterMaxBytes - 2, 'a') + "\"";
  w.write(largest);
  auto snapshot = w.prepare();
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(snapshot.value()->source_hash, hash_of(largest));
  EXPECT_EQ(fs::file_size(w.backup(hash_of(largest))), kLegacyMatterMaxBytes);

  // One byte over the limit. A trailing space is legal JSON, so the size alone causes this
  // refusal.
  w.write(largest + " ");
  EXPECT_EQ(w.prepared(), kLegacyMatterNotAFile);

  // The brackets balance, so only the nesting depth of 200 can make this text fail.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // In turn: no text at all, trailing words, two texts one after the other, and nesting that is
  // too deep.
  for (const std::string& bytes : {std::string(), std::string(kMatter) + " x", std::string(kMatter) + std::string(kMatter), deep}) {
    w.write(bytes);
    // Finding the prefix at position 0 is a starts-with test; the parser's own wording after it is
    // left open.
    EXPECT_EQ(w.prepared().rfind("Legacy matter JSON is invalid: ", 0), 0u) << bytes.substr(0, 40);
  }
  // Any one JSON text passes; the import command judges its shape.
  for (const char* bytes : {"[1,2]", "\"a bare string\"", "null"}) {
    w.write(bytes);
    EXPECT_EQ(w.prepared(), std::string(R"({"jsonData":)") + bytes + R"(,"sourceHash":")" + hash_of(bytes) + "\"}");
  }
}

TEST(LegacyMatterFile, PrepareRemovesDeadWritersDraftsAndSetsADamagedBackupAside) {
  LegacyFolder w;
  w.write(kMatter);
  const std::string hash = hash_of(kMatter);
  fs::create_directories(w.backups);
  // A draft's name holds the hash, the writer's process id and a random-looking suffix. The id is
  // what tells a leftover of an ended process from a draft still being written.
  const std::string dead = "." + hash + "-" + std::to_string(testing_support::ended_process_id()) + "-0123456789abcdef.part";
  // Must outlive the prepare call below, or its draft would count as a dead writer's as well.
  testing_support::LiveChild live;
  const std::string alive = "." + hash + "-" + std::to_string(live.pid()) + "-0123456789abcdef.part";
  std::ofstream(w.backups / dead) << "half";
  std::ofstream(w.backups / alive) << "being written";
  // The right name over the wrong bytes: prepare has to compare the contents, not just find the
  // file.
  std::ofstream(w.backup(hash)) << R"({"id":"m-1","name":"Altered"})";

  EXPECT_EQ(w.prepared(), R"({"jsonData":{"id":"m-1","name":"Legacy"},"sourceHash":")" + hash + "\"}");
  EXPECT_EQ(LegacyFolder::read(w.backup(hash)), kMatter);
  std::set<std::string> names = w.backup_names();
  EXPECT_FALSE(names.contains(dead));
  EXPECT_TRUE(names.contains(alive));
  std::string damaged;
  for (const std::string& name : names) {
    if (name.starts_with(".damaged-matter-" + hash + "-")) damaged = name;
  }
  ASSERT_FALSE(damaged.empty());
  EXPECT_EQ(LegacyFolder::read(w.backups / damaged), R"({"id":"m-1","name":"Altered"})");
  // The live writer's draft, the new backup and the damaged one set aside; the altered bytes are
  // kept, not deleted.
  EXPECT_EQ(names.size(), 3u);

  // A folder in the backup's place is set aside the same way.
  fs::remove(w.backup(hash));
  fs::create_directory(w.backup(hash));
  EXPECT_TRUE(w.prepare().ok());
  EXPECT_EQ(LegacyFolder::read(w.backup(hash)), kMatter);
}

// The child process is stopped between writing its draft and giving it the final name, then
// killed. The next prepare must clear that draft and make the backup as if nothing had happened.
TEST(LegacyMatterFile, AWriterKilledWhileWritingTheBackupLeavesNothingThatBlocks) {
  LegacyFolder w;
  w.write(kMatter);
  const std::string hash = hash_of(kMatter);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so the hook exists only in the child's memory and the parent's later
    // prepare runs through. The loop is needed because pause returns after a handled signal.
    set_legacy_backup_hook_for_testing([] {
      for (;;) ::pause();
    });
    (void)prepare_legacy_matter_file(w.folder);
    // Leaves without running destructors, which would otherwise work on the child's copy of the
    // parent's temporary folder.
    _exit(0);
  }
  // The child stops once its draft is written and flushed.
  bool drafted = false;
  // Polls for at most 500 times 10 ms, about five seconds, instead of relying on one fixed wait.
  for (int i = 0; i < 500 && !drafted; ++i) {
    for (const std::string& name : w.backup_names()) drafted = drafted || name.ends_with(".part");
    if (!drafted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  // The child is reaped before the next prepare, because an ended process keeps its id until it is
  // waited for.
  int status = 0;
  ::waitpid(child, &status, 0);
  // Asserted only after the kill and the wait, so that a failure here leaves no paused child
  // behind.
  ASSERT_TRUE(drafted);
  EXPECT_FALSE(fs::exists(w.backup(hash)));

  EXPECT_EQ(w.prepared(), R"({"jsonData":{"id":"m-1","name":"Legacy"},"sourceHash":")" + hash + "\"}");
  EXPECT_EQ(w.backup_names(), std::set<std::string>{"matter-" + hash + ".json"});
}

// Walks through the ways finalize must refuse before the one that succeeds. A file that cannot be
// read gives the "Unable to verify" error, one that reads but hashes differently gives the
// "changed" error, and the source survives both.
TEST(LegacyMatterFile, FinalizeRemovesTheFileOnlyWhileItAndItsBackupStillHashToTheValue) {
  LegacyFolder w;
  const std::string hash = hash_of(kMatter);
  const std::string changed = "Legacy matter source or backup changed before finalization";
  EXPECT_EQ(w.finalized(hash).rfind("Unable to verify file: ", 0), 0u) << "no legacy matter file";

  w.write(kMatter);
  EXPECT_EQ(w.finalized(hash).rfind("Unable to verify file: ", 0), 0u) << "no backup yet";
  ASSERT_TRUE(w.prepare().ok());
  // Upper-case digits pass the format check but do not equal the computed hash, so the answer is
  // "changed" and not "invalid".
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // One digit short, a prefix, one digit too many, and the right length of 64 with a letter
  // outside a to f.
  for (const std::string& text : {hash.substr(1), "sha256:" + hash, hash + "0", std::string(63, 'a') + "g"}) {
    EXPECT_EQ(w.finalized(text), "Legacy matter source hash is invalid") << text;
  }
  EXPECT_EQ(w.finalized(upper), changed);

  // An edit after prepare: the file stays.
  w.write(R"({"id":"m-1","name":"Edited"})");
  EXPECT_EQ(w.finalized(hash), changed);
  EXPECT_TRUE(fs::exists(w.source));
  // The original bytes again, so that the next refusals can come only from the backup.
  w.write(kMatter);

  // An altered backup: the file stays.
  std::ofstream(w.backup(hash)) << "{}";
  EXPECT_EQ(w.finalized(hash), changed);
  fs::remove(w.backup(hash));
  EXPECT_EQ(w.finalized(hash).rfind("Unable to verify file: ", 0), 0u) << "a removed backup";
  EXPECT_TRUE(fs::exists(w.source));

  // Prepare puts the removed backup back, which makes finalize possible again.
  ASSERT_TRUE(w.prepare().ok());
  EXPECT_EQ(w.finalized(hash), "removed");
  EXPECT_FALSE(fs::exists(w.source));
  EXPECT_EQ(LegacyFolder::read(w.backup(hash)), kMatter);
  EXPECT_EQ(w.finalized(hash).rfind("Unable to verify file: ", 0), 0u) << "finalize twice";
  EXPECT_EQ(w.prepared(), "null") << "after finalize";

  // A link in the file's place is not followed.
  std::ofstream(fs::path(w.folder) / "real.json") << kMatter;
  // The target holds the matching bytes and the backup is still in place, so only the link itself
  // can cause the refusal.
  fs::create_symlink("real.json", w.source);
  EXPECT_EQ(w.finalized(hash).rfind("Unable to verify file: ", 0), 0u);
  EXPECT_TRUE(fs::is_symlink(w.source));
}

// Runs the same operations through the command table, where the approved folder and the arguments
// are checked as well.
TEST(LegacyMatterFile, TheCommandsAnswerForTheWindowsApprovedFolderOnly) {
  LegacyFolder w;
  w.write(kMatter);
  ManagedState managed;
  auto state = std::make_shared<NativeState>(make_authorization_registry());
  managed.manage(state);
  ASSERT_TRUE(approve_workspace_for_window(*state, "main", w.folder).ok());
  CommandTable table;
  add_legacy_commands(table);
  const auto call = [&](std::string_view name, const Json& args) {
    return testing_support::call_command(table, managed, name, args);
  };
  const std::string hash = hash_of(kMatter);

  const CommandReply prepared = call("prepare_legacy_matter_import", Json{{"workspacePath", w.folder}});
  ASSERT_TRUE(prepared.ok);
  EXPECT_EQ(prepared.value["sourceHash"], hash);
  // This second folder was never approved, so the answer is the structured error object.
  const CommandReply other = call("prepare_legacy_matter_import", Json{{"workspacePath", w.temp.make_folder("other")}});
  EXPECT_EQ(other.value.dump(),
            R"({"version":1,"code":"NATIVE_COMMAND_FAILED","details":{"message":"Workspace access has not been approved for this application session"}})");
  // A missing argument is answered with a plain string, before the command itself runs; failures
  // inside the command carry an object with details.
  EXPECT_EQ(call("finalize_legacy_matter_import", Json{{"workspacePath", w.folder}}).value,
            Json("invalid args `sourceHash` for command `finalize_legacy_matter_import`: command "
                 "finalize_legacy_matter_import missing required key sourceHash"));
  const CommandReply invalid = call("finalize_legacy_matter_import", Json{{"workspacePath", w.folder}, {"sourceHash", "x"}});
  EXPECT_EQ(invalid.value["details"]["message"], "Legacy matter source hash is invalid");
  const CommandReply removed = call("finalize_legacy_matter_import", Json{{"workspacePath", w.folder}, {"sourceHash", hash}});
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.value, Json(nullptr));
  EXPECT_FALSE(fs::exists(w.source));
}

}  // namespace
}  // namespace tessaron
