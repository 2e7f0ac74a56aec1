// The proposal check of a 10 MiB controlled drafting result with 1,000 sections, on a migrated SQLCipher
// workspace with its run-outbox and artefact rows, against the least any check of it must do: one
// read_json of its bytes plus one canonical_digest of the result, interleaved in the same run (goal: ratio
// at most 5). Then the check's heap peak above its inputs (goal: at most one parse of the bytes + 16 MB).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "controlled_bench_documents.h"
#include "common/canonical_json.h"
#include "common/json_reader.h"
#include "heap_counter.h"
#include "repositories/controlled_drafting/contract/proposal.h"

namespace {

using namespace tessaron;
using namespace tessaron::repositories;

constexpr int kRounds = 5;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_bench() {
  const testing_support::Signer runtime = bench::runtime_signer();
  const std::string bundle = testing_support::trust_bundle_text({runtime.trust_key()});
  const TrustAnchors trust{bundle, TrustBuild::release};
  testing_support::ControlledDocuments d = bench::large_controlled_documents(runtime);
  const UtcInstant now = *rfc3339_instant("2026-12-16T07:00:00Z");

  bench::BenchWorkspace w;
  w.on_connection([&](db::Connection& c) { bench::write_controlled_rows(c, d); });

  std::vector<double> checks, baselines;
  long long peak_above_inputs = 0;
  long long one_parse = 0;
  w.on_connection([&](db::Connection& c) {
    for (int round = 0; round < kRounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      {
        auto parsed = read_json(d.result_bytes);
        auto digest = canonical_digest(d.result);
        if (!parsed || !digest) throw std::runtime_error("baseline failed");
      }
      baselines.push_back(seconds_since(start));

      heap::reset_peak();
      const long long before = heap::live.load();
      start = std::chrono::steady_clock::now();
      {
        auto proposal = verify_controlled_drafting_proposal(
            c, ProposalInputs{d.matter_id, d.desktop_request_id, d.task, d.result, d.result_bytes}, now, trust);
        if (!proposal) throw std::runtime_error("check failed: " + proposal.error().text);
      }
      checks.push_back(seconds_since(start));
      peak_above_inputs = std::max(peak_above_inputs, heap::peak.load() - before);
    }
    heap::reset_peak();
    const long long before = heap::live.load();
    { auto parsed = read_json(d.result_bytes); }
    one_parse = heap::peak.load() - before;
  });

  const double check = bench::median(checks), baseline = bench::median(baselines);
  std::printf("%zu-byte result, 1,000 sections: proposal check %.1f ms, read_json + canonical_digest %.1f ms, "
              "ratio %.2f (goal <= 5)\n",
              d.result_bytes.size(), check * 1000, baseline * 1000, check / baseline);
  const double mb = 1024.0 * 1024.0;
  std::printf("heap peak above the inputs %.1f MB; one parse of the bytes %.1f MB; excess %.1f MB (goal <= 16 MB)\n",
              static_cast<double>(peak_above_inputs) / mb, static_cast<double>(one_parse) / mb,
              static_cast<double>(peak_above_inputs - one_parse) / mb);
  return 0;
}

}  // namespace

int main() {
  try {
    return run_bench();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "controlled_proposal_bench: %s\n", error.what());
    return 1;
  }
}
