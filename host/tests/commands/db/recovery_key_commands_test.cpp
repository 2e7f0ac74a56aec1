/*
 * Tests exporting a workspace key to a file sealed with a passphrase, and importing it again. An
 * export must create a new file or none, and never replace an existing one; an import must prove
 * that the key opens the workspace's database before storing it, and then read it back. The tests
 * usually export, damage or replace the stored key, import, and compare the stored key or reopen
 * the database. Both directions accept only paths approved by the picker, so callers wrap a path
 * in picked() unless its absence is the point.
 */
#include "commands/db/recovery_key_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "secure_storage/recovery.h"
#include "secure_storage/secret_service_store.h"
#include "support/opened_workspace.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The whole text is pinned, including the system's part; 17 is the Linux number of the error for a
// file that already exists.
constexpr const char* kNotOverwriting =
    "Unable to create recovery-key file without overwriting existing data: File exists (os error 17)";
constexpr const char* kWrongExtension = "Recovery-key files must use the .tessaron-recovery extension";

// Passes the destination on as it is, without picking it, so that a test can also try a path that
// no dialog gave.
Status<std::string> export_key(OpenedWorkspace& w, const std::string& destination,
                               const std::string& passphrase = kPassphrase) {
  return export_workspace_recovery_key(w.state, w.store, "main", w.folder, destination, passphrase);
}

Status<std::string> import_key(OpenedWorkspace& w, const std::string& recovery,
                               const std::string& passphrase = kPassphrase) {
  return import_workspace_recovery_key(w.state, w.store, "main", w.folder, recovery, passphrase);
}

std::set<std::string> names_in(const std::string& folder) { return file_names(folder); }

TEST(ExportRecoveryKey, ChecksInOrderAndLeavesAnExistingFileAndNothingElse) {
  OpenedWorkspace w;
  TempFolder out;
  // The content is checked again at the end, since a refusal alone would not show that the file
  // had been left untouched.
  const std::string taken = out.make_file("taken.tessaron-recovery", "mine");
  struct Case {
    std::string destination;
    std::string passphrase;
    std::string expected;
  };
  // "elevenchars" has 11 characters, one too few, and its destination has a wrong extension as
  // well, so the message shows which check comes first. The extension is compared with its case,
  // and a name that consists of nothing but ".tessaron-recovery" counts as having none. The
  // existing file has a valid name and passphrase, so only the refusal to overwrite can stop it.
  const Case cases[] = {
      // The passphrase is refused when the key is sealed, before the destination is looked at.
      {out / "a.json", "elevenchars", "Recovery passphrase must contain at least 12 characters"},
      {out / "a.json", kPassphrase, kWrongExtension},
      {out / "a.TESSARON-RECOVERY", kPassphrase, kWrongExtension},
      {out / ".tessaron-recovery", kPassphrase, kWrongExtension},
      {out / "a", kPassphrase, kWrongExtension},
      {taken, kPassphrase, kNotOverwriting},
  };
  for (const Case& c : cases) {
    auto exported = export_key(w, w.picked(c.destination), c.passphrase);
    ASSERT_FALSE(exported.ok()) << c.destination;
    EXPECT_EQ(exported.error(), c.expected) << c.destination;
  }
  EXPECT_EQ(read_file(taken), "mine");
  // The folder still holds its one original file, so no refused export left a draft or an empty
  // target behind.
  EXPECT_EQ(names_in(out.path()), std::set<std::string>{"taken.tessaron-recovery"});
}

TEST(ExportRecoveryKey, PathsThatNoDialogGaveAndAWorkspaceWithoutKeyAreRefused) {
  OpenedWorkspace w;
  TempFolder out;
  auto unpicked = export_key(w, out / "a.tessaron-recovery");
  ASSERT_FALSE(unpicked.ok());
  EXPECT_EQ(unpicked.error(), "Path was not approved by the native picker");
  auto unpicked_import = import_key(w, out / "a.tessaron-recovery");
  ASSERT_FALSE(unpicked_import.ok());
  EXPECT_EQ(unpicked_import.error(), "Path was not approved by the native picker");

  // The workspace is still open, but an export takes the key from the store and not from the
  // connection. The destination below is picked, so the missing key is the only reason left to
  // refuse.
  w.store.entries.clear();
  auto keyless = export_key(w, w.picked(out / "b.tessaron-recovery"));
  ASSERT_FALSE(keyless.ok());
  EXPECT_EQ(keyless.error(), "RECOVERY_REQUIRED: No workspace encryption key is available");
  EXPECT_TRUE(names_in(out.path()).empty());
}

TEST(RecoveryKey, RoundTripsAndAWrongPassphraseChangesNothing) {
  OpenedWorkspace w;
  TempFolder out;
  const std::string file = w.picked(out / "tessaron-workspace.tessaron-recovery");
  ASSERT_TRUE(export_key(w, file).ok());
  EXPECT_EQ(permission_bits(file), 0600u);
  EXPECT_EQ(names_in(out.path()), std::set<std::string>{"tessaron-workspace.tessaron-recovery"});
  auto again = export_key(w, file);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), kNotOverwriting);

  const std::string key = w.key();
  // Replacing the key by another one makes the effect of an import visible: after the wrong
  // passphrase the stored key must still differ from the original, and after the right one it must
  // equal it.
  w.store.entries[w.entry()] = generate_hex_key();  // a store that lost the key
  auto wrong = import_key(w, file, "a wrong passphrase");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "Recovery passphrase is incorrect or the file was modified");
  EXPECT_NE(w.key(), key);
  ASSERT_TRUE(import_key(w, file).ok());
  EXPECT_EQ(w.key(), key);
  // An open connection would go on working whatever the store holds. Closing it makes the read
  // below open the database with the key just imported.
  w.close();
  EXPECT_EQ(w.rows("SELECT label FROM items ORDER BY id"), std::vector<std::string>{"matter"});
}

TEST(ImportRecoveryKey, AnotherWorkspacesFileStoresNothing) {
  OpenedWorkspace a("a");
  OpenedWorkspace b("b");
  const std::string file = a.picked(a.temp / "a.tessaron-recovery");
  ASSERT_TRUE(export_key(a, file).ok());
  const auto entries = b.store.entries;
  // The passphrase is right, so the file opens and yields the key of `a`. That key is tried on the
  // database of `b` and fails there, before anything is written to the store.
  auto imported = import_key(b, b.picked(file));
  ASSERT_FALSE(imported.ok());
  EXPECT_EQ(imported.error(), "Encrypted database verification failed: file is not a database");
  EXPECT_EQ(b.store.entries, entries);
}

TEST(ImportRecoveryKey, AFolderWithoutManifestGetsANewOneAndTheNextOpenFindsTheKey) {
  OpenedWorkspace w;
  const std::string file = w.picked(w.temp / "w.tessaron-recovery");
  ASSERT_TRUE(export_key(w, file).ok());
  const std::string key = w.key();
  const std::string old_uuid = w.uuid();
  w.close();
  // With the manifest goes the UUID that names the key entry, so the old entry can no longer be
  // found. The import has to write a new manifest and store the key under the new UUID; otherwise
  // the next open would find an encrypted database without a key.
  fs::remove(fs::path(w.folder) / kWorkspaceManifestName);
  ASSERT_TRUE(import_key(w, file).ok());
  EXPECT_NE(w.uuid(), old_uuid);
  EXPECT_EQ(w.key(), key);
  EXPECT_EQ(w.rows("SELECT label FROM items ORDER BY id"), std::vector<std::string>{"matter"});
}

TEST(ImportRecoveryKey, ReadBackFailuresAndAMissingDatabase) {
  OpenedWorkspace w;
  const std::string file = w.picked(w.temp / "w.tessaron-recovery");
  ASSERT_TRUE(export_key(w, file).ok());
  const std::string key = w.key();
  using Answer = testing::FakeCredentialStore::ReadAnswer;
  struct Case {
    const char* name;
    // Each answer is used up by one read of the store. An absent value stands for a store that
    // accepted the write but did not keep it, which gives a different message from a value that
    // has changed.
    std::vector<Answer> reads;  // the store's answers after the write's own read-back
    std::string expected;
  };
  const Case cases[] = {
      {"first read-back differs", {Answer(std::optional<std::string>(generate_hex_key()))},
       "Recovery key failed read-after-write verification"},
      {"first read-back absent", {Answer(std::optional<std::string>())},
       "Recovery key was not retained by OS-protected storage"},
      {"second read-back differs",
       {Answer(std::optional<std::string>(key)), Answer(std::optional<std::string>(generate_hex_key()))},
       "Recovery key failed read-after-write verification"},
  };
  for (const Case& c : cases) {
    // Assigning a new list drops answers left over from the case before, and its first entry lets
    // the write's own read-back succeed. In the last case the reads therefore answer the key, the
    // key again and then another key, and the import must still notice the third.
    w.store.scripted_reads = {Answer(std::optional<std::string>(key))};
    for (const Answer& a : c.reads) w.store.scripted_reads.push_back(a);
    auto imported = import_key(w, file);
    ASSERT_FALSE(imported.ok()) << c.name;
    EXPECT_EQ(imported.error(), c.expected) << c.name;
  }
  // From here on the store answers with its real entries again.
  w.store.scripted_reads.clear();

  // This workspace is made without a database file, so there is nothing to verify the key against.
  OpenedWorkspace empty("empty", false);
  auto no_database = import_key(empty, empty.picked(file));
  ASSERT_FALSE(no_database.ok());
  EXPECT_EQ(no_database.error(), "Unable to open encrypted database for verification: unable to open database file");
  // Verifying must not create the missing database: an empty file left here would later look like
  // the workspace's own. The key must not be stored either, as nothing has shown that it fits.
  EXPECT_FALSE(fs::exists(empty.database));
  EXPECT_TRUE(empty.store.entries.empty());
}

TEST(ExportRecoveryKey, AKilledExportLeavesNothingUnderTheFinalNameOrAWholeFile) {
  OpenedWorkspace w;
  TempFolder out;
  const std::string key = w.key();
  // The delays spread the kills over the run of an export, from before it starts to probably after
  // it has ended. Each round uses a file name of its own, because an export refuses a name that is
  // already taken.
  for (int delay_ms : {0, 40, 80, 120, 160, 200, 240, 280, 320, 400}) {
    const std::string file = w.picked(out / ("k" + std::to_string(delay_ms) + ".tessaron-recovery"));
    run_killed_after(std::chrono::milliseconds(delay_ms), [&] { (void)export_key(w, file); });
    // Finding no file is a valid outcome of a kill. If the name exists, though, the file must be
    // complete and decrypt to the key, which requires that the content is finished before the
    // final name appears.
    if (!fs::exists(file)) continue;
    auto envelope = read_recovery_envelope(file);
    ASSERT_TRUE(envelope.ok()) << delay_ms << ": " << envelope.error();
    EXPECT_EQ(decrypt_recovery_envelope(envelope.value(), kPassphrase).value(), key) << delay_ms;
  }
  // The next export removes the drafts of the killed runs.
  ASSERT_TRUE(export_key(w, w.picked(out / "last.tessaron-recovery")).ok());
  // Drafts have names that do not end in this extension, so one left over by any of the killed
  // runs would be found here.
  for (const std::string& name : names_in(out.path())) EXPECT_TRUE(name.ends_with(".tessaron-recovery")) << name;
}

TEST(RecoveryKey, RoundTripsThroughTheSystemsSecretService) {
  OpenedWorkspace w;
  const std::string file = w.picked(w.temp / "w.tessaron-recovery");
  const std::string key = w.key();
  // The workspace's entry in the real store, named by its fresh UUID.
  ASSERT_TRUE(credential_store_verified(system_credential_store(), w.entry(), key).ok());
  ASSERT_TRUE(export_workspace_recovery_key(w.state, system_credential_store(), "main", w.folder, file, kPassphrase)
                  .ok());
  // Overwrites the entry with a different key, so that the comparison below can succeed only if
  // the import really wrote the exported key back.
  ASSERT_TRUE(system_credential_store().write(w.entry(), generate_hex_key()).ok());
  ASSERT_TRUE(import_workspace_recovery_key(w.state, system_credential_store(), "main", w.folder, file, kPassphrase)
                  .ok());
  EXPECT_EQ(credential_get_secret(system_credential_store(), w.entry()).value(), key);
  (void)system_credential_store().remove(w.entry());
}

}  // namespace
}  // namespace tessaron
