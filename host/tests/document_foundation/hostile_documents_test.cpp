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
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "common/hex.h"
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

// The peak resident size of this process, which Linux gives in KiB. It is a high-water mark that
// never falls, so a difference of two readings shows only growth beyond the earlier peak.
std::int64_t own_peak_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The compact dump has to equal the stored quality_report_json character for character, because
// the tests compare it as text.
std::string error_report(const std::string& error) { return Json{{"error", error}}.dump(); }

// A report without an error gives an empty string, so a case that wrongly succeeds fails its
// comparison instead of throwing on the missing key.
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

// The text object is left open on purpose: whatever is repeated after it still runs inside BT, and
// the " ET" that pdf_of_repeats appends closes it.
const std::string kLineOfText = "BT /T1 12 Tf 50 700 Td (Notes) Tj ";

// A PDF of `pages` pages that share one content stream: `head` (a line of text), `count` repeats of `piece`,
// " ET".
std::function<void(const std::string&)> pdf_of_repeats(const std::string& piece, std::uint64_t count, int pages = 1,
                                                       const std::string& head = kLineOfText) {
  // Captures by copy, since the returned function runs long after the arguments are gone. Nothing
  // is deflated until the case is written. Nine pages sharing 30 MiB each stay under the 32 MiB
  // page limit but come to 270 MiB, over the 256 MiB document limit, so a shared stream has to
  // count once per page.
  return [=](const std::string& path) {
    const std::string deflated = testing_support::deflated_repeats(head, piece, count, " ET");
    std::ofstream(path, std::ios::binary) << testing_support::pdf_of_content(testing_support::flate_stream_object(deflated), pages);
  };
}

// The forms /F0 ... /F<n-1>, each invoking the next `fanout` times, the last empty; the page invokes /F0.
std::function<void(const std::string&)> pdf_of_form_chain(int n, int fanout) {
  // With n = 20 and fanout 2 the forms run 1 + 2 + 4 + ... + 2^19 = 1048575 times, over the 500000
  // limit at a depth of only 20. With n = 40 and fanout 1 there are just 40 runs, so it is the
  // depth limit of 32 that stops it.
  return [=](const std::string& path) {
    std::vector<std::string> forms;
    for (int i = 0; i < n; ++i) {
      std::string content;
      // The test on i + 1 leaves the last form empty, so no form names one that does not exist.
      for (int k = 0; i + 1 < n && k < fanout; ++k) content += "/F" + std::to_string(i + 1) + " Do ";
      forms.push_back(testing_support::form_object(content));
    }
    const std::string page = "BT /T1 12 Tf 50 700 Td (Forms within forms) Tj ET /F0 Do";
    std::ofstream(path, std::ios::binary) << testing_support::pdf_of_content(
        "<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream", 1, forms);
  };
}

// Divided by the 7 bytes of "(a) Tj " this gives 153391689 repeats, one byte short of 1 GiB.
constexpr std::uint64_t kGiB = 1024ULL * kMiB;
const std::string kForm = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";

// Writes each case, extracts it in a child and checks three things: the outcome carries the
// expected limit's message, the child's peak stays under its cap, and this process hardly grows.
TEST(HostileDocumentsTest, EachEndsInTheChildWithTheLimitsDiagnosticAndBoundedMemory) {
  const std::string pages_limit = "the document has more than 10000 pages";
  const std::string page_content_limit = "a page's content streams inflate to more than 32 MiB";
  const std::string part_limit = "word/document.xml inflates to more than 200 MiB";
  // Each case must pass its own limit without first meeting another. The 64 spaces repeated
  // 3400000 times are 217600000 bytes, over the 209715200 of 200 MiB; 5000000 empty paragraphs are
  // only 30000000 bytes of XML, so the paragraph count stops them; 9000000 operators of 3 bytes
  // are 27000000 bytes, under the page's 32 MiB.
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
         // The text is 4000 * 35000 = 140000000 bytes, over the 134217728 of 128 MiB. With the
         // tags the part is about 141 million bytes, still under 200 MiB, so the text limit is the
         // one reported.
         testing_support::write_docx_bomb(path, "<w:p><w:r><w:t>" + std::string(4000, 'x') + "</w:t></w:r></w:p>",
                                          35'000);
       },
       "failed", "the document's text is larger than 128 MiB"},
      {"page tree of shared nodes", "pdf",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << testing_support::shared_page_tree_pdf(10, 6, "Shared page");
       },
       "needs_ocr", pages_limit},
      {"a page of 1 GiB of (a) Tj", "pdf", pdf_of_repeats("(a) Tj ", kGiB / 7), "needs_ocr", page_content_limit},
      {"a page of 1 GiB of spaces", "pdf", pdf_of_repeats(" ", kGiB), "needs_ocr", page_content_limit},
      {"a page whose deflated stage inflates to 1 GiB of white space that its hexadecimal stage skips", "pdf",
       [](const std::string& path) {
         // The first stage yields the line of text in hexadecimal, 1 GiB of spaces, then " ET" in
         // hexadecimal and the ">" that ends such data. The second stage skips the white space, so
         // the final content is tiny and only a limit that also counts the intermediate stage
         // catches it.
         const std::string data = testing_support::deflated_repeats(hex_lower(kLineOfText), " ", kGiB,
                                                                    hex_lower(std::string(" ET")) + ">");
         // The order in the Filter array is the order of decoding: inflate first, then
         // hexadecimal.
         std::ofstream(path, std::ios::binary) << testing_support::pdf_of_content(
             "<< /Filter [/FlateDecode /ASCIIHexDecode] /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                 data + "\nendstream",
             1);
       },
       "needs_ocr", page_content_limit},
      {"nine pages sharing 30 MiB of spaces", "pdf", pdf_of_repeats(" ", 30 * kMiB, 9), "needs_ocr",
       "the document's content streams inflate to more than 256 MiB"},
      {"a page of 9 million text-showing operators", "pdf", pdf_of_repeats("()'", 9'000'000), "needs_ocr",
       "the document has more than 8000000 text-showing operators"},
      // The image's one byte of data opens a string that a reading through it never closes; the library reads
      // that byte as the image and runs the operators after its "EI".
      {"9 million text-showing operators after an inline image whose data is \"(\"", "pdf",
       pdf_of_repeats("()'", 9'000'000, 1, "BI /W 1 /H 1 /BPC 8 /CS /G ID ( EI " + kLineOfText), "needs_ocr",
       "the document has more than 8000000 text-showing operators"},
      {"a form of 1 MiB of spaces invoked a hundred times", "pdf",
       [](const std::string& path) {
         // The form alone is within the page limit; a hundred invocations add up to 100 MiB, so
         // its content has to be counted at each invocation.
         std::string page;
         for (int i = 0; i < 100; ++i) page += "/F0 Do ";
         const std::string form = testing_support::flate_stream_object(testing_support::deflated_repeats("", " ", kMiB, ""),
                                                                       kForm + " /Resources 3 0 R");
         std::ofstream(path, std::ios::binary) << testing_support::pdf_of_content(
             "<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream", 1, {form});
       },
       "needs_ocr", page_content_limit},
      {"an annotation whose appearance inflates to 100 MiB", "pdf",
       [](const std::string& path) {
         // The page's own stream is one short line. Only the annotation's appearance is large, and
         // the expected message shows that it counts towards the page's content.
         const std::string page = "BT /T1 12 Tf 50 700 Td (Annotated page) Tj ET";
         std::ofstream(path, std::ios::binary) << testing_support::pdf_of_content(
             "<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream", 1, {},
             testing_support::flate_stream_object(testing_support::deflated_repeats("", " ", 100 * kMiB, ""), kForm));
       },
       "needs_ocr", page_content_limit},
      {"forms that each invoke the next twice, twenty deep", "pdf", pdf_of_form_chain(20, 2), "needs_ocr",
       "the document runs more than 500000 form XObjects"},
      {"forms nested forty deep", "pdf", pdf_of_form_chain(40, 1), "needs_ocr",
       "the document nests form XObjects more than 32 deep"},
      {"a text file of millions of paragraphs", "txt",
       [](const std::string& path) {
         // 130 blocks of 65536 make 8519680 newlines, enough to pass 4000000 paragraphs even at
         // two newlines for each, in a file of about 8 MiB.
         std::ofstream out(path, std::ios::binary);
         const std::string block(65536, '\n');
         for (int i = 0; i < 130; ++i) out << block;
       },
       "failed", "the document has more than 4000000 paragraphs"},
  };
  TempFolder temp;
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with the same extension reuse one path, so each file replaces the one before it.
    const std::string path = temp / (std::string("hostile.") + c.extension);
    c.write(path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_LT(info.st_size, 16 * 1024 * 1024) << "the hostile file itself stays small";
    // Read after the file is written, so that memory spent on building the case is not charged to
    // the extraction.
    const std::int64_t own_before = own_peak_kib();
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto child = extract_in_child(fd.get(), c.extension, {});
    // Reaching a limit is an answer, not a failure of the child: the call succeeds and the outcome
    // holds the diagnostic.
    ASSERT_TRUE(child.ok()) << child.error();
    const ExtractionOutcome& outcome = child.value().answer.outcome;
    EXPECT_EQ(outcome.state, c.state);
    // Text gathered before the limit was reached is not handed back as a partial result.
    EXPECT_TRUE(outcome.spans.empty());
    EXPECT_EQ(error_of(outcome), c.error);
    // Without this, a peak reported as zero would pass the upper bound below while proving
    // nothing.
    EXPECT_GT(child.value().peak_memory_kib, 0);
    // The peak is in KiB and the cap in bytes. The allowance grows by the size of the input file.
    EXPECT_LT(static_cast<std::uint64_t>(child.value().peak_memory_kib) * 1024,
              kExtractorAddressSpaceBytes + static_cast<std::uint64_t>(info.st_size));
    // Both readings are in KiB, so the bound is 16 MiB, far below what these documents inflate to.
    EXPECT_LT(own_peak_kib() - own_before, 16 * 1024) << "the test process's own memory";
  }
}

// Compares the whole outcome with an in-process run on the same file, so anything lost or altered
// on the way through the pipe shows up.
TEST(HostileDocumentsTest, TheChildAnswersWhatTheExtractorGivesInProcessWithTheHashOfTheBytes) {
  TempFolder temp;
  std::vector<testing_support::PdfPage> pages;
  for (int i = 1; i <= 3; ++i) pages.push_back(testing_support::pdf_text_page(i, 5));
  const std::string pdf = testing_support::pdf_document(pages);
  const std::string path = temp.make_file("three.pdf", pdf);
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<std::int64_t> heard;
  // Progress arrives as pages done, once for each page and in order; the second argument is
  // ignored here.
  auto child = extract_in_child(fd.get(), "pdf", [&](std::int64_t done, std::int64_t) { heard.push_back(done); });
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(child.value().answer.outcome, extract_document_text(path, "pdf"));
  EXPECT_EQ(child.value().answer.source_sha256, sha256_hex(pdf));
  EXPECT_EQ(heard, (std::vector<std::int64_t>{1, 2, 3}));
}

// Stand-ins for a child that crashes, hangs or floods its pipe: small scripts in the place of the extractor.
std::string script(TempFolder& temp, const std::string& name, const std::string& body) {
  const std::string path = temp.make_file(name, "#!/bin/sh\n" + body + "\n");
  // The owner's execute bit is needed for the script to be started as a program.
  chmod(path.c_str(), 0700);
  return path;
}

TEST(HostileDocumentsTest, ACrashAKillAtTheDeadlineOrAFloodFailsTheJobAndTheQueueGoesOn) {
  struct Case {
    const char* name;
    const char* body;
    std::string error;
  };
  // The exec makes the sleeping or flooding program take over the shell's own process, so stopping
  // the child leaves no grandchild behind. The 1 second and 1 MiB in the messages come from the
  // options set below.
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
    // Backdating puts the broken document's job ahead of the other, whatever times the two imports
    // were given.
    w.sql("UPDATE document_jobs SET created_at = '2000-01-01 00:00:00' WHERE id = '" + broken.job_id + "'");
    ExtractionJobOptions options;
    // The index is the distance of c from the start of the vector, which works because c is a
    // reference into it.
    options.extractor.executable = script(w.temp, std::string("extractor-") + std::to_string(&c - cases.data()), c.body);
    options.extractor.deadline = std::chrono::seconds(1);
    options.extractor.output_cap = kMiB;
    // ran() expects the run itself to succeed: a child that fails is recorded on its job and is
    // not an error of the queue.
    const DocumentJob job = w.ran(options);
    EXPECT_EQ(job.id, broken.job_id);
    EXPECT_EQ(job.status, "failed");
    // One attempt and a final status: the job is not put back for another try. The job row has a
    // general message, while the version's quality report below has the exact cause.
    EXPECT_EQ(w.text("SELECT status || '|' || attempts || '|' || error FROM document_jobs WHERE id = '" +
                     broken.job_id + "'"),
              "failed|1|deterministic extraction failed");
    EXPECT_EQ(w.text("SELECT quality_report_json FROM document_versions WHERE id = '" +
                     broken.document_version_id + "'"),
              error_report(c.error));
    // The default options bring back the real extractor, and the next run takes the second
    // document rather than the failed one.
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
  // Makes sure the owner may write the custody file, so that the overwrite below can open it.
  chmod(file.c_str(), 0600);
  // The file is rewritten in place: the path in the database still leads to it, but the contents
  // are no longer those imported.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "words swapped in afterwards";
  const DocumentJob job = w.ran();
  EXPECT_EQ(job.status, "failed");
  EXPECT_EQ(w.text("SELECT extraction_state || '|' || quality_report_json FROM document_versions WHERE id = '" +
                   r.document_version_id + "'"),
            "failed|" + error_report(kCustodyFileNotTheVersions));
  // The count needs no filter, since this workspace holds a single document.
  EXPECT_EQ(w.integer("SELECT count(*) FROM extraction_spans"), 0);
}

// While the child works, another command of the same window takes the connection and answers.
TEST(HostileDocumentsTest, TheWorkspaceConnectionIsFreeWhileTheChildExtracts) {
  ExtractionWorkspace w;
  const ImportResult r = w.import("a.txt", "some words");
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok());
  // Stays at -1 if the other thread gets no lock or its query fails, which sets that apart from a
  // count of zero.
  std::int64_t matters = -1;
  ExtractionJobOptions options;
  options.after_step = [&](ExtractionJobStep step) {
    // Acts at one step only, so the second command runs once, while the job is under way.
    if (step != ExtractionJobStep::opened) return;
    // launch::async forces a real second thread. A deferred task would not start during wait_for,
    // which would then never report ready.
    auto other = std::async(std::launch::async, [&] {
      auto lock = handle.value()->lock();
      if (!lock) return;
      auto count = db::query_int64(lock.value().connection(), "SELECT count(*) FROM matters");
      if (count) matters = count.value();
    });
    // A guard against a hang, not a measure of speed.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  };
  // Takes the connection handle, not a locked connection as ExtractionWorkspace::run does. Holding
  // the lock around the whole job would keep the other thread waiting.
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
