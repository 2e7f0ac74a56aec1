// Documents made to hurt the extractor, written at test time: each ends in the child with the limit's
// diagnostic, the child's memory under its cap and the test process's own unchanged; a child that crashes,
// hangs or floods its pipe fails its document's job and the queue goes on; bytes that are not the
// version's are never stored; and the workspace connection is free while the child works.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "common/unique_fd.h"
#include "document_foundation/extraction_child.h"
#include "document_foundation/extraction_limits.h"
#include "document_foundation/extraction_workspace.h"
#include "secure_storage/workspace_connection.h"
#include "support/hostile_documents.h"
#include "support/pdf_writer.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::ExtractionWorkspace;
using testing_support::TempFolder;

std::int64_t own_peak_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string error_report(const std::string& error) { return Json{{"error", error}}.dump(); }

std::string error_of(const ExtractionOutcome& outcome) {
  return outcome.quality_report.contains("error") ? outcome.quality_report["error"].get<std::string>() : "";
}

struct HostileCase {
  const char* name;
  const char* extension;
  std::function<void(const std::string& path)> write;
  const char* state;  // the kind's failure
  std::string error;
};

TEST(HostileDocumentsTest, EachEndsInTheChildWithTheLimitsDiagnosticAndBoundedMemory) {
  const std::string pages_limit = "the document has more than 10000 pages";
  const std::string part_limit = "word/document.xml inflates to more than 200 MiB";
  const std::vector<HostileCase> cases = {
      {"deflate bomb whose sizes say so", "docx",
       [](const std::string& path) { testing_support::write_docx_bomb(path, std::string(64, ' '), 3'400'000); },
       "failed", part_limit},
      {"deflate bomb whose sizes lie", "docx",
       [](const std::string& path) { testing_support::write_docx_bomb(path, std::string(64, ' '), 3'400'000, 1000); },
       "failed", part_limit},
      {"millions of empty paragraphs", "docx",
       [](const std::string& path) { testing_support::write_docx_bomb(path, "<w:p/>", 5'000'000); }, "failed",
       "the document has more than 4000000 paragraphs"},
      {"more text than the text limit", "docx",
       [](const std::string& path) {
         testing_support::write_docx_bomb(path, "<w:p><w:r><w:t>" + std::string(4000, 'x') + "</w:t></w:r></w:p>",
                                          35'000);
       },
       "failed", "the document's text is larger than 128 MiB"},
      {"page tree of shared nodes", "pdf",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << testing_support::shared_page_tree_pdf(10, 6, "Shared page");
       },
       "needs_ocr", pages_limit},
      {"a text file of millions of paragraphs", "txt",
       [](const std::string& path) {
         std::ofstream out(path, std::ios::binary);
         const std::string block(65536, '\n');
         for (int i = 0; i < 130; ++i) out << block;
       },
       "failed", "the document has more than 4000000 paragraphs"},
  };
  TempFolder temp;
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp / (std::string("hostile.") + c.extension);
    c.write(path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_LT(info.st_size, 16 * 1024 * 1024) << "the hostile file itself stays small";
    const std::int64_t own_before = own_peak_kib();
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto child = extract_in_child(fd.get(), c.extension, {});
    ASSERT_TRUE(child.ok()) << child.error();
    const ExtractionOutcome& outcome = child.value().answer.outcome;
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_TRUE(outcome.spans.empty());
    EXPECT_EQ(error_of(outcome), c.error);
    EXPECT_GT(child.value().peak_memory_kib, 0);
    EXPECT_LT(static_cast<std::uint64_t>(child.value().peak_memory_kib) * 1024,
              kExtractorAddressSpaceBytes + static_cast<std::uint64_t>(info.st_size));
    EXPECT_LT(own_peak_kib() - own_before, 16 * 1024) << "the test process's own memory";
  }
}

TEST(HostileDocumentsTest, TheChildAnswersWhatTheExtractorGivesInProcessWithTheHashOfTheBytes) {
  TempFolder temp;
  std::vector<testing_support::PdfPage> pages;
  for (int i = 1; i <= 3; ++i) pages.push_back(testing_support::pdf_text_page(i, 5));
  const std::string pdf = testing_support::pdf_document(pages);
  const std::string path = temp.make_file("three.pdf", pdf);
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<std::int64_t> heard;
  auto child = extract_in_child(fd.get(), "pdf", [&](std::int64_t done, std::int64_t) { heard.push_back(done); });
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(child.value().answer.outcome, extract_document_text(path, "pdf"));
  EXPECT_EQ(child.value().answer.source_sha256, sha256_hex(pdf));
  EXPECT_EQ(heard, (std::vector<std::int64_t>{1, 2, 3}));
}

// Stand-ins for a child that crashes, hangs or floods its pipe: small scripts in the place of the extractor.
std::string script(TempFolder& temp, const std::string& name, const std::string& body) {
  const std::string path = temp.make_file(name, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0700);
  return path;
}

TEST(HostileDocumentsTest, ACrashAKillAtTheDeadlineOrAFloodFailsTheJobAndTheQueueGoesOn) {
  struct Case {
    const char* name;
    const char* body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"crash", "kill -SEGV $$", "The extractor was stopped by signal 11"},
      {"hang", "exec sleep 600", "The extraction took longer than 1 seconds"},
      {"flood", "exec yes", "The extractor's answer is larger than 1 MiB"},
      {"exit without an answer", "exit 0", "The extractor ended with status 0 without an answer"},
      {"malformed answer", "printf 'Z\\000\\000\\000\\000'", "The extractor's answer is malformed: a frame of unknown kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractionWorkspace w;
    const ImportResult broken = w.import("broken.txt", "not read");
    const ImportResult fine = w.import("fine.txt", "read by the real extractor");
    w.sql("UPDATE document_jobs SET created_at = '2000-01-01 00:00:00' WHERE id = '" + broken.job_id + "'");
    ExtractionJobOptions options;
    options.extractor.executable = script(w.temp, std::string("extractor-") + std::to_string(&c - cases.data()), c.body);
    options.extractor.deadline = std::chrono::seconds(1);
    options.extractor.output_cap = kMiB;
    const DocumentJob job = w.ran(options);
    EXPECT_EQ(job.id, broken.job_id);
    EXPECT_EQ(job.status, "failed");
    EXPECT_EQ(w.text("SELECT status || '|' || attempts || '|' || error FROM document_jobs WHERE id = '" +
                     broken.job_id + "'"),
              "failed|1|deterministic extraction failed");
    EXPECT_EQ(w.text("SELECT quality_report_json FROM document_versions WHERE id = '" +
                     broken.document_version_id + "'"),
              error_report(c.error));
    EXPECT_EQ(w.ran().id, fine.job_id);
    EXPECT_EQ(w.text("SELECT extraction_state FROM document_versions WHERE id = '" + fine.document_version_id + "'"),
              "complete");
  }
}

TEST(HostileDocumentsTest, BytesThatAreNotTheVersionsAreNeverStored) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("a.txt", "the imported words");
  const std::string custody = w.text("SELECT custody_path FROM document_versions WHERE id = '" +
                                     r.document_version_id + "'");
  const std::string file = w.folder + "/" + custody;
  chmod(file.c_str(), 0600);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "words swapped in afterwards";
  const DocumentJob job = w.ran();
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(w.text("SELECT extraction_state || '|' || quality_report_json FROM document_versions WHERE id = '" +
                   r.document_version_id + "'"),
            "failed|" + error_report(kCustodyFileNotTheVersions));
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"), 0);
}

// While the child works, another command of the same window takes the connection and answers.
TEST(HostileDocumentsTest, TheWorkspaceConnectionIsFreeWhileTheChildExtracts) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("a.txt", "some words");
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok());
  std::int64_t matters = -1;
  ExtractionJobOptions options;
  options.after_step = [&](ExtractionJobStep step) {
    if (step != ExtractionJobStep::opened) return;
    auto other = std::async(std::launch::async, [&] {
      auto lock = handle.value()->lock();
      if (!lock) return;
      auto count = db::query_int64(lock.value().connection(), "SELECT count(*) FROM matters");
      if (count) matters = count.value();
    });
    // A guard against a hang, not a measure of speed.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  };
  auto job = run_extraction_job(w.folder, *handle.value(), options);
  ASSERT_TRUE(job.ok()) << job.error();
  EXPECT_EQ(matters, 1);
  EXPECT_EQ(job.value()->status, "completed");
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans WHERE document_version_id = '" + r.document_version_id +
                      "'"),
            1);
}

}  // namespace
}  // namespace tessaron
