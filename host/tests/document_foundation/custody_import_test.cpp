/*
 * Runs imports against real workspace folders and databases and checks the files, rows and errors
 * they leave. An import copies the source to a staging file, journals its intent, moves the copy
 * to a path named by its hash and then records the rows in one transaction; a failure after the
 * journal entry is rolled back in the same call. Inputs carry the matter revision that the caller
 * expects, so a series of imports must count it up. The earlier tests call the blocking import
 * directly, later ones go through the command with its path checks and grants, and the last kills
 * a child process after each step.
 */
#include "document_foundation/custody_import.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "document_foundation/import_command.h"
#include "support/document_samples.h"
#include "support/fault_injection.h"
#include "support/repository_workspace.h"
#include "support/schema_fixture.h"
#include "workspace_access/picker_grants.h"

namespace tessaron {
namespace {

namespace fs = std::filesystem;
using repositories::testing::RepositoryWorkspace;
using repositories::testing::run_sql;

constexpr const char* kMatter = "matter:one";

// Adds to the repository workspace what an import needs: a matter, source files, a direct way to
// run the import, and readers for the rows and files it leaves.
struct ImportWorkspace : RepositoryWorkspace {
  // The matter has to exist before the first import, since the document row refers to it by
  // foreign key.
  ImportWorkspace() { add_matter(kMatter); }

  // Sources are placed inside the workspace, so the command accepts them without a picker grant.
  std::string source(const std::string& name, const std::string& contents) {
    return temp.make_file("workspace/inbox/" + name, contents);
  }

  // The expected number is the matter revision that the caller believes to be current. Without a
  // document id the import creates a document; with one it adds a version to that document.
  ImportInput input(const std::string& path, std::int64_t expected, std::optional<std::string> document_id = {},
                    const std::string& matter = kMatter) {
    return ImportInput{folder, matter, path, expected, std::move(document_id)};
  }

  // Opens the source and a connection, then calls the import directly, so the command's path and
  // grant checks are not run. The prefixes "open: " and "connection: " keep a failed set-up from
  // passing for an expected import error.
  Result<ImportResult, ImportFailure> import(const ImportInput& in, const ImportOptions& options = {}) {
    auto opened = open_import_source(in.source_path);
    if (!opened) return fail(ImportFailure{"open: " + opened.error(), std::nullopt});
    auto handle = open_workspace_connection(state, store, "main", folder);
    if (!handle) return fail(ImportFailure{"connection: " + handle.error().message, std::nullopt});
    return import_document_blocking(folder, in, opened.value(), *handle.value(), options);
  }

  // For steps that must succeed: a failure is recorded but does not stop the test, which goes on
  // with an empty result.
  ImportResult imported(const ImportInput& in, const ImportOptions& options = {}) {
    auto result = import(in, options);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? result.value() : ImportResult{};
  }

  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> values;
    on_connection([&](db::Connection& c) { values = testing_support::texts(c, sql); });
    return values;
  }
  std::int64_t count(const std::string& table) { return integer("SELECT count(*) FROM " + table); }

  // The staging folder appears only once an import reaches its file work, so a missing folder
  // counts as an empty one; iterating over it would throw.
  std::vector<std::string> staging_files() {
    std::vector<std::string> names;
    const fs::path staging = fs::path(folder) / ".tessaron/documents/.staging";
    if (!fs::exists(staging)) return names;
    for (const auto& entry : fs::directory_iterator(staging)) names.push_back(entry.path().filename().string());
    return names;
  }
  bool custody_exists(const std::string& relative) { return fs::exists(fs::path(folder) / relative); }

  // A version tombstoned as the tombstone command leaves it: bytes in the trash, version and (when current)
  // document tombstoned.
  void tombstone(const ImportResult& r) {
    fs::create_directories(fs::path(folder) / ".tessaron/trash");
    // The name in the trash is the hash plus ".deleted", without the original extension.
    fs::rename(fs::path(folder) / r.custody_path, fs::path(folder) / (".tessaron/trash/" + r.source_hash + ".deleted"));
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c, "UPDATE document_versions SET lifecycle_state = 'tombstoned' WHERE id = ?1",
                          r.document_version_id));
      // If a newer version is current, the second condition matches no row and the document keeps
      // its state.
      ASSERT_TRUE(run_sql(c,
                          "UPDATE documents SET lifecycle_state = 'tombstoned', tombstoned_at = datetime('now') "
                          "WHERE id = ?1 AND current_version_id = ?2",
                          r.document_id, r.document_version_id));
    });
  }
};

// Reduces an answer to one text for comparison. A present current revision marks a conflict and
// takes the place of the message, as in "REVISION_CONFLICT 0".
std::string failure_of(const Result<ImportResult, ImportFailure>& result) {
  if (result) return "ok";
  return result.error().current_revision ? "REVISION_CONFLICT " + std::to_string(*result.error().current_revision)
                                         : result.error().message;
}

// Works out the custody path without asking the import: 16 hex digits of the matter's hash, then
// the first two digits of the content hash, then the full hash with the extension. The same bytes
// in two matters therefore get two files, while the source's name plays no part beyond its
// extension.
std::string custody_of(const std::string& matter, const std::string& bytes, const std::string& extension) {
  const std::string hash = sha256_hex(bytes);
  return ".tessaron/documents/" + sha256_hex(matter).substr(0, 16) + "/" + hash.substr(0, 2) + "/" + hash + "." +
         extension;
}

// Within two minutes of the current UTC time, in the database's form.
void expect_recent_utc(const std::string& stamp) {
  // A malformed stamp ends the helper here, so the parser below gets only text of the right shape.
  ASSERT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamp;
  std::tm parsed{};
  strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &parsed);
  // timegm reads the fields as UTC whatever the machine's time zone. A stamp written in a local
  // time one hour away would differ by 3600 seconds, far beyond the 120 allowed.
  EXPECT_LT(std::abs(std::difftime(timegm(&parsed), std::time(nullptr))), 120.0) << stamp << " is not UTC now";
}

// Follows one import through the tables it writes, comparing whole rows as joined text, so that a
// changed default or a second row shows up as well.
TEST(CustodyImportTest, RecordsTheDocumentWithExactRowsAndPayloads) {
  ImportWorkspace w;
  const std::string bytes = testing_support::sample_pdf();
  const std::string path = w.source("Report.PDF", bytes);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  ImportOptions options;
  options.progress = [&](std::uint64_t copied, std::uint64_t total) { progress.push_back({copied, total}); };
  const ImportResult r = w.imported(w.input(path, 0), options);

  const std::string hash = sha256_hex(bytes);
  // The source is named Report.PDF, but the custody file takes the extension in lower case.
  const std::string custody = custody_of(kMatter, bytes, "pdf");
  EXPECT_EQ(r.source_hash, hash);
  EXPECT_EQ(r.custody_path, custody);
  EXPECT_EQ(r.revision, 1);
  EXPECT_FALSE(r.duplicate);
  EXPECT_TRUE(std::regex_match(r.document_id, std::regex("document:[0-9a-f]{32}")));
  EXPECT_TRUE(std::regex_match(r.document_version_id, std::regex("document-version:[0-9a-f]{32}")));
  EXPECT_TRUE(std::regex_match(r.job_id, std::regex("document-job:[0-9a-f]{32}")));
  // The comparison is with the serialized text, which fixes the names and the order of the keys as
  // well as the values.
  EXPECT_EQ(import_result_json(r).dump(),
            "{\"documentId\":\"" + r.document_id + "\",\"documentVersionId\":\"" + r.document_version_id +
                "\",\"sourceHash\":\"" + hash + "\",\"custodyPath\":\"" + custody +
                "\",\"revision\":1,\"duplicate\":false,\"jobId\":\"" + r.job_id + "\"}");
  EXPECT_EQ(testing_support::read_file(w.folder + "/" + custody), bytes);
  EXPECT_TRUE(w.staging_files().empty());
  ASSERT_FALSE(progress.empty());
  // Only the last report is compared: however the copy is divided, it must end with the whole size
  // in both numbers.
  EXPECT_EQ(progress.back().first, bytes.size());
  EXPECT_EQ(progress.back().second, bytes.size());

  const std::string size = std::to_string(bytes.size());
  // In SQL, joining text with NULL gives NULL for the whole line, so columns that may be NULL pass
  // through ifnull. The document's path is the custody path, not the place the source came from.
  EXPECT_EQ(w.rows("SELECT id || '|' || matter_id || '|' || path || '|' || name || '|' || extension || '|' || "
                   "size_bytes || '|' || fingerprint || '|' || needs_ocr || '|' || kind || '|' || lifecycle_state || "
                   "'|' || current_version_id || '|' || ifnull(tombstoned_at, 'null') FROM documents"),
            std::vector<std::string>{r.document_id + "|" + kMatter + "|" + custody + "|Report.PDF|pdf|" + size + "|" +
                                     hash + "|0|source|active|" + r.document_version_id + "|null"});
  // The path appears both as path and as custody_path, and the hash both as fingerprint and as
  // source_hash. The last three columns are joined without a separator, hence "nullnullnull".
  EXPECT_EQ(w.rows("SELECT document_id || '|' || version_number || '|' || path || '|' || name || '|' || extension || "
                   "'|' || size_bytes || '|' || fingerprint || '|' || mime_type || '|' || needs_ocr || '|' || "
                   "source_hash || '|' || custody_path || '|' || ifnull(predecessor_version_id, 'null') || '|' || "
                   "lifecycle_state || '|' || extraction_state || '|' || extraction_quality || '|' || "
                   "quality_report_json || '|' || extraction_revision || '|' || "
                   "ifnull(page_count, 'null') || ifnull(language, 'null') || ifnull(extraction_generation_id, 'null') "
                   "FROM document_versions WHERE id = '" + r.document_version_id + "'"),
            std::vector<std::string>{r.document_id + "|1|" + custody + "|Report.PDF|pdf|" + size + "|" + hash +
                                     "|application/pdf|0|" + hash + "|" + custody +
                                     "|null|active|pending|pending|{}|0|nullnullnull"});
  expect_recent_utc(w.text("SELECT finalized_at FROM document_versions"));
  expect_recent_utc(w.text("SELECT created_at FROM documents"));
  // The source's id is not part of the result, so only its seven-character prefix "source:" is
  // compared. The two bars in a row enclose an empty publisher.
  EXPECT_EQ(w.rows("SELECT kind || '|' || matter_id || '|' || document_id || '|' || title || '|' || canonical_locator "
                   "|| '|' || publisher || '|' || substr(id, 1, 7) FROM sources"),
            std::vector<std::string>{"matter-document|" + std::string(kMatter) + "|" + r.document_id +
                                     "|Report.PDF|" + custody + "||source:"});
  // The last column is a comparison that gives 1 when the snapshot points to the one source row.
  EXPECT_EQ(w.rows("SELECT locator_json || '|' || content_hash || '|' || document_version_id || '|' || "
                   "ifnull(canonical_url, 'null') || '|' || (source_id = (SELECT id FROM sources)) FROM source_snapshots"),
            std::vector<std::string>{"{\"custodyPath\":\"" + custody + "\",\"pageConvention\":\"oneBased\"}|" + hash +
                                     "|" + r.document_version_id + "|null|1"});
  // "000" is progress, cancel_requested and attempts without separators: the import only queues
  // the extraction, and nothing has started it.
  EXPECT_EQ(w.rows("SELECT id || '|' || kind || '|' || document_version_id || '|' || status || '|' || progress || "
                   "cancel_requested || attempts || '|' || ifnull(error, 'null') FROM document_jobs"),
            std::vector<std::string>{r.job_id + "|extract|" + r.document_version_id + "|pending|000|null"});
  // A first version has no predecessor, and the payload says so with an explicit null instead of
  // leaving the key out.
  EXPECT_EQ(w.rows("SELECT event_type || '|' || matter_id || '|' || actor_type || '|' || ifnull(actor_id, 'null') || "
                   "'|' || entity_type || '|' || entity_id || '|' || payload_json || '|' || event_version || '|' || "
                   "revision || '|' || ifnull(command_id, 'null') || ifnull(command_hash, 'null') FROM audit_events"),
            std::vector<std::string>{"document.imported|" + std::string(kMatter) + "|local-user|null|document-version|" +
                                     r.document_version_id + "|{\"custodyPath\":\"" + custody +
                                     "\",\"predecessorVersionId\":null,\"sourceHash\":\"" + hash + "\"}|1|1|nullnull"});
  EXPECT_TRUE(std::regex_match(w.text("SELECT event_id FROM audit_events"), std::regex("audit:[0-9a-f]{32}")));
  // The journal entry stays after success with the stage "finalized" and still names the staging
  // path, though that file is gone. The file's name is the entry's id with ":" replaced by "-",
  // which is why the expectation reads the id back from the table.
  EXPECT_EQ(w.rows("SELECT operation || '|' || matter_id || '|' || document_id || '|' || document_version_id || '|' || "
                   "source_path || '|' || staging_path || '|' || custody_path || '|' || source_hash || '|' || "
                   "size_bytes || '|' || stage || '|' || ifnull(error, 'null') || '|' || substr(id, 1, 16) "
                   "FROM document_import_journal"),
            std::vector<std::string>{"import|" + std::string(kMatter) + "|" + r.document_id + "|" +
                                     r.document_version_id + "|" + path + "|.tessaron/documents/.staging/" +
                                     w.text("SELECT replace(id, ':', '-') FROM document_import_journal") + ".part|" +
                                     custody + "|" + hash + "|" + size + "|finalized|null|document-import:"});
  EXPECT_EQ(w.revision_of(kMatter), 1);
}

TEST(CustodyImportTest, ANewVersionSupersedesThePreviousOneAndRevivesATombstonedDocument) {
  ImportWorkspace w;
  const ImportResult first = w.imported(w.input(w.source("brief.txt", "first draft"), 0));
  w.tombstone(first);
  // The expected revision is still 1, because the helper tombstones by direct SQL and does not
  // move the matter's revision.
  const ImportResult second = w.imported(w.input(w.source("brief-2.md", "second draft"), 1, first.document_id));
  EXPECT_EQ(second.document_id, first.document_id);
  EXPECT_EQ(second.revision, 2);
  // The tombstoned version is still named as the predecessor: the chain follows the document's
  // history, not only its live versions.
  EXPECT_EQ(w.rows("SELECT version_number || '|' || lifecycle_state || '|' || ifnull(predecessor_version_id, '-') "
                   "FROM document_versions ORDER BY version_number"),
            (std::vector<std::string>{"1|tombstoned|-", "2|active|" + first.document_version_id}));
  // The document takes over the name and extension of its newest version, and tombstoned_at is
  // cleared along with the state.
  EXPECT_EQ(w.rows("SELECT lifecycle_state || '|' || ifnull(tombstoned_at, 'null') || '|' || current_version_id || "
                   "'|' || name || '|' || extension FROM documents"),
            std::vector<std::string>{"active|null|" + second.document_version_id + "|brief-2.md|md"});
  EXPECT_EQ(w.text("SELECT payload_json FROM audit_events WHERE entity_id = '" + second.document_version_id + "'"),
            "{\"custodyPath\":\"" + second.custody_path + "\",\"predecessorVersionId\":\"" +
                first.document_version_id + "\",\"sourceHash\":\"" + second.source_hash + "\"}");
  // A document keeps its one source across versions, while each version gets a snapshot of its
  // own.
  EXPECT_EQ(w.count("sources"), 1);
  EXPECT_EQ(w.count("source_snapshots"), 2);

  // A live predecessor is superseded; the tombstoned one stays tombstoned.
  const ImportResult third = w.imported(w.input(w.source("brief-3.md", "third draft"), 2, first.document_id));
  EXPECT_EQ(w.rows("SELECT version_number || '|' || lifecycle_state FROM document_versions ORDER BY version_number"),
            (std::vector<std::string>{"1|tombstoned", "2|superseded", "3|active"}));
  EXPECT_EQ(third.revision, 3);
}

TEST(CustodyImportTest, Duplicates) {
  ImportWorkspace w;
  w.add_matter("matter:two");
  const std::string bytes = "the same bytes";
  const ImportResult first = w.imported(w.input(w.source("a.txt", bytes), 0));

  // The same matter again, from another name: the first import's records, nothing new.
  const std::string before = w.snapshot();
  // The caller still has to name the current revision, 1, and the answer repeats it, because a
  // duplicate does not move the matter on.
  const ImportResult again = w.imported(w.input(w.source("copy.txt", bytes), 1));
  EXPECT_TRUE(again.duplicate);
  EXPECT_EQ(again.document_id, first.document_id);
  EXPECT_EQ(again.document_version_id, first.document_version_id);
  EXPECT_EQ(again.custody_path, first.custody_path);
  EXPECT_EQ(again.job_id, first.job_id);
  EXPECT_EQ(again.revision, 1);
  EXPECT_EQ(w.snapshot(), before);
  // A recognised duplicate leaves no journal entry, so the only one belongs to the first import.
  EXPECT_EQ(w.count("document_import_journal"), 1);
  EXPECT_TRUE(w.staging_files().empty());
  // Also when named as a version of its own document; and a version without an extract job answers "".
  w.on_connection([&](db::Connection& c) { ASSERT_TRUE(run_sql(c, "DELETE FROM document_jobs")); });
  // The revision is still 1 here, since the repeated import above wrote nothing.
  const ImportResult own = w.imported(w.input(w.source("b.txt", bytes), 1, first.document_id));
  EXPECT_TRUE(own.duplicate);
  EXPECT_EQ(own.job_id, "");

  // As a version of another document of the matter: refused, nothing kept.
  const ImportResult other = w.imported(w.input(w.source("other.txt", "other"), 1));
  // The import of other.txt moved the revision to 2, so naming 2 gets past the revision check and
  // the refusal comes from the content.
  EXPECT_EQ(failure_of(w.import(w.input(w.source("c.txt", bytes), 2, other.document_id))),
            "Content already belongs to another document; choose that document instead");
  EXPECT_TRUE(w.staging_files().empty());

  // Another matter: a document and a custody file of its own.
  const ImportResult elsewhere = w.imported(w.input(w.source("d.txt", bytes), 0, std::nullopt, "matter:two"));
  // Duplicates are looked for within one matter. The second matter also counts its own revisions,
  // so its first import expects 0.
  EXPECT_FALSE(elsewhere.duplicate);
  EXPECT_NE(elsewhere.custody_path, first.custody_path);
  EXPECT_TRUE(w.custody_exists(first.custody_path));
  EXPECT_TRUE(w.custody_exists(elsewhere.custody_path));
  // The content hash is the same in both matters, yet it belongs to two separate documents.
  EXPECT_EQ(w.integer("SELECT count(DISTINCT document_id) FROM document_versions WHERE source_hash = '" +
                      first.source_hash + "'"),
            2);
}

TEST(CustodyImportTest, ContentOfATombstonedVersionComesBackAsANewDocument) {
  ImportWorkspace w;
  const std::string bytes = testing_support::sample_pdf("removed");
  const ImportResult first = w.imported(w.input(w.source("x.pdf", bytes), 0));
  w.tombstone(first);
  EXPECT_FALSE(w.custody_exists(first.custody_path));

  // The removed bytes may not return to the document they were removed from; the caller is told to
  // import them as a new one.
  EXPECT_EQ(failure_of(w.import(w.input(w.source("y.pdf", bytes), 1, first.document_id))),
            "Content was removed from this document; import it as a new document");
  EXPECT_TRUE(w.staging_files().empty());
  // The one entry is that of the first import: the refusal came before anything was journaled.
  EXPECT_EQ(w.count("document_import_journal"), 1);

  const ImportResult back = w.imported(w.input(w.source("z.pdf", bytes), 1));
  EXPECT_FALSE(back.duplicate);
  EXPECT_NE(back.document_id, first.document_id);
  // Matter, bytes and extension are the same as before, so the path is too, although the source
  // files have different names.
  EXPECT_EQ(back.custody_path, first.custody_path);
  EXPECT_EQ(testing_support::read_file(w.folder + "/" + back.custody_path), bytes);
  // The old document no longer holds the custody path, which now belongs to the new one. Its path
  // names the file in the trash, followed by "#" and the document's id.
  EXPECT_EQ(w.text("SELECT path FROM documents WHERE id = '" + first.document_id + "'"),
            ".tessaron/trash/" + first.source_hash + ".deleted#" + first.document_id);
  EXPECT_EQ(w.text("SELECT lifecycle_state FROM documents WHERE id = '" + first.document_id + "'"), "tombstoned");
}

TEST(CustodyImportTest, RevisionsAndTargetsAreCheckedBeforeAnyFileWork) {
  ImportWorkspace w;
  const std::string path = w.source("a.txt", "text");
  EXPECT_EQ(failure_of(w.import(w.input(path, 3))), "REVISION_CONFLICT 0");
  // A negative revision gets no special treatment: it does not equal the current 0 and is an
  // ordinary conflict.
  EXPECT_EQ(failure_of(w.import(w.input(path, -1))), "REVISION_CONFLICT 0");
  EXPECT_EQ(failure_of(w.import(w.input(path, 0, "document:unknown"))), "Target document does not belong to the matter");
  EXPECT_EQ(w.count("document_import_journal"), 0);
  // Not even the .tessaron folder exists, which shows that the three refusals came before any
  // copying.
  EXPECT_FALSE(fs::exists(fs::path(w.folder) / ".tessaron"));

  // A matter without a revision row counts as 0, and its first import writes revision 1.
  w.on_connection([&](db::Connection& c) {
    ASSERT_TRUE(run_sql(c, "INSERT INTO matters (id, name) VALUES ('matter:bare', 'Bare')"));
  });
  EXPECT_EQ(w.imported(w.input(path, 0, std::nullopt, "matter:bare")).revision, 1);
  EXPECT_EQ(w.revision_of("matter:bare"), 1);

  // The transaction checks again: a writer that moved the matter on meanwhile is a conflict.
  CustodyRecord record;
  // Only the fields that matter before the revision check are filled in. The matter is still at 0,
  // because the refused imports did not move it and the successful one went to another matter, so
  // 5 is a conflict.
  record.import_id = "document-import:x";
  record.document_id = "document:x";
  record.matter_id = kMatter;
  record.expected_revision = 5;
  w.on_connection([&](db::Connection& c) {
    auto answer = custody_import_transaction(c, record);
    EXPECT_EQ(failure_of(answer), "REVISION_CONFLICT 0");
  });
}

TEST(CustodyImportTest, AWriterOnAnotherConnectionMeanwhileIsARevisionConflictSettledInTheSameCall) {
  ImportWorkspace w;
  // The second window is approved in the same state and opens a connection of its own, which plays
  // the other writer.
  ASSERT_TRUE(approve_workspace_for_window(w.state, "other", w.folder));
  auto other = open_workspace_connection(w.state, w.store, "other", w.folder);
  ASSERT_TRUE(other);
  ImportOptions options;
  options.after_step = [&](ImportStep step) {
    // At this step the early revision check has passed and the file is in custody, but the
    // recording transaction has not begun. Changing the revision here leaves the conflict to the
    // transaction's own check.
    if (step != ImportStep::custody_stage) return;
    // The lock is released at the end of the hook, before the import continues with its
    // transaction.
    auto lock = other.value()->lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE(run_sql(lock.value().connection(),
                        "UPDATE domain_revisions SET revision = revision + 1 WHERE scope_id = ?1", kMatter));
  };
  EXPECT_EQ(failure_of(w.import(w.input(w.source("a.txt", "raced"), 0), options)), "REVISION_CONFLICT 1");
  // The journal keeps the conflict's code without the revision number, while the caller receives
  // both.
  EXPECT_EQ(w.rows("SELECT stage || '|' || error FROM document_import_journal"),
            std::vector<std::string>{"rolled_back|REVISION_CONFLICT"});
  // The file had already reached its custody path when the conflict was found, so its absence
  // shows that the rollback removes it from there too.
  EXPECT_FALSE(w.custody_exists(custody_of(kMatter, "raced", "txt")));
  EXPECT_TRUE(w.staging_files().empty());
  EXPECT_EQ(w.count("documents"), 0);
}

TEST(CustodyImportTest, AMatterThatDoesNotExistFailsInTheTransactionAndTheCallRollsItsFilesBack) {
  ImportWorkspace w;
  const std::string bytes = "orphan";
  // A matter without a revision row counts as 0, so the early check lets this through and the
  // foreign key is the first thing to stop it.
  EXPECT_EQ(failure_of(w.import(w.input(w.source("a.txt", bytes), 0, std::nullopt, "matter:none"))),
            "Unable to create document: FOREIGN KEY constraint failed");
  EXPECT_EQ(w.rows("SELECT stage || '|' || error FROM document_import_journal"),
            std::vector<std::string>{"rolled_back|Unable to create document: FOREIGN KEY constraint failed"});
  EXPECT_FALSE(w.custody_exists(custody_of("matter:none", bytes, "txt")));
  // Counts cannot be negative, so one sum of 0 shows that each of the four tables is empty.
  EXPECT_EQ(w.count("documents") + w.count("document_versions") + w.count("audit_events") + w.count("document_jobs"), 0);
}

TEST(CustodyImportTest, TheSizeLimitCountsTheBytesRead) {
  ImportWorkspace w;
  ImportOptions limited;
  // Lowering the limit avoids writing gigabytes. The message is a fixed text, so it names 2 GiB
  // even for this limit.
  limited.size_limit = 1000;
  EXPECT_EQ(failure_of(w.import(w.input(w.source("big.txt", std::string(1001, 'x')), 0), limited)),
            "Document exceeds the 2 GiB custody limit");
  EXPECT_TRUE(w.staging_files().empty());
  EXPECT_EQ(w.count("document_import_journal"), 0);
  // The limit itself is allowed: 1000 bytes pass where 1001 were refused.
  EXPECT_EQ(w.imported(w.input(w.source("fits.txt", std::string(1000, 'x')), 0), limited).revision, 1);
  // 2 GiB is 2 x 1024 x 1024 x 1024 bytes. The number is one more than a signed 32-bit integer can
  // hold.
  EXPECT_EQ(kCustodySizeLimit, 2147483648ULL);
}

// Puts something at the custody path before the import gets there. Only a regular file with the
// same bytes is accepted; other content, a folder or a link is refused and left in place.
TEST(CustodyImportTest, AnExistingCustodyObjectIsKeptOnlyWhenItHoldsTheBytes) {
  const std::string bytes = "already here";
  const std::string custody = custody_of(kMatter, bytes, "txt");
  const struct {
    const char* what;
    std::function<void(const fs::path&)> place;
    std::string expected;
  } cases[] = {
      {"right bytes", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes; }, "ok"},
      {"other bytes", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "tampered"; },
       "Existing custody object failed type or hash validation"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       "Existing custody object failed type or hash validation"},
      {"a link to the bytes",
       [&](const fs::path& p) {
         // Following the link would give the right bytes, so this case fails on the type of the
         // entry and not on its hash.
         std::ofstream(p.string() + ".real", std::ios::binary) << bytes;
         fs::create_symlink(p.string() + ".real", p);
       },
       "Existing custody object failed type or hash validation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportWorkspace w;
    const fs::path at = fs::path(w.folder) / custody;
    // The parent folders have to exist before an entry can be placed, and the import must cope
    // with finding them already there.
    fs::create_directories(at.parent_path());
    c.place(at);
    EXPECT_EQ(failure_of(w.import(w.input(w.source("a.txt", bytes), 0))), c.expected);
    if (c.expected == "ok") {
      EXPECT_EQ(testing_support::read_file(at.string()), bytes);
      // The object in place is used as it is, so the import's own copy has to be removed from
      // staging.
      EXPECT_TRUE(w.staging_files().empty());
    } else {
      // Settled in the call; what lay at the custody path was not this import's and stays.
      EXPECT_EQ(w.rows("SELECT stage || '|' || error FROM document_import_journal"),
                std::vector<std::string>{"rolled_back|" + c.expected});
      EXPECT_TRUE(w.staging_files().empty());
      // symlink_status looks at the entry itself, so a link counts as present for its own sake and
      // not for its target's.
      EXPECT_TRUE(fs::exists(fs::symlink_status(at)));
      EXPECT_EQ(w.count("documents"), 0);
    }
  }
}

// Until the journal has an entry, nothing records that a staging copy exists, so the import has to
// remove the copy itself when one of these early steps fails.
TEST(CustodyImportTest, AFailureBeforeTheJournalLeavesNoStagingCopy) {
  const std::string bytes = "never journaled";
  const struct {
    const char* what;
    std::function<void(ImportWorkspace&)> prepare;
    std::string inject;  // a system call fault during the import, or none
    std::string expected;
  } cases[] = {
      {"the journal refuses the entry",
       [](ImportWorkspace& w) {
         w.on_connection([](db::Connection& c) {
           // RAISE(ABORT) makes the insert fail with the given text, which then forms the end of
           // the expected message.
           ASSERT_TRUE(run_sql(c, "CREATE TRIGGER refuse_journal BEFORE INSERT ON document_import_journal "
                                  "BEGIN SELECT RAISE(ABORT, 'journal refused'); END"));
         });
       },
       "", "Unable to journal import intent: journal refused"},
      {"a file where the custody folder goes",
       [&](ImportWorkspace& w) {
         // Despite its name, this is the path of the custody file. Its matter folder is created,
         // and a plain file then takes the place of the two-digit folder below it, so that folder
         // cannot be made.
         const fs::path folder = fs::path(w.folder) / custody_of(kMatter, bytes, "txt");
         fs::create_directories(folder.parent_path().parent_path());
         std::ofstream(folder.parent_path()) << "in the way";
       },
       "", "Unable to create custody directory: "},
      {"a full disk at the journal's write", [](ImportWorkspace&) {}, "pwrite64:error=ENOSPC",
       "Unable to journal import intent: database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportWorkspace w;
    c.prepare(w);
    const ImportInput in = w.input(w.source("a.txt", bytes), 0);
    if (c.inject.empty()) {
      // Only the beginning is compared, because the directory error continues with text that this
      // table leaves out.
      EXPECT_EQ(failure_of(w.import(in)).substr(0, c.expected.size()), c.expected);
    } else {
      // The staging copy is written with write(2); the database writes its log with pwrite64(2).
      const int answered = testing_support::run_with_injected_fault(c.inject, [&](const auto& faults_on) {
        // The approval is kept in the state object, so this new state has to be approved before it
        // can open a connection.
        NativeState state{make_authorization_registry()};
        if (!approve_workspace_for_window(state, "main", w.folder)) return 4;
        auto opened = open_import_source(in.source_path);
        auto handle = open_workspace_connection(state, w.store, "main", w.folder);
        if (!opened || !handle) return 5;
        // The fault is switched on only after the source and the connection are open, so that the
        // set-up's own writes succeed and the import's are the first to fail.
        faults_on();
        const std::string failure = failure_of(import_document_blocking(w.folder, in, opened.value(), *handle.value()));
        // The code tells where the run ended: 4 for the approval, 5 for opening, 6 for a different
        // message and 0 for the expected one.
        return failure == c.expected ? 0 : 6;
      });
      EXPECT_EQ(answered, 0);
    }
    EXPECT_TRUE(w.staging_files().empty());
    EXPECT_EQ(w.count("document_import_journal") + w.count("documents"), 0);
  }
}

// Shows which check answers first and how names are recorded. "notes.\xFF" is refused for its
// extension and "bad\xFF.txt" for its name, so an unreadable extension is reported as unsupported.
// The message for scan.PNG says "png", since the extension is already in lower case there.
TEST(CustodyImportTest, NamesAndExtensions) {
  ImportWorkspace w;
  const struct {
    std::string name;
    std::string contents;
    std::string expected;
  } cases[] = {
      {"noextension", "x", "Import source has no supported extension"},
      {"trailing.", "x", "Import source has no supported extension"},
      {".txt", "x", "Import source has no supported extension"},
      {"notes.\xFF", "x", "Import source has no supported extension"},
      {"bad\xFF.txt", "x", "Import filename is invalid UTF-8"},
      {"scan.PNG", "not a png", "Corrupt or mislabeled png input"},
      {"old.doc", "x", "Legacy DOC is unsupported and is not treated as DOCX"},
  };
  for (const auto& c : cases) {
    // The expected revision stays 0 through the loop, because none of these imports succeeds.
    EXPECT_EQ(failure_of(w.import(w.input(w.source(c.name, c.contents), 0))), c.expected) << c.name;
  }
  EXPECT_EQ(w.count("document_import_journal"), 0);
  const std::string docx = testing_support::sample_docx(w.temp / "made.docx");
  const ImportResult r = w.imported(w.input(w.source("Brief.DOCX", docx), 0));
  EXPECT_EQ(w.text("SELECT name || '|' || extension || '|' || mime_type FROM document_versions"),
            "Brief.DOCX|docx|application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(r.custody_path.substr(r.custody_path.size() - 5), ".docx");

  // A display name lists the document under that name; the custody file keeps its hash's name and the source's
  // extension.
  ImportInput named = w.input(w.source("0a1b2c.pdf", testing_support::sample_pdf("Notice")), r.revision);
  // The display name replaces the source's own name in both the document and the version row.
  named.display_name = "Notice to quit.pdf";
  const ImportResult moved = w.imported(named);
  EXPECT_EQ(w.text("SELECT d.name || '|' || v.name || '|' || v.extension FROM documents d JOIN document_versions v "
                   "ON v.id = d.current_version_id WHERE d.id = '" + moved.document_id + "'"),
            "Notice to quit.pdf|Notice to quit.pdf|pdf");
  // A hash without a colon works here too: find then gives npos, adding 1 wraps it round to 0, and
  // the whole text is taken.
  EXPECT_EQ(moved.custody_path.substr(moved.custody_path.rfind('/') + 1), moved.source_hash.substr(moved.source_hash.find(':') + 1) + ".pdf");
}

// ---- The command: sources, grants and the answer's form ----

struct CommandCase {
  std::string what;
  std::string source;  // relative to the test's temp folder, or an absolute text
  // Either "ok" or the error's code and message joined by ": ".
  std::string expected;
};

// Sends sources through the command, which has to refuse anything but a regular file, files
// outside the workspace without a grant, and files inside it that belong to the workspace's own
// storage.
TEST(DocumentImportCommandTest, SourcesMustBeRegularFilesInsideTheWorkspaceOrGranted) {
  ImportWorkspace w;
  const std::string pdf = testing_support::sample_pdf();
  w.temp.make_file("workspace/inbox/in.pdf", pdf);
  // The folder's path begins with the same characters as the workspace's, so a plain comparison of
  // prefixes would wrongly let it in.
  w.temp.make_file("workspace-old/sibling.pdf", testing_support::sample_pdf("sibling"));
  w.temp.make_file("outside/granted.pdf", testing_support::sample_pdf("granted"));
  w.temp.make_file("workspace/ombra_matter.pre-restore-1.db", "old copy");
  w.temp.make_file("workspace/.tessaron/documents/.staging/document-import-0.part", pdf);
  // The link's target is itself an acceptable source, so the refusal can only be for the link.
  fs::create_symlink(w.temp / "workspace/inbox/in.pdf", w.temp / "workspace/inbox/link.pdf");
  // The grant names this one file, which is what lets it in from outside the workspace.
  ASSERT_TRUE(record_native_picker_grant(w.state.picker_grants, w.temp / "outside/granted.pdf"));

  const std::string refused = "NATIVE_COMMAND_FAILED: ";
  // The NUL case passes its length because a string made from the literal alone would end at the
  // NUL: 22 characters of path, the NUL and the "x" make 24.
  const CommandCase cases[] = {
      {"symbolic link", "workspace/inbox/link.pdf", refused + kImportSourceNotRegular},
      {"folder", "workspace/inbox", refused + kImportSourceNotRegular},
      {"missing", "workspace/inbox/none.pdf",
       refused + "Unable to inspect import source: No such file or directory (os error 2)"},
      {"sibling folder", "workspace-old/sibling.pdf", refused + kImportSourceNotAllowed},
      {"a replaced database", "workspace/ombra_matter.pre-restore-1.db", refused + kImportSourceIsWorkspaceFile},
      {"a staged copy", "workspace/.tessaron/documents/.staging/document-import-0.part",
       refused + kImportSourceIsWorkspaceFile},
      {"dot dot", "workspace/inbox/../inbox/in.pdf",
       refused + "Path traversal detected: '..' sequences are not allowed"},
      {"NUL", std::string("workspace/inbox/in.pdf\0x", 24), refused + "Path contains null bytes"},
      {"relative", "@inbox/in.pdf", refused + "Path must be absolute"},
      {"inside", "workspace/inbox/in.pdf", "ok"},
      {"granted", "outside/granted.pdf", "ok"},
  };
  for (const auto& c : cases) {
    // A leading "@" is cut off and the rest is sent as written, which is how a relative path gets
    // to the command. Other sources are placed below the temp folder.
    const std::string path = c.source.front() == '@' ? c.source.substr(1) : w.temp.path() + "/" + c.source;
    // The revision is read anew for each case, because the accepted ones move it on.
    auto result = import_document(w.state, w.store, "main", w.input(path, w.revision_of(kMatter)), {});
    const std::string answer =
        result ? "ok" : result.error().code + ": " + result.error().details.value("message", std::string());
    EXPECT_EQ(answer, c.expected) << c.what;
  }
  // A window without the workspace, and a revision conflict through the command's error form.
  auto other = import_document(w.state, w.store, "other", w.input(w.temp / "workspace/inbox/in.pdf", 0), {});
  EXPECT_EQ(native_error_to_json(other.error()).dump(),
            "{\"version\":1,\"code\":\"NATIVE_COMMAND_FAILED\",\"details\":{\"message\":\"" +
                std::string(kWorkspaceNotApproved) + "\"}}");
  // The two accepted cases, "inside" and "granted", brought the matter to revision 2, so 0 is
  // stale. A conflict carries the current revision in place of a message.
  auto stale = import_document(w.state, w.store, "main", w.input(w.temp / "workspace/inbox/in.pdf", 0), {});
  EXPECT_EQ(native_error_to_json(stale.error()).dump(),
            "{\"version\":1,\"code\":\"REVISION_CONFLICT\",\"details\":{\"currentRevision\":2}}");
  // With the right revision, 2, the call gets as far as the target document. Its refusal has
  // another code than the path errors above.
  auto foreign = import_document(w.state, w.store, "main",
                                 w.input(w.temp / "workspace/inbox/in.pdf", 2, "document:unknown"), {});
  EXPECT_EQ(native_error_to_json(foreign.error()).dump(),
            "{\"version\":1,\"code\":\"DOCUMENT_FOUNDATION_FAILED\",\"details\":{\"message\":\"Target document does "
            "not belong to the matter\"}}");
}

TEST(DocumentImportCommandTest, SendsProgressEventsEndingWithTheWholeSize) {
  ImportWorkspace w;
  // Three full blocks and five bytes more, so the copy takes several steps and ends with a partial
  // block.
  const std::string bytes(3 * kCustodyBlockBytes + 5, 'p');
  const std::string path = w.source("long.txt", bytes);
  std::vector<Json> events;
  auto result = import_document(w.state, w.store, "main", w.input(path, 0), [&](const std::string& name, const Json& p) {
    EXPECT_EQ(name, kImportProgressEvent);
    events.push_back(p);
  });
  ASSERT_TRUE(result);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().dump(), "{\"sourcePath\":\"" + path + "\",\"bytesCopied\":" + std::to_string(bytes.size()) +
                                      ",\"totalBytes\":" + std::to_string(bytes.size()) + "}");
  // The content fills four blocks, the last one partly, so five events leave room for one per
  // block and one more. Reporting in much smaller steps would fail here.
  EXPECT_LE(events.size(), 5u);
}

// The expected text lists the parsed fields in order, or gives the error. An object may omit
// documentId and carry unknown keys, but an array needs its five elements. 1.0 is refused although
// it is whole, and 9223372036854775808 is one more than a signed 64-bit integer can hold. The last
// case joins two raw strings around 256 letters to make a name that is too long.
TEST(DocumentImportCommandTest, ReadsTheInputAsAnObjectOrAFiveElementArray) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":-1,"extra":1})", "/w m /s -1 -"},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":2,"documentId":null})",
       "/w m /s 2 -"},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":2,"documentId":"d"})",
       "/w m /s 2 d"},
      {R"(["/w","m","/s",3,null])", "/w m /s 3 -"},
      {R"(["/w","m","/s",3,"d"])", "/w m /s 3 d"},
      {R"(["/w","m","/s",3])", "invalid length 4, expected struct ImportInput with 5 elements"},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1.0})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s"})", "missing field `expectedRevision`"},
      {R"({"workspacePath":"/w","matterId":5,"sourcePath":"/s","expectedRevision":1})",
       "invalid type: integer `5`, expected a string"},
      {R"("text")", "invalid type: string \"text\", expected struct ImportInput"},
      // The display name, by object only; the file's own name where it is absent or null.
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1,"displayName":"Notice § 14.docx"})",
       "/w m /s 1 - Notice § 14.docx"},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1,"displayName":null})", "/w m /s 1 -"},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1,"displayName":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1,"displayName":"../x.pdf"})",
       kImportDisplayNameInvalid},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1,"displayName":""})",
       kImportDisplayNameInvalid},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1,"displayName":"a\u0000b"})",
       kImportDisplayNameInvalid},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1,"displayName":".."})",
       kImportDisplayNameInvalid},
      {R"({"workspacePath":"/w","matterId":"m","sourcePath":"/s","expectedRevision":1,"displayName":")" +
           std::string(256, 'n') + R"("})",
       kImportDisplayNameInvalid},
  };
  for (const auto& c : cases) {
    auto input = read_import_input(Json::parse(c.text));
    // A missing document id prints as "-", while a missing display name adds nothing, so the two
    // cannot be confused in the expected text.
    const std::string answer = input ? input.value().workspace_path + " " + input.value().matter_id + " " +
                                           input.value().source_path + " " +
                                           std::to_string(input.value().expected_revision) + " " +
                                           input.value().document_id.value_or("-") +
                                           (input.value().display_name ? " " + *input.value().display_name : "")
                                     : input.error();
    EXPECT_EQ(answer, c.expected) << c.text;
  }
}

// ---- The crash matrix: a child stopped dead after each step ----

struct Leftovers {
  // The stages found in the journal, one for each entry; an empty list means that no entry was
  // written.
  std::vector<std::string> journal;
  std::size_t staging = 0;
  bool custody = false;
  // Serves as the expected number of versions and audit events and as the matter's revision too,
  // since these change in the same commit.
  std::int64_t documents = 0;
};

// For each step, states what a process that died right after it leaves behind. Between "activated"
// and "custody_stage" the file is already in custody while the journal still says "staged", so
// that stage alone does not tell where the bytes are. After "recorded" the rows are written but
// not committed, so they are gone and the journal still says "custody".
TEST(CustodyImportCrashTest, AKillAfterAnyStepLeavesWhatTheJournalSays) {
  const struct {
    ImportStep step;
    Leftovers expected;
  } cases[] = {
      {ImportStep::staged, {{}, 1, false, 0}},
      {ImportStep::journaled, {{"staged"}, 1, false, 0}},
      {ImportStep::activated, {{"staged"}, 0, true, 0}},
      {ImportStep::in_custody, {{"staged"}, 0, true, 0}},
      {ImportStep::custody_stage, {{"custody"}, 0, true, 0}},
      {ImportStep::recorded, {{"custody"}, 0, true, 0}},
      {ImportStep::committed, {{"finalized"}, 0, true, 1}},
  };
  const std::string bytes = testing_support::sample_pdf("crash");
  for (const auto& c : cases) {
    SCOPED_TRACE("killed after step " + std::to_string(static_cast<int>(c.step)));
    ImportWorkspace w;
    const ImportInput in = w.input(w.source("c.pdf", bytes), 0);
    // The child works on the same folder as the parent, which inspects what is left once the child
    // has ended.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A connection of the child's own, as another process would open it.
      NativeState state{make_authorization_registry()};
      // The child's exit codes separate the outcomes: 4 and 5 for a failed set-up, 3 for an import
      // that returned without reaching the step, and 0 for a stop at the step.
      if (!approve_workspace_for_window(state, "main", w.folder)) _exit(4);
      auto opened = open_import_source(in.source_path);
      auto handle = open_workspace_connection(state, w.store, "main", w.folder);
      if (!opened || !handle) _exit(5);
      ImportOptions options;
      options.after_step = [&](ImportStep step) {
        // _exit ends the process without running destructors, so neither the import's clean-up nor
        // the fixture's takes place, much as with a real kill.
        if (step == c.step) _exit(0);
      };
      (void)import_document_blocking(w.folder, in, opened.value(), *handle.value(), options);
      _exit(3);
    }
    int status = 0;
    // The parent waits for the child's end before it looks, so that the files and the database are
    // no longer changing.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not reach the step";
    EXPECT_EQ(w.rows("SELECT stage FROM document_import_journal"), c.expected.journal);
    EXPECT_EQ(w.staging_files().size(), c.expected.staging);
    EXPECT_EQ(w.custody_exists(custody_of(kMatter, bytes, "pdf")), c.expected.custody);
    EXPECT_EQ(w.count("documents"), c.expected.documents);
    EXPECT_EQ(w.count("document_versions"), c.expected.documents);
    EXPECT_EQ(w.count("audit_events"), c.expected.documents);
    // The matter starts at 0 and the committed import makes it 1, so the revision matches the
    // number of documents in both outcomes.
    EXPECT_EQ(w.revision_of(kMatter), c.expected.documents);
    if (c.expected.custody) {
      // Wherever a custody file exists, it must be complete: a partly written file at that path
      // would have a different hash.
      EXPECT_EQ(sha256_hex(testing_support::read_file(w.folder + "/" + custody_of(kMatter, bytes, "pdf"))),
                sha256_hex(bytes));
    }
  }
}

}  // namespace
}  // namespace tessaron
