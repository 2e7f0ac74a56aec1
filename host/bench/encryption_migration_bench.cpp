// Encrypting a plaintext workspace database in place, against the operating system's copy of the same
// file in the same run. Usage: encryption_migration_bench [size in MB, default 200] [folder, default /tmp]
// Prints the median of three rounds; each round copies the plaintext original into place with cp (the
// baseline; beside it the durable copy, cp and the copy's flush by `sync FILE`) and then encrypts that copy, with the split of the encryption: the journal writes, the export, the
// verification of the encrypted copy, the journal with the moves and folder flushes, and the verification of
// the activated file. Beside it, the floor that the steps set without the cipher: the same file copied by the
// engine (VACUUM INTO) and checked twice by "PRAGMA integrity_check", all in plaintext, against the same cp.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "db/sqlite.h"
#include "secure_storage/database_files.h"
#include "secure_storage/encryption_migration.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kKey = "2dd29ca851e7b56e4697b0e1f08507293d761a05ce4d1b628663f411a8086d99";

bool make_plain_database(const fs::path& path, long megabytes) {
  auto db = tessaron::db::Connection::open(path, tessaron::db::OpenMode::CreateIfMissing);
  if (!db) return false;
  auto& c = db.value();
  if (!c.execute_batch("CREATE TABLE documents(id INTEGER PRIMARY KEY, title TEXT, body BLOB);"
                       "CREATE INDEX documents_title ON documents(title);")) {
    return false;
  }
  auto insert = c.prepare(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?1) "
      "INSERT INTO documents(title, body) SELECT 'document ' || x, randomblob(1000) FROM n");
  if (!insert) return false;
  const std::int64_t rows = megabytes * 1024 * 1024 / 1400;
  return insert.value().bind(1, rows).ok() && insert.value().run().ok();
}

// The engine's own work in the encryption, without the cipher: a copy of the whole database and two integrity
// checks, as plaintext. No encryption of the file with the two checks can take less.
double seconds_of_plaintext_steps(const fs::path& original, const fs::path& copy) {
  auto db = tessaron::db::Connection::open(original, tessaron::db::OpenMode::MustExist);
  if (!db) return -1;
  const auto start = Clock::now();
  auto into = db.value().prepare("VACUUM INTO ?1");
  if (!into || !into.value().bind(1, copy.native()).ok() || !into.value().run().ok()) return -1;
  for (int check = 0; check < 2; ++check) {
    auto report = tessaron::db::query_text(db.value(), "PRAGMA integrity_check");
    if (!report || report.value() != "ok") return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double seconds_of_cp(const fs::path& from, const fs::path& to) {
  return bench::seconds_of_command({"cp", from.native(), to.native()});
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  const fs::path top = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (top / "tessaron-encryption-bench-XXXXXX").native();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  const fs::path original = folder / "original.db";
  const fs::path database = folder / "ombra_matter.db";
  const auto paths = tessaron::encryption_migration_paths(database);

  if (!make_plain_database(original, megabytes)) {
    std::fprintf(stderr, "could not build the plaintext database\n");
    return 1;
  }
  std::printf("plaintext database: %.1f MB\n", fs::file_size(original) / 1048576.0);

  std::vector<double> copies, flushes, encryptions, ratios, durable_ratios;
  for (int round = 0; round < 3; ++round) {
    (void)tessaron::remove_database_files(database);
    fs::remove(paths.plaintext_backup);
    fs::remove(paths.migration_journal);
    const double copy = seconds_of_cp(original, database);
    // The encryption's files are on the disk when it answers; the durable copy flushes cp's copy too.
    const double flush = bench::seconds_of_command({"sync", database.native()});
    const auto start = Clock::now();
    std::vector<std::pair<int, double>> steps;
    auto encrypted = tessaron::encrypt_plaintext_database(database, kKey, [&](int step) {
      steps.emplace_back(step, std::chrono::duration<double>(Clock::now() - start).count());
    });
    const double encryption = std::chrono::duration<double>(Clock::now() - start).count();
    if (copy < 0 || flush < 0 || !encrypted) {
      std::fprintf(stderr, "round %d failed: %s\n", round, encrypted ? "cp or sync" : encrypted.error().message.c_str());
      return 1;
    }
    copies.push_back(copy);
    flushes.push_back(flush);
    encryptions.push_back(encryption);
    ratios.push_back(encryption / copy);
    durable_ratios.push_back(encryption / (copy + flush));
    std::printf("round %d: cp %.3f s (+ sync of the copy %.3f s), encrypt_plaintext_database %.3f s, ratio %.1f "
                "(%.1f against the durable copy)\n",
                round, copy, flush, encryption, encryption / copy, encryption / (copy + flush));
    // Where the time goes, by the phases the steps fall in.
    struct Phase {
      int last_step;
      const char* name;
    };
    static constexpr Phase kPhases[] = {{3, "journal"},
                                        {6, "export"},
                                        {8, "verification"},
                                        {14, "journal, moves and flushes"},
                                        {15, "verification of the active file"}};
    std::printf("  split:");
    double previous = 0;
    std::size_t next = 0;
    for (const Phase& phase : kPhases) {
      double end = previous;
      while (next < steps.size() && steps[next].first <= phase.last_step) end = steps[next++].second;
      std::printf(" %s %.3fs;", phase.name, end - previous);
      previous = end;
    }
    std::printf("\n");
  }
  std::printf("median: cp %.3f s, encrypt_plaintext_database %.3f s, ratio %.1f (goal: at most 20); against cp and sync "
              "of the copy %.1f\n",
              bench::median(copies), bench::median(encryptions), bench::median(ratios), bench::median(durable_ratios));
  std::vector<double> floors;
  for (int round = 0; round < 3; ++round) {
    const fs::path copy = folder / "plaintext-copy.db";
    fs::remove(copy);
    const double floor = seconds_of_plaintext_steps(original, copy);
    if (floor < 0) {
      std::fprintf(stderr, "the plaintext copy and checks failed\n");
      return 1;
    }
    floors.push_back(floor);
  }
  std::printf("floor without the cipher (VACUUM INTO and two integrity checks of the plaintext): median %.3f s, "
              "ratio %.1f against the same cp; encrypt_plaintext_database against the floor: %.2f (goal: at most 1.5)\n",
              bench::median(floors), bench::median(floors) / bench::median(copies),
              bench::median(encryptions) / bench::median(floors));
  fs::remove_all(folder);
  return 0;
}
