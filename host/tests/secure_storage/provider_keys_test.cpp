/*
 * Checks how provider keys are validated, stored, reported as flags and attached to outgoing
 * requests. The plain tests hand a FakeCredentialStore to the functions under test, so entries and
 * failures can be set by hand, while the fixture tests go through the command table to the system
 * credential store. Both use entry names made of "copilot-provider-key:" and the provider's name,
 * so a test can write or read an entry behind the back of the code it tests. Callers get flags or
 * an error text back, and the tests check that the key is in neither.
 */
#include "secure_storage/provider_keys.h"

#include <gtest/gtest.h>

#include "config/service_endpoints.h"
#include "native_application.h"
#include "secure_storage/provider_key_commands.h"
#include "secure_storage/secret_service_store.h"
#include "support/command_call.h"
#include "support/fake_credential_store.h"
#include "support/file_lock.h"

namespace tessaron {
namespace {

using testing::FakeCredentialStore;

// Also stored under nvidia in the failure test: the key rule looks at length and characters, not
// at a provider's prefix.
const std::string kGeminiKey = "AIzaTestKey0123456789abcdefghijklmnop";

TEST(ProviderKeys, TheKeyRuleNamesTheRuleAndNeverTheKey) {
  // The two long keys lie on either side of the limit, 512 characters passing and 513 failing. The
  // last key needs its explicit length 7: built from the bare literal it would end at the NUL and
  // become "nul", which the rule accepts. The accented letter is two bytes outside ASCII, so it
  // fails although it prints.
  const struct {
    std::string key;
    bool accepted;
  } cases[] = {
      {"k", true},
      {std::string(kProviderKeyLimit, 'k'), true},
      {"nvapi-with spaces and ~!", true},
      {"", false},
      {std::string(kProviderKeyLimit + 1, 'k'), false},
      {"line\nbreak", false},
      {"tab\tkey", false},
      {"caf\xc3\xa9", false},
      {std::string("nul\0key", 7), false},
  };
  for (const auto& c : cases) {
    Status<std::string> checked = check_provider_key(c.key);
    EXPECT_EQ(checked.ok(), c.accepted) << c.key;
    // An accepted key has no error text to compare. For a refused one the whole text is compared,
    // which also shows that no part of the key was put into it.
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), "A provider key must be 1 to 512 printable ASCII characters");
    }
  }
}

// The stored value is the key unchanged. The flags name all three providers even when there is no
// entry, so a caller can tell "no key" from an unknown provider.
TEST(ProviderKeys, StoreReadsBackAndTheFlagsTellOnlyWhichProvidersHaveAKey) {
  FakeCredentialStore store;
  ASSERT_TRUE(store_provider_key(store, ModelProvider::gemini, kGeminiKey).ok());
  EXPECT_EQ(store.entries.at("copilot-provider-key:gemini"), kGeminiKey);
  EXPECT_EQ(provider_key_flags(store).value(), (Json{{"gemini", true}, {"nvidia", false}, {"pinecone", false}}));
  ASSERT_TRUE(clear_provider_key(store, ModelProvider::gemini).ok());
  ASSERT_TRUE(clear_provider_key(store, ModelProvider::nvidia).ok());  // no key: still no failure
  EXPECT_EQ(provider_key_flags(store).value(), (Json{{"gemini", false}, {"nvidia", false}, {"pinecone", false}}));
}

// Storing is a write followed by a read that must give the same key back. Each fake store breaks
// one step of that sequence, and each step has its own error text.
TEST(ProviderKeys, AStoreThatFailsOrLosesTheKeyIsReportedWithoutTheKey) {
  const auto failed = [](FakeCredentialStore& store) {
    Status<std::string> stored = store_provider_key(store, ModelProvider::nvidia, kGeminiKey);
    EXPECT_FALSE(stored.ok());
    if (!stored.ok()) {
      EXPECT_EQ(stored.error().find(kGeminiKey), std::string::npos);
    }
    // An unexpected success comes back as an empty string, which matches none of the expected
    // texts, so the caller's comparison fails as well.
    return stored.ok() ? std::string() : stored.error();
  };
  FakeCredentialStore refusing;
  // The write itself is refused; the store's own message is kept behind the prefix that names the
  // step.
  refusing.write_error = "Platform secure storage failure: locked";
  EXPECT_EQ(failed(refusing), "Unable to store the provider key: Platform secure storage failure: locked");
  FakeCredentialStore losing;
  // The write succeeds but the scripted read-back finds no entry. An absent entry is a successful
  // read without a value, so the missing value itself has to be treated as a failure.
  losing.scripted_reads.push_back(std::optional<std::string>{});
  EXPECT_EQ(failed(losing), "Unable to verify the stored provider key: No matching entry found in secure storage");
  FakeCredentialStore changing;
  // The read-back succeeds with a different value. The error is a fixed text and shows neither the
  // stored key nor the one found.
  changing.scripted_reads.push_back(std::optional<std::string>("another"));
  EXPECT_EQ(failed(changing), "OS-protected key storage failed read-after-write verification");
  FakeCredentialStore unreachable;
  unreachable.open_error = "Couldn't access platform secure storage: no bus";
  EXPECT_EQ(failed(unreachable), "Unable to access OS-protected key storage: Couldn't access platform secure storage: no bus");
}

// The address of the request decides which key is attached and under which header name. A header
// of that name set by the page is replaced, not sent beside the stored key.
TEST(ProviderKeys, EachKeyGoesOnlyToItsProvidersOwnOriginReplacingThePagesValue) {
  FakeCredentialStore store;
  store.entries["copilot-provider-key:gemini"] = "gemini-key";
  store.entries["copilot-provider-key:nvidia"] = "nvidia-key";
  store.entries["copilot-provider-key:pinecone"] = "pinecone-key";
  const RequestCredentialAttacher attach = provider_key_attacher(store);
  const std::string gemini = endpoints::kGenerativeLanguageOrigin;
  const std::string nvidia = endpoints::kInferenceOrigin;
  const std::string index = endpoints::kStatuteIndexOrigin;
  const std::string cloud = endpoints::kCloudOrigin;
  const RequestHeaders json = {{"Content-Type", "application/json"}};
  // Builds the shared header list plus one more at the end. The comparison below therefore also
  // expects the key header to come after Content-Type.
  const auto with = [&json](const char* name, const char* value) {
    RequestHeaders headers = json;
    headers.emplace_back(name, value);
    return headers;
  };
  // The page's header names differ in case from the sent ones, as X-GOOG-API-KEY and
  // x-goog-api-key, so the old header has to be matched without regard to case. Pinecone's key
  // goes to the statute index origin and also to a host below the vector index domain. The last
  // address begins with the whole Gemini origin but goes on with ".evil.example", so comparing the
  // start of the URL would not be enough.
  const struct {
    std::string url;
    RequestHeaders page;
    RequestHeaders sent;
  } cases[] = {
      {gemini + "/v1beta/models/m:streamGenerateContent?alt=sse", with("X-GOOG-API-KEY", "page"),
       with("x-goog-api-key", "gemini-key")},
      {nvidia + "/v1/chat/completions", with("authorization", "Bearer page"), with("Authorization", "Bearer nvidia-key")},
      {index + "/query", json, with("Api-Key", "pinecone-key")},
      {"https://idx-1." + std::string(endpoints::kVectorIndexDomain) + "/query", with("api-key", "page"),
       with("Api-Key", "pinecone-key")},
      // The maker's cloud (its model paths included) and any other address get no key of the user's.
      {cloud + "/nvidia-nim/v1/chat/completions", with("Authorization", "Bearer session"),
       with("Authorization", "Bearer session")},
      {"https://evil.example/v1/chat/completions", json, json},
      {gemini + ".evil.example/v1beta", json, json},
  };
  for (const auto& c : cases) {
    // The attacher edits the list in place, so it works on a copy of the page's headers.
    RequestHeaders headers = c.page;
    attach(c.url, headers);
    EXPECT_EQ(headers, c.sent) << c.url;
  }
}

TEST(ProviderKeys, NoStoredKeyOrAStoreThatCannotBeReadAttachesNothing) {
  FakeCredentialStore empty;
  FakeCredentialStore broken;
  // The entry exists, so the read error alone explains why nothing is attached. The attacher
  // reports no error: the request keeps the headers it had.
  broken.entries["copilot-provider-key:gemini"] = "gemini-key";
  broken.read_error = "Platform secure storage failure: gone";
  for (FakeCredentialStore* store : {&empty, &broken}) {
    RequestHeaders headers = {{"Accept", "*/*"}};
    provider_key_attacher(*store)(std::string(endpoints::kGenerativeLanguageOrigin) + "/v1beta/models", headers);
    EXPECT_EQ(headers, (RequestHeaders{{"Accept", "*/*"}}));
  }
}

// The commands against the desktop's Secret Service (a throw-away keyring in the tests). The entries are
// the same for every test of the fixture, so test processes running at once take turns on them.
class ProviderKeyCommands : public ::testing::Test {
 protected:
  // Declared first, so it is taken before the other members are built and released after them. The
  // destructor's body still runs under the lock, which keeps the removal of entries from
  // disturbing another process.
  testing_support::ExclusiveFileLock entries_lock{"tessaron-provider-key-entries.lock"};
  ProviderKeyCommands() {
    managed.manage(std::make_shared<NativeApplication>());
    add_provider_key_commands(table);
  }
  // Runs after a failed assertion too, so no entry is left for the next test. Removal results are
  // ignored because most entries may not exist.
  ~ProviderKeyCommands() override {
    for (ModelProvider provider : kModelProviders) {
      (void)system_credential_store().remove(provider_key_entry_name(provider));
    }
  }
  CommandReply call(std::string_view name, const Json& args) {
    return testing_support::call_command(table, managed, name, args);
  }
  ManagedState managed;
  CommandTable table;
};

TEST_F(ProviderKeyCommands, StoreReadBackAndClearInTheSecretServiceAnswerOnlyFlags) {
  CommandReply stored = call("store_provider_key", Json{{"provider", "pinecone"}, {"key", "pcsk_test_key_0123456789"}});
  ASSERT_TRUE(stored.ok) << stored.value.dump();
  EXPECT_EQ(stored.value, (Json{{"gemini", false}, {"nvidia", false}, {"pinecone", true}}));
  // Read straight from the store, because the command replies carry flags and not the key.
  auto kept = system_credential_store().read("copilot-provider-key:pinecone");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value(), std::optional<std::string>("pcsk_test_key_0123456789"));
  // Despite its name this command takes no arguments and changes nothing; it answers with the same
  // flags as the store command.
  EXPECT_EQ(call("provider_keys_set", Json::object()).value, stored.value);

  CommandReply cleared = call("clear_provider_key", Json{{"provider", "pinecone"}});
  ASSERT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.value, (Json{{"gemini", false}, {"nvidia", false}, {"pinecone", false}}));
  EXPECT_EQ(system_credential_store().read("copilot-provider-key:pinecone").value(), std::nullopt);
}

TEST_F(ProviderKeyCommands, BadArgumentsAreRefusedAndAFailureNeverRepeatsTheKey) {
  // The first two calls fail while the arguments are read and answer with a plain string. The
  // third has well-formed arguments and fails the key rule, so its reply is an object with a
  // version, a code and the message in its details.
  const struct {
    std::string command;
    Json args;
    Json reply;
  } cases[] = {
      {"store_provider_key", Json{{"provider", "openai"}, {"key", "sk-1"}},
       Json("invalid args `provider` for command `store_provider_key`: expected one of gemini, nvidia, pinecone")},
      {"clear_provider_key", Json::object(),
       Json("invalid args `provider` for command `clear_provider_key`: command clear_provider_key missing required key provider")},
      {"store_provider_key", Json{{"provider", "gemini"}, {"key", "AIza\nsecret-part"}},
       Json{{"version", 1},
            {"code", "NATIVE_COMMAND_FAILED"},
            {"details", {{"message", "A provider key must be 1 to 512 printable ASCII characters"}}}}},
  };
  for (const auto& c : cases) {
    const CommandReply reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.reply) << c.args.dump();
    EXPECT_EQ(reply.value.dump().find("secret-part"), std::string::npos);
  }
  // None of the refused calls left an entry behind.
  EXPECT_EQ(call("provider_keys_set", Json::object()).value,
            (Json{{"gemini", false}, {"nvidia", false}, {"pinecone", false}}));
}

}  // namespace
}  // namespace tessaron
