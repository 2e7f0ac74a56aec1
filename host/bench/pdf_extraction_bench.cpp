// The extraction of a generated 200-page PDF (40 lines of text a page) as the job runner does it, in the
// extractor child (tessaron-extractor beside this executable), against `pdftotext` of the same file in the same
// layout mode (reading order, its default) in the same run. Before timing, the page texts of both are
// compared, so that both do the same work. Then the child's start-up cost per job: a one-line text file
// through the child against the same file extracted in this process.
// Usage: pdf_extraction_bench [pages, default 200]. After one untimed round of each, prints the medians of
// 21 rounds, the rounds alternating which of the two goes first, and their ratio (goal: at most 1.1, at
// 200 and at 300 pages), and the start-up cost.
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "common/white_space.h"
#include "common/unique_fd.h"
#include "document_foundation/extraction.h"
#include "document_foundation/extraction_child.h"
#include "support/pdf_writer.h"
#include "support/temp_folder.h"

namespace {

using namespace tessaron;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 21;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// pdftotext ends every page with a form feed; its trimmed pages are what the extractor's spans hold.
// The outcome as the child answers it for the file; exits on a failure.
ExtractionOutcome through_child(const std::string& path, const char* extension) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  auto child = extract_in_child(fd.get(), extension, {});
  if (!child) {
    std::fprintf(stderr, "the extractor child failed: %s\n", child.error().c_str());
    std::exit(1);
  }
  return std::move(child.value().answer.outcome);
}

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool same_page_texts(const ExtractionOutcome& outcome, const std::string& text) {
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t at = text.find('\f'); at != std::string::npos; at = text.find('\f', start)) {
    pages.emplace_back(trim_unicode_white_space(std::string_view(text).substr(start, at - start)));
    start = at + 1;
  }
  if (pages.size() != outcome.spans.size()) return false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] != outcome.spans[i].text) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int page_count = argc > 1 ? std::atoi(argv[1]) : 200;
  testing_support::TempFolder temp;
  std::vector<testing_support::PdfPage> pages;
  for (int i = 1; i <= page_count; ++i) pages.push_back(testing_support::pdf_text_page(i));
  const std::string pdf = temp.make_file("bench.pdf", testing_support::pdf_document(pages));
  const std::string text_out = temp / "bench.txt";

  const ExtractionOutcome outcome = through_child(pdf, "pdf");
  if (outcome != extract_document_text(pdf, "pdf")) {
    std::fprintf(stderr, "the child's outcome differs from the extractor's in process\n");
    return 1;
  }
  if (outcome.state != "complete" || outcome.page_count != page_count) {
    std::fprintf(stderr, "extraction gave %s\n", outcome.state.c_str());
    return 1;
  }
  if (bench::seconds_of_command({"pdftotext", "-enc", "UTF-8", pdf, text_out}) < 0) {
    std::fprintf(stderr, "pdftotext did not run (poppler-utils)\n");
    return 1;
  }
  if (!same_page_texts(outcome, read_all(text_out))) {
    std::fprintf(stderr, "the page texts differ from pdftotext's\n");
    return 1;
  }

  const auto time_ours = [&] {
    ExtractionOutcome timed;
    const double seconds = seconds_of([&] { timed = through_child(pdf, "pdf"); });
    if (timed.spans.size() != outcome.spans.size()) std::exit(1);
    return seconds;
  };
  const auto time_baseline = [&] {
    const double seconds = bench::seconds_of_command({"pdftotext", "-enc", "UTF-8", pdf, text_out});
    if (seconds < 0) std::exit(1);
    return seconds;
  };
  (void)time_ours();
  (void)time_baseline();
  std::vector<double> ours;
  std::vector<double> baseline;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      ours.push_back(time_ours());
      baseline.push_back(time_baseline());
    } else {
      baseline.push_back(time_baseline());
      ours.push_back(time_ours());
    }
  }
  const double ours_median = bench::median(ours);
  const double baseline_median = bench::median(baseline);
  std::printf("pages: %d, PDF bytes: %zu, text bytes: %lld\n", page_count, read_all(pdf).size(),
              static_cast<long long>(outcome.spans.back().end_offset));
  std::printf("extractor child:   %.1f ms (median of %d)\n", ours_median * 1000, kRounds);
  std::printf("pdftotext:         %.1f ms (median of %d)\n", baseline_median * 1000, kRounds);
  std::printf("ratio: %.2fx (goal: at most 1.1x)\n", ours_median / baseline_median);

  // Start-up: what a job pays for the child itself, on a document with next to nothing to read.
  const std::string note = temp.make_file("note.txt", "One line of text.");
  constexpr int kStartRounds = 21;
  std::vector<double> child_runs;
  std::vector<double> in_process;
  for (int round = 0; round < kStartRounds; ++round) {
    child_runs.push_back(seconds_of([&] { (void)through_child(note, "txt"); }));
    in_process.push_back(seconds_of([&] { (void)extract_document_text(note, "txt"); }));
  }
  const double child_median = bench::median(child_runs);
  const double in_process_median = bench::median(in_process);
  std::printf("start-up per job: %.2f ms (child %.2f ms against %.3f ms in process, medians of %d)\n",
              (child_median - in_process_median) * 1000, child_median * 1000, in_process_median * 1000,
              kStartRounds);
  return 0;
}
