// One page of scan_directory_paginated over a generated tree of 100,000 entries (every page walks the
// whole tree), against find walking the same tree in the same run. Usage: directory_scan_bench [folder,
// default /tmp]. Prints the median of five rounds of each and the ratios. The scan reads metadata on one
// helper thread fewer than the cores the process may run on: `taskset -c 0,1 directory_scan_bench` gives
// the figure on two cores (find runs on the same two).
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "commands/files/directory_scan.h"
#include "workspace_security.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 99;  // 1,000 folders + 99,000 files = 100,000 entries
constexpr int kRounds = 5;

void make_tree(const fs::path& root) {
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = root / ("folder" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(folder / ("file" + std::to_string(i) + ".txt")) << "x";
  }
}

// find prints the names only (it needs no stat of the items); with stat, it also prints each item's size
// and last-write time, which is what a scan must read.
double seconds_of_find(const fs::path& root, bool with_stat = false) {
  std::vector<std::string> args = {"find", root.native()};
  if (with_stat) args.insert(args.end(), {"-printf", "%s %T@\n"});
  return bench::seconds_of_command(std::move(args), true);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? argv[1] : "/tmp";
  const fs::path root = fs::canonical(base) / ("tessaron-scan-bench-" + std::to_string(getpid()));
  make_tree(root);

  tessaron::NativeState state(tessaron::make_authorization_registry());
  if (!tessaron::approve_workspace_for_window(state, "main", root.native())) return 1;

  // Warm the caches, and start the scan's helper threads, before the measured rounds.
  seconds_of_find(root);
  if (!tessaron::scan_directory_paginated(state, "main", root.native(), 0, 2000)) return 1;
  std::vector<double> scans, finds, stat_finds;
  std::uint64_t counted = 0;
  for (int round = 0; round < kRounds; ++round) {
    finds.push_back(seconds_of_find(root));
    stat_finds.push_back(seconds_of_find(root, true));
    const auto start = Clock::now();
    auto page = tessaron::scan_directory_paginated(state, "main", root.native(), 0, 2000);
    scans.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!page) return 1;
    counted = page.value()["total_files"].get<std::uint64_t>() + page.value()["total_dirs"].get<std::uint64_t>();
  }
  fs::remove_all(root);

  const double scan = bench::median(scans), baseline = bench::median(finds), stat_baseline = bench::median(stat_finds);
  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  std::printf("cores usable: %d\n", CPU_COUNT(&cores));
  std::printf("entries counted per page: %llu\n", static_cast<unsigned long long>(counted));
  std::printf("scan_directory_paginated page: %.1f ms\n", scan * 1000);
  std::printf("find over the same tree: %.1f ms, ratio %.2f (goal at most 1.5)\n", baseline * 1000, scan / baseline);
  std::printf("find -printf size and time (stats every item): %.1f ms, ratio %.2f\n", stat_baseline * 1000,
              scan / stat_baseline);
  return 0;
}
