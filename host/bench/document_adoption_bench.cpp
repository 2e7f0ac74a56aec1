// Adopting 1,000 unfinalized 1 MB document versions into custody through adopt_legacy_documents on a migrated
// SQLCipher workspace (per version: open, type test, hash, journal, staging copy with its hash, its flush, rename,
// folder flush and the finalization; the batches of versions share their flushes and transactions), against
// `openssl dgst -sha256` (the SHA-256 of the libcrypto the host uses) and `cp` of the same files followed by
// `sync`, in the same run. The adoption is durable when it answers, so the durable copy is the baseline the
// goal is judged against; the ratio against hashing and copying without the flush is printed beside it.
// Usage: document_adoption_bench [versions, default 1000]; TESSARON_BENCH_ADOPTION_VERSIONS does the same
// for a quicker run. Prints both times and the ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "document_foundation/operations/adoption.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kMatter = "matter:bench";
constexpr long kFileBytes = 1 << 20;

// A 1 MB PDF whose last line makes it unique.
void write_pdf(const std::string& path, int index) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string body(kFileBytes - 32, 'x');
  for (std::size_t i = 0; i < body.size(); i += 61) body[i] = '\n';
  out << "%PDF-1.4\n" << body << "\n%%EOF " << index << "\n";
}

long versions_wanted(int argc, char** argv) {
  if (argc > 1) return std::atol(argv[1]);
  if (const char* count = std::getenv("TESSARON_BENCH_ADOPTION_VERSIONS")) return std::atol(count);
  return 1000;
}

}  // namespace

int main(int argc, char** argv) try {
  const long count = versions_wanted(argc, argv);
  if (count <= 0) throw std::runtime_error("the number of versions must be positive");
  bench::BenchWorkspace w;
  const std::string inbox = w.temp.make_folder("workspace/inbox");
  const std::string copies = w.temp.make_folder("copies");
  std::vector<std::string> sources;
  w.on_connection([&](tessaron::db::Connection& c) {
    bench::run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench')", kMatter);
    bench::run(c, "BEGIN");
    for (long i = 0; i < count; ++i) {
      const std::string name = "scan-" + std::to_string(i) + ".pdf";
      sources.push_back(inbox + "/" + name);
      write_pdf(sources.back(), static_cast<int>(i));
      const std::string document = "document:" + std::to_string(i);
      const std::string version = "document-version:" + std::to_string(i);
      bench::run(c,
                 "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
                 "VALUES (?1, ?2, ?3, ?4, 'pdf', ?5, 'legacy')",
                 document, kMatter, "inbox/" + name, name, kFileBytes);
      bench::run(c,
                 "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
                 "fingerprint, mime_type) VALUES (?1, ?2, 1, ?3, ?4, 'pdf', ?5, 'legacy', 'application/pdf')",
                 version, document, "inbox/" + name, name, kFileBytes);
      bench::run(c, "UPDATE documents SET current_version_id = ?2 WHERE id = ?1", document, version);
    }
    bench::run(c, "COMMIT");
  });
  bench::seconds_of_command({"sync"});

  std::vector<std::string> hash_args = {"openssl", "dgst", "-sha256"};
  std::vector<std::string> copy_args = {"cp"};
  for (const std::string& source : sources) {
    hash_args.push_back(source);
    copy_args.push_back(source);
  }
  copy_args.push_back(copies);
  const double hashing = bench::seconds_of_command(hash_args, true);
  const double copying = bench::seconds_of_command(copy_args);
  const double syncing = bench::seconds_of_command({"sync"});
  if (hashing < 0 || copying < 0 || syncing < 0) throw std::runtime_error("the baseline commands failed");

  std::int64_t adopted = 0;
  std::size_t skipped = 0;
  const auto start = Clock::now();
  w.on_connection([&](tessaron::db::Connection& c) {
    auto outcome = tessaron::adopt_legacy_documents(w.folder, c);
    if (!outcome) throw std::runtime_error(outcome.error());
    adopted = outcome.value().adopted;
    skipped = outcome.value().skipped.size();
  });
  const double adoption = std::chrono::duration<double>(Clock::now() - start).count();
  if (adopted != count || skipped != 0) throw std::runtime_error("not every version was adopted");

  const double baseline = hashing + copying;
  const double durable = baseline + syncing;
  std::printf("%ld versions of 1 MB: openssl dgst -sha256 %.3f s + cp %.3f s + sync %.3f s = %.3f s\n", count, hashing,
              copying, syncing, durable);
  std::printf("adoption %.3f s (%.2f ms a version): ratio %.2f against openssl dgst -sha256 + cp + sync (goal: at most "
              "1.5); %.2f against openssl dgst -sha256 + cp without the flush\n",
              adoption, adoption * 1000.0 / static_cast<double>(count), adoption / durable, adoption / baseline);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "document_adoption_bench: %s\n", error.what());
  return 1;
}
