/*
 * Exercises the recovery of document operations on real workspaces, in its three passes: adopting
 * versions recorded without custody, settling open import and delete journal entries with stray
 * staging files, and resetting interrupted jobs. The fixture plants each unfinished state through
 * files and SQL, runs recovery and compares the report text, the rows and the files on disk. Crash
 * tests fork a child that exits at a chosen step, then recover in the parent. Others run a second
 * recovery in another process while an operation is live. A repeated recovery should mostly have
 * nothing left to do.
 */
#include "document_foundation/operations/recovery.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "document_foundation/custody_import.h"
#include "document_foundation/operations/consistency.h"
#include "document_foundation/operations/tombstone.h"
#include "support/document_samples.h"
#include "support/repository_workspace.h"
#include "support/schema_fixture.h"

namespace tessaron {
namespace {

namespace fs = std::filesystem;
using repositories::testing::RepositoryWorkspace;
using repositories::testing::run_sql;

constexpr const char* kMatter = "matter:one";

// The path depends on matter, content hash and extension, so equal bytes of one matter and type
// share one custody file, while another matter gets its own.
std::string custody_of(const std::string& matter, const std::string& bytes, const std::string& extension) {
  return custody_path_of(matter, sha256_hex(bytes), extension);
}

// A workspace with one matter and the means to plant what an interrupted or older operation
// leaves: files, version rows and journal entries. Recovery and the queries each go through the
// workspace's connection, so a test sees the stored state and not something held in memory.
struct RecoveryWorkspace : RepositoryWorkspace {
  int order = 0;  // creation times in insertion order

  RecoveryWorkspace() { add_matter(kMatter); }

  // Takes a path relative to the workspace, creates the file there and returns the path that
  // make_file answers.
  std::string file(const std::string& relative, const std::string& contents) {
    return temp.make_file("workspace/" + relative, contents);
  }
  std::string at(const std::string& relative) const { return folder + "/" + relative; }

  // A version as the repository's document commands record it: the user's path, no custody, no hash, no
  // finalization; with its document (current unless `current` is false), source and snapshot, all named
  // after the path's file name.
  void legacy(const std::string& version, const std::string& path, const std::string& extension,
              const std::string& document = "", bool current = true, int number = 1,
              const std::string& matter = kMatter) {
    // Without a document id each version gets a document of its own; a later version of a document
    // has to name it.
    const std::string doc = document.empty() ? "document:" + version : document;
    const std::string name = fs::path(path).filename().string();
    // Padded to two digits so that the stamps sort as text in insertion order: 7 ends in ":07" and
    // 12 in ":12". Recovery reports follow that order, and the tests rely on it.
    const std::string stamp = "2026-01-01 00:00:" + std::string(order < 10 ? "0" : "") + std::to_string(order);
    ++order;
    on_connection([&](db::Connection& c) {
      // Only version number 1 creates the document and its source. A call with a higher number
      // needs an earlier call with number 1 for the same document, or the rows it refers to are
      // missing.
      if (number == 1) {
        // The document's own path is made up from its id because documents.path is unique; the
        // path of the real file goes into the source's locator and the version.
        ASSERT_TRUE(run_sql(c,
                            "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint, "
                            "needs_ocr, kind, created_at) VALUES (?1, ?2, ?3, ?6, ?4, 1, 'legacy', 0, 'source', ?5)",
                            doc, matter, "legacy/" + doc, extension, stamp, name));
        ASSERT_TRUE(run_sql(c,
                            "INSERT INTO sources (id, matter_id, kind, document_id, title, canonical_locator) "
                            "VALUES (?1, ?2, 'matter-document', ?3, ?5, ?4)",
                            "source:" + doc, matter, doc, path, name));
      }
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, "
                          "size_bytes, fingerprint, mime_type, created_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?7, ?5, 1, 'legacy', 'application/octet-stream', ?6)",
                          version, doc, number, path, extension, stamp, name));
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO source_snapshots (id, source_id, document_version_id, content_hash) "
                          "VALUES (?1, ?2, ?3, 'legacy')",
                          "snapshot:" + version, "source:" + doc, version));
      // Comes after the version's insert, as the document can only point to a version that exists.
      // An older version leaves the document's pointer alone.
      if (current) {
        ASSERT_TRUE(run_sql(c, "UPDATE documents SET current_version_id = ?2 WHERE id = ?1", doc, version));
      }
    });
  }

  // Writes an entry as an operation cut short would have left it, without doing any of its file
  // work. The matter is always kMatter, and an empty staging path is stored as NULL. For a delete
  // entry the custody column holds the trash path and the source column the custody path.
  void journal(const std::string& id, const std::string& operation, const std::string& version,
               const std::string& source, const std::string& staging, const std::string& custody,
               const std::string& hash, const std::string& stage) {
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO document_import_journal (id, operation, matter_id, document_version_id, "
                          "source_path, staging_path, custody_path, source_hash, stage) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, nullif(?6, ''), ?7, ?8, ?9)",
                          id, operation, kMatter, version, source, staging, custody, hash, stage));
    });
  }

  // Opens the workspace connection for each call, as a fresh start would. A connection failure
  // gets its own prefix, so it cannot pass for an error of the recovery.
  Result<RecoveryReport, std::string> recover(const RecoveryOptions& options = {}) {
    auto handle = open_workspace_connection(state, store, "main", folder);
    if (!handle) return fail("connection: " + handle.error().message);
    return recover_document_operations_blocking(folder, *handle.value(), options);
  }
  // "adopted imports jobs" and the skipped entries, one per line.
  std::string recovered(const RecoveryOptions& options = {}) {
    // One adopted version, no settled entry, one reset job and one skipped file print as "1 0 1"
    // followed by a line "name: reason". Comparing this one text checks counts, reasons and their
    // order together.
    auto report = recover(options);
    if (!report) return "failed: " + report.error();
    std::string text = std::to_string(report.value().adopted) + " " + std::to_string(report.value().imports) + " " +
                       std::to_string(report.value().jobs);
    for (const std::string& entry : report.value().skipped) text += "\n" + entry;
    return text;
  }

  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> values;
    on_connection([&](db::Connection& c) { values = testing_support::texts(c, sql); });
    return values;
  }
  std::vector<std::string> staging_files() {
    std::vector<std::string> names;
    const fs::path staging = fs::path(folder) / ".tessaron/documents/.staging";
    // Recovery may never have created the folder, and iterating a missing one would throw.
    if (!fs::exists(staging)) return names;
    for (const auto& entry : fs::directory_iterator(staging)) names.push_back(entry.path().filename().string());
    return names;
  }
  // Every regular file under the custody tree outside the staging folder, relative to the workspace.
  std::vector<std::string> custody_files() {
    std::vector<std::string> files;
    const fs::path root = fs::path(folder) / ".tessaron/documents";
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string relative = fs::relative(entry.path(), folder).string();
      // Position 0 makes this a prefix test on the relative path, which drops the staging folder
      // itself and all below it.
      if (entry.is_regular_file() && relative.rfind(".tessaron/documents/.staging", 0) != 0) files.push_back(relative);
    }
    // Directory iteration has no fixed order, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    return files;
  }
};

// ---- Adoption ----

TEST(DocumentAdoptionTest, AVersionIsFinalizedIntoCustodyAsAnImportWouldRecordIt) {
  RecoveryWorkspace w;
  const std::string bytes = testing_support::sample_pdf("legacy");
  // Upper-case extension on purpose: adoption must store "pdf" and build the custody path from the
  // lower-case form.
  w.file("inbox/Report.PDF", bytes);
  w.legacy("document-version:a", "inbox/Report.PDF", "PDF");
  const std::string audit_before = w.snapshot();

  EXPECT_EQ(w.recovered(), "1 0 0");
  const std::string hash = sha256_hex(bytes);
  // The path, size, fingerprint, hash and type that were recorded as placeholders must all be
  // replaced by values taken from the file. The document, the source and the snapshot have to
  // agree with the version afterwards.
  const std::string custody = custody_of(kMatter, bytes, "pdf");
  EXPECT_EQ(w.rows("SELECT path || '|' || custody_path || '|' || size_bytes || '|' || fingerprint || '|' || "
                   "source_hash || '|' || mime_type || '|' || extension || '|' || extraction_state || '|' || "
                   "extraction_quality || '|' || lifecycle_state || '|' || (finalized_at IS NOT NULL) "
                   "FROM document_versions"),
            std::vector<std::string>{custody + "|" + custody + "|" + std::to_string(bytes.size()) + "|" + hash + "|" +
                                     hash + "|application/pdf|pdf|pending|pending|active|1"});
  EXPECT_EQ(w.rows("SELECT path || '|' || size_bytes || '|' || fingerprint || '|' || extension FROM documents"),
            std::vector<std::string>{custody + "|" + std::to_string(bytes.size()) + "|" + hash + "|pdf"});
  EXPECT_EQ(w.rows("SELECT canonical_locator FROM sources"), std::vector<std::string>{custody});
  EXPECT_EQ(w.rows("SELECT content_hash || '|' || locator_json FROM source_snapshots"),
            std::vector<std::string>{hash + "|{\"custodyPath\":\"" + custody + "\",\"pageConvention\":\"oneBased\"}"});
  // The "000" is progress, cancel flag and attempts side by side, so a new job starts with all
  // three at zero.
  EXPECT_EQ(w.rows("SELECT kind || '|' || status || '|' || progress || cancel_requested || attempts || '|' || "
                   "ifnull(error, 'null') FROM document_jobs WHERE document_version_id = 'document-version:a'"),
            std::vector<std::string>{"extract|pending|000|null"});
  EXPECT_TRUE(std::regex_match(w.text("SELECT id FROM document_jobs"), std::regex("document-job:[0-9a-f]{32}")));
  const std::string journal_id = w.text("SELECT id FROM document_import_journal");
  EXPECT_TRUE(std::regex_match(journal_id, std::regex("document-adoption:[0-9a-f]{32}")));
  // The journal keeps the canonical path of the user's file, and a staging path whose name is
  // derived from the entry's own id.
  EXPECT_EQ(w.rows("SELECT operation || '|' || matter_id || '|' || document_id || '|' || document_version_id || '|' || "
                   "source_path || '|' || staging_path || '|' || custody_path || '|' || source_hash || '|' || "
                   "size_bytes || '|' || stage || '|' || ifnull(error, 'null') FROM document_import_journal"),
            std::vector<std::string>{"import|" + std::string(kMatter) + "|document:document-version:a|"
                                     "document-version:a|" + fs::canonical(w.at("inbox/Report.PDF")).string() +
                                     "|.tessaron/documents/.staging/" + staging_name_of(journal_id) + "|" + custody +
                                     "|" + hash + "|" + std::to_string(bytes.size()) + "|finalized|null"});
  EXPECT_EQ(testing_support::read_file(w.at(custody)), bytes);
  EXPECT_TRUE(w.staging_files().empty());
  // No audit event and no new matter revision; the user's file stays where it was.
  EXPECT_EQ(w.snapshot(), audit_before);
  EXPECT_TRUE(fs::exists(w.at("inbox/Report.PDF")));
  // A finalized version is no longer a candidate, so a second run adopts nothing.
  EXPECT_EQ(w.recovered(), "0 0 0");
}

TEST(DocumentAdoptionTest, SourcesThatAreMissingFoldersLinksOrOutsideAreLeftUnfinalizedWithoutAReport) {
  RecoveryWorkspace w;
  const std::string inside = w.file("inbox/inside.txt", "inside");
  // Lies beside the workspace folder, so the links and the "../" path below really lead to a
  // readable file and are not skipped as missing.
  const std::string outside = w.temp.make_file("elsewhere/outside.txt", "outside");
  fs::create_symlink(inside, w.at("inbox/link-inside.txt"));
  fs::create_symlink(outside, w.at("inbox/link-outside.txt"));
  fs::create_directories(w.at("inbox/folder.txt"));
  // Here the link is a folder on the way, not the last part of the path, so a test of the final
  // file alone would miss it.
  fs::create_symlink(w.temp / "elsewhere", w.at("through"));
  fs::create_directories(w.at("fifo"));
  // Opening a pipe for reading can wait for a writer for ever, so recovery has to pass over it
  // without hanging.
  ASSERT_EQ(::mkfifo(w.at("fifo/pipe.txt").c_str(), 0600), 0);
  const struct {
    const char* version;
    std::string path;
  } skipped[] = {
      {"v:missing", "inbox/none.txt"},
      {"v:folder", "inbox/folder.txt"},
      {"v:link-inside", "inbox/link-inside.txt"},
      {"v:link-outside", "inbox/link-outside.txt"},
      {"v:through-a-link", "through/outside.txt"},
      {"v:dot-dot", "../elsewhere/outside.txt"},
      {"v:absolute-outside", outside},
      {"v:fifo", "fifo/pipe.txt"},
  };
  for (const auto& c : skipped) w.legacy(c.version, c.path, "txt");
  // An absolute path is no reason to skip by itself: this one resolves inside the workspace and is
  // the only version adopted.
  w.legacy("v:absolute-inside", inside, "txt");
  const std::string before = w.snapshot();

  EXPECT_EQ(w.recovered(), "1 0 0");
  EXPECT_EQ(w.rows("SELECT id FROM document_versions WHERE finalized_at IS NOT NULL"),
            std::vector<std::string>{"v:absolute-inside"});
  // One entry in all: the skipped sources never reached the journal.
  EXPECT_EQ(w.rows("SELECT count(*) FROM document_import_journal"), std::vector<std::string>{"1"});
  EXPECT_EQ(w.custody_files(), std::vector<std::string>{custody_of(kMatter, "inside", "txt")});
  EXPECT_EQ(testing_support::read_file(outside), "outside");
  EXPECT_EQ(w.recovered(), "0 0 0");
  EXPECT_EQ(w.snapshot(), before);
}

TEST(DocumentAdoptionTest, OneBadDocumentIsSkippedAndReportedWhileTheRestIsAdopted) {
  RecoveryWorkspace w;
  const std::string taken = "bytes whose custody path is taken";
  const fs::path other_bytes = w.at(custody_of(kMatter, taken, "txt"));
  fs::create_directories(other_bytes.parent_path());
  // Plants different bytes under the path that the hash of the "taken" text leads to. Adoption
  // must neither overwrite them nor accept them as its own copy.
  std::ofstream(other_bytes, std::ios::binary) << "other bytes";
  w.file("inbox/old.doc", "\xD0\xCF\x11\xE0 legacy");
  w.file("inbox/fake.pdf", "plain text, not a PDF");
  w.file("inbox/taken.txt", taken);
  w.file("inbox/good.md", "# good");
  w.file("inbox/same-a.txt", "same bytes");
  w.file("inbox/same-b.txt", "same bytes");
  // The order of these calls sets the creation times, and with them the order of the skipped lines
  // expected below.
  w.legacy("v:doc", "inbox/old.doc", "doc");
  w.legacy("v:mislabeled", "inbox/fake.pdf", "pdf");
  w.legacy("v:taken", "inbox/taken.txt", "txt");
  w.legacy("v:same-a", "inbox/same-a.txt", "txt");
  w.legacy("v:same-b", "inbox/same-b.txt", "TXT");  // another document of the matter whose path would clash
  w.legacy("v:good", "inbox/good.md", "md");
  // A running job of a version that cannot be adopted: the job reset has to work although the
  // adoption before it skipped this document.
  w.on_connection([&](db::Connection& c) {
    ASSERT_TRUE(run_sql(c, "INSERT INTO document_jobs (id, kind, document_version_id, status, attempts) "
                           "VALUES ('document-job:old', 'extract', 'v:doc', 'running', 1)"));
  });

  // Four failures at different points: the type check for the first two, the hash of the file
  // already in custody, and the unique document path when the second document with the same bytes
  // is finalized.
  const std::string expected_skips =
      "\nold.doc: Legacy DOC is unsupported and is not treated as DOCX"
      "\nfake.pdf: Corrupt or mislabeled pdf input"
      "\ntaken.txt: Existing legacy custody object failed hash validation"
      "\nsame-b.txt: UNIQUE constraint failed: documents.path";
  // Passes 2 and 3 run all the same: the running job goes back to pending.
  EXPECT_EQ(w.recovered(), "2 0 1" + expected_skips);
  EXPECT_EQ(w.rows("SELECT id FROM document_versions WHERE finalized_at IS NOT NULL ORDER BY id"),
            (std::vector<std::string>{"v:good", "v:same-a"}));
  // The foreign file was only read; its bytes are as planted.
  EXPECT_EQ(testing_support::read_file(other_bytes.string()), "other bytes");
  // The type test and the hash fail before anything is written; later failures roll their entry back
  // themselves, so the journal pass has nothing of them to settle, and the next call reports them again.
  EXPECT_EQ(w.rows("SELECT document_version_id || '|' || stage || '|' || ifnull(error, 'null') "
                   "FROM document_import_journal ORDER BY document_version_id"),
            (std::vector<std::string>{"v:good|finalized|null", "v:same-a|finalized|null",
                                      "v:same-b|rolled_back|UNIQUE constraint failed: documents.path",
                                      "v:taken|rolled_back|" + std::string(kCustodyHashMismatch)}));
  // The file of the "same bytes" stays although one of the two adoptions that wanted it was rolled
  // back, because the other version names it.
  std::vector<std::string> custody = {custody_of(kMatter, "# good", "md"), custody_of(kMatter, "same bytes", "txt"),
                                      custody_of(kMatter, taken, "txt")};
  std::sort(custody.begin(), custody.end());
  EXPECT_EQ(w.custody_files(), custody);
  EXPECT_TRUE(w.staging_files().empty());
  // The job is pending by now and not counted again, while the four documents are still unadopted
  // and are reported once more.
  EXPECT_EQ(w.recovered(), "0 0 0" + expected_skips);
}

TEST(DocumentAdoptionTest, ManyVersionsAreAdoptedTogetherAndTheirFailuresReportedInTheirOrder) {
  RecoveryWorkspace w;
  const std::string taken = "bytes whose custody path is taken";
  const fs::path other_bytes = w.at(custody_of(kMatter, taken, "txt"));
  fs::create_directories(other_bytes.parent_path());
  std::ofstream(other_bytes, std::ios::binary) << "other bytes";
  // More versions than one batch holds: failures before the journal entry (a mislabeled PDF), after it (a
  // custody path taken by other bytes) and at the finalization (a second document taking a custody path
  // that a document holds already); older versions sharing bytes with another next to it and batches later.
  std::vector<std::string> expected_skips;
  int adopted = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    std::string name = "file-" + n + ".txt";
    std::string bytes = "bytes of " + n;
    std::string extension = "txt";
    // These three are not the current version of their document, so the document's unique path is
    // left alone and they may share custody with another version.
    const bool older = i == 5 || i == 23 || i == 30;
    // Versions 5 and 23 repeat the bytes of 4, one right after it and one much later; version 30
    // repeats those of 1.
    if (older) bytes = i == 30 ? "bytes of 1" : "bytes of 4";
    if (i == 9 || i == 33) {
      name = "file-" + n + ".pdf";
      extension = "pdf";
      expected_skips.push_back(name + ": Corrupt or mislabeled pdf input");
    } else if (i == 12) {
      // Has the same bytes as 11 but is the current version of its document, so its finalization
      // would give two documents one path.
      bytes = "bytes of 11";
      expected_skips.push_back(name + ": UNIQUE constraint failed: documents.path");
    } else if (i == 20) {
      bytes = taken;
      expected_skips.push_back(name + ": " + std::string(kCustodyHashMismatch));
    } else {
      // Counts the ones that should pass: 40 less the indexes 9, 12, 20 and 33 leaves 36.
      ++adopted;
    }
    w.file("inbox/" + name, bytes);
    // The ids are padded ("v:04") while the documents are not, so the queries below have to use
    // the two-digit form.
    w.legacy("v:" + std::string(i < 10 ? "0" : "") + n, "inbox/" + name, extension, "document:" + n, !older);
  }
  std::string expected = std::to_string(adopted) + " 0 0";
  for (const std::string& skip : expected_skips) expected += "\n" + skip;
  EXPECT_EQ(w.recovered(), expected);
  EXPECT_EQ(w.integer("SELECT count(*) FROM document_versions WHERE finalized_at IS NOT NULL"), adopted);
  EXPECT_EQ(w.integer("SELECT count(*) FROM document_jobs WHERE status = 'pending'"), adopted);
  // Versions 9 and 33 need no exclusion: they failed the type check and have no journal entry.
  // Only 12 and 20 were entered and rolled back.
  EXPECT_EQ(w.rows("SELECT DISTINCT stage FROM document_import_journal WHERE document_version_id NOT IN ('v:12', 'v:20')"),
            std::vector<std::string>{"finalized"});
  EXPECT_EQ(w.text("SELECT custody_path FROM document_versions WHERE id = 'v:23'"),
            w.text("SELECT custody_path FROM document_versions WHERE id = 'v:04'"));
  // With 36 adopted this gives 34 files. Version 12 adds none, since its bytes are those of 11.
  EXPECT_EQ(w.custody_files().size(), static_cast<std::size_t>(adopted - 3 + 1));  // three shared; the taken one
  // The file of every finalized version is hashed again, so bytes mixed up between versions
  // handled together would show.
  for (const std::string& version : w.rows("SELECT id FROM document_versions WHERE finalized_at IS NOT NULL")) {
    const std::string custody = w.text("SELECT custody_path FROM document_versions WHERE id = '" + version + "'");
    EXPECT_EQ(sha256_hex(testing_support::read_file(w.at(custody))),
              w.text("SELECT source_hash FROM document_versions WHERE id = '" + version + "'"));
  }
  EXPECT_TRUE(w.staging_files().empty());
  // Cuts the count line off the expected text and keeps the skipped lines with their leading line
  // break.
  EXPECT_EQ(w.recovered(), "0 0 0" + expected.substr(expected.find('\n')));
}

TEST(DocumentAdoptionTest, AnOlderVersionWithTheSameBytesReusesTheVerifiedCustodyFileWithoutACopy) {
  RecoveryWorkspace w;
  w.file("inbox/a.txt", "shared");
  w.file("inbox/b-old.txt", "shared");
  w.file("inbox/b-new.txt", "newer");
  w.legacy("v:a", "inbox/a.txt", "txt");
  // The older version comes first because number 1 creates the document; the next call adds the
  // current version 2 to it.
  w.legacy("v:b1", "inbox/b-old.txt", "txt", "document:b", false, 1);
  w.legacy("v:b2", "inbox/b-new.txt", "txt", "document:b", true, 2);
  std::vector<std::string> stages;
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle);
  {
    // adopt_legacy_documents takes the bare connection, so the test holds the lock itself. The
    // inner scope gives it up before the queries that follow.
    auto lock = handle.value()->lock();
    ASSERT_TRUE(lock);
    db::Connection& c = lock.value().connection();
    RecoveryOptions options;
    options.after_write = [&] {  // the stage of v:b1's entry after each write
      // The hook runs after writes for other versions as well, so a stage equal to the last one is
      // dropped and only the changes remain. It reads on the connection that is doing the
      // adoption.
      auto stage = db::query_text(c, "SELECT stage FROM document_import_journal WHERE document_version_id = 'v:b1'");
      if (stage && (stages.empty() || stages.back() != stage.value())) stages.push_back(stage.value());
    };
    auto adopted = adopt_legacy_documents(w.folder, c, options);
    ASSERT_TRUE(adopted) << adopted.error();
    // Both versions with the shared bytes count as adopted, even though only one copy had to be
    // made.
    EXPECT_EQ(adopted.value().adopted, 3);
    EXPECT_TRUE(adopted.value().skipped.empty());
  }
  // v:b1 went from intent straight to custody: the file was there already with its bytes.
  EXPECT_EQ(stages, (std::vector<std::string>{"intent", "custody", "finalized"}));
  EXPECT_EQ(w.text("SELECT custody_path FROM document_versions WHERE id = 'v:b1'"),
            w.text("SELECT custody_path FROM document_versions WHERE id = 'v:a'"));
  // The document follows its current version only.
  EXPECT_EQ(w.text("SELECT path FROM documents WHERE id = 'document:b'"), custody_of(kMatter, "newer", "txt"));
}

TEST(DocumentAdoptionTest, AFileThatChangesBetweenHashAndCopyFailsVerificationAndLeavesNoStagingFile) {
  RecoveryWorkspace w;
  const std::string path = w.file("inbox/moving.txt", "first");
  w.legacy("v:moving", "inbox/moving.txt", "txt");
  RecoveryOptions options;
  // The hook is called after each write, so the flag makes sure the file grows only once.
  bool changed = false;
  options.after_write = [&] {  // heard first after the journal entry, before the copy
    if (!changed) std::ofstream(path, std::ios::app) << " and more";
    changed = true;
  };
  // The hash was taken from "first" while the copy holds "first and more", so the check of the
  // copy fails and the entry is rolled back at once, not left for a later recovery.
  EXPECT_EQ(w.recovered(options), "0 0 0\nmoving.txt: " + std::string(kCopyVerificationFailed));
  EXPECT_TRUE(w.staging_files().empty());
  EXPECT_TRUE(w.custody_files().empty());
  EXPECT_EQ(w.rows("SELECT stage FROM document_import_journal"), std::vector<std::string>{"rolled_back"});
  EXPECT_EQ(w.recovered(), "1 0 0");  // the file holds still now
}

// ---- Journal settlement and the job reset ----

TEST(DocumentRecoveryTest, AQuietWorkspaceAnswersZerosAndTouchesNothing) {
  RecoveryWorkspace w;
  auto report = w.recover();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(recovery_report_json(report.value()).dump(), R"({"adopted":0,"imports":0,"jobs":0,"skipped":[]})");
  // With nothing to do, not even the folder for staging or locks is created.
  EXPECT_FALSE(fs::exists(w.at(".tessaron")));
}

TEST(DocumentRecoveryTest, OpenImportEntriesAreFinishedOnlyByTheirOwnVersion) {
  RecoveryWorkspace w;
  // Two matters with the same content: the test shows that a finalized version in one does not
  // finish an import cut short in the other.
  w.add_matter("matter:two");
  const std::string bytes = "held by another matter";
  const std::string hash = sha256_hex(bytes);
  // matter:two holds the same content as a finalized version of its own.
  w.file("inbox/two.txt", bytes);
  w.legacy("v:two", "inbox/two.txt", "txt", "", true, 1, "matter:two");
  ASSERT_EQ(w.recovered(), "1 0 0");
  // A cut-short import of the same bytes into matter:one, its bytes already in custody.
  const std::string cut_custody = custody_of(kMatter, bytes, "txt");
  // The bytes lie both in custody and in staging, and no version "v:never" exists, so recovery has
  // to remove both copies.
  w.file(cut_custody, bytes);
  w.file(".tessaron/documents/.staging/document-import-cut.part", bytes);
  w.journal("document-import:cut", "import", "v:never", "/src/two.txt",
            ".tessaron/documents/.staging/document-import-cut.part", cut_custody, hash, "custody");
  // An import whose own version committed: finished, its custody file stays.
  const std::string done_custody = w.text("SELECT custody_path FROM document_versions WHERE id = 'v:two'");
  w.journal("document-import:done", "import", "v:two", "/src/two.txt", "", done_custody, hash, "staged");
  // A rollback whose custody file another version names keeps it; one with a stored path that leaves the
  // store removes nothing.
  w.journal("document-import:shared", "import", "v:gone", "/src/x", "", done_custody, sha256_hex("x"), "intent");
  // Lies next to the workspace. The entry names it twice, by an absolute staging path and by a
  // custody path that climbs out with "../", and neither may lead to its removal.
  const std::string victim = w.temp.make_file("victim.txt", "not ours");
  w.journal("document-import:escape", "import", "v:gone2", "/src/y", victim, "../victim.txt", sha256_hex("y"),
            "staged");

  // Finished and rolled back entries both count as settled: one finished and three rolled back
  // make 4.
  EXPECT_EQ(w.recovered(), "0 4 0");
  EXPECT_EQ(w.rows("SELECT id || '|' || stage || '|' || ifnull(error, 'null') FROM document_import_journal "
                   "WHERE id LIKE 'document-import:%' ORDER BY id"),
            (std::vector<std::string>{"document-import:cut|rolled_back|recovered incomplete import",
                                      "document-import:done|finalized|null",
                                      "document-import:escape|rolled_back|recovered incomplete import",
                                      "document-import:shared|rolled_back|recovered incomplete import"}));
  // The path holds the matter, so this is the file of matter:one, which no version names. The
  // equal content of matter:two is another file and stays.
  EXPECT_FALSE(fs::exists(w.at(cut_custody)));
  EXPECT_TRUE(fs::exists(w.at(done_custody)));
  EXPECT_EQ(testing_support::read_file(victim), "not ours");
  EXPECT_TRUE(w.staging_files().empty());
  EXPECT_EQ(w.recovered(), "0 0 0");
}

TEST(DocumentRecoveryTest, OpenDeleteEntriesMoveTheBytesBackOrFinish) {
  RecoveryWorkspace w;
  // Each file's content is its own name, so the hash of the name is also the hash of the bytes.
  // The trash paths and the final checks build on that.
  for (const char* name : {"back", "taken", "tombstoned", "linked", "gone"}) {
    w.file(std::string("inbox/") + name + ".txt", name);
    w.legacy(std::string("v:") + name, std::string("inbox/") + name + ".txt", "txt");
  }
  // The versions are adopted first to give them real custody files that a deletion could have
  // moved.
  ASSERT_EQ(w.recovered(), "5 0 0");
  const auto custody = [&](const std::string& name) {
    return w.text("SELECT custody_path FROM document_versions WHERE id = 'v:" + name + "'");
  };
  const auto trash = [](const std::string& name) { return ".tessaron/trash/" + sha256_hex(name) + ".deleted"; };
  // Repeats on disk the move a deletion makes, without changing the version row, which is the
  // state between the move and the commit.
  const auto to_trash = [&](const std::string& name) {
    fs::create_directories(w.at(".tessaron/trash"));
    fs::rename(w.at(custody(name)), w.at(trash(name)));
  };
  to_trash("back");    // interrupted after the move: the bytes go back
  to_trash("taken");   // and the custody path holds a file again: nothing moves
  w.file(custody("taken"), "taken");
  to_trash("tombstoned");  // committed: finished
  w.on_connection([&](db::Connection& c) {
    ASSERT_TRUE(run_sql(c, "UPDATE document_versions SET lifecycle_state = 'tombstoned' WHERE id = 'v:tombstoned'"));
  });
  // A link in the trash is never moved into custody: reported, and the entry stays open.
  fs::create_directories(w.at(".tessaron/trash"));
  // The custody file is removed as well, so recovery has to look at the trash for the bytes and
  // meets the link there.
  fs::create_symlink(w.temp.make_file("planted.txt", "planted"), w.at(trash("linked")));
  fs::remove(w.at(custody("linked")));
  // The "gone" entry claims the custody stage although its bytes never left custody; "taken" stays
  // at intent although its bytes were moved. Recovery has to go by the files it finds and the
  // version's state, not by the stage alone.
  for (const char* name : {"back", "taken", "tombstoned", "linked", "gone"}) {
    w.journal(std::string("document-delete:") + name, "delete", std::string("v:") + name, custody(name), "",
              trash(name), sha256_hex(name), std::string(name) == "taken" ? "intent" : "custody");
  }

  // Four of the five are settled; the link is reported with the trash path and its entry is not
  // counted.
  EXPECT_EQ(w.recovered(), "0 4 0\nlinked.txt: Unable to recover interrupted deletion: Path \"" +
                               trash("linked") + "\" is not a regular file");
  EXPECT_EQ(w.rows("SELECT id || '|' || stage || '|' || ifnull(error, 'null') FROM document_import_journal "
                   "WHERE operation = 'delete' ORDER BY id"),
            (std::vector<std::string>{"document-delete:back|rolled_back|recovered interrupted deletion",
                                      "document-delete:gone|rolled_back|recovered interrupted deletion",
                                      "document-delete:linked|custody|null",
                                      "document-delete:taken|rolled_back|recovered interrupted deletion",
                                      "document-delete:tombstoned|finalized|null"}));
  EXPECT_EQ(testing_support::read_file(w.at(custody("back"))), "back");
  EXPECT_FALSE(fs::exists(w.at(trash("back"))));
  // The custody path was occupied, so nothing was moved back and the trash copy is still there as
  // well.
  EXPECT_TRUE(fs::exists(w.at(trash("taken"))));
  EXPECT_TRUE(fs::exists(w.at(trash("tombstoned"))));
  EXPECT_FALSE(fs::exists(w.at(custody("linked"))));
  // Nothing had to be moved for this one: rolling back only closed the entry.
  EXPECT_EQ(testing_support::read_file(w.at(custody("gone"))), "gone");
}

TEST(DocumentRecoveryTest, AnEntryWhoseLockCannotBeTakenIsReportedAndTheOthersAreSettled) {
  RecoveryWorkspace w;
  // A cut-short import recorded no version: the report names the file it came from.
  const std::pair<const char*, const char*> entries[] = {{"document-import:a/b", "/home/rao/inbox/Brief.pdf"},
                                                          {"document-import:dir", "/home/rao/Notes on bail.docx"},
                                                          {"document-import:ok", "/src"}};
  // The colon of an id becomes a dash in the lock's key. The slash in the first id makes that key
  // invalid, the planted folder blocks the second, and the third can be locked.
  for (const auto& [id, source] : entries) {
    w.journal(id, "import", "v:none", source, "", custody_of(kMatter, id, "txt"), sha256_hex(id), "staged");
  }
  // A folder planted where the lock file of one entry goes.
  fs::create_directories(w.at(".tessaron/locks/document-import-dir.lock"));
  // The skipped lines start with the file name of the source path, not with the entry's id. The
  // two entries keep their stage, so a later recovery can try them again.
  EXPECT_EQ(w.recovered(),
            "0 1 0\n"
            "Brief.pdf: Unable to lock document operation: Invalid document operation key: document-import-a/b\n"
            "Notes on bail.docx: Unable to lock document operation: Is a directory (os error 21)");
  EXPECT_EQ(w.rows("SELECT id || ' ' || stage FROM document_import_journal ORDER BY id"),
            (std::vector<std::string>{"document-import:a/b staged", "document-import:dir staged",
                                      "document-import:ok rolled_back"}));
}

TEST(DocumentRecoveryTest, TheStagingFolderKeepsOnlyItsFolders) {
  RecoveryWorkspace w;
  // Target of both links below; its contents show whether a removal went through a link.
  const std::string outside = w.temp.make_file("outside/keep.txt", "keep");
  w.file(".tessaron/documents/.staging/a.part", "a");
  w.file(".tessaron/documents/.staging/b.part", "b");
  fs::create_directories(w.at(".tessaron/documents/.staging/folder"));
  fs::create_symlink(outside, w.at(".tessaron/documents/.staging/link.part"));
  // Two files and one link are removed and counted as imports. The link goes, its target stays,
  // and the folder is neither removed nor counted.
  EXPECT_EQ(w.recovered(), "0 3 0");
  EXPECT_EQ(w.staging_files(), std::vector<std::string>{"folder"});
  EXPECT_EQ(testing_support::read_file(outside), "keep");

  // A staging folder that is a link is not listed through: reported, its target untouched.
  fs::remove_all(w.at(".tessaron/documents/.staging"));
  // Now the staging folder itself is the link. Clearing it by name would delete the files of the
  // target.
  fs::create_symlink(w.temp / "outside", w.at(".tessaron/documents/.staging"));
  EXPECT_EQ(w.recovered(), "0 0 0\n.tessaron/documents/.staging: Unable to inspect document staging: Path "
                           "\".tessaron/documents/.staging\" contains a symbolic link");
  EXPECT_EQ(testing_support::read_file(outside), "keep");
}

TEST(DocumentRecoveryTest, RunningJobsGoBackEndCancelledOrFailAfterThreeStarts) {
  RecoveryWorkspace w;
  // The third start is the limit: one or two attempts go back to pending, three end as failed. A
  // cancel request ends the job as cancelled instead, and jobs that are not running keep their
  // state.
  const struct {
    const char* name;
    const char* status;
    int cancel;
    int attempts;
    const char* expected;  // job status|progress|error, version state|quality, review
  } cases[] = {
      {"once", "running", 0, 1, "pending|0|recovered after interruption running|pending -"},
      {"twice", "running", 0, 2, "pending|0|recovered after interruption running|pending -"},
      {"cancel", "running", 1, 1, "cancelled|100|null cancelled|unavailable -"},
      {"thrice", "running", 0, 3, "failed|100|extraction interrupted repeatedly failed|failed extraction_failed|open"},
      {"waiting", "pending", 0, 0, "pending|0|null running|pending -"},
      {"done", "completed", 0, 1, "completed|100|null running|pending -"},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    w.file("inbox/" + name + ".txt", name);
    w.legacy("v:" + name, "inbox/" + name + ".txt", "txt");
  }
  // Adoption creates one pending job per version, which the updates below turn into the states of
  // the table.
  ASSERT_EQ(w.recovered(), "6 0 0");
  w.on_connection([&](db::Connection& c) {
    // Every version is set to running, so the unchanged "running" of the last two cases shows that
    // recovery left their versions alone.
    ASSERT_TRUE(run_sql(c, "UPDATE document_versions SET extraction_state = 'running'"));
    for (const auto& k : cases) {
      // The progress is chosen to fit the status: 100 for completed, 10 for running and 0
      // otherwise. The 10 must drop back to 0 when a job returns to pending.
      ASSERT_TRUE(run_sql(c,
                          "UPDATE document_jobs SET status = ?2, progress = CASE ?2 WHEN 'completed' THEN 100 "
                          "WHEN 'running' THEN 10 ELSE 0 END, cancel_requested = ?3, attempts = ?4 "
                          "WHERE document_version_id = ?1",
                          std::string("v:") + k.name, k.status, k.cancel, k.attempts));
    }
    // A dismissed review entry of the failing version opens again.
    ASSERT_TRUE(run_sql(c, "INSERT INTO document_review_queue (document_version_id, reason, status, resolved_at) "
                           "VALUES ('v:thrice', 'image_document', 'dismissed', datetime('now'))"));
  });
  // The four running jobs count, whichever way they ended; the pending and the completed one do
  // not.
  EXPECT_EQ(w.recovered(), "0 0 4");
  for (const auto& c : cases) {
    const std::string v = std::string("v:") + c.name;
    // The resolved time is appended to the review status without a separator, so the expected
    // "open" holds only if reopening also cleared that time.
    EXPECT_EQ(w.text("SELECT j.status || '|' || j.progress || '|' || ifnull(j.error, 'null') || ' ' || "
                     "v.extraction_state || '|' || v.extraction_quality || ' ' || "
                     "ifnull((SELECT reason || '|' || status || ifnull(resolved_at, '') FROM document_review_queue "
                     "WHERE document_version_id = v.id), '-') "
                     "FROM document_jobs j JOIN document_versions v ON v.id = j.document_version_id WHERE v.id = '" +
                     v + "'"),
              c.expected)
        << c.name;
  }
  // The count survives the reset; otherwise a job that keeps being interrupted would never reach
  // the limit.
  EXPECT_EQ(w.text("SELECT attempts FROM document_jobs WHERE document_version_id = 'v:twice'"), "2");
  EXPECT_EQ(w.recovered(), "0 0 0");
}

// ---- Crash matrices: an import stopped dead after each step, then a recovery stopped after each write ----

// Every import journal entry is final, the staging folder is empty, and every custody file is named by a
// version and holds its bytes.
void expect_settled(RecoveryWorkspace& w) {
  EXPECT_EQ(w.rows("SELECT id FROM document_import_journal WHERE stage NOT IN ('finalized', 'rolled_back')"),
            std::vector<std::string>{});
  EXPECT_TRUE(w.staging_files().empty());
  for (const std::string& file : w.custody_files()) {
    // The aggregate gives one row even when no version names the file, and that row then reads
    // "unreferenced", which no hash can equal. An orphan therefore fails the comparison below.
    const std::string hash =
        w.text("SELECT ifnull(max(source_hash), 'unreferenced') FROM document_versions WHERE custody_path = '" + file + "'");
    EXPECT_EQ(sha256_hex(testing_support::read_file(w.at(file))), hash) << file;
  }
}

// Imports the source in a forked process on a connection of its own, which is stopped dead after the step.
void kill_import_after(RecoveryWorkspace& w, const std::string& source, ImportStep step, std::int64_t revision) {
  const pid_t child = fork();
  // An ASSERT returns from this helper only, not from the calling test, which is why the helper
  // returns void.
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child builds its own state and approval and opens its own connection, as an SQLite
    // connection must not be used across a fork.
    NativeState state{make_authorization_registry()};
    if (!approve_workspace_for_window(state, "main", w.folder)) _exit(4);
    auto opened = open_import_source(source);
    auto handle = open_workspace_connection(state, w.store, "main", w.folder);
    if (!opened || !handle) _exit(5);
    ImportOptions options;
    options.after_step = [&](ImportStep reached) {
      // Exits inside the hook, so no destructor and no error path of the import runs, and an open
      // transaction is left uncommitted as in a real crash.
      if (reached == step) _exit(0);
    };
    (void)import_document_blocking(w.folder, ImportInput{w.folder, kMatter, source, revision, std::nullopt},
                                   opened.value(), *handle.value(), options);
    // Reached only if the import ended without passing the wanted step. This code and the two
    // setup failures make the assertion on the exit status fail.
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DocumentRecoveryCrashTest, AnImportKilledAfterAnyStepIsRolledBackWithoutTraceOrComplete) {
  // In the order the import passes them; a step added to the import has to be added here to be
  // covered.
  const ImportStep steps[] = {ImportStep::staged,        ImportStep::journaled, ImportStep::activated,
                              ImportStep::in_custody,    ImportStep::custody_stage, ImportStep::recorded,
                              ImportStep::committed};
  const std::string bytes = testing_support::sample_pdf("crash");
  for (const ImportStep step : steps) {
    SCOPED_TRACE("killed after import step " + std::to_string(static_cast<int>(step)));
    // A fresh workspace for each step, so that nothing left by one crash can hide the trace of
    // another.
    RecoveryWorkspace w;
    const std::string source = w.temp.make_file("workspace/inbox/c.pdf", bytes);
    kill_import_after(w, source, step, 0);

    const std::string report = w.recovered();
    expect_settled(w);
    const std::string custody = custody_of(kMatter, bytes, "pdf");
    // The commit is the dividing line: from there on the import counts as done and recovery finds
    // nothing to settle. Before it, everything has to disappear.
    if (step == ImportStep::committed) {
      EXPECT_EQ(report, "0 0 0");
      EXPECT_EQ(w.rows("SELECT stage FROM document_import_journal"), std::vector<std::string>{"finalized"});
      EXPECT_EQ(sha256_hex(testing_support::read_file(w.at(custody))),
                w.text("SELECT source_hash FROM document_versions"));
      EXPECT_EQ(w.integer("SELECT count(*) FROM document_jobs"), 1);
    } else {
      // The count is 1 even for the first step, where only a stray staging file exists and is
      // removed.
      EXPECT_EQ(report, "0 1 0");
      EXPECT_EQ(w.integer("SELECT count(*) FROM documents") + w.integer("SELECT count(*) FROM document_versions"), 0);
      EXPECT_FALSE(fs::exists(w.at(custody)));
      // The staging copy is made before the journal entry, so a stop right after it leaves no row
      // to check.
      if (step != ImportStep::staged) {
        EXPECT_EQ(w.rows("SELECT stage || '|' || error FROM document_import_journal"),
                  std::vector<std::string>{"rolled_back|recovered incomplete import"});
      }
    }
    EXPECT_EQ(w.recovered(), "0 0 0");
  }
}

// The source imported into the matter at revision 0 on the workspace's own connection.
Result<ImportResult, ImportFailure> import_now(RecoveryWorkspace& w, const std::string& source,
                                               const ImportOptions& options = {}) {
  // Each stage of failure puts its own prefix before the message, so a failed setup is not read as
  // an import failure. The fixed revision 0 makes this usable only for a matter's first import.
  auto opened = open_import_source(source);
  if (!opened) return fail(ImportFailure{"open: " + opened.error(), std::nullopt});
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  if (!handle) return fail(ImportFailure{"connection: " + handle.error().message, std::nullopt});
  return import_document_blocking(w.folder, ImportInput{w.folder, kMatter, source, 0, std::nullopt}, opened.value(),
                                  *handle.value(), options);
}

// The consistency audit's findings.
std::vector<std::string> audit(RecoveryWorkspace& w) {
  // Stays in place if the audit fails, so a failed audit cannot look like one without findings.
  std::vector<std::string> findings{"<failed>"};
  w.on_connection([&](db::Connection& c) {
    auto audited = validate_custody_consistency(w.folder, c);
    if (audited) findings = audited.value();
  });
  return findings;
}

// A recovery on a connection of its own in a forked process, run to its end while the caller's operation
// is live: 0 when it succeeded without settling an import or delete entry, 6 when it failed, 7 when it
// settled one.
int recover_in_another_process(RecoveryWorkspace& w) {
  const pid_t child = fork();
  // Further codes: 9 for a failed fork, 4 and 5 for a failed approval or connection, and 8 for a
  // child that did not exit normally.
  if (child < 0) return 9;
  if (child == 0) {
    NativeState state{make_authorization_registry()};
    if (!approve_workspace_for_window(state, "main", w.folder)) _exit(4);
    auto handle = open_workspace_connection(state, w.store, "main", w.folder);
    if (!handle) _exit(5);
    auto report = recover_document_operations_blocking(w.folder, *handle.value());
    if (!report) _exit(6);
    // Only settled entries count here; versions adopted or jobs reset by the other process do not
    // change the answer.
    _exit(report.value().imports == 0 ? 0 : 7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 8;
}

TEST(DocumentRecoveryConcurrencyTest, ARecoveryOfAnotherConnectionLeavesALiveImportAndTombstoneAlone) {
  RecoveryWorkspace w;
  const std::string bytes = testing_support::sample_pdf("live");
  const std::string source = w.temp.make_file("workspace/inbox/live.pdf", bytes);
  std::vector<std::string> heard;  // step and the other recovery's answer
  ImportOptions import_options;
  import_options.after_step = [&](ImportStep step) {
    // While the recording transaction holds the write lock, another connection's recovery can only wait.
    if (step == ImportStep::recorded) return;
    // The import waits in its hook while the other recovery runs to its end, so each entry shows
    // what that recovery did at exactly this step.
    heard.push_back("import " + std::to_string(static_cast<int>(step)) + ": " +
                    std::to_string(recover_in_another_process(w)));
  };
  auto imported = import_now(w, source, import_options);
  ASSERT_TRUE(imported) << imported.error().message;
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle);
  EXPECT_EQ(sha256_hex(testing_support::read_file(w.at(imported.value().custody_path))), sha256_hex(bytes));
  EXPECT_EQ(audit(w), std::vector<std::string>{});

  TombstoneOptions tombstone_options;
  tombstone_options.after_step = [&](TombstoneStep step) {
    heard.push_back("tombstone " + std::to_string(static_cast<int>(step)) + ": " +
                    std::to_string(recover_in_another_process(w)));
  };
  {
    auto lock = handle.value()->lock();
    ASSERT_TRUE(lock);
    // The import at revision 0 raised the matter to 1, which is the revision the tombstone has to
    // name.
    auto removed = tombstone_version(w.folder, DeleteInput{w.folder, imported.value().document_version_id, 1},
                                     lock.value().connection(), tombstone_options);
    ASSERT_TRUE(removed) << removed.error().message;
  }
  // The steps are printed as their numbers. Number 5, the recorded step, is absent because the
  // hook returns early there; each other step must answer 0, which means that nothing live was
  // settled.
  EXPECT_EQ(heard, (std::vector<std::string>{"import 0: 0", "import 1: 0", "import 2: 0", "import 3: 0",
                                              "import 4: 0", "import 6: 0", "tombstone 0: 0", "tombstone 1: 0",
                                              "tombstone 2: 0", "tombstone 3: 0"}));
  EXPECT_EQ(w.rows("SELECT operation || ' ' || stage FROM document_import_journal ORDER BY operation"),
            (std::vector<std::string>{"delete finalized", "import finalized"}));
  EXPECT_EQ(w.text("SELECT lifecycle_state FROM document_versions"), "tombstoned");
  // The bytes have left custody and lie in the trash under their hash, so the other recoveries
  // neither moved them back nor lost them.
  EXPECT_FALSE(fs::exists(w.at(imported.value().custody_path)));
  EXPECT_EQ(sha256_hex(testing_support::read_file(w.at(".tessaron/trash/" + sha256_hex(bytes) + ".deleted"))),
            sha256_hex(bytes));
  EXPECT_EQ(audit(w), std::vector<std::string>{});
  EXPECT_EQ(w.recovered(), "0 0 0");
  // The folder may be missing or empty, but no lock file may remain once the operations are over.
  EXPECT_FALSE(fs::exists(w.at(".tessaron/locks")) && !fs::is_empty(w.at(".tessaron/locks")));
}

TEST(DocumentRecoveryConcurrencyTest, ARecoveryOfAnotherConnectionDuringAnAdoptionLosesNoBytes) {
  RecoveryWorkspace w;
  const std::string bytes = testing_support::sample_pdf("legacy, adopted once");
  w.file("inbox/old.pdf", bytes);
  w.legacy("v:old", "inbox/old.pdf", "pdf");
  std::vector<int> answers;
  RecoveryOptions options;
  // Starts a complete recovery in another process after every write of the adoption, so the two
  // meet at each of its stages.
  options.after_write = [&] { answers.push_back(recover_in_another_process(w)); };
  auto report = w.recover(options);
  ASSERT_TRUE(report) << report.error();
  // The helper's answer ignores adoptions, so this is the check that the first process finished
  // its own adoption and the other did not take it over.
  EXPECT_EQ(report.value().adopted, 1);
  EXPECT_TRUE(report.value().skipped.empty());
  // Makes sure the hook was heard at several points; with no answers at all, the next check would
  // pass without testing anything.
  EXPECT_GE(answers.size(), 4u);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 0), static_cast<long>(answers.size()));
  const std::string custody = w.text("SELECT custody_path FROM document_versions WHERE finalized_at IS NOT NULL");
  EXPECT_EQ(sha256_hex(testing_support::read_file(w.at(custody))), sha256_hex(bytes));
  EXPECT_EQ(w.rows("SELECT stage FROM document_import_journal"), std::vector<std::string>{"finalized"});
  EXPECT_EQ(audit(w), std::vector<std::string>{});
}

TEST(DocumentRecoveryCrashTest, AnImportOfTombstonedContentKilledInCustodyLeavesNoOrphan) {
  const std::string bytes = testing_support::sample_pdf("removed, then brought back");
  // The three steps at which the new copy is on its way into custody or already there, and no
  // version row for it is committed yet.
  for (const ImportStep step : {ImportStep::activated, ImportStep::in_custody, ImportStep::custody_stage}) {
    SCOPED_TRACE("killed after import step " + std::to_string(static_cast<int>(step)));
    RecoveryWorkspace w;
    const std::string first = w.temp.make_file("workspace/inbox/first.pdf", bytes);
    const std::string again = w.temp.make_file("workspace/inbox/again.pdf", bytes);
    // The first import and its tombstone put the same content into the trash, so the second import
    // targets a custody path that was in use before.
    auto done = import_now(w, first);
    ASSERT_TRUE(done) << done.error().message;
    const std::string custody = done.value().custody_path;
    ASSERT_TRUE(tombstone_document_version(w.state, w.store, "main", {w.folder, done.value().document_version_id, 1}));
    // Revision 2, because the import raised the matter to 1 and the tombstone to 2.
    kill_import_after(w, again, step, 2);
    EXPECT_EQ(w.recovered(), "0 1 0");
    // Rolling back must take the second copy out again, though a version with this very content
    // was once recorded.
    EXPECT_FALSE(fs::exists(w.at(custody)));
    EXPECT_EQ(audit(w), std::vector<std::string>{});
  }
}

// A workspace with one of each kind of unfinished work.
void unfinished_work(RecoveryWorkspace& w) {
  w.file("inbox/legacy.txt", "legacy");
  w.legacy("v:legacy", "inbox/legacy.txt", "txt");
  w.file("inbox/kept.txt", "kept");
  w.legacy("v:kept", "inbox/kept.txt", "txt");
  w.file("inbox/second.md", "second");
  w.legacy("v:second", "inbox/second.md", "md");
  // Run before the unfinished parts are planted: it gives the three versions custody files and
  // jobs, and leaves the later parts to the recovery under test.
  ASSERT_EQ(w.recovered(), "3 0 0");
  // An import stopped after its copy entered custody.
  const std::string cut = custody_of(kMatter, "cut", "txt");
  w.file(cut, "cut");
  w.file(".tessaron/documents/.staging/document-import-x.part", "cut");
  // The entry says "staged" although the bytes are already in custody, as if the stop came before
  // the stage was written.
  w.journal("document-import:x", "import", "v:none", "/src", ".tessaron/documents/.staging/document-import-x.part",
            cut, sha256_hex("cut"), "staged");
  // A tombstone stopped after its move into the trash.
  const std::string kept = w.text("SELECT custody_path FROM document_versions WHERE id = 'v:kept'");
  const std::string trash = ".tessaron/trash/" + sha256_hex("kept") + ".deleted";
  fs::create_directories(w.at(".tessaron/trash"));
  // The bytes are in the trash while the version is still active, so recovery has to move them
  // back.
  fs::rename(w.at(kept), w.at(trash));
  w.journal("document-delete:y", "delete", "v:kept", kept, "", trash, sha256_hex("kept"), "custody");
  // A stray staging copy, two versions recorded without custody, and a running job.
  w.file(".tessaron/documents/.staging/stray.part", "stray");
  // These two are adopted by the recovery under test, next to each other, so their journal writes
  // can be shared.
  w.file("inbox/new-a.txt", "new a");
  w.legacy("v:new-a", "inbox/new-a.txt", "txt");
  w.file("inbox/new-b.txt", "new b");
  w.legacy("v:new-b", "inbox/new-b.txt", "txt");
  w.on_connection([&](db::Connection& c) {
    ASSERT_TRUE(run_sql(c, "UPDATE document_jobs SET status = 'running', attempts = 1 WHERE document_version_id = 'v:legacy'"));
  });
}

// The end state must be the same wherever the first recovery was stopped, so it is checked through
// rows and files and not through counts of a report.
void expect_recovered(RecoveryWorkspace& w) {
  expect_settled(w);
  EXPECT_EQ(w.rows("SELECT id FROM document_versions WHERE finalized_at IS NULL"), std::vector<std::string>{});
  EXPECT_EQ(w.rows("SELECT id || ' ' || stage FROM document_import_journal WHERE id LIKE '%:x' OR id LIKE '%:y' ORDER BY id"),
            (std::vector<std::string>{"document-delete:y rolled_back", "document-import:x rolled_back"}));
  EXPECT_EQ(testing_support::read_file(w.at(w.text("SELECT custody_path FROM document_versions WHERE id = 'v:kept'"))),
            "kept");
  EXPECT_FALSE(fs::exists(w.at(custody_of(kMatter, "cut", "txt"))));
  EXPECT_EQ(w.rows("SELECT status FROM document_jobs WHERE document_version_id = 'v:legacy'"),
            std::vector<std::string>{"pending"});
  // One job for each of the five versions: legacy, kept, second, new-a and new-b. A version
  // adopted twice would raise the number.
  EXPECT_EQ(w.integer("SELECT count(*) FROM document_jobs WHERE status = 'pending'"), 5);
}

TEST(DocumentRecoveryCrashTest, ARecoveryKilledAfterAnyWriteIsCarriedOnByTheNextCall) {
  int killed_after = 0;
  // Has no end condition: the number of writes is not known in advance, and the loop ends when a
  // child gets through without being stopped.
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE("recovery killed after write " + std::to_string(stop));
    RecoveryWorkspace w;
    // Built anew in every round, before the fork, so that each stop meets the same unfinished
    // work.
    unfinished_work(w);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      NativeState state{make_authorization_registry()};
      if (!approve_workspace_for_window(state, "main", w.folder)) _exit(4);
      auto handle = open_workspace_connection(state, w.store, "main", w.folder);
      if (!handle) _exit(5);
      int writes = 0;
      RecoveryOptions options;
      options.after_write = [&] {
        // Stops directly after write number stop; the writes before it have been made and nothing
        // after it runs. With stop at 3, two writes pass and the third is the last.
        if (++writes == stop) _exit(0);
      };
      auto report = recover_document_operations_blocking(w.folder, *handle.value(), options);
      // 7 means the recovery finished before reaching the chosen write, 6 that it failed.
      _exit(report ? 7 : 6);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 6) << "the recovery failed";
    // The counts are not compared here, as they depend on how much the stopped child had already
    // done. Only an empty list of skipped entries is required.
    auto report = w.recover();
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report.value().skipped.empty());
    expect_recovered(w);
    EXPECT_EQ(w.recovered(), "0 0 0");
    if (WEXITSTATUS(status) == 7) break;  // the child ran to its end: every write point was tried
    // Remembers the last stop that really cut a recovery short, which the check after the loop
    // compares with the expected minimum.
    killed_after = stop;
  }
  // Every write point of this workspace was tried: among them the two adoptions' shared journal writes
  // (their entries, 'staged', 'custody', the finalization) and each one's move into custody.
  EXPECT_GE(killed_after, 13);
}

// ---- The command ----

TEST(DocumentRecoveryCommandTest, AnswersTheReportOrTheAuthorizationFailure) {
  RecoveryWorkspace w;
  auto answered = recover_document_operations(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(answered);
  EXPECT_EQ(recovery_report_json(answered.value()).dump(), R"({"adopted":0,"imports":0,"jobs":0,"skipped":[]})");
  // This folder exists but was never approved for the window, so the command has to refuse before
  // any recovery takes place.
  auto refused = recover_document_operations(w.state, w.store, "main", w.temp.make_folder("other"));
  ASSERT_FALSE(refused);
  // Compares the whole JSON, so the version, the code and the shape of the details are part of
  // what is checked.
  EXPECT_EQ(native_error_to_json(refused.error()).dump(),
            "{\"version\":1,\"code\":\"NATIVE_COMMAND_FAILED\",\"details\":{\"message\":\"" +
                std::string(kWorkspaceNotApproved) + "\"}}");
}

}  // namespace
}  // namespace tessaron
