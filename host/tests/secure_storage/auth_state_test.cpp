/*
 * Checks how authentication state is encrypted into one file under a key held in a credential
 * store. Most tests use a fake store and a temporary data folder, so they can count key writes,
 * damage the file or drop the key and then compare the answer of a get. The key and the file have
 * separate lives: removing the state leaves the key, and losing the key makes the existing file
 * unreadable until the next set. Two tests race threads over the first key and the file, and the
 * last one repeats the basics against a real Secret Service.
 */
#include "secure_storage/auth_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "secure_storage/key_vault.h"
#include "secure_storage/secret_service_store.h"
#include "support/fake_credential_store.h"
#include "support/file_lock.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

namespace fs = std::filesystem;
using testing::FakeCredentialStore;
using testing_support::ScopedEnv;
using testing_support::TempFolder;

const std::string kIntegrity = "Protected authentication state failed integrity verification";
const std::string kTruncated = "Protected authentication state is truncated";

// A data folder of its own for each test.
class AuthState : public ::testing::Test {
 public:
  // The fixture does not create this folder; the calls under test do, which is why its presence
  // and mode can be checked.
  std::string folder() const { return temp / "com.ombra.ai.pro"; }
  std::string state_file() const { return folder() + "/auth-session.enc"; }

  std::string file_bytes() const {
    std::ifstream in(state_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opening the stream truncates the file, so writing a shorter text leaves no old bytes behind
  // it.
  void write_file_bytes(const std::string& bytes) const { std::ofstream(state_file(), std::ios::binary) << bytes; }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    // Directory order is unspecified. The callers compare with a one-name list, so no sorting is
    // needed.
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    return names;
  }

  TempFolder temp;
  // Must follow temp, whose path it reads during initialisation.
  ScopedEnv data_home{"XDG_DATA_HOME", temp.path()};
  FakeCredentialStore store;
};

// The mask drops the file type bits, so a regular file with st_mode 0100600 gives 0600. A path
// that cannot be read gives 0, which matches none of the expected modes.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// What a get answers: "null", "=" + the text, or "!" + the failure.
std::string get_answer(CredentialStore& store) {
  auto got = secure_auth_get(store);
  if (!got) return "!" + got.error();
  return got.value() ? "=" + *got.value() : "null";
}

TEST_F(AuthState, WhatAGetAnswersAfterEachHistory) {
  // Each case prepares a history through arrange and names the expected answer in the notation of
  // get_answer. An ASSERT inside arrange leaves just that lambda, so the loop still compares the
  // answer afterwards.
  struct Case {
    std::string name;
    std::function<void(AuthState&)> arrange;
    std::string answer;
  };
  // The largest accepted size, counted in bytes rather than characters: the accented text reaches
  // the same 65,536 bytes with half as many letters.
  const std::string full(65536, 'x');
  const std::string accented = [] {
    std::string text;
    for (int i = 0; i < 32768; ++i) text += "\xC3\xA9";  // U+00E9, two bytes each: 65,536 bytes
    return text;
  }();
  std::vector<Case> cases = {
      {"nothing stored", [](AuthState&) {}, "null"},
      {"65,536 bytes", [&](AuthState& t) { ASSERT_TRUE(secure_auth_set(t.store, full)); }, "=" + full},
      {"65,536 bytes of accented letters",
       [&](AuthState& t) { ASSERT_TRUE(secure_auth_set(t.store, accented)); }, "=" + accented},
      {"65,537 bytes refused, the old state kept",
       [&](AuthState& t) {
         // An older value is stored first so that the final get shows a refused set leaves the
         // file alone.
         ASSERT_TRUE(secure_auth_set(t.store, "old"));
         auto refused = secure_auth_set(t.store, full + "y");
         ASSERT_FALSE(refused);
         EXPECT_EQ(refused.error(), "Authentication state exceeds the protected storage limit");
         refused = secure_auth_set(t.store, accented + "y");
         ASSERT_FALSE(refused);
       },
       "=old"},
      {"the empty text as 28 bytes",
       [](AuthState& t) {
         ASSERT_TRUE(secure_auth_set(t.store, ""));
         // With no text to encrypt, the nonce and tag alone make up the 28 bytes, so an empty
         // value stays distinct from no state.
         EXPECT_EQ(t.file_bytes().size(), 28u);
       },
       "="},
      {"a 12-byte file",
       [](AuthState& t) {
         ASSERT_TRUE(secure_auth_set(t.store, "session"));
         // 12 bytes is the longest file tested that counts as truncated. With 13, the next case
         // gets past the length check and fails integrity instead, though still shorter than the
         // 28 bytes of an empty text.
         t.write_file_bytes(t.file_bytes().substr(0, 12));
       },
       "!" + kTruncated},
      {"a 13-byte file",
       [](AuthState& t) {
         ASSERT_TRUE(secure_auth_set(t.store, "session"));
         t.write_file_bytes(t.file_bytes().substr(0, 13));
       },
       "!" + kIntegrity},
      {"the key entry deleted",
       [](AuthState& t) {
         ASSERT_TRUE(secure_auth_set(t.store, "session"));
         // The get then makes a new key, which cannot verify a file written under the old one.
         t.store.entries.erase("auth-session-v1");
       },
       "!" + kIntegrity},
      {"set, removed",
       [](AuthState& t) {
         ASSERT_TRUE(secure_auth_set(t.store, "session"));
         ASSERT_TRUE(secure_auth_remove());
       },
       "null"},
      {"a replaced value", [](AuthState& t) {
         ASSERT_TRUE(secure_auth_set(t.store, "first"));
         ASSERT_TRUE(secure_auth_set(t.store, "second"));
       }, "=second"},
  };
  // Every byte of a stored file flipped, one at a time: nonce, ciphertext and tag are all covered.
  for (std::size_t at = 0; at < 28 + 7; ++at) {
    // "session" has 7 bytes, so the file has 35 and the offsets run from 0 to 34. The lambda
    // captures the offset by value because it runs after this loop has ended.
    cases.push_back({"byte " + std::to_string(at) + " flipped",
                     [at](AuthState& t) {
                       ASSERT_TRUE(secure_auth_set(t.store, "session"));
                       std::string bytes = t.file_bytes();
                       // XOR with 1 changes exactly one bit, so the byte is sure to differ from
                       // the stored one.
                       bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
                       t.write_file_bytes(bytes);
                     },
                     "!" + kIntegrity});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the file and the key of the previous case must go before the
    // next is arranged.
    fs::remove_all(folder());
    store.entries.clear();
    c.arrange(*this);
    EXPECT_EQ(get_answer(store), c.answer);
    // Holds for the case with nothing stored too, since the get itself creates the folder.
    EXPECT_EQ(mode_of(folder()), 0700u);
  }
}

TEST_F(AuthState, AGetWithoutStateCreatesTheFolderButNoKey) {
  EXPECT_EQ(get_answer(store), "null");
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_TRUE(store.entries.empty());
  // Removing state that was never stored succeeds, and needs no store at all.
  EXPECT_TRUE(secure_auth_remove());
  EXPECT_TRUE(store.entries.empty());
}

TEST_F(AuthState, TheFileIsTheNonceCiphertextAndTagUnderTheStoredKeyAndPrivate) {
  ASSERT_TRUE(secure_auth_set(store, "session text"));
  const std::string first = file_bytes();
  // The 12 bytes of "session text" plus 28 for nonce and tag make 40; the ciphertext is as long as
  // the text.
  EXPECT_EQ(first.size(), 28u + 12u);
  EXPECT_EQ(mode_of(state_file()), 0600u);
  // Counted before the lookup below, because operator[] would insert an empty entry for a missing
  // key.
  ASSERT_EQ(store.entries.count("auth-session-v1"), 1u);
  const std::string key = store.entries["auth-session-v1"];
  EXPECT_TRUE(is_hex_key_text(key));
  EXPECT_EQ(first.find("session text"), std::string::npos);
  ASSERT_TRUE(secure_auth_set(store, "session text"));
  EXPECT_NE(file_bytes(), first);  // a new nonce each time
  EXPECT_EQ(store.entries["auth-session-v1"], key);
  // Two sets but one write: the second set reads the key that the first one stored.
  EXPECT_EQ(store.writes, 1);
  EXPECT_EQ(folder_names(), std::vector<std::string>{"auth-session.enc"});  // no temporary left
  EXPECT_EQ(get_answer(store), "=session text");
  // The key outlives the state.
  ASSERT_TRUE(secure_auth_remove());
  EXPECT_EQ(store.entries["auth-session-v1"], key);
}

TEST_F(AuthState, AfterTheKeyWasLostAGetMakesANewKeyAndTheNextSetWorksAgain) {
  ASSERT_TRUE(secure_auth_set(store, "session"));
  const std::string old_key = store.entries["auth-session-v1"];
  store.entries.clear();
  // The failing get has a side effect: it puts a new key in the store, which the next checks look
  // for.
  EXPECT_EQ(get_answer(store), "!" + kIntegrity);
  ASSERT_EQ(store.entries.count("auth-session-v1"), 1u);
  EXPECT_NE(store.entries["auth-session-v1"], old_key);
  EXPECT_EQ(get_answer(store), "!" + kIntegrity);  // the damaged file stays until replaced
  ASSERT_TRUE(secure_auth_set(store, "fresh"));
  EXPECT_EQ(get_answer(store), "=fresh");
}

TEST_F(AuthState, StoreFailuresArePassedOnAndNothingIsWritten) {
  // The store is empty, so the set has to write a new key first. When that fails, no state file
  // may appear.
  store.write_error = store_description::unreachable("no bus");
  auto refused = secure_auth_set(store, "session");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Unable to protect the workspace encryption key: " +
                                 store_description::unreachable("no bus"));
  EXPECT_FALSE(fs::exists(state_file()));
  store.write_error.reset();
  // An entry that exists but is not key text gives its own error; it is not handled like a missing
  // one.
  store.entries["auth-session-v1"] = "not a key";
  refused = secure_auth_set(store, "session");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The stored workspace encryption key is invalid");
}

TEST_F(AuthState, AFailedActivationKeepsTheOldStateAndLeavesNoTemporary) {
  ASSERT_TRUE(secure_auth_set(store, "old"));
  AuthStateSeams failing_rename;
  // Stands in for the rename that activates the new file and fails as the system call would, with
  // -1 and errno set.
  failing_rename.rename = [](const char*, const char*) {
    errno = EXDEV;
    return -1;
  };
  auto refused = secure_auth_set(store, "new", failing_rename);
  ASSERT_FALSE(refused);
  // rfind at position 0 tests for a prefix, leaving the system's own error text open.
  EXPECT_EQ(refused.error().rfind("Unable to activate protected authentication state: ", 0), 0u) << refused.error();
  // The error must not carry the value that was to be stored.
  EXPECT_EQ(refused.error().find("new"), std::string::npos);
  EXPECT_EQ(get_answer(store), "=old");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"auth-session.enc"});
}

TEST_F(AuthState, AFolderThatCannotBeMadeIsReported) {
  // A regular file under the folder's name makes creating the folder fail whatever the user's
  // permissions.
  temp.make_file("com.ombra.ai.pro", "a file where the folder belongs");
  for (const std::string& error :
       {secure_auth_set(store, "x").error(), secure_auth_get(store).error(), secure_auth_remove().error()}) {
    EXPECT_EQ(error.rfind("Unable to create protected application storage: ", 0), 0u) << error;
  }
  // Both variables have to be absent, as either could supply a base folder.
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(secure_auth_get(store).error(),
            "Unable to resolve protected application storage: Could not determine user home directory");
}

TEST_F(AuthState, ThreadsSettingAndGettingTheirOwnValuesSeeOnlyWholeValues) {
  // Every write is flushed; on a memory file system the flushes cost nothing and the rounds stay quick.
  std::optional<TempFolder> in_memory;
  // Declared after in_memory so that it is destroyed first, while that folder still exists.
  // Without /dev/shm both stay empty and the fixture's folder is used.
  std::optional<ScopedEnv> memory_data_home;
  if (fs::is_directory("/dev/shm")) {
    ScopedEnv shm("TMPDIR", "/dev/shm");
    in_memory.emplace();
    memory_data_home.emplace("XDG_DATA_HOME", in_memory->path());
  }
  const std::string state_folder = (in_memory ? in_memory->path() : temp.path()) + "/com.ombra.ai.pro";
  constexpr int kThreads = 8;
  constexpr int kRounds = 1000;
  std::set<std::string> values;
  for (int i = 0; i < kThreads; ++i) values.insert("session of thread " + std::to_string(i));
  // Counts gets that fail, find nothing or return a text outside the set. Another thread's value
  // is fine, but a missing one is not, since nothing here removes the state.
  std::atomic<int> foreign{0};
  std::atomic<int> failed{0};
  // Holds the threads until all 8 have arrived, so that they compete for the first key.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string mine = "session of thread " + std::to_string(i);
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        if (!secure_auth_set(store, mine)) ++failed;
        auto got = secure_auth_get(store);
        if (!got || !got.value() || values.count(*got.value()) == 0) ++foreign;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(foreign.load(), 0);
  // One write for 8,000 sets: the threads that lost the race took the stored key instead of
  // replacing it.
  EXPECT_EQ(store.writes, 1);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(state_folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"auth-session.enc"});
}

TEST_F(AuthState, RacingFirstCallsOnAnEmptyStoreLeaveOneKey) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Threads 0, 2, 4 and 6 store state while 1, 3, 5 and 7 just ask for the key, so both ways
      // of creating it race.
      if (i % 2 == 0 ? !secure_auth_set(store, "s") : !get_or_create_auth_storage_key(store)) ++failed;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(store.writes, 1);
  // Fails with the integrity text if the file was encrypted under a key other than the one left in
  // the store.
  EXPECT_EQ(get_answer(store), "=s");
}

// Against a real Secret Service (host/tests/run-with-keyring.sh); skipped without one unless
// TESSARON_REQUIRE_KEYRING is set.
TEST_F(AuthState, KeepsItsKeyInTheSecretService) {
  testing_support::ExclusiveFileLock one_at_a_time("tessaron-auth-session-key.lock");  // one key entry
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    if (std::getenv("TESSARON_REQUIRE_KEYRING") != nullptr) FAIL() << "no session bus";
    GTEST_SKIP() << "no session bus (run the tests through host/tests/run-with-keyring.sh)";
  }
  // The entry is removed right after this, so a key left by an earlier run cannot be reused.
  SecretServiceStore keyring(std::chrono::seconds(10));
  (void)keyring.remove(kAuthStorageKeyEntry);
  auto stored = secure_auth_set(keyring, "{\"access_token\":\"a\"}");
  if (!stored && std::getenv("TESSARON_REQUIRE_KEYRING") == nullptr) GTEST_SKIP() << stored.error();
  ASSERT_TRUE(stored) << stored.error();
  // Reading through a second store object shows that the key comes from the service and not from
  // the first object's memory.
  SecretServiceStore other(std::chrono::seconds(10));
  EXPECT_EQ(get_answer(other), "={\"access_token\":\"a\"}");
  auto key = keyring.read(kAuthStorageKeyEntry);
  ASSERT_TRUE(key && key.value());
  EXPECT_TRUE(is_hex_key_text(*key.value()));
  (void)keyring.remove(kAuthStorageKeyEntry);
  // This get creates a fresh key entry in the keyring, so the entry has to be removed once more at
  // the end.
  EXPECT_EQ(get_answer(other), "!" + kIntegrity);
  (void)keyring.remove(kAuthStorageKeyEntry);
}

}  // namespace
}  // namespace tessaron
