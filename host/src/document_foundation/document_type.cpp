/*
 * Settles a document's media type by letting the extension pick a check and the bytes confirm it.
 * Text kinds are scanned to the end, image and PDF kinds are compared with a table of leading
 * bytes, and DOCX must also open as a ZIP archive holding its main part. The first failed check
 * ends the detection with its text; no other kind is tried. Only the DOCX check moves the
 * descriptor's file position, as the other reads use pread.
 */
#include "document_foundation/document_type.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/os_error.h"
#include "common/utf8.h"
#include "document_foundation/custody_files.h"

namespace tessaron {

namespace {

constexpr const char* kDocxMediaType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
constexpr const char* kTextRefused = "Text import must be valid UTF-8 without NUL bytes";

struct Signature {
  std::string_view extension;
  std::string_view media_type;
  std::string_view first;   // leading bytes
  std::string_view second;  // another form of them, or empty
};

using namespace std::string_view_literals;
// The sv suffix keeps the NUL bytes inside the TIFF marks: "MM\x00\x2A"sv has four bytes, while a
// plain C string would end after two.
constexpr Signature kSignatures[] = {
    {"pdf", "application/pdf", "%PDF-"sv, ""sv},
    {"png", "image/png", "\x89PNG\r\n\x1a\n"sv, ""sv},
    {"jpg", "image/jpeg", "\xFF\xD8\xFF"sv, ""sv},
    {"jpeg", "image/jpeg", "\xFF\xD8\xFF"sv, ""sv},
    {"tif", "image/tiff", "II\x2A\x00"sv, "MM\x00\x2A"sv},
    {"tiff", "image/tiff", "II\x2A\x00"sv, "MM\x00\x2A"sv},
};

constexpr std::string_view kZipHeader = "PK\x03\x04"sv;

std::string mislabeled(std::string_view extension) {
  return "Corrupt or mislabeled " + std::string(extension) + " input";
}

// Without the test for empty, a kind with no second form would accept every file. A head shorter
// than the signature compares unequal, because substr stops at its end.
bool starts_with(std::string_view head, std::string_view signature) {
  return !signature.empty() && head.substr(0, signature.size()) == signature;
}

// Valid UTF-8 without a NUL byte, read block by block; a sequence cut by a block's end is carried over.
Result<bool, std::string> text_is_clean(int fd) {
  // The four spare bytes hold the carried start of a sequence, at most three bytes, in front of a
  // full block.
  std::vector<char> buffer(kCustodyBlockBytes + 4);
  std::size_t carried = 0;
  off_t offset = 0;
  for (;;) {
    ssize_t count;
    do {
      count = ::pread(fd, buffer.data() + carried, kCustodyBlockBytes, offset);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return fail("Unable to validate text input: " + os_error_text(errno));
    offset += count;
    const bool at_end = count == 0;
    const std::string_view bytes(buffer.data(), carried + static_cast<std::size_t>(count));
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (bytes[at] == '\0') return false;
      const std::size_t length = utf8_sequence_length(bytes.substr(at));
      if (length == 0) {
        // With four bytes left, even the longest sequence would be whole, so the bytes are
        // invalid. With fewer, the next block decides: a C3 at a block's end is carried to the
        // front and joined there by its A9.
        if (at_end || bytes.size() - at >= 4) return false;
        break;  // possibly a sequence that the next block completes
      }
      at += length;
    }
    if (at_end) return true;
    carried = bytes.size() - at;
    std::memmove(buffer.data(), buffer.data() + at, carried);
  }
}

Result<std::string, std::string> check_docx(int fd) {
  // libzip takes over the descriptor it opens, so it gets a duplicate and the caller's stays open.
  // If the open fails, the duplicate is still ours to close.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(os_error_text(errno));
  // Duplicates share one file position, so this rewinds the caller's descriptor too.
  if (::lseek(copy, 0, SEEK_SET) < 0) {
    const int error = errno;
    ::close(copy);
    return fail(os_error_text(error));
  }
  int error = 0;
  zip_t* archive = zip_fdopen(copy, 0, &error);
  if (archive == nullptr) {
    ::close(copy);
    return fail(std::string("Corrupt DOCX: invalid ZIP container"));
  }
  bool readable = false;
  if (const zip_int64_t index = zip_name_locate(archive, "word/document.xml", 0); index >= 0) {
    if (zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) {
      char byte;
      // One byte is enough to show that the entry can be read; an empty entry gives 0 and passes
      // as well.
      readable = zip_fread(entry, &byte, 1) >= 0;
      zip_fclose(entry);
    }
  }
  zip_discard(archive);
  if (!readable) return fail(std::string("Corrupt DOCX: missing word/document.xml"));
  return std::string(kDocxMediaType);
}

}  // namespace

Result<std::string, std::string> detect_document_type(int fd, std::string_view extension) {
  std::array<char, 16> head_bytes{};
  ssize_t count;
  do {
    count = ::pread(fd, head_bytes.data(), head_bytes.size(), 0);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return fail("Unable to inspect import: " + os_error_text(errno));
  // A file shorter than 16 bytes gives a shorter head. An empty file therefore matches no
  // signature, yet passes as text.
  const std::string_view head(head_bytes.data(), static_cast<std::size_t>(count));

  if (extension == "txt" || extension == "md" || extension == "csv") {
    auto clean = text_is_clean(fd);
    if (!clean) return fail(std::move(clean).error());
    if (!clean.value()) return fail(std::string(kTextRefused));
    return std::string(extension == "txt" ? "text/plain" : extension == "md" ? "text/markdown" : "text/csv");
  }
  for (const Signature& signature : kSignatures) {
    if (extension != signature.extension) continue;
    if (!starts_with(head, signature.first) && !starts_with(head, signature.second)) return fail(mislabeled(extension));
    return std::string(signature.media_type);
  }
  if (extension == "docx") {
    if (!starts_with(head, kZipHeader)) return fail(mislabeled(extension));
    return check_docx(fd);
  }
  if (extension == "doc") return fail(std::string("Legacy DOC is unsupported and is not treated as DOCX"));
  return fail("Unsupported document type: " + std::string(extension));
}

}  // namespace tessaron
