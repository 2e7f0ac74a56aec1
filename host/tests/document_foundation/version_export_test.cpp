/*
 * Checks that exporting a version copies its custody bytes to a path the user picked, and only
 * after the recorded hash has been confirmed. Each test imports files, records a picker grant for
 * the destination, calls send and looks at the answer and at every name left in the picked folder.
 * The grant has to be recorded before the export, and one grant serves several exports to the same
 * path. The refusal table also fixes the order of the checks: workspace, destination, grant,
 * version row, custody, destination folder.
 */
#include "document_foundation/operations/version_export.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "document_foundation/lifecycle_fixture.h"
#include "document_foundation/operations/tombstone.h"
#include "support/child_process.h"
#include "workspace_access/picker_grants.h"

namespace tessaron {
namespace {

using namespace lifecycle_testing;

struct ExportWorkspace : LifecycleWorkspace {
  // Made from the base class's temp folder, which exists by then because a base is built before
  // the members of the derived struct.
  std::string out = temp.make_folder("out");

  // A destination in the picked folder, granted as the save dialog grants it.
  std::string granted(const std::string& name) {
    // The grant is for the path as text. The file need not exist yet, and neither need its folder,
    // which the refusal table uses for 'missing/a.txt'.
    const std::string path = out + "/" + name;
    EXPECT_TRUE(record_native_picker_grant(state.picker_grants, path));
    return path;
  }
  Result<Json, NativeError> send(const std::string& version, std::optional<std::string> destination,
                                 const std::string& window = "main") {
    return export_document_version(state, store, window, {folder, version, std::move(destination)});
  }
  // Every name in the picked folder, sorted.
  std::vector<std::string> picked() const {
    // Directory iteration has no fixed order, so the names are sorted before a test compares them.
    // Hidden names are listed too, which is how a forgotten draft file would show up.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(DocumentVersionExportTest, CopiesTheVerifiedBytesAndReplacesAPickedFileWhole) {
  ExportWorkspace w;
  const std::string first_bytes = testing_support::sample_pdf("first");
  const ImportResult first = w.import("brief.pdf", first_bytes);
  const ImportResult second = w.import("brief-2.pdf", testing_support::sample_pdf("second"), kMatter, first.document_id);
  ASSERT_EQ(w.text("SELECT lifecycle_state FROM document_versions WHERE id = '" + first.document_version_id + "'"),
            "superseded");
  // Taken after the imports and compared at the end, to show that two successful exports change
  // nothing in the snapshot.
  const std::string before = w.snapshot();

  // The picked path names its folder through a link: the answer gives the normalised form.
  fs::create_directory_symlink(w.out, w.temp / "shortcut");
  // The grant and the request use the same spelling, with the link in it. Only the answer and the
  // written file go by the resolved folder.
  ASSERT_TRUE(record_native_picker_grant(w.state.picker_grants, w.temp / "shortcut/copy.pdf"));
  auto exported = w.send(first.document_version_id, w.temp / "shortcut/copy.pdf");
  ASSERT_TRUE(exported) << outcome(exported);
  const std::string normalised = fs::canonical(w.out).string() + "/copy.pdf";
  EXPECT_EQ(exported.value().dump(),
            "{\"destinationPath\":\"" + normalised + "\",\"sourceHash\":\"" + sha256_hex(first_bytes) + "\"}");
  EXPECT_EQ(testing_support::read_file(normalised), first_bytes);
  // A destination that did not exist before is created readable and writable by its owner alone,
  // mode 0600.
  EXPECT_EQ(fs::status(normalised).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A second export to the same path replaces it with the other version's bytes, and leaves nothing beside it.
  auto again = w.send(second.document_version_id, w.temp / "shortcut/copy.pdf");
  ASSERT_TRUE(again) << outcome(again);
  EXPECT_EQ(testing_support::read_file(normalised), w.bytes_at(second.custody_path));
  EXPECT_EQ(w.picked(), std::vector<std::string>{"copy.pdf"});
  EXPECT_EQ(w.snapshot(), before);
}

TEST(DocumentVersionExportTest, RefusesWithTheCheckThatComesFirst) {
  ExportWorkspace w;
  const ImportResult live = w.import("a.txt", "live text");
  const ImportResult gone = w.import("b.txt", "gone text");
  ASSERT_TRUE(tombstone_document_version(w.state, w.store, "main", {w.folder, gone.document_version_id, 2}));
  // A version recorded without custody, as the repository's attach leaves it.
  w.sql("INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
        "fingerprint, mime_type, custody_path, source_hash) VALUES ('document-version:attached', '" +
        live.document_id + "', 9, '/home/user/a.txt', 'a.txt', 'txt', 9, 'f', 'text/plain', '/home/user/a.txt', 'f')");
  const std::string dest = w.granted("a.txt");
  const std::string failed = "NATIVE_COMMAND_FAILED: ";
  // Where it can, a row breaks two rules at once, and the expected answer shows which check runs
  // first. The first row, for example, has both an unapproved window and no destination, and the
  // window wins.
  const struct {
    const char* what;
    std::string version;
    std::optional<std::string> destination;
    std::string window;
    std::string answer;
  } cases[] = {
      {"an unapproved workspace comes first", live.document_version_id, std::nullopt, "other",
       failed + kWorkspaceNotApproved},
      {"no destination", live.document_version_id, std::nullopt, "main", failed + kExportNeedsDestination},
      {"a destination the dialog did not grant, before the row is read", "document-version:none",
       w.out + "/elsewhere.txt", "main", failed + "Path was not approved by the native picker"},
      {"a tombstoned version", gone.document_version_id, dest, "main", failed + kActiveVersionNotFound},
      {"an unknown id", "document-version:none", dest, "main", failed + kActiveVersionNotFound},
      {"an empty id", "", dest, "main", failed + kActiveVersionNotFound},
      {"a version not in custody", "document-version:attached", dest, "main", failed + kVersionNotInCustody},
      {"a destination whose folder is missing", live.document_version_id, w.granted("missing/a.txt"), "main",
       failed + "Unable to resolve export parent: Unable to open \"" + fs::canonical(w.out).string() +
           "/missing\": No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(w.send(c.version, c.destination, c.window)), c.answer) << c.what;
  EXPECT_TRUE(w.picked().empty());

  // With the connection's lock broken, an ungranted destination is still the picker's refusal: no read happened.
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle);
  // Any read through this connection would now fail with an error of its own. Getting the picker's
  // refusal shows that the grant is checked before the database is touched.
  handle.value()->break_lock_for_test();
  EXPECT_EQ(outcome(w.send(live.document_version_id, w.out + "/other.txt")),
            failed + "Path was not approved by the native picker");
}

TEST(DocumentVersionExportTest, TamperedCustodyBytesLeaveTheDestinationAsItWas) {
  ExportWorkspace w;
  const ImportResult r = w.import("a.txt", "the recorded bytes");
  const std::string dest = w.granted("kept.txt");
  std::ofstream(dest, std::ios::binary) << "the user's own file";
  std::ofstream(w.at(r.custody_path), std::ios::binary) << "tampered bytes, same length";
  // The custody file no longer matches the hash recorded at import. The user's existing file must
  // survive, so the mismatch has to be found before the destination is replaced.
  EXPECT_EQ(outcome(w.send(r.document_version_id, dest)), std::string("NATIVE_COMMAND_FAILED: ") + kExportHashMismatch);
  EXPECT_EQ(testing_support::read_file(dest), "the user's own file");
  EXPECT_EQ(w.picked(), std::vector<std::string>{"kept.txt"});
  fs::remove(dest);
  // The same refusal with no file at the destination: nothing may be created there, not even a
  // draft.
  EXPECT_EQ(outcome(w.send(r.document_version_id, dest)), std::string("NATIVE_COMMAND_FAILED: ") + kExportHashMismatch);
  EXPECT_TRUE(w.picked().empty());

  // Bytes that are gone: the copy cannot open them, and nothing is left either.
  fs::remove(w.at(r.custody_path));
  // Compares the first 52 characters, 23 for the error code with its colon and space and 29 for
  // the fixed message. What follows depends on the path and the system.
  EXPECT_EQ(outcome(w.send(r.document_version_id, dest)).substr(0, 52),
            "NATIVE_COMMAND_FAILED: Unable to open import source:");
  EXPECT_TRUE(w.picked().empty());
}

TEST(DocumentVersionExportTest, AReplacedFileKeepsItsModeAndDraftsOfGoneWritersAreSwept) {
  ExportWorkspace w;
  const ImportResult r = w.import("a.txt", "exported bytes");
  const std::string dest = w.granted("shared.txt");
  std::ofstream(dest, std::ios::binary) << "the user's own file";
  // Mode 0644 differs from the 0600 a new export gets, so the check below can tell a kept mode
  // from the default one.
  fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // What two killed exports left: one of a process that is gone, one of a process still running.
  const std::string gone = ".tessaron-version-export-" + std::to_string(testing_support::ended_process_id()) +
                           "-0123456789abcdef.tmp";
  // The child has to live until the export is done, because a draft is judged by whether the
  // process whose id is in its name still runs.
  testing_support::LiveChild live;
  const std::string running = ".tessaron-version-export-" + std::to_string(live.pid()) + "-fedcba9876543210.tmp";
  std::ofstream(w.out + "/" + gone) << "half";
  std::ofstream(w.out + "/" + running) << "half";

  ASSERT_TRUE(w.send(r.document_version_id, dest));
  EXPECT_EQ(testing_support::read_file(dest), "exported bytes");
  EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // The draft of the ended process is swept, while the running one's stays, as that writer may
  // still need it. The export's own draft is gone as well.
  EXPECT_EQ(w.picked(), (std::vector<std::string>{running, "shared.txt"}));
}

}  // namespace
}  // namespace tessaron
