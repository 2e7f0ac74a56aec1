// Importing a 100 MB PDF into custody through import_document_blocking on a migrated SQLCipher workspace
// (read, hash, staging copy, flush, rename, folder flush and the recording transaction), against
// `openssl dgst -sha256` (the libcrypto SHA-256 the host uses), `cp` and `sync` of the same file in the same run. Each round imports new bytes (a new last
// byte), so that no import is a duplicate. Usage: document_import_bench [size in MB, default 100]
// Prints the medians of five rounds and their ratio (goal: at most 1.3).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "db/sqlite.h"
#include "document_foundation/custody_import.h"
#include "native_state.h"
#include "secure_storage/workspace_connection.h"
#include "support/fake_credential_store.h"
#include "support/temp_folder.h"
#include "workspace_security.h"

namespace {

using namespace tessaron;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr const char* kMatter = "matter:bench";

void write_pdf(const std::string& path, long megabytes, int round) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "%PDF-1.4\n";
  std::string block(1 << 20, 'x');
  for (std::size_t i = 0; i < block.size(); i += 61) block[i] = '\n';
  for (long i = 0; i < megabytes; ++i) out << block;
  out << "%%EOF " << round << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
  NativeState state{make_authorization_registry()};
  testing_support::TempFolder temp;
  const std::string folder = temp.make_folder("workspace");
  const std::string copies = temp.make_folder("copies");
  tessaron::testing::FakeCredentialStore store;
  if (!approve_workspace_for_window(state, "main", folder)) return 1;
  auto handle = open_workspace_connection(state, store, "main", folder);
  if (!handle) {
    std::fprintf(stderr, "%s\n", handle.error().message.c_str());
    return 1;
  }
  {
    auto lock = handle.value()->lock();
    auto& c = lock.value().connection();
    if (!db::changed_rows(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench')", kMatter) ||
        !db::changed_rows(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0)",
                          kMatter)) {
      return 1;
    }
  }

  std::vector<double> baselines, imports, ratios;
  for (int round = 0; round < kRounds; ++round) {
    const std::string source = temp.make_folder("inbox") + "/round-" + std::to_string(round) + ".pdf";
    write_pdf(source, megabytes, round);
    const std::string copy = copies + "/round-" + std::to_string(round) + ".pdf";
    const double baseline = bench::seconds_of_command({"openssl", "dgst", "-sha256", source}, true) +
                            bench::seconds_of_command({"cp", source, copy}) + bench::seconds_of_command({"sync"});

    auto opened = open_import_source(source);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().c_str());
      return 1;
    }
    const ImportInput input{folder, kMatter, source, round, std::nullopt};
    const auto start = Clock::now();
    auto imported = import_document_blocking(folder, input, opened.value(), *handle.value());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (baseline < 0 || !imported) {
      std::fprintf(stderr, "round %d failed: %s\n", round, imported ? "baseline" : imported.error().message.c_str());
      return 1;
    }
    baselines.push_back(baseline);
    imports.push_back(seconds);
    ratios.push_back(seconds / baseline);
    std::printf("round %d: openssl dgst -sha256 + cp + sync %.3f s, import %.3f s, ratio %.2f\n", round, baseline, seconds,
                seconds / baseline);
  }
  std::printf("median: openssl dgst -sha256 + cp + sync %.3f s, import %.3f s, ratio %.2f (goal: at most 1.3)\n",
              bench::median(baselines), bench::median(imports), bench::median(ratios));
  return 0;
}
