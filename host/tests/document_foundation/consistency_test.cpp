/*
 * Imports small files into a workspace, damages the result on disk or by SQL, and compares the
 * audit's findings with an exact list. The helper workspace calls the audit directly on a
 * connection, while some tests go through the command, which also checks the window's approval and
 * wraps the findings in a JSON report. Whole vectors are compared, so an extra finding, a missing
 * one or a changed order fails a test. Damage has to follow the import, because the expected texts
 * are built from the version id and custody path that the import returned.
 */
#include "document_foundation/operations/consistency.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "document_foundation/lifecycle_fixture.h"
#include "document_foundation/operations/tombstone.h"

namespace tessaron {
namespace {

using namespace lifecycle_testing;

struct AuditWorkspace : LifecycleWorkspace {
  // The callback cannot return a value, so the answer leaves it through the captured variable. The
  // empty list only gives the Result something to hold until the audit has run.
  Result<std::vector<std::string>, std::string> audit(const ConsistencyOptions& options = {}) {
    Result<std::vector<std::string>, std::string> answer = std::vector<std::string>();
    on_connection([&](db::Connection& c) { answer = validate_custody_consistency(folder, c, options); });
    return answer;
  }
  // A failed audit becomes the single entry "<failed>", because an empty list would equal the
  // expectation for a healthy workspace.
  std::vector<std::string> problems(const ConsistencyOptions& options = {}) {
    auto answer = audit(options);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer.value() : std::vector<std::string>{"<failed>"};
  }
  // The assignment is pasted into the statement as it stands, so callers write the SQL quotes
  // themselves. Those that change custody_path or source_hash drop the immutable-identity trigger
  // first.
  void set_version(const ImportResult& r, const std::string& assignment) {
    sql("UPDATE document_versions SET " + assignment + " WHERE id = '" + r.document_version_id + "'");
  }
};

TEST(DocumentConsistencyTest, AFreshWorkspaceIsHealthy) {
  AuditWorkspace w;
  // Before the first import there is no .tessaron folder, so the audit has to take its absence as
  // nothing to report and not as an error.
  ASSERT_FALSE(fs::exists(w.at(".tessaron")));
  auto report = validate_document_consistency(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(report) << outcome(report);
  EXPECT_EQ(report.value().dump(), "{\"healthy\":true,\"problems\":[]}");
  // The window "other" was never given this folder, so the command answers with a refusal instead
  // of a report.
  EXPECT_EQ(outcome(validate_document_consistency(w.state, w.store, "other", w.folder)),
            std::string("NATIVE_COMMAND_FAILED: ") + kWorkspaceNotApproved);
}

// Each case damages a workspace of its own, so findings cannot leak from one case to the next. Ids
// and paths are known only after the import, so expected texts use placeholders: a leading "@" for
// the version id and "@custody" for the custody path.
TEST(DocumentConsistencyTest, OneFindingPerDamage) {
  const std::string id = "@";  // stands for the damaged version's id
  const struct {
    const char* what;
    std::function<void(AuditWorkspace&, const ImportResult&)> damage;
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing", [](AuditWorkspace&, const ImportResult&) {}, {}},
      {"an absolute path",
       [](AuditWorkspace& w, const ImportResult& r) {
         w.sql("DROP TRIGGER document_versions_immutable_identity");
         // One change gives two findings: the row's path is rejected, and the untouched file is
         // then claimed by no row and counts as an orphan.
         w.set_version(r, "custody_path = '" + w.at(r.custody_path).string() + "'");
       },
       {"@: invalid custody path", "orphan custody file: @custody"}},
      {"a '..' component, also when tombstoned",
       [](AuditWorkspace& w, const ImportResult& r) {
         w.sql("DROP TRIGGER document_versions_immutable_identity");
         // The path would resolve to a place inside the documents folder, yet the ".." alone makes
         // it invalid. The tombstoned state does not exempt the row from this check.
         w.set_version(r, "custody_path = '.tessaron/documents/../documents/x.txt', lifecycle_state = 'tombstoned'");
       },
       {"@: invalid custody path", "orphan custody file: @custody"}},
      {"a '..' between backslashes",
       [](AuditWorkspace& w, const ImportResult& r) {
         w.sql("DROP TRIGGER document_versions_immutable_identity");
         // The stored text is a\..\b.txt after the C++ escapes. Linux treats a backslash as an
         // ordinary character of a name, so the audit must split on it itself to see the "..".
         w.set_version(r, "custody_path = '.tessaron/documents/a\\..\\b.txt'");
       },
       {"@: invalid custody path", "orphan custody file: @custody"}},
      {"a missing file", [](AuditWorkspace& w, const ImportResult& r) { fs::remove(w.at(r.custody_path)); },
       {"@: custody file missing"}},
      {"one byte too long",
       [](AuditWorkspace& w, const ImportResult& r) {
         // The file grows from 13 to 14 bytes. Its hash changes too, but only the size is
         // reported: one finding per file.
         std::ofstream(w.at(r.custody_path), std::ios::binary | std::ios::app) << "!";
       },
       {"@: custody type or size mismatch"}},
      {"a folder in the file's place",
       [](AuditWorkspace& w, const ImportResult& r) {
         fs::remove(w.at(r.custody_path));
         fs::create_directory(w.at(r.custody_path));
       },
       {"@: custody type or size mismatch"}},
      {"a link in the file's place",
       [](AuditWorkspace& w, const ImportResult& r) {
         fs::rename(w.at(r.custody_path), w.temp / "moved.txt");
         // The link leads to the right bytes with the right size and hash, so only a look at the
         // entry itself, without following it, can tell the difference.
         fs::create_symlink(w.temp / "moved.txt", w.at(r.custody_path));
       },
       {"@: custody type or size mismatch"}},
      {"an uppercase hash",
       [](AuditWorkspace& w, const ImportResult& r) {
         w.sql("DROP TRIGGER document_versions_immutable_identity");
         // The digest is the same number in capital letters; the comparison is by exact text, so
         // it still counts as a mismatch.
         w.set_version(r, "source_hash = upper(source_hash)");
       },
       {"@: custody hash mismatch"}},
      {"other bytes of the same length",
       [](AuditWorkspace& w, const ImportResult& r) {
         // Opening without the append flag empties the file first. The new text also has 13 bytes,
         // so the size check passes and the hash check is reached.
         std::ofstream(w.at(r.custody_path), std::ios::binary) << "CUSTODY BYTES";
       },
       {"@: custody hash mismatch"}},
      {"a stray file",
       [](AuditWorkspace& w, const ImportResult&) { w.temp.make_file("workspace/.tessaron/documents/ab/stray.txt"); },
       {"orphan custody file: .tessaron/documents/ab/stray.txt"}},
      {"a stray staging file",
       [](AuditWorkspace& w, const ImportResult&) {
         // Staged files are only counted; this one is not also listed as an orphan custody file,
         // though its folder lies below the documents folder.
         w.temp.make_file("workspace/.tessaron/documents/.staging/document-import-x.part");
       },
       {"1 orphan staged document(s)"}},
      {"files elsewhere under .tessaron",
       [](AuditWorkspace& w, const ImportResult&) { w.temp.make_file("workspace/.tessaron/trash/x.deleted"); }, {}},
      {"two open journals",
       [](AuditWorkspace& w, const ImportResult&) {
         // Three rows are added and two are counted: "staged" and "intent" are open, "rolled_back"
         // is settled. The entry of the import made before the damage is not counted either.
         w.sql("INSERT INTO document_import_journal (id, operation, matter_id, stage) VALUES "
               "('document-import:a', 'import', 'matter:one', 'staged'), "
               "('document-delete:b', 'delete', 'matter:one', 'intent'), "
               "('document-delete:c', 'delete', 'matter:one', 'rolled_back')");
       },
       {"2 recoverable document journal(s)"}},
      {"an index row without its span",
       [](AuditWorkspace& w, const ImportResult& r) {
         // Span 99 is never inserted, so the index holds one row more than the spans that it
         // should mirror. The next case is the reverse, a span without an index row.
         w.sql("INSERT INTO extraction_spans_fts (text, document_version_id, source_hash, span_id) VALUES ('x', '" +
               r.document_version_id + "', '" + r.source_hash + "', 99)");
       },
       {"extraction index linkage count mismatch"}},
      {"a span of a live version without its index row",
       [](AuditWorkspace& w, const ImportResult& r) {
         w.sql("INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, "
               "source_hash, text, start_offset, end_offset) VALUES ('matter:one', '" + r.document_id + "', '" +
               r.document_version_id + "', 0, 1, '" + r.source_hash + "', 'x', 0, 1)");
       },
       {"extraction index linkage count mismatch"}},
      {"a live version recorded without custody",
       [](AuditWorkspace& w, const ImportResult& r) {
         // The row names neither a custody path nor a lifecycle state, so both take the table's
         // defaults, and the audit treats the version as live. Version number 2 leaves number 1 to
         // the import.
         w.sql("INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
               "fingerprint, mime_type) VALUES ('document-version:attached', '" + r.document_id +
               "', 2, '/home/a.txt', 'a.txt', 'txt', 1, 'f', 'text/plain')");
       },
       {"document-version:attached: not in custody"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AuditWorkspace w;
    const ImportResult r = w.import("a.txt", "custody bytes");
    c.damage(w, r);
    std::vector<std::string> expected;
    for (std::string text : c.expected) {
      // This replacement comes first and yields a text that starts with "o", so the next line
      // leaves it alone. That line turns "@: custody file missing" into the version id followed by
      // ": custody file missing".
      if (text.rfind("orphan custody file: @custody", 0) == 0) text = "orphan custody file: " + r.custody_path;
      if (text.front() == '@') text = r.document_version_id + text.substr(1);
      expected.push_back(text);
    }
    EXPECT_EQ(w.problems(), expected);
  }
}

// The damage is done in another order than the findings are expected in, so the list shows the
// order of the checks: versions, orphan files, index, journals, staging.
TEST(DocumentConsistencyTest, FindingsComeInTheOrderOfTheChecks) {
  AuditWorkspace w;
  const ImportResult a = w.import("a.txt", "alpha");
  const ImportResult b = w.import("b.txt", "bravo");
  fs::remove(w.at(a.custody_path));
  w.temp.make_file("workspace/.tessaron/documents/.staging/one");
  // A folder in the staging area counts like a file there, so "one" and "two" together give 2.
  fs::create_directory(w.at(".tessaron/documents/.staging/two"));
  w.temp.make_file("workspace/.tessaron/documents/stray");
  w.sql("INSERT INTO document_import_journal (id, operation, matter_id, stage) VALUES ('j', 'import', 'm', 'custody')");
  w.sql("INSERT INTO extraction_spans_fts (text, span_id) VALUES ('x', 1)");
  // Five bytes replace five bytes, which gets this version past the size check to the hash check.
  std::ofstream(w.at(b.custody_path), std::ios::binary) << "BRAVO";
  EXPECT_EQ(w.problems(), (std::vector<std::string>{a.document_version_id + ": custody file missing",
                                                    b.document_version_id + ": custody hash mismatch",
                                                    "orphan custody file: .tessaron/documents/stray",
                                                    "extraction index linkage count mismatch",
                                                    "1 recoverable document journal(s)",
                                                    "2 orphan staged document(s)"}));
  auto report = validate_document_consistency(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report.value()["healthy"].get<bool>());
  EXPECT_EQ(report.value()["problems"].size(), 6u);
}

TEST(DocumentConsistencyTest, AFileThatCannotBeReadFailsTheWholeAudit) {
  AuditWorkspace w;
  const ImportResult a = w.import("a.txt", "alpha");
  const ImportResult b = w.import("b.txt", "bravo");
  fs::remove(w.at(a.custody_path));
  ConsistencyOptions options;
  // The hook answers with an errno for one path and 0 for the others, which leaves them alone.
  // EACCES is 13 on Linux, hence "os error 13" below.
  options.open_error = [&](const std::string& path) { return path == b.custody_path ? EACCES : 0; };
  auto answer = w.audit(options);
  // The first file is missing, which alone would be a finding, but the read error of the second
  // replaces the findings: the caller gets an error and no partial list.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Permission denied (os error 13)");
  EXPECT_EQ(outcome(validate_document_consistency(w.state, w.store, "main", w.folder, options)),
            "NATIVE_COMMAND_FAILED: Permission denied (os error 13)");
  // A version row whose size is not an integer fails with the database layer's text.
  w.sql("DROP TRIGGER document_versions_immutable_identity");
  // SQLite keeps text that it cannot convert even in an integer column, so the bad value is stored
  // and only reading it as an integer fails.
  w.sql("UPDATE document_versions SET size_bytes = 'large' WHERE id = '" + a.document_version_id + "'");
  // The audit runs without the read fault this time, so the error can only come from the changed
  // row.
  auto typed = w.audit();
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(), "Column 2 holds TEXT where INTEGER was expected");
}

TEST(DocumentConsistencyTest, AWorkspaceIsHealthyAfterATombstoneAndBytesBackAtItsPathAreAnOrphan) {
  AuditWorkspace w;
  const ImportResult r = w.import("a.txt", "alpha");
  ASSERT_TRUE(tombstone_document_version(w.state, w.store, "main", {w.folder, r.document_version_id, 1}));
  // An absent custody file is a finding for a live version, but the expected state for a
  // tombstoned one.
  EXPECT_EQ(w.problems(), std::vector<std::string>{});
  // A tombstoned version holds no custody file: bytes put back at its path are named.
  fs::copy_file(w.at(".tessaron/trash/" + r.source_hash + ".deleted"), w.at(r.custody_path));
  EXPECT_EQ(w.problems(), std::vector<std::string>{"orphan custody file: " + r.custody_path});
}

}  // namespace
}  // namespace tessaron
