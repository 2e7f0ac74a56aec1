// tessaron-extractor: the child process in which the application extracts the text of one document. The
// document is its standard input (the custody file the application opened beneath the workspace), the
// framed answer of document_foundation/extraction_answer.h goes to its standard output; its only argument is
// the version's extension. It holds no database, no key and no window, and it limits itself before it reads
// anything (extractor/sandbox.h).
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "document_foundation/extraction.h"
#include "document_foundation/extraction_answer.h"
#include "extractor/sandbox.h"

int main(int argc, char** argv) {
  using namespace tessaron;
  if (argc != 2) {
    std::fputs("usage: tessaron-extractor <extension> <document >answer\n", stderr);
    return 2;
  }
  // The crypto library serves the digest of the bytes read and nothing else: it is set up without the
  // system's configuration file (which may load engines or providers) and without the tables of every
  // cipher and digest name, which cost a job milliseconds for nothing.
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS,
                          nullptr) != 1) {
    std::fputs("Unable to set up the crypto library\n", stderr);
    return 3;
  }
  struct stat info {};
  const std::uint64_t size = ::fstat(STDIN_FILENO, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (auto sandbox = extractor::enter_sandbox(size); !sandbox) {
    std::fprintf(stderr, "%s\n", sandbox.error().c_str());
    return 3;
  }
  ExtractionAnswerWriter answer(STDOUT_FILENO);
  std::string source_sha256;
  const ExtractionOutcome outcome = extract_open_document(
      STDIN_FILENO, argv[1], [&answer](std::int64_t done, std::int64_t count) { answer.progress(done, count); },
      &source_sha256);
  return answer.outcome(outcome, source_sha256) ? 0 : 4;
}
