/*
 * Damages valid command envelopes at random and checks that decoding ends in one of two ways: a
 * message of a known form, or a command whose byte form and hash text read back unchanged. The
 * starting envelopes come from the command variants in object and array form, and each case
 * mutates its own copy. One random generator runs through the whole loop, so a failing case is
 * replayed by running again from the start with the printed seed, not by jumping to its index.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "repositories/repository_command.h"
#include "support/command_samples.h"

namespace tessaron::repositories {
namespace {

using testing::byte_form;
using testing::parse_json;

// Every decoding failure is one of the decoder's message forms.
bool is_decoding_message(const std::string& m) {
  // compare() clips the range to the length of the message, so a message shorter than the prefix
  // is simply unequal.
  auto starts = [&](std::string_view prefix) { return m.compare(0, prefix.size(), prefix) == 0; };
  auto expects = m.find(", expected ") != std::string::npos;
  if (starts("missing field `")) return m.back() == '`';
  if (starts("unknown field `") || starts("unknown variant `")) return expects;
  if (starts("invalid type: ") || starts("invalid value: ")) return expects;
  if (starts("invalid length ")) {
    // The prefix "invalid length " has 15 characters, so scanning for digits begins right behind
    // it.
    std::size_t i = 15;
    while (i < m.size() && m[i] >= '0' && m[i] <= '9') ++i;
    // Requires at least one digit and then the 11 characters of ", expected ". With "invalid
    // length 3, expected" the scan stops at 16 and the comparison starts there.
    return i > 15 && m.compare(i, 11, ", expected ") == 0;
  }
  return false;
}

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : random_(seed) {}

  // Applies one to three changes in sequence. Later ones see the result of earlier ones, including
  // a root that has been replaced altogether.
  void mutate(Json& root) {
    const int rounds = 1 + pick(3);
    for (int i = 0; i < rounds; ++i) mutate_once(root);
  }

 private:
  // The distribution includes both ends, hence n - 1. The caller must pass at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // Cases 0 to 13 give scalars and 14 to 16 give arrays or objects. From depth 2 on the range
  // shrinks to the scalars, which bounds the recursion at two containers around a scalar.
  Json random_value(int depth = 0) {
    static const char* const texts[] = {"", "m-1", "matterDelete", "taskAdd", "\xC3\xA9\\", "type", "\x1f"};
    switch (pick(depth > 1 ? 14 : 17)) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return pick(1000) - 500;
      // This is one more than the largest signed 64-bit value. The following cases likewise sit
      // just past a limit: 4294967296 for 32 unsigned bits and 256 for a byte.
      case 3: return static_cast<std::uint64_t>(1) << 63;
      case 4: return static_cast<std::uint64_t>(4294967296);
      case 5: return 256;
      case 6: return -1;
      case 7: return 1.5;
      case 8: return -0.0;
      case 9: return 1e16;
      case 10: return std::numeric_limits<std::int64_t>::min();
      case 11: case 12: return texts[pick(7)];
      case 13: return std::string(1 + pick(5), static_cast<char>('a' + pick(26)));
      case 14: return Json::array({random_value(depth + 1)});
      case 15: return Json::object({{texts[pick(7)], random_value(depth + 1)}});
      default: return Json::array();
    }
  }

  // Mixes names that commands and envelopes use with near misses such as matter_id, Id and the
  // empty name.
  std::string random_name() {
    static const char* const names[] = {"id", "matterId", "matter_id", "type", "task", "tasks", "documents",
                                        "isActive", "kind", "actorId", "scopeId", "payload", "commandId",
                                        "extra", "Id", "", "resultBytes", "metadata", "matterBrief", "entityId"};
    return names[pick(static_cast<int>(std::size(names)))];
  }

  // Gathers the node itself before its children, so the list is never empty and the root can be
  // picked too. The pointers go stale once the tree changes, which is why mutate_once collects
  // afresh and alters a single node.
  void collect(Json& node, std::vector<Json*>& all) {
    all.push_back(&node);
    if (node.is_array()) {
      for (Json& element : node) collect(element, all);
    } else if (node.is_object()) {
      for (auto& member : node.items()) collect(member.value(), all);
    }
  }

  void mutate_once(Json& root) {
    std::vector<Json*> all;
    collect(root, all);
    Json& node = *all[pick(static_cast<int>(all.size()))];
    // A change that does not fit the kind of node picked leaves the tree as it was, so some cases
    // reach the decoder still valid.
    switch (pick(6)) {
      case 0:
        node = random_value();
        break;
      case 1:  // drop a member or an element
        if (node.is_object() && !node.empty()) {
          auto it = node.begin();
          std::advance(it, pick(static_cast<int>(node.size())));
          node.erase(it.key());
        } else if (node.is_array() && !node.empty()) {
          node.erase(pick(static_cast<int>(node.size())));
        }
        break;
      case 2:  // add a member or an element
        if (node.is_object()) {
          // If the name already exists, this replaces its value instead of adding a member.
          node[random_name()] = random_value();
        } else if (node.is_array()) {
          node.push_back(random_value());
        }
        break;
      case 3:  // rename a member
        if (node.is_object() && !node.empty()) {
          auto it = node.begin();
          std::advance(it, pick(static_cast<int>(node.size())));
          // Value and name are copied out first because erasing the member invalidates the
          // iterator.
          Json value = it.value();
          const std::string name = it.key();
          node.erase(name);
          // The new name is either the old one with an s, such as task to tasks, or a random one,
          // and may overwrite a member that is already there.
          node[pick(2) ? name + "s" : random_name()] = std::move(value);
        }
        break;
      case 4:  // another tag
        // Applies to whichever string was picked, so a tag can also land in an id or a text
        // member.
        if (node.is_string()) node = std::string(kRepositoryCommandTags[pick(kRepositoryCommandCount)]);
        break;
      default:  // an object turned into the array of its values, or back
        if (node.is_object()) {
          // The values are gathered in a separate array because the loop is still reading them
          // from node.
          Json array = Json::array();
          for (auto& member : node.items()) array.push_back(member.value());
          node = std::move(array);
        }
        break;
    }
  }

  std::mt19937_64 random_;
};

// Adds two envelopes per variant, since a payload may arrive as an object or as an array of its
// members.
std::vector<Json> valid_envelopes() {
  std::vector<Json> envelopes;
  testing::for_each_variant([&]<std::size_t I, class Variant>() {
    envelopes.push_back(testing::sample_envelope(testing::sample_payload_object<Variant>()));
    envelopes.push_back(testing::sample_envelope(testing::sample_payload_array<Variant>()));
  });
  return envelopes;
}

std::uint64_t property_seed() {
  // A given seed is read as decimal; text without leading digits counts as 0.
  if (const char* given = std::getenv("TESSARON_PROPERTY_SEED")) return std::strtoull(given, nullptr, 10);
  // Two draws fill the upper and lower 32 bits, 4294967296 being 2 to the power 32.
  return std::random_device{}() * 4294967296ull + std::random_device{}();
}

TEST(CommandDecodingProperty, MutatedEnvelopesDecodeToStableBytesOrGetADecodingMessage) {
  const std::uint64_t seed = property_seed();
  // Printed before the loop so that the seed is known even if a case crashes the process.
  std::cout << "command decoding property seed: " << seed << " (TESSARON_PROPERTY_SEED reruns it)\n";
  RecordProperty("seed", std::to_string(seed));
  const std::vector<Json> bases = valid_envelopes();
  Mutator mutator(seed);
  std::size_t decoded = 0;
  for (int i = 0; i < 100'000; ++i) {
    // Copies the base, so damage does not carry over, and cycles through the bases by index.
    Json envelope = bases[static_cast<std::size_t>(i) % bases.size()];
    mutator.mutate(envelope);
    auto result = command_envelope_from_value(envelope);
    if (!result.ok()) {
      ASSERT_TRUE(is_decoding_message(result.error())) << "seed " << seed << " case " << i << ": " << result.error()
                                                       << "\n" << envelope.dump();
      continue;
    }
    ++decoded;
    // The byte form of what decoded reads back to the same bytes, and so does the hashed text.
    const std::string bytes = byte_form(result.value().payload);
    auto again = deserialize_repository_command(parse_json(bytes));
    ASSERT_TRUE(again.ok()) << "seed " << seed << " case " << i << ": " << bytes;
    ASSERT_EQ(byte_form(again.value()), bytes) << "seed " << seed << " case " << i;
    std::string text;
    {
      // The inner scope ends the sink before the text is read below.
      JsonSink sink(text);
      ASSERT_TRUE(write_command_hash_text(result.value(), sink).ok());
    }
    auto reread = command_envelope_from_value(parse_json(text));
    ASSERT_TRUE(reread.ok()) << "seed " << seed << " case " << i << ": " << text;
    ASSERT_EQ(command_hash_hex(reread.value()).value(), command_hash_hex(result.value()).value());
  }
  // Both outcomes are exercised.
  EXPECT_GT(decoded, 1'000u);
  // Together the bounds demand that at least about one case in a hundred decodes and one in a
  // hundred fails; a mutator grown too harsh or too mild would leave one branch nearly untested.
  EXPECT_LT(decoded, 99'000u);
}

}  // namespace
}  // namespace tessaron::repositories
