// A writer that loses a lock race on an encrypted workspace database: connection A holds a write
// transaction for 20 ms, connection B asks for its own meanwhile (busy timeout 5 s) and waits. The
// baseline is the rest of A's hold measured in the same round; the ratio shows how long the busy handler
// sleeps past the moment the lock came free (whole seconds when the engine is built without usleep).
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "db/locked_heap.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 21;
constexpr auto kHold = std::chrono::milliseconds(20);
constexpr const char* kKey =
    "PRAGMA key = \"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\"; "
    "PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000;";

sqlite3* open_keyed(const std::string& path) {
  tessaron::db::initialize_engine();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, kKey, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  return db;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / ("tessaron-lock-wait-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "workspace.db").string();
  sqlite3* a = open_keyed(path);
  sqlite3* b = open_keyed(path);
  sqlite3_exec(a, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
  std::vector<double> waits, holds;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> held{false};
    Clock::time_point released;
    std::thread holder([&] {
      sqlite3_exec(a, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr);
      held = true;
      std::this_thread::sleep_for(kHold);
      sqlite3_exec(a, "COMMIT", nullptr, nullptr, nullptr);
      released = Clock::now();
    });
    while (!held) std::this_thread::yield();
    const Clock::time_point asked = Clock::now();
    const int rc = sqlite3_exec(b, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const Clock::time_point got = Clock::now();
    sqlite3_exec(b, "INSERT INTO t VALUES (2); COMMIT", nullptr, nullptr, nullptr);
    holder.join();
    if (rc != SQLITE_OK) {
      std::fprintf(stderr, "the waiting writer failed: %s\n", sqlite3_errmsg(b));
      return 1;
    }
    waits.push_back(ms(got - asked));
    holds.push_back(ms(released - asked));
  }
  sqlite3_close(a);
  sqlite3_close(b);
  std::filesystem::remove_all(folder);
  const double wait = bench::median(waits);
  const double hold = bench::median(holds);
  std::printf("losing writer's wait: median %.1f ms; the lock was held %.1f ms more (baseline); ratio %.2f\n", wait,
              hold, wait / hold);
  return 0;
}
