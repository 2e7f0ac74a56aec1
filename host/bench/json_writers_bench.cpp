// The compact and the canonical JSON writer against nlohmann::json's own dump of the same ~10 MB mixed
// document, measured in the same run; and the peak memory of the canonical digest of a command whose
// payload carries 10,485,760 byte values, above the parsed input.
//
// Prints each writer's time as a ratio to the dump's time (goal: at most 1.0) after the usual table.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "common/canonical_json.h"
#include "common/compact_json.h"
#include "common/json_reader.h"
#include "common/sha256.h"
#include "heap_counter.h"

namespace tessaron {
namespace {

// About 10 MB of compact text: records with texts (ASCII, accented, escaped), integers, floats,
// booleans, nulls, nested objects and arrays, members in no particular order.
const Json& mixed_document() {
  static const Json document = [] {
    std::mt19937_64 random(20261215);
    const char* words[] = {"matter", "Gericht", "présentation", "évidence", "東京", "line\nbreak", "tab\tand \"quote\"",
                           "plain", "/slash", "emoji 😀", "court", "witness"};
    Json records = Json::array();
    for (int i = 0; i < 24'000; ++i) {
      Json record;
      record["id"] = "record:" + std::to_string(random());
      record["title"] = std::string(words[random() % 12]) + " " + words[random() % 12] + " " + std::to_string(i);
      record["revision"] = static_cast<std::int64_t>(random() % 100000);
      record["amount"] = static_cast<double>(random() % 1000000) / 100.0;
      record["ratio"] = std::ldexp(static_cast<double>(random() % (1ull << 52)), -60);
      record["active"] = random() % 2 == 0;
      record["closedAt"] = nullptr;
      record["tags"] = Json::array({words[random() % 12], words[random() % 12], static_cast<int>(random() % 256)});
      record["body"] = std::string(120 + random() % 200, 'a' + static_cast<char>(random() % 26));
      record["position"] = {{"y", static_cast<double>(random() % 1000) / 7.0}, {"x", static_cast<int>(i)},
                            {"label", words[random() % 12]}};
      record["zeta"] = Json::array({1.5, -0.25, 1e21, 3e-7});
      records.push_back(std::move(record));
    }
    return Json{{"records", std::move(records)}, {"version", 1}};
  }();
  return document;
}

// Times `write` (value -> text) over the mixed document.
template <class Write>
void time_writer(benchmark::State& state, Write write) {
  const Json& document = mixed_document();
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string text = write(document);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(size * state.iterations()));
  state.counters["text_MB"] = static_cast<double>(size) / 1e6;
}

void BM_NlohmannDump(benchmark::State& state) {
  time_writer(state, [](const Json& value) { return value.dump(); });
}

void BM_CompactWriter(benchmark::State& state) {
  time_writer(state, [](const Json& value) { return compact_json_text(value).value(); });
}

void BM_CanonicalWriter(benchmark::State& state) {
  time_writer(state, [](const Json& value) { return canonical_json_text(value).value(); });
}

// The largest controlled drafting result: 10,485,760 byte values in the payload of a command.
std::string large_command_text() {
  std::string text = R"({"type":"controlledDraftingProposalPersist","matterId":"m-1","desktopRequestId":"r-1",)"
                     R"("resultBytes":[)";
  text.reserve(text.size() + 10'485'760 * 4 + 16);
  for (int i = 0; i < 10'485'760; ++i) {
    if (i != 0) text += ',';
    text += std::to_string((i * 131) % 256);
  }
  text += "]}";
  return text;
}

void BM_CanonicalDigestPeakMemory(benchmark::State& state) {
  Json command = read_json(large_command_text()).value();  // the text is gone after this line
  const long long parsed = heap::live.load();
  std::string digest;
  long long extra = 0;
  for (auto _ : state) {
    heap::peak.store(heap::live.load());
    digest = canonical_digest(command).value();
    extra = heap::peak.load() - parsed;
  }
  // The same digest from the whole text, and what holding that text costs.
  heap::peak.store(heap::live.load());
  const std::string full = "sha256:" + sha256_hex(canonical_json_text(command).value());
  const long long full_extra = heap::peak.load() - parsed;
  if (full != digest) state.SkipWithError("streamed digest differs from the digest of the full text");
  state.counters["parsed_input_MB"] = static_cast<double>(parsed) / 1e6;
  state.counters["streamed_peak_above_input_MB"] = static_cast<double>(extra) / 1e6;
  state.counters["full_text_peak_above_input_MB"] = static_cast<double>(full_extra) / 1e6;
  state.counters["digest_equal"] = full == digest ? 1 : 0;
}

// Repeated and interleaved (see main), compared by their medians, so that a busy machine slows all three.
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(9);
BENCHMARK(BM_CompactWriter)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(9);
BENCHMARK(BM_CanonicalWriter)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(9);
BENCHMARK(BM_CanonicalDigestPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each benchmark's median time and prints the ratios to the dump at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
        const std::string name = run.benchmark_name();
        times_[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = times_.find("BM_NlohmannDump");
    if (base == times_.end()) return;
    for (const char* name : {"BM_CompactWriter", "BM_CanonicalWriter"}) {
      const auto it = times_.find(name);
      if (it == times_.end()) continue;
      std::printf("ratio %s / nlohmann dump: %.3f (goal <= 1.0)\n", name, it->second / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace tessaron

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tessaron::RatioReporter reporter;  // tabular, no colour codes
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
