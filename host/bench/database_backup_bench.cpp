// An encrypted backup of a 200 MB workspace (write_encrypted_backup, the body of create_database_backup)
// against cp of the same database file, in the same run (goal: within 3x). Usage:
// database_backup_bench [size in MB, default 200]. Prints each of three rounds with the backup's split
// (checkpoint and read transaction, copy, flush begun, verification, flush end and rename) and the medians,
// and the floor under the verification: one decrypting read of every page of the same file (and the same read
// with the pages verified ahead, as the check has them); beside each round, the backup's peak resident memory
// above what the process held before it (the pages the check keeps while it runs).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "resident_memory.h"
#include "commands/db/database_backup.h"
#include "native_state.h"
#include "secure_storage/workspace_connection.h"
#include "support/fake_credential_store.h"
#include "support/temp_folder.h"
#include "db/pages_verified_ahead.h"
#include "db/sqlite.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/key_vault.h"
#include "workspace_security.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaron;
using Clock = std::chrono::steady_clock;

struct Workspace {
  NativeState state{make_authorization_registry()};
  testing_support::TempFolder temp;
  std::string folder = temp.make_folder("workspace");
  tessaron::testing::FakeCredentialStore store;

  // An approved workspace whose encrypted database holds about `megabytes` of documents.
  explicit Workspace(long megabytes) {
    if (!approve_workspace_for_window(state, "main", folder)) throw std::runtime_error("approval failed");
    auto handle = open_workspace_connection(state, store, "main", folder);
    if (!handle) throw std::runtime_error(handle.error().message);
    auto lock = handle.value()->lock();
    if (!lock) throw std::runtime_error(lock.error());
    db::Connection& c = lock.value().connection();
    if (!c.execute_batch("CREATE TABLE bench_documents(id INTEGER PRIMARY KEY, title TEXT, body BLOB)")) {
      throw std::runtime_error("could not create the table");
    }
    auto insert = c.prepare(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?1) "
        "INSERT INTO bench_documents(title, body) SELECT 'document ' || x, randomblob(1000) FROM n");
    if (!insert ||
        !insert.value().bind(1, static_cast<std::int64_t>(megabytes) * 1024 * 1024 / 1360) ||
        !insert.value().run()) {
      throw std::runtime_error("could not fill the workspace");
    }
  }
  fs::path database() const { return fs::path(folder) / "ombra_matter.db"; }
};

// Seconds of one read of every row of the workspace's copy at `copy` through SQLCipher, each page decrypted
// once: what any check of the copy's pages costs at the least. With `ahead`, the pages' HMACs are verified
// ahead on worker threads first, as the backup's check has them (db/pages_verified_ahead.h).
double decrypting_read_seconds(Workspace& workspace, const fs::path& copy, bool ahead) {
  auto key = load_workspace_key(workspace.store, workspace.folder);
  if (!key || !key.value()) throw std::runtime_error("no workspace key");
  const auto start = Clock::now();
  auto connection = db::Connection::open(copy, db::OpenMode::MustExist);
  if (!connection || !unlock_database(connection.value(), *key.value())) throw std::runtime_error("could not open the copy");
  if (!db::query_int64(connection.value(), "SELECT COUNT(*) FROM sqlite_master")) {
    throw std::runtime_error("could not read the copy");
  }
  std::optional<db::PagesVerifiedAhead> verified;
  if (ahead) verified.emplace(connection.value());
  if (!db::query_int64(connection.value(), "SELECT sum(length(body)) FROM bench_documents")) {
    throw std::runtime_error("could not read the copy");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  Workspace workspace(megabytes);
  testing_support::TempFolder elsewhere;
  const fs::path copy = fs::path(elsewhere.path()) / "copy.db";

  const char* const kStepNames[] = {"", "checkpoint", "read transaction", "draft", "copy", "flush begun",
                                    "verification", "flush end and rename"};
  std::vector<double> copies, backups, ratios, reads, reads_ahead;
  for (int round = 0; round < 3; ++round) {
    fs::remove(copy);
    // cp of the database file as the backup finds it: checkpointed, so that both copy the same bytes.
    const auto first = write_encrypted_backup(workspace.state, workspace.store, "main", workspace.folder);
    if (!first) {
      std::fprintf(stderr, "backup failed: %s\n", first.error().c_str());
      return 1;
    }
    fs::remove(first.value().backup_path);
    const double cp = bench::seconds_of_command({"cp", workspace.database().native(), copy.native()});
    if (cp >= 0) {
      reads.push_back(decrypting_read_seconds(workspace, copy, false));
      reads_ahead.push_back(decrypting_read_seconds(workspace, copy, true));
    }

    std::map<int, double> at;
    const long resident = bench::status_kib("VmRSS");
    bench::reset_peak();
    const auto start = Clock::now();
    const auto backup = write_encrypted_backup(workspace.state, workspace.store, "main", workspace.folder,
                                               [&](int step) {
                                                 at[step] = std::chrono::duration<double>(Clock::now() - start).count();
                                               });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = bench::status_kib("VmHWM") - resident;
    const long kept = bench::status_kib("VmRSS") - resident;
    if (!backup || cp < 0) {
      std::fprintf(stderr, "round %d failed: %s\n", round, backup ? "cp" : backup.error().c_str());
      return 1;
    }
    fs::remove(backup.value().backup_path);
    copies.push_back(cp);
    backups.push_back(seconds);
    ratios.push_back(seconds / cp);
    std::printf("round %d: %.1f MB, cp %.3f s, create_database_backup %.3f s, ratio %.1f; peak %.1f MiB above the "
                "process's resident memory before it, %.1f MiB still held after\n  split:",
                round, static_cast<double>(backup.value().bytes_written) / 1048576.0, cp, seconds, seconds / cp,
                peak / 1024.0, kept / 1024.0);
    double previous = 0;
    for (const auto& [step, when] : at) {
      std::printf(" %s %.3fs", kStepNames[step], when - previous);
      previous = when;
    }
    std::printf("\n");
  }
  std::printf("median: cp %.3f s, create_database_backup %.3f s, ratio %.1f (goal: within 3x)\n",
              bench::median(copies), bench::median(backups), bench::median(ratios));
  std::printf("one decrypting read of every page of the copy: %.3f s, %.1fx cp; create_database_backup against cp "
              "and that read (the fair floor): %.2f (goal: at most 1.5)\n",
              bench::median(reads), bench::median(reads) / bench::median(copies),
              bench::median(backups) / (bench::median(copies) + bench::median(reads)));
  std::printf("the same read with the pages verified ahead as the check has them: %.3f s; create_database_backup "
              "against cp and that read: %.2f\n",
              bench::median(reads_ahead), bench::median(backups) / (bench::median(copies) + bench::median(reads_ahead)));
  return 0;
}
