// consume_controlled_export of a 1.5 MB rendering on a migrated SQLCipher workspace, against the least any
// safe export of the same bytes does by hand: a new temporary file written and flushed, renamed onto the
// destination without replacing, and the folder flushed; interleaved in the same run (the ratio).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/atomic_file.h"
#include "common/digest_text.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "native_services/controlled_export.h"
#include "repositories/controlled_drafting/tables.h"
#include "workspace_access/picker_grants.h"

namespace {

using namespace tessaron;

constexpr std::size_t kContentBytes = 1'500'000;
constexpr int kRounds = 15;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An approved current version of a legal draft with its proposal row: what a capability must name.
void write_approved_draft(tessaron::db::Connection& c, const std::string& content) {
  bench::run(c, "INSERT INTO matters (id, name) VALUES ('m', 'Bench')");
  bench::run(c, "INSERT INTO artefacts (id, matter_id, kind, title) VALUES ('a', 'm', 'legal-draft', 'Claim')");
  bench::run(c, "INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, "
                "word_count, content_hash) VALUES ('v', 'a', 1, 'Claim', ?1, 'html', 1, ?2)",
             content, sha256_hex(content));
  bench::run(c, "UPDATE artefacts SET current_version_id = 'v' WHERE id = 'a'");
  bench::run(c, "INSERT INTO reviews (id, artefact_version_id, status, findings_json, note) VALUES ('r', 'v', "
                "'pending', '[]', '')");
  bench::run(c, repositories::controlled_tables::kProposals);
  bench::run(c, "INSERT INTO controlled_drafting_proposals (proposal_digest, payload_digest, desktop_request_id, "
                "matter_id, artefact_id, artefact_version_id, review_id) VALUES ('p', 'd', 'q', 'm', 'a', 'v', 'r')");
  bench::run(c, repositories::controlled_tables::kExportCapabilities);
}

// A capability of the version, as the executor issues it.
std::string issue(bench::BenchWorkspace& w, const std::string& content, const std::string& output) {
  const std::string token = bench::new_id("controlled-export");
  w.on_connection([&](tessaron::db::Connection& c) {
    bench::run(c, "INSERT INTO controlled_export_capabilities (token, matter_id, artefact_version_id, source_hash, "
                  "source_bytes, output_digest, format, output_bytes, expires_at) VALUES (?1, 'm', 'v', ?2, ?3, ?4, "
                  "'controlled-html', ?5, '2999-01-01T00:00:00+00:00')",
               token, sha256_reference(content), db::BlobView{content.data(), content.size()},
               sha256_reference(output), db::BlobView{output.data(), output.size()});
  });
  return token;
}

void by_hand(const std::string& folder, const std::string& name, const std::string& bytes) {
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string temporary = "." + name + ".tmp";
  UniqueFd file(::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
  if (!file.valid() || write_all(file.get(), bytes) != 0 || ::fsync(file.get()) != 0 || file.close() != 0 ||
      rename_no_replace(directory.get(), temporary, directory.get(), name) != 0 || ::fsync(directory.get()) != 0) {
    throw std::runtime_error("the export by hand failed");
  }
}

int run_bench() {
  bench::BenchWorkspace w;
  const std::string content = "<p>" + std::string(kContentBytes - 7, 'x') + "</p>";
  const std::string output = "<!doctype html><meta charset=\"utf-8\"><title>Controlled legal draft</title><main "
                             "data-controlled-version=\"v\">" + content + "</main>";
  w.on_connection([&](tessaron::db::Connection& c) { write_approved_draft(c, content); });
  const std::string out = w.temp.make_folder("out");

  std::vector<double> consumes, baselines;
  for (int round = 0; round < kRounds; ++round) {
    const std::string token = issue(w, content, output);
    const std::string destination = out + "/export-" + std::to_string(round) + ".html";
    if (!record_native_picker_grant(w.state.picker_grants, destination)) throw std::runtime_error("no grant");
    auto start = std::chrono::steady_clock::now();
    auto consumed = consume_controlled_export(w.state, w.store, "main", {w.folder, token, destination});
    consumes.push_back(seconds_since(start));
    if (!consumed) throw std::runtime_error("consume failed: " + consumed.error());

    start = std::chrono::steady_clock::now();
    by_hand(out, "hand-" + std::to_string(round) + ".html", output);
    baselines.push_back(seconds_since(start));
  }
  const double consume = bench::median(consumes), baseline = bench::median(baselines);
  std::printf("%zu-byte controlled export: consume_controlled_export %.2f ms, write + fsync + no-replace rename + "
              "folder fsync by hand %.2f ms, ratio %.2f\n",
              output.size(), consume * 1000, baseline * 1000, consume / baseline);
  return 0;
}

}  // namespace

int main() {
  try {
    return run_bench();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "controlled_export_bench: %s\n", error.what());
    return 1;
  }
}
