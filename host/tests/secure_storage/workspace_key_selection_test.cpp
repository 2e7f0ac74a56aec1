/*
 * Checks which key select_workspace_key settles on for a folder, given its manifest, its
 * credential-store entries and its database files. The matrix lays out one folder for each
 * combination, runs the selection once and compares the key, the store, the manifest and the files
 * with the expected outcome. Two further tests make the store misbehave: one scripts its reads so
 * that a moved key does not come back as written, the other makes reading fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/db/database_maintenance.h"
#include "support/database_fixture.h"
#include "support/fake_credential_store.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/workspace_key_selection.h"
#include "secure_storage/workspace_manifest.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Fixed, so that a test can tell an identity that was kept from one made during the selection.
const std::string kUuid = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";

// A workspace entry is named after the UUID and a legacy entry after the folder's path.
// LegacyWrongKey puts kOtherKey under the legacy name, while the encrypted files are made with
// kKey.
enum class Entry { None, Workspace, Legacy, LegacyWrongKey };
// Empty is a file of zero bytes. The selection does not take it for plaintext: without a stored
// key it is refused just as an encrypted database is.
enum class File { Missing, Plain, Encrypted, Empty };
// What the selection ends with: the key that was stored, a key made now, the legacy key moved under a new
// identity, or a failure text.
enum class Outcome { StoredKey, NewKey, LegacyKey, Failure };

struct Case {
  const char* name;
  bool manifest;
  Entry entry;
  File database;
  // Whether a copy encrypted with kKey lies beside the database under the migration's name. With
  // the database missing, it alone decides that an old key is needed.
  bool encrypted_copy;
  Outcome outcome;
  // Read only for Outcome::Failure, so the other rows leave it out.
  const char* failure = "";
};

// A stored workspace key is used whatever the files are. Without one, a new key is made only where
// no file needs an old key: nothing there, or a plaintext database, even with an encrypted copy
// beside it. Otherwise a folder with a manifest is refused, and one without a manifest falls back
// on the legacy entry, which has to decrypt what is there. A plaintext database gets a new key
// even when a legacy entry exists.
const std::vector<Case> kMatrix = {
    {"manifest, entry, encrypted database", true, Entry::Workspace, File::Encrypted, false, Outcome::StoredKey},
    {"manifest, entry, no database", true, Entry::Workspace, File::Missing, false, Outcome::StoredKey},
    {"manifest, entry, empty database", true, Entry::Workspace, File::Empty, false, Outcome::StoredKey},
    {"manifest, entry, only the encrypted copy", true, Entry::Workspace, File::Missing, true, Outcome::StoredKey},
    {"manifest, no entry, nothing there", true, Entry::None, File::Missing, false, Outcome::NewKey},
    {"manifest, no entry, plaintext database", true, Entry::None, File::Plain, false, Outcome::NewKey},
    {"manifest, no entry, plaintext database and a copy", true, Entry::None, File::Plain, true, Outcome::NewKey},
    {"manifest, no entry, encrypted database", true, Entry::None, File::Encrypted, false, Outcome::Failure,
     kEncryptedKeyUnavailable},
    {"manifest, no entry, empty database", true, Entry::None, File::Empty, false, Outcome::Failure,
     kEncryptedKeyUnavailable},
    {"manifest, no entry, only the encrypted copy", true, Entry::None, File::Missing, true, Outcome::Failure,
     kEncryptedKeyUnavailable},
    {"no manifest, nothing there", false, Entry::None, File::Missing, false, Outcome::NewKey},
    {"no manifest, plaintext database", false, Entry::None, File::Plain, false, Outcome::NewKey},
    {"no manifest, plaintext database, legacy entry", false, Entry::Legacy, File::Plain, false, Outcome::NewKey},
    {"no manifest, encrypted database, legacy entry", false, Entry::Legacy, File::Encrypted, false,
     Outcome::LegacyKey},
    {"no manifest, only the encrypted copy, legacy entry", false, Entry::Legacy, File::Missing, true,
     Outcome::LegacyKey},
    {"no manifest, empty database, legacy entry", false, Entry::Legacy, File::Empty, false, Outcome::LegacyKey},
    {"no manifest, encrypted database, no legacy entry", false, Entry::None, File::Encrypted, false, Outcome::Failure,
     kNoLegacyKey},
    {"no manifest, empty database, no legacy entry", false, Entry::None, File::Empty, false, Outcome::Failure,
     kNoLegacyKey},
    {"no manifest, only the encrypted copy, no legacy entry", false, Entry::None, File::Missing, true,
     Outcome::Failure, kNoLegacyKey},
    {"no manifest, encrypted database, legacy entry of another key", false, Entry::LegacyWrongKey, File::Encrypted,
     false, Outcome::Failure, kLegacyKeyCannotDecrypt},
    {"no manifest, only the encrypted copy, legacy entry of another key", false, Entry::LegacyWrongKey,
     File::Missing, true, Outcome::Failure, kLegacyKeyCannotDecrypt},
};

// Keep temp first: the two paths are built from it, and initializers run in the order of
// declaration.
struct Folder {
  TempFolder temp;
  fs::path database = temp / "ombra_matter.db";
  fs::path copy = temp / "ombra_matter.encrypted-migration.db";
  testing::FakeCredentialStore store;

  std::string legacy_entry() const { return legacy_key_entry_name(temp.path()); }

  // Fills the store's map directly and not through write(), so that the write counter still stands
  // at 0 when the selection starts.
  void lay_out(const Case& c) {
    if (c.manifest) {
      ASSERT_TRUE(write_workspace_manifest(temp.path(), kUuid).ok());
    }
    if (c.entry == Entry::Workspace) store.entries[workspace_key_entry_name(kUuid)] = kKey;
    if (c.entry == Entry::Legacy) store.entries[legacy_entry()] = kKey;
    if (c.entry == Entry::LegacyWrongKey) store.entries[legacy_entry()] = kOtherKey;
    if (c.database == File::Plain) make_database(database, std::nullopt, {"row"});
    if (c.database == File::Encrypted) make_database(database, kKey, {"row"});
    if (c.database == File::Empty) std::ofstream(database, std::ios::binary).flush();
    if (c.encrypted_copy) make_database(copy, kKey, {"copied"});
  }
};

TEST(WorkspaceKeySelection, Matrix) {
  for (const Case& c : kMatrix) {
    SCOPED_TRACE(c.name);
    Folder f;
    f.lay_out(c);
    // Taken after the layout and before the selection, so any difference later is the selection's
    // own doing.
    const auto entries_before = f.store.entries;
    const auto files_before = file_names(f.temp.path());

    auto key = select_workspace_key(f.store, f.temp.path());

    // A folder without a manifest is a successful read with an empty optional, so this holds for
    // every row, the refused ones included.
    auto manifest = read_workspace_manifest(f.temp.path());
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    switch (c.outcome) {
      case Outcome::Failure:
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error(), recovery_required(c.failure));
        EXPECT_EQ(f.store.entries, entries_before) << "a refused selection stores nothing";
        EXPECT_EQ(file_names(f.temp.path()), files_before) << "a refused selection writes nothing";
        break;
      case Outcome::StoredKey:
        ASSERT_TRUE(key.ok()) << key.error().message;
        EXPECT_EQ(key.value(), kKey);
        EXPECT_EQ(f.store.writes, 0);
        break;
      case Outcome::NewKey: {
        ASSERT_TRUE(key.ok()) << key.error().message;
        ASSERT_TRUE(manifest.value().has_value());
        const std::string uuid = manifest.value()->workspace_uuid;
        // A manifest that was there keeps its UUID, and the new key goes under it. Without one the
        // UUID is new and cannot be known beforehand.
        if (c.manifest) {
          EXPECT_EQ(uuid, kUuid);
        }
        EXPECT_TRUE(is_hex_key_text(key.value()));
        // In the row with a plaintext database and a legacy entry, this shows that the legacy key
        // was not taken over.
        EXPECT_NE(key.value(), kKey);
        EXPECT_EQ(f.store.entries.at(workspace_key_entry_name(uuid)), key.value());
        EXPECT_EQ(f.store.writes, 1);
        break;
      }
      case Outcome::LegacyKey: {
        ASSERT_TRUE(key.ok()) << key.error().message;
        EXPECT_EQ(key.value(), kKey);
        ASSERT_TRUE(manifest.value().has_value()) << "the manifest names the new identity";
        const std::string uuid = manifest.value()->workspace_uuid;
        EXPECT_TRUE(is_valid_workspace_uuid(uuid));
        EXPECT_EQ(f.store.entries.at(workspace_key_entry_name(uuid)), kKey);
        EXPECT_EQ(f.store.entries.at(f.legacy_entry()), kKey) << "the legacy entry stays";
        // The legacy entry and the one under the new UUID, and nothing else.
        EXPECT_EQ(f.store.entries.size(), 2u);
        break;
      }
    }
    if (c.database != File::Missing) {
      // An empty file counts as not plaintext, so the expected value is true for File::Plain
      // alone.
      EXPECT_EQ(is_plaintext_file(f.database), c.database == File::Plain) << "the database file is not touched";
    }
  }
}

// The store loses or changes the moved key between writing and reading it back: the open fails, no manifest
// is written, and the next open runs the migration again under another UUID.
TEST(WorkspaceKeySelection, MovedLegacyKeyMustReadBackExactly) {
  struct ReadBack {
    const char* name;
    std::optional<std::string> answer;
    const char* failure;
  };
  // The same key in capitals stands for the same bytes, yet it has to be refused: the comparison
  // is of the text, not of the decoded key.
  std::string upper = kKey;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::vector<ReadBack> cases = {
      {"entry gone", std::nullopt, "Migrated workspace key was not retained"},
      {"letter case changed", upper, "Migrated workspace key failed read-after-write verification"},
  };
  for (const ReadBack& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    // The database is encrypted with the legacy key, so the selection gets past the decryption
    // check and on to moving the key.
    f.lay_out({"legacy", false, Entry::Legacy, File::Encrypted, false, Outcome::LegacyKey});
    // Reads in order: the legacy entry, the verified write's own read-back, then the selection's read-back.
    f.store.scripted_reads = {std::optional<std::string>(kKey), std::optional<std::string>(kKey), c.answer};
    auto key = select_workspace_key(f.store, f.temp.path());
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(storage_error_text(key.error()), c.failure);
    EXPECT_FALSE(read_workspace_manifest(f.temp.path()).value().has_value());
    // The legacy entry and the moved one. The failed run does not take its own write back.
    EXPECT_EQ(f.store.entries.size(), 2u) << "the entry written under the new UUID stays";

    auto again = select_workspace_key(f.store, f.temp.path());
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again.value(), kKey);
    // The legacy entry and one for each of the two runs. The first run left no manifest, so the
    // second could not know its UUID and made another.
    EXPECT_EQ(f.store.entries.size(), 3u);
  }
}

TEST(WorkspaceKeySelection, StoreFailuresEndTheSelection) {
  Folder f;
  f.lay_out({"manifest", true, Entry::Workspace, File::Encrypted, false, Outcome::StoredKey});
  // Set after the layout, with the right entry in place. A store that cannot be read must not pass
  // for one without the key, which would end in the recovery error; the store's own text comes
  // through behind a prefix.
  f.store.read_error = "Couldn't access platform secure storage: timed out";
  auto key = select_workspace_key(f.store, f.temp.path());
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(storage_error_text(key.error()),
            "Unable to retrieve the workspace encryption key: Couldn't access platform secure storage: timed out");
}

}  // namespace
}  // namespace tessaron
