// The custody audit (validate_custody_consistency) of a workspace holding 1 GB of custody files in 64
// finalized versions, on a migrated SQLCipher workspace, against `openssl dgst -sha256` (the libcrypto SHA-256 the host uses) of the same files in the same
// run. Both read the files from the page cache after a first warm-up pass, so the ratio is the audit's own
// cost over hashing alone: the version rows, the metadata checks, the tree walk and the three counts.
// Size in MB: TESSARON_BENCH_AUDIT_MB (default 1024). Prints the medians of five rounds and their ratio (goal: at
// most 1.5, one streamed read of every file through the same SHA-256).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/sha256.h"
#include "document_foundation/operations/consistency.h"

namespace {

using namespace tessaron;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kFiles = 64;
constexpr const char* kMatter = "matter:bench";

// Writes `bytes` bytes of file `index` at the path and answers their SHA-256.
std::string write_custody_file(const std::filesystem::path& path, std::uint64_t bytes, int index) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, 'c');
  for (std::size_t i = 0; i < block.size(); i += 97) block[i] = static_cast<char>('a' + i % 26);
  const std::string header = "custody file " + std::to_string(index) + "\n";
  block.replace(0, header.size(), header);
  Sha256Stream hash;
  for (std::uint64_t left = bytes; left > 0;) {
    const std::size_t count = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    out.write(block.data(), static_cast<std::streamsize>(count));
    hash.update(block.data(), count);
    left -= count;
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return sha256_finalize_hex(hash);
}

}  // namespace

int main() {
  const char* size_text = std::getenv("TESSARON_BENCH_AUDIT_MB");
  const long megabytes = size_text != nullptr ? std::atol(size_text) : 1024;
  if (megabytes <= 0) return 1;
  const std::uint64_t per_file = static_cast<std::uint64_t>(megabytes) * 1024 * 1024 / kFiles;
  try {
    bench::BenchWorkspace w;
    std::vector<std::string> baseline_command = {"openssl", "dgst", "-sha256"};
    w.on_connection([&](db::Connection& c) {
      bench::run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench')", kMatter);
      bench::run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0)", kMatter);
      const std::string matter_folder = sha256_hex(std::string(kMatter)).substr(0, 16);
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::to_string(i);
        const std::string temporary = ".tessaron/documents/" + matter_folder + "/tmp/" + name;
        const std::string hash = write_custody_file(std::filesystem::path(w.folder) / temporary, per_file, i);
        const std::string custody = ".tessaron/documents/" + matter_folder + "/" + hash.substr(0, 2) + "/" + hash + ".pdf";
        std::filesystem::create_directories((std::filesystem::path(w.folder) / custody).parent_path());
        std::filesystem::rename(std::filesystem::path(w.folder) / temporary, std::filesystem::path(w.folder) / custody);
        const auto size = static_cast<std::int64_t>(per_file);
        bench::run(c,
                   "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
                   "VALUES ('document:' || ?1, ?2, ?3, ?1 || '.pdf', 'pdf', ?4, ?5)",
                   name, kMatter, custody, size, hash);
        bench::run(c,
                   "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
                   "fingerprint, mime_type, source_hash, custody_path, finalized_at) VALUES ('document-version:' || ?1, "
                   "'document:' || ?1, 1, ?2, ?1 || '.pdf', 'pdf', ?3, ?4, 'application/pdf', ?4, ?2, datetime('now'))",
                   name, custody, size, hash);
        baseline_command.push_back((std::filesystem::path(w.folder) / custody).string());
      }
      std::filesystem::remove(std::filesystem::path(w.folder) / (".tessaron/documents/" + matter_folder + "/tmp"));
    });

    std::vector<double> baselines, audits, ratios;
    for (int round = -1; round < kRounds; ++round) {
      const double baseline = bench::seconds_of_command(baseline_command, true);
      double seconds = 0;
      w.on_connection([&](db::Connection& c) {
        const auto start = Clock::now();
        auto audited = validate_custody_consistency(w.folder, c);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!audited) throw std::runtime_error(audited.error());
        if (!audited.value().empty()) throw std::runtime_error("the workspace is not healthy: " + audited.value()[0]);
      });
      if (baseline < 0) throw std::runtime_error("openssl dgst failed");
      if (round < 0) continue;  // the warm-up pass fills the page cache for both
      baselines.push_back(baseline);
      audits.push_back(seconds);
      ratios.push_back(seconds / baseline);
      std::printf("round %d: openssl dgst -sha256 %.3f s, audit %.3f s, ratio %.2f\n", round, baseline, seconds, seconds / baseline);
    }
    std::printf("median over %ld MB in %d files: openssl dgst -sha256 %.3f s, audit %.3f s, ratio %.2f (goal: at most 1.5)\n", megabytes, kFiles,
                bench::median(baselines), bench::median(audits), bench::median(ratios));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
