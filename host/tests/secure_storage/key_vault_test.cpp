/*
 * Runs the workspace key functions against a fake credential store held in memory, whose open,
 * write and read answers a test can replace with failures or scripted values. The first tests
 * cover reading a key, writing it with a read-back, and the entry names and random values these
 * need. The WorkspaceKeyTest cases then go through the whole path, in which the manifest in the
 * folder supplies the UUID, the UUID gives the entry name, and the entry holds the key. An absent
 * key is a success with an empty value, kept apart from a failure throughout.
 */
#include <gtest/gtest.h>

#include "common/sha256.h"
#include "support/fake_credential_store.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/workspace_manifest.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing::FakeCredentialStore;
using testing_support::TempFolder;

const std::string kEntry = "workspace-db-0f8a1c52-93b4-4d7e-a6c1-2b3d4e5f6a7b";
const std::string kKey(64, 'a');

TEST(CredentialGetSecret, AcceptsExactlySixtyFourHexDigitsOfEitherCase) {
  // The rejected values are near misses: one digit too few or too many, a trailing space or
  // newline, and a "g", the first letter past the hexadecimal range. Surrounding whitespace is not
  // trimmed away. The empty string is an invalid key, not an absent one.
  const struct {
    std::string stored;
    bool accepted;
  } cases[] = {
      {std::string(32, '0') + std::string(32, 'f'), true},
      {"0123456789ABCDEF0123456789ABCDEF0123456789abcdef0123456789abcdef", true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(64, 'a') + " ", false},
      {std::string(64, 'a') + "\n", false},
      {std::string(63, 'a') + "g", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FakeCredentialStore store;
    store.entries[kEntry] = c.stored;
    auto secret = credential_get_secret(store, kEntry);
    if (c.accepted) {
      // This asks whether the call succeeded, not whether a key was found; the comparison below
      // covers the value.
      ASSERT_TRUE(secret) << c.stored;
      EXPECT_EQ(secret.value(), c.stored);  // passed on exactly as stored, letter case included
    } else {
      ASSERT_FALSE(secret) << c.stored;
      EXPECT_EQ(secret.error(), "The stored workspace encryption key is invalid");
    }
  }
}

TEST(CredentialGetSecret, MissingEntryIsAbsentAndStoreFailuresAreNamed) {
  FakeCredentialStore store;
  auto absent = credential_get_secret(store, kEntry);
  ASSERT_TRUE(absent);
  // The call succeeded and the optional inside is empty. Callers must check both levels before
  // using a key.
  EXPECT_FALSE(absent.value());

  store.open_error = store_description::failure("bad name");
  EXPECT_EQ(credential_get_secret(store, kEntry).error(),
            "Unable to access OS-protected key storage: Platform secure storage failure: bad name");
  // The open failure has to be lifted first, because it would end the call before the read is
  // tried.
  store.open_error.reset();
  store.read_error = store_description::unreachable("no session bus");
  EXPECT_EQ(credential_get_secret(store, kEntry).error(),
            "Unable to retrieve the workspace encryption key: Couldn't access platform secure storage: no session bus");
  store.read_error = store_description::kNotText;
  EXPECT_EQ(credential_get_secret(store, kEntry).error(),
            "Unable to retrieve the workspace encryption key: Data is not UTF-8 encoded");
}

TEST(CredentialStoreVerified, EveryFailureOfTheWriteAndTheReadBack) {
  const std::string other(64, 'b');
  const struct {
    std::optional<std::string> open_error, write_error;
    // The outer optional says whether a read is scripted at all. The answer inside is either a
    // failure, a success without an entry, or a success with a value, and each of these gives a
    // different message.
    std::optional<FakeCredentialStore::ReadAnswer> read_back;
    std::string message;
  } cases[] = {
      {store_description::unreachable("no session bus"), std::nullopt, std::nullopt,
       "Unable to access OS-protected key storage: Couldn't access platform secure storage: no session bus"},
      {std::nullopt, store_description::failure("locked"), std::nullopt,
       "Unable to protect the workspace encryption key: Platform secure storage failure: locked"},
      {std::nullopt, std::nullopt, FakeCredentialStore::ReadAnswer(fail(store_description::failure("gone"))),
       "Unable to verify the protected workspace key: Platform secure storage failure: gone"},
      {std::nullopt, std::nullopt, FakeCredentialStore::ReadAnswer(std::optional<std::string>{}),
       "Unable to verify the protected workspace key: No matching entry found in secure storage"},
      {std::nullopt, std::nullopt, FakeCredentialStore::ReadAnswer(std::optional<std::string>(other)),
       "OS-protected key storage failed read-after-write verification"},
      {std::nullopt, std::nullopt, FakeCredentialStore::ReadAnswer(std::optional<std::string>(std::string(64, 'A'))),
       "OS-protected key storage failed read-after-write verification"},
  };
  // The last case reads back the right letters in capitals and still fails: the comparison is
  // exact, although upper-case digits are accepted when a key is read.
  for (const auto& c : cases) {
    FakeCredentialStore store;
    store.open_error = c.open_error;
    store.write_error = c.write_error;
    // Cases that fail on opening or writing script no read, since they end before the read-back.
    if (c.read_back) store.scripted_reads.push_back(*c.read_back);
    auto stored = credential_store_verified(store, kEntry, kKey);
    ASSERT_FALSE(stored) << c.message;
    EXPECT_EQ(stored.error(), c.message);
  }
}

TEST(CredentialStoreVerified, StoresAndLeavesAMismatchedValueInPlace) {
  FakeCredentialStore store;
  // Nothing is scripted here, so the read-back returns what was just written.
  ASSERT_TRUE(credential_store_verified(store, kEntry, kKey));
  EXPECT_EQ(store.entries.at(kEntry), kKey);

  // The read-back answers something else: the written value stays, nothing is put back.
  store.scripted_reads.push_back(std::optional<std::string>(std::string(64, 'c')));
  const std::string replacement(64, 'd');
  EXPECT_FALSE(credential_store_verified(store, kEntry, replacement));
  // After a failed verification the store may therefore hold a key the caller was never told to
  // use. The failure does not mean that the entry is unchanged.
  EXPECT_EQ(store.entries.at(kEntry), replacement);
}

TEST(RequireRetainedKey, AbsentIsAFailure) {
  // Unlike credential_get_secret, this turns an absent key into an error, for callers that cannot
  // go on without one.
  EXPECT_EQ(require_retained_key(std::nullopt).error(), "Recovery key was not retained by OS-protected storage");
  EXPECT_EQ(require_retained_key(kKey).value(), kKey);
}

TEST(EntryNames, WorkspaceAndLegacyForms) {
  EXPECT_EQ(workspace_key_entry_name("0f8a1c52-93b4-4d7e-a6c1-2b3d4e5f6a7b"), kEntry);
  // "workspace-db-" has 13 characters and a UUID in text form has 36, which makes 49.
  EXPECT_EQ(kEntry.size(), 49u);
  const std::string path = "/home/user/Matters/Smith v Jones";
  // The older form is derived from the folder path through the first 32 hexadecimal digits of its
  // hash, so a folder that moves gets another name. The UUID form does not depend on the path.
  EXPECT_EQ(legacy_key_entry_name(path), "workspace-db-" + sha256_hex(path).substr(0, 32));
}

TEST(EntryNames, LegacyEntryStaysWhenItsKeyMovesUnderTheWorkspaceUuid) {
  FakeCredentialStore store;
  const std::string legacy = legacy_key_entry_name("/srv/matters/old");
  store.entries[legacy] = kKey;
  auto legacy_key = credential_get_secret(store, legacy);
  // Both levels are checked because a missing entry also counts as success, and the value is
  // dereferenced below.
  ASSERT_TRUE(legacy_key && legacy_key.value());
  const std::string uuid = generate_workspace_uuid();
  ASSERT_TRUE(credential_store_verified(store, workspace_key_entry_name(uuid), *legacy_key.value()));
  EXPECT_EQ(store.entries.at(workspace_key_entry_name(uuid)), kKey);
  // The key is copied, not moved: the old entry can still be read afterwards.
  EXPECT_EQ(store.entries.at(legacy), kKey);
}

TEST(Generators, KeysAndUuidsHaveTheirForm) {
  // The values are random, so a formatting slip such as a lost leading zero might show up in only
  // some of them. Repeating makes it likely to be seen.
  for (int i = 0; i < 200; ++i) {
    const std::string key = generate_hex_key();
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    const std::string uuid = generate_workspace_uuid();
    EXPECT_TRUE(is_valid_workspace_uuid(uuid)) << uuid;
  }
  // 64 hexadecimal digits are 256 bits, so two equal results would point to a generator that
  // repeats itself, not to chance.
  EXPECT_NE(generate_hex_key(), generate_hex_key());
}

class WorkspaceKeyTest : public ::testing::Test {
 protected:
  TempFolder folder;
  // gtest builds a new fixture for each test, so the entries and the write count start empty every
  // time.
  FakeCredentialStore store;
  const std::string uuid = "3c1d2e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
};

TEST_F(WorkspaceKeyTest, WithoutAManifestNothingIsFoundOrMade) {
  auto loaded = load_workspace_key(store, folder.path());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded.value());
  // Loading treats a missing manifest as "no key", but creating one needs the UUID for the entry
  // name and has to fail.
  EXPECT_EQ(get_or_create_workspace_key(store, folder.path()).error(), "Workspace identity manifest is missing");
  // No key was stored on the way to the error, so none is left behind under a name nobody would
  // look up.
  EXPECT_TRUE(store.entries.empty());
}

TEST_F(WorkspaceKeyTest, CreatesStoresAndThenFindsTheKey) {
  ASSERT_TRUE(write_workspace_manifest(folder.path(), uuid));
  // A manifest alone does not bring a key into being; loading only looks.
  EXPECT_FALSE(load_workspace_key(store, folder.path()).value());

  auto created = get_or_create_workspace_key(store, folder.path());
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(store.entries.at(workspace_key_entry_name(uuid)), created.value());
  EXPECT_EQ(load_workspace_key(store, folder.path()).value(), created.value());
  EXPECT_EQ(get_or_create_workspace_key(store, folder.path()).value(), created.value());
  // One write for two calls: the second found the stored key. Making a new one would lock out
  // whatever the first had encrypted.
  EXPECT_EQ(store.writes, 1);
}

TEST_F(WorkspaceKeyTest, AnInvalidStoredKeyIsReportedNotReplaced) {
  ASSERT_TRUE(write_workspace_manifest(folder.path(), uuid));
  store.entries[workspace_key_entry_name(uuid)] = std::string(63, 'a');
  // A damaged entry must not be treated as absent. Writing a new key over it would destroy the
  // remaining trace of the old one, and the new key could not open existing data.
  EXPECT_EQ(get_or_create_workspace_key(store, folder.path()).error(),
            "The stored workspace encryption key is invalid");
  EXPECT_EQ(load_workspace_key(store, folder.path()).error(), "The stored workspace encryption key is invalid");
  EXPECT_EQ(store.entries.at(workspace_key_entry_name(uuid)), std::string(63, 'a'));
  EXPECT_EQ(store.writes, 0);
}

TEST_F(WorkspaceKeyTest, AFailedReadBackGivesTheFailureNotAKey) {
  ASSERT_TRUE(write_workspace_manifest(folder.path(), uuid));
  // Two reads take place. The first is the lookup, answered with "absent" so that a key gets
  // generated; the second is the read-back, answered with a value that does not match it.
  store.scripted_reads = {std::optional<std::string>{}, std::optional<std::string>(std::string(64, 'e'))};
  EXPECT_EQ(get_or_create_workspace_key(store, folder.path()).error(),
            "OS-protected key storage failed read-after-write verification");
}

TEST_F(WorkspaceKeyTest, ManifestAndStoreFailuresArePassedOn) {
  // Valid JSON without the required fields, so the error names the first missing one instead of a
  // syntax problem.
  folder.make_file(kWorkspaceManifestName, "{}");
  EXPECT_EQ(load_workspace_key(store, folder.path()).error(),
            "Workspace identity manifest is invalid: missing field `schemaVersion`");
  // The broken manifest has to go first, or its error would hide the store failure tested next.
  std::filesystem::remove(folder / kWorkspaceManifestName);
  ASSERT_TRUE(write_workspace_manifest(folder.path(), uuid));
  store.read_error = store_description::unreachable("no session bus");
  // A store that cannot be read is not the same as an absent key: the call stops here instead of
  // generating one.
  EXPECT_EQ(get_or_create_workspace_key(store, folder.path()).error(),
            "Unable to retrieve the workspace encryption key: Couldn't access platform secure storage: no session bus");
}

}  // namespace
}  // namespace tessaron
