// Reading and decoding 100,000 repository command envelopes (every variant) against nlohmann::json::parse
// of the same texts, in the same run; and reading one object of 200,000 members. Prints the medians of five
// rounds and their ratios (goals: at most 1.5 for the envelopes, 0.6 for the object).
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_timing.h"
#include "common/json_reader.h"
#include "repositories/repository_command.h"

namespace {

using tessaron::repositories::CommandEnvelope;
using tessaron::repositories::RepositoryCommand;

// Expands the index pack into one default-constructed command per index, so element i of the
// vector holds alternative i. Each alternative must therefore be constructible without arguments.
template <std::size_t... I>
std::vector<RepositoryCommand> one_of_each(std::index_sequence<I...>) {
  return {RepositoryCommand(std::in_place_index<I>)...};
}

std::vector<std::string> envelope_texts(std::size_t count) {
  const auto commands = one_of_each(std::make_index_sequence<tessaron::repositories::kRepositoryCommandCount>{});
  std::vector<std::string> texts;
  texts.reserve(count);
  // The payload goes round the alternatives by i % commands.size(), which keeps the mix even for
  // any count.
  for (std::size_t i = 0; i < count; ++i) {
    CommandEnvelope envelope;
    envelope.command_id = "command-" + std::to_string(i);
    envelope.command_version = 1;
    envelope.actor.actor_type = "local-user";
    // The scope repeats after 97 matters, so i = 100 gives "m-3", while the command id and the
    // expected revision differ in each envelope.
    envelope.scope = {"matter", "m-" + std::to_string(i % 97)};
    envelope.entity = {"matter", "m-1"};
    envelope.expected_revision = static_cast<std::int64_t>(i);
    envelope.payload = commands[i % commands.size()];
    std::string text;
    tessaron::JsonSink sink(text);
    (void)tessaron::repositories::write_command_hash_text(envelope, sink);
    // Finished before the move below, while the string the sink was given still holds the text.
    sink.finish();
    texts.push_back(std::move(text));
  }
  return texts;
}

// Calls the function five times and takes the third of the sorted times. Whatever the function
// counts adds up over all five calls.
double seconds_of(const std::function<void()>& run) {
  std::vector<double> rounds;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    rounds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return bench::median(rounds);
}

}  // namespace

int main() {
  const auto texts = envelope_texts(100'000);
  // An envelope that is refused counts once per round, so one bad text shows as 5 here.
  std::size_t refused = 0;
  const double decoding = seconds_of([&] {
    for (const std::string& text : texts) {
      auto value = tessaron::read_json(text);
      // The || skips the decoding when the reading failed, so value() is not asked of a failed
      // result.
      if (!value || !tessaron::repositories::command_envelope_from_value(value.value()).ok()) ++refused;
    }
  });
  std::size_t members = 0;  // keeps the parsed values in use
  // This side stops at the parsed tree, while the other also builds the typed envelope, so the
  // ratio charges the decoding to read_json's side.
  const double parsing = seconds_of([&] {
    for (const std::string& text : texts) members += nlohmann::json::parse(text).size();
  });
  std::printf("100,000 envelopes: read_json + command_envelope_from_value %.3f s, nlohmann::json::parse %.3f s, "
              "ratio %.2f (goal <= 1.5)%s\n",
              decoding, parsing, decoding / parsing, refused ? " (some envelopes were refused!)" : "");

  std::string large = "{";
  // The comma goes before each member but the first: {"k0":0,"k1":1 and so on, with no name
  // repeated.
  for (int i = 0; i < 200'000; ++i) large += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  large += "}";
  const double read_large = seconds_of([&] { (void)tessaron::read_json(large); });
  const double parse_large = seconds_of([&] { members += nlohmann::json::parse(large).size(); });
  std::printf("one object of 200,000 members (%zu bytes): read_json %.3f s, nlohmann::json::parse %.3f s, ratio %.2f "
              "(goal <= 0.6)\n",
              large.size(), read_large, parse_large, read_large / parse_large);
  // A missed goal still exits with 0; a refused envelope or parses that yielded nothing exit with
  // 1.
  return refused != 0 || members == 0 ? 1 : 0;
}
